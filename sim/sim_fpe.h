// The floating-point emulator, served by the host: it executes the
// floating-point coprocessor instructions (data operations, register
// transfers, compares, LDF/STF of each precision, LFM/SFM) that no attached
// coprocessor takes, in place of the undefined-instruction trap, with the
// arithmetic of fp_arith.h.
//
// It keeps the contract of an emulator loaded into low memory: its
// workspace at 0x79A8 holds F0-F7 as 16-byte records and the status register
// at offset 128 (the layout RDI_CPread reads, format 0), error blocks for its
// traps lie in the emulator area from 0x1400, and an exception whose trap is
// enabled in the status register raises the error through the monitor's
// error vector (the debugger reports "Program stopped: <text>" at the
// floating-point instruction, which has not changed its destination).
//
// Status register: bits 0-4 the cumulative flags (invalid operation,
// division by zero, overflow, underflow, inexact), bits 16-20 their trap
// enables, bits 31-24 the system identity (read-only). At start the traps of
// invalid operation, division by zero and overflow are enabled.
#pragma once

#include "sim/sim_state.h"

#include <cstdint>

namespace zel {

constexpr uint32_t kFpeWorkspace = 0x79A8;
constexpr uint32_t kFpeFpsrOffset = 128;
constexpr uint32_t kFpeFpcrOffset = 132;
constexpr uint32_t kFpeErrorBlocks = 0x1400;  // one 64-byte block per exception
constexpr uint32_t kFpeRegisterDump = 0x7A40; // registers reported by a trap
constexpr uint32_t kFpsrSystemId = 0x01000000;
constexpr uint32_t kFpsrDefaultTraps = 0x00070000;

// Error numbers of the traps, by exception bit (invalid ... inexact).
constexpr uint32_t kFpeErrorBase = 0x80000200;

// Places the emulator: error blocks, an initial workspace (all registers +0,
// traps as above), fpe_workspace and fpe_format. Called once by the
// monitor's initialisation.
void fpe_install(SimState& st);

// Executes a floating-point instruction (the condition has passed; R15 =
// pc + 8 and next_instr = 0 on entry, as for the plain executor). False when
// the word is not one the emulator takes (another coprocessor, an undefined
// operation or precision): the caller then offers it to the coprocessors.
template <bool Is26>
bool fpe_execute(SimState& st, uint32_t instr, uint32_t pc);
extern template bool fpe_execute<false>(SimState&, uint32_t, uint32_t);
extern template bool fpe_execute<true>(SimState&, uint32_t, uint32_t);

// A data operation (the condition has passed) done without touching the
// core: true when it completed; false, having changed nothing, when it is
// not one the emulator takes or it traps (fpe_execute then does it all).
bool fpe_data_fast(SimState& st, uint32_t instr);

// Writes registers held during a run back to the workspace (at the end of
// every run, and before the debugger reads or writes them).
void fpe_flush(SimState& st);

}  // namespace zel
