// zelmake: brings targets up to date by running the commands of a makefile.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "make/make.h"
#include "make/make_options.h"
#include "support/long_options.h"
#include "support/output_check.h"
#include "support/tool_name.h"

namespace {
// The interrupt handler leaves at once with the fatal status. _exit runs no atexit handlers and no
// stdio flush, and may be called from a signal handler.
extern "C" void on_interrupt(int) { _exit(zel::kFatalExitStatus); }
}  // namespace

int main(int argc, char** argv) {
  zel::set_tool_name("zelmake");
  // The long option is answered before anything else and ends the run with 0.
  if (zel::answer_long_options(argc, argv, "-help", "ZEL make utility Version 4.00 (Z.E.L.) [Dec 16 1993]")) return 0;
  std::signal(SIGINT, on_interrupt);
  zel::make::MakeContext ctx;
  zel::make::parse_command_line(ctx.options, std::vector<std::string>(argv + 1, argv + argc));
  if (ctx.options.help) {
    zel::make::print_usage(stdout);
    return 0;
  }
  int status = zel::make::run_make(ctx);
  // A fatal run's message goes through tool_fatal; every other status goes through
  // finish_standard_output.
  if (status == zel::make::kExitFatal) zel::tool_fatal("%s", ctx.fatal_message.c_str());
  return zel::finish_standard_output(status, zel::make::kExitFatal);
}
