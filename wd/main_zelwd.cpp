// zelwd: the windowed source-level debugger. Its configuration block (tool
// 5) gives the default byte order, line speed and target; the terminal must
// show 80 x 50 characters.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dbg/interrupt.h"
#include "sim/serial_target.h"
#include "sim/sim_target.h"
#include "support/config_block.h"
#include "support/long_options.h"
#include "support/tool_name.h"
#include "wd/screen_host.h"
#include "wd/wd_frontend.h"

// Option bytes: byte order (2 = don't care), line-speed code, target
// (0 simulator), reserved.
ZEL_CONFIG_BLOCK(zelwd_config, zel::kToolZelwd, 2, 0, 0, 1);

namespace {

// The program's console is the Console Window: console reads and writes go
// through the host interface, never to the terminal the screen is on.
bool console_is_terminal(std::FILE* stream) { return stream == stdin || stream == stdout || stream == stderr; }

std::unique_ptr<zel::RDI_ProcTable> make_target(const zel::dbg::CoreOptions& options) {
  zel::KalmonConsole console;
  console.is_terminal = console_is_terminal;
  if (options.target != 0) {
    zel::SerialTargetOptions serial;
    serial.port_path = options.port_path;
    serial.console = console;
    return zel::make_serial_target(std::move(serial));
  }
  zel::SimTargetOptions sim;
  sim.console = console;
  return zel::make_sim_target(std::move(sim));
}

// Ctrl-Z is an accelerator and Ctrl-S/Ctrl-Q plain keys here: the terminal
// must not suspend the program or stop its output for them. Ctrl-C still
// raises the break signal.
// Called once the screen is open, on the modes the screen set.
void keep_control_keys() {
  termios t;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  t.c_iflag &= ~tcflag_t(IXON);
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// A terminating signal leaves the terminal as it was found (the break key,
// SIGINT, only stops the program being debugged).
zel::wd::ScreenHost* g_screen = nullptr;
termios g_saved_termios{};
bool g_termios_changed = false;

extern "C" void restore_on_signal(int signal_number) {
  if (g_screen) g_screen->close();
  if (g_termios_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void restore_terminal_on_signals() {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void print_usage(const char* program) {
  std::printf("zelwd - the windowed source-level debugger\n\nCommand line format:\n\n%s\n\n",
              zel::wd::WdUsageLine(program).c_str());
  std::printf(
      "options: (abbreviations shown capitalised)\n\n-Size nnn       specify minimum required memory size\n"
      "-Little         require target memory to be little-endian\n-Big            require target memory to be "
      "big-endian\n-Zelul          select the simulator\n-SErial         select a remote debuggee (via serial "
      "port)\n-Port n         select serial port number or device\n-LINEspeed n    set serial line speed to n\n"
      "-I dir          add a source search path\n");
}

}  // namespace

int main(int argc, char** argv) {
  char name[12];
  const char* program = zel::program_name(argc > 0 ? argv[0] : nullptr, name, sizeof name, "zelwd");
  zel::set_tool_name(program);
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    print_usage(program);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zelwd Version 1.01\n");
    return 0;
  }
  zel::wd::WdOptions options;
  zel::wd::ParseWdCommandLine(argc, argv, zel::ConfigBlock(zelwd_config), options);

  // The terminal's modes as the shell left them, put back at the end.
  g_termios_changed = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0;
  zel::wd::ScreenHost host(zel::wd::WdDefaultScreenDevice());
  switch (host.open()) {
    case zel::ScrStatus::Ok: break;
    case zel::ScrStatus::TooSmall:
      std::fprintf(stderr, "%s: the terminal must show at least 80 x 50 characters\n", program);
      return 1;
    default:
      std::fprintf(stderr, "%s: needs a terminal\n", program);
      return 1;
  }
  keep_control_keys();
  g_screen = &host;
  restore_terminal_on_signals();
  zel::dbg::install_signal_handlers();

  int status = 0;
  {
    zel::wd::FrontEnd front(&host);
    if (front.Start(options, make_target) != 0) status = 1;
    else front.Run();
    front.Close();
  }
  host.close();
  g_screen = nullptr;
  if (g_termios_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  return status;
}
