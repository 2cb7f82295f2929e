// Where the instruction at a PC sends the processor next, decided from the
// instruction word, the registers and memory: used to step a target that
// cannot step itself and to step over calls. Calls (BL, SWI, coprocessor
// instructions) are reported as such with the point they return to.
#pragma once

#include <cstdint>
#include <functional>

namespace zel::dbg {

struct MachineView {
  std::function<uint32_t(unsigned)> reg;                  // r0-r14 of the current mode
  std::function<bool(uint32_t, uint32_t&)> read_word;     // target memory
  uint32_t cpsr = 0;
  bool mode32 = true;
};

struct NextPc {
  uint32_t pc = 0;         // where execution continues (the return point of a call stepped over)
  bool is_call = false;    // BL, SWI or a coprocessor instruction
  uint32_t call_target = 0;
};

// 0, or 27 (the next PC is the PC itself), 28 (a PC update the debugger
// cannot follow), 19 (memory could not be read).
int next_pc(const MachineView& m, uint32_t pc, uint32_t word, bool into_calls, NextPc& out);

// Whether a condition field passes on the flags of a PSR.
bool condition_passes(uint32_t cond, uint32_t psr);

}  // namespace zel::dbg
