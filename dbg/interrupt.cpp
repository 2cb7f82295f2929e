// The break key: the signal handler only raises a flag that the debuggers
// poll (and pass on to a running target); an arithmetic error ends the
// process with a message.
#include "dbg/interrupt.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace zel::dbg {
namespace {

volatile sig_atomic_t g_interrupt = 0;  // written by the signal handler only

extern "C" void on_interrupt(int) { g_interrupt = 1; }

extern "C" void on_arithmetic(int) {
  static const char text[] = "\nArithmetic error\n";
  ssize_t ignored = ::write(STDOUT_FILENO, text, sizeof text - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

bool take_interrupt() {
  bool was = g_interrupt != 0;
  g_interrupt = 0;
  return was;
}
bool interrupt_pending() { return g_interrupt != 0; }
void clear_interrupt() { g_interrupt = 0; }

void install_signal_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = on_arithmetic;
  action.sa_flags = 0;
  sigaction(SIGFPE, &action, nullptr);
}

}  // namespace zel::dbg
