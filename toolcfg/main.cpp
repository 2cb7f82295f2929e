// toolcfg: edits the option bytes that the toolkit's programs carry in their
// configuration blocks, from menus or from the command line.
#include <string>
#include <vector>

#include "support/long_options.h"
#include "support/output_check.h"
#include "support/scr.h"
#include "support/tool_name.h"
#include "toolcfg/messages.h"
#include "toolcfg/toolcfg.h"

int main(int argc, char** argv) {
  char program[32];
  // The name taken from argv[0], or "toolcfg" when there is none, fills the buffer and is used for
  // messages and the usage text.
  zel::program_name(argc > 0 ? argv[0] : nullptr, program, sizeof program, "toolcfg");
  zel::set_tool_name(program);
  if (zel::answer_long_options(argc, argv, "-help", "ZEL tool configurator (Z.E.L.) [Dec 16 1993]")) return 0;

  zel::toolcfg::ToolcfgRun run = zel::toolcfg::make_run("");
  // With no arguments the menus run; any argument selects command-line mode.
  if (argc < 2) return zel::toolcfg::run_full_screen(run);

  const std::string first = argv[1];
  // Any first argument that starts with -h or -H, such as -help, prints usage; kUsage takes the
  // program name three times.
  if (first.size() >= 2 && first[0] == '-' && (first[1] == 'h' || first[1] == 'H')) {
    zel::scr_set_plain(true);
    zel::scr_print(zel::kScrAtCursor, zel::kScrAtCursor,
                   zel::toolcfg::format(zel::toolcfg::msg::kUsage, program, program, program).c_str(), 0);
    return zel::toolcfg::kExitOk;
  }
  // The status from run_command_line and kExitFailed are both handed to finish_standard_output,
  // and its result is the exit status.
  return zel::finish_standard_output(
      zel::toolcfg::run_command_line(run, std::vector<std::string>(argv + 1, argv + argc)), zel::toolcfg::kExitFailed);
}
