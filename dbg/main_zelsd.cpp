// zelsd: the command-line source-level debugger. Its configuration block
// (tool 3) gives the default byte order, line speed and target; everything
// else is the command layer's.
#include <memory>

#include "dbg/sd_shell.h"
#include "dbg/standin_target.h"
#include "support/config_block.h"
#include "support/long_options.h"
#include "support/output_check.h"
#ifdef ZEL_HAVE_SIM
#include "sim/serial_target.h"
#include "sim/sim_target.h"
#endif

// Option bytes: byte order (2 = don't care), line-speed code, target
// (0 simulator), reserved.
ZEL_CONFIG_BLOCK(zelsd_config, zel::kToolZelsd, 2, 0, 0, 1);

static std::unique_ptr<zel::RDI_ProcTable> make_target(const zel::dbg::CoreOptions& options) {
#ifdef ZEL_HAVE_SIM
  if (options.target != 0) {
    zel::SerialTargetOptions serial;
    serial.port_path = options.port_path;
    serial.console.in = stdin;
    serial.console.out = stderr;
    serial.console.err = stderr;
    return zel::make_serial_target(std::move(serial));
  }
  // The program's console shares the terminal with the debugger; its output
  // goes to the error stream so that the debugger's own stays clean.
  zel::SimTargetOptions sim;
  sim.console.in = stdin;
  sim.console.out = stderr;
  sim.console.err = stderr;
  return zel::make_sim_target(std::move(sim));
#else
  if (options.target != 0) return nullptr;
  return std::make_unique<zel::dbg::StandinTarget>();
#endif
}

int main(int argc, char** argv) {
  if (zel::answer_long_options(argc, argv, "-help", "Z.E.L. Source-level Debugger version 4.41 (Z.E.L.) [Dec 16 1993]")) return 0;
  zel::dbg::Shell shell(stdout, stderr);
  return zel::finish_standard_output(shell.run(argc, argv, zel::ConfigBlock(zelsd_config), make_target), 1);
}
