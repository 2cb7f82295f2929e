// The object decoder's run: options, usage, the file loop and exit status.
#include <csignal>
#include <unistd.h>

#include "objfmt/deczof.h"
#include "support/tool_name.h"

namespace zel {
namespace {

void on_interrupt(int) { _exit(kFatalExitStatus); }

}  // namespace

int deczof_main(int argc, char** argv) {
  std::signal(SIGINT, on_interrupt);
  set_tool_name("ZOF Decoder");
  char program[32];
  program_name(argc > 0 ? argv[0] : nullptr, program, sizeof program, "deczof");
  if (argc < 2) {
    print_deczof_usage(stdout, program);
    return kFatalExitStatus;
  }
  DeczofOptions options = parse_deczof_options(argc, argv);
  if (options.help) {
    print_deczof_usage(stdout, program);
    return 0;
  }
  if (options.files.empty()) tool_fatal("missing file argument(s)");
  DeczofReport report{stdout, options.selection};
  int status = 0;
  for (const std::string& file : options.files)
    if (decode_file(report, file) != DecodeResult::Ok) status = 1;
  return status;  // main flushes and checks the report
}

}  // namespace zel
