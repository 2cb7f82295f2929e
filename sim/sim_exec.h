// Running the processor: the two execution loops (32-bit and 26-bit code),
// the plain executor that gives every instruction its full meaning, and the
// breakpoint check and stop requests that the loops honour at instruction
// boundaries.
//
// The loops are in sim_loop.cpp; the plain executor in sim_exec_general.cpp.
// Nothing here reports to the user: stops leave their RDI status in
// st.stop_reason.
#pragma once

#include "sim/sim_state.h"

#include <cstdint>

namespace zel {

// Runs until something stops the run (run_state 0).
void sim_run(SimState& st);
// Executes one instruction (or enters one pending interrupt) and stops at the
// next instruction boundary.
void sim_step(SimState& st);

// Executes one instruction word found at pc with the plain executor. On entry
// R15 = pc + 8 and next_instr = 0; on return next_instr says how the pipeline
// advances (and R15 holds the new PC when it asks for a refill).
template <bool Is26>
void sim_exec_general(SimState& st, uint32_t instr, uint32_t pc);
extern template void sim_exec_general<false>(SimState&, uint32_t, uint32_t);
extern template void sim_exec_general<true>(SimState&, uint32_t, uint32_t);

// The per-instruction debug check: a pending stop request, else the first
// point (front of the list first) whose test accepts pc.
void sim_breakpoint_check(SimState& st, uint32_t pc);
// Whether a point of the given type, address and bound accepts pc.
bool sim_point_matches(uint32_t type, uint32_t address, uint32_t bound, uint32_t pc);

// A stop request (RDISignal_Stop) taking effect: counted as a debug check
// reason, so the next instruction boundary stops the run with status 147.
// Ignored outside a run.
void sim_request_stop(SimState& st);

// The monitor's SWI service (kalmon.cpp): nonzero when the SWI was served.
int kalmon_swi(SimState& st, uint32_t number);

}  // namespace zel
