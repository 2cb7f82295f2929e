// The interrupt flag of the debuggers, raised by the break-key (SIGINT)
// handler and polled by the front ends and the targets they run.
#pragma once

namespace zel::dbg {

bool take_interrupt();
bool interrupt_pending();
void clear_interrupt();
void install_signal_handlers();

}  // namespace zel::dbg
