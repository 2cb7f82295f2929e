// The decoded form of an instruction word: a 16-byte record naming the
// handler of the execution loop and the operands it needs, decoded once per
// word of code and kept per 64 KB page of code (st.code_pages). The loop's
// fast handlers cover the common forms that involve no R15 operand and no
// mode-dependent rule; every other word decodes to kOpGeneral, which runs
// the plain executor (sim_exec_general.cpp) on the word itself.
// Floating-point data operations decode to kOpFpData (imm: the word), whose
// handler asks the emulator for the common case and otherwise runs the word
// through the plain executor.
//
// Decoding is pure: it depends on the word, on whether a type-0 breakpoint
// marks the address, and on st.force_general.
#pragma once

#include "sim/sim_state.h"

#include <cstdint>

namespace zel {

// Operand-2 kinds of the fast data-processing handlers.
enum : uint32_t {
  kDpImm = 0,       // rotated immediate; amount = 1 when the rotation is nonzero
  kDpLsl = 1,       // Rm LSL #amount (0-31)
  kDpShiftImm = 2,  // Rm LSR/ASR/ROR #amount (shift = type), including the #0 forms
  kDpShiftReg = 3,  // Rm shifted by Rs (shift = type)
};

// Index forms of the fast single transfers.
enum : uint32_t { kMemPre = 0, kMemPreWriteback = 1, kMemPost = 2 };

// X-macros listing the handlers in enum order.
#define ZEL_SIM_DP_OPCODES(X, K, S)                                                                          \
  X(K, S, 0) X(K, S, 1) X(K, S, 2) X(K, S, 3) X(K, S, 4) X(K, S, 5) X(K, S, 6) X(K, S, 7) X(K, S, 8) X(K, S, 9) \
      X(K, S, 10) X(K, S, 11) X(K, S, 12) X(K, S, 13) X(K, S, 14) X(K, S, 15)
#define ZEL_SIM_DP_OPS(X)                                                                            \
  ZEL_SIM_DP_OPCODES(X, 0, 0) ZEL_SIM_DP_OPCODES(X, 0, 1) ZEL_SIM_DP_OPCODES(X, 1, 0)               \
  ZEL_SIM_DP_OPCODES(X, 1, 1) ZEL_SIM_DP_OPCODES(X, 2, 0) ZEL_SIM_DP_OPCODES(X, 2, 1)               \
  ZEL_SIM_DP_OPCODES(X, 3, 0) ZEL_SIM_DP_OPCODES(X, 3, 1)

// Single transfers: load (L), byte (B), register offset (K), index form (I).
#define ZEL_SIM_MEM_INDEX(X, L, B, K) X(L, B, K, 0) X(L, B, K, 1) X(L, B, K, 2)
#define ZEL_SIM_MEM_OPS(X)                                                                           \
  ZEL_SIM_MEM_INDEX(X, 0, 0, 0) ZEL_SIM_MEM_INDEX(X, 0, 0, 1) ZEL_SIM_MEM_INDEX(X, 0, 1, 0)         \
  ZEL_SIM_MEM_INDEX(X, 0, 1, 1) ZEL_SIM_MEM_INDEX(X, 1, 0, 0) ZEL_SIM_MEM_INDEX(X, 1, 0, 1)         \
  ZEL_SIM_MEM_INDEX(X, 1, 1, 0) ZEL_SIM_MEM_INDEX(X, 1, 1, 1)

// The register-offset single transfers alone, in the same order.
#define ZEL_SIM_MEM_REG_OPS(X)                                                                       \
  ZEL_SIM_MEM_INDEX(X, 0, 0, 1) ZEL_SIM_MEM_INDEX(X, 0, 1, 1) ZEL_SIM_MEM_INDEX(X, 1, 0, 1)         \
  ZEL_SIM_MEM_INDEX(X, 1, 1, 1)

// The single stores alone, in the same order.
#define ZEL_SIM_STORE_OPS(X)                                                                         \
  ZEL_SIM_MEM_INDEX(X, 0, 0, 0) ZEL_SIM_MEM_INDEX(X, 0, 0, 1) ZEL_SIM_MEM_INDEX(X, 0, 1, 0)         \
  ZEL_SIM_MEM_INDEX(X, 0, 1, 1)

// Conditions 0-13 have a gate each; 14 (always) needs none; 15 never runs.
#define ZEL_SIM_GATES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13)

#define ZEL_SIM_PLAIN_OPS(X) \
  X(Undecoded) X(PageEnd) X(BreakCheck) X(General) X(Nop) X(B) X(BL) X(MovPc) X(Ldm) X(Stm) X(FpData)

enum SimOp : uint16_t {
#define ZEL_ENUM_PLAIN(name) kOp##name,
#define ZEL_ENUM_GATE(c) kOpGate##c,
#define ZEL_ENUM_BRANCH_GATE(c) kOpBranchIf##c,
#define ZEL_ENUM_DP(k, s, o) kOpDp_##k##_##s##_##o,
#define ZEL_ENUM_MEM(l, b, k, i) kOpMem_##l##_##b##_##k##_##i,
  ZEL_SIM_PLAIN_OPS(ZEL_ENUM_PLAIN) ZEL_SIM_GATES(ZEL_ENUM_GATE) ZEL_SIM_GATES(ZEL_ENUM_BRANCH_GATE)
      ZEL_SIM_DP_OPS(ZEL_ENUM_DP) ZEL_SIM_MEM_OPS(ZEL_ENUM_MEM) kOpCount
#undef ZEL_ENUM_PLAIN
#undef ZEL_ENUM_GATE
#undef ZEL_ENUM_BRANCH_GATE
#undef ZEL_ENUM_DP
#undef ZEL_ENUM_MEM
};

constexpr uint16_t sim_dp_op(uint32_t kind, uint32_t s, uint32_t opcode) {
  return uint16_t(kOpDp_0_0_0 + kind * 32 + s * 16 + opcode);
}
constexpr uint16_t sim_mem_op(uint32_t load, uint32_t byte, uint32_t reg, uint32_t index) {
  return uint16_t(kOpMem_0_0_0_0 + ((load * 2 + byte) * 2 + reg) * 3 + index);
}
constexpr uint16_t sim_gate_op(uint32_t cond) { return uint16_t(kOpGate0 + cond); }
// A conditional branch without link: the gate and the branch in one handler.
constexpr uint16_t sim_branch_gate_op(uint32_t cond) { return uint16_t(kOpBranchIf0 + cond); }

struct Decoded {
  uint16_t op;       // first handler: a gate, a conditional branch, the breakpoint mark, or exec_op
  uint16_t exec_op;  // the instruction's own handler
  uint8_t cond;
  uint8_t rd, rn, rm, rs;
  uint8_t shift;   // shift type, or the P/U/W bits of a block transfer
  uint8_t amount;  // shift amount; for immediates, 1 when the rotation is nonzero
  uint8_t flags;   // single transfers: bit 0 = add the register offset; kDecodedInBlock
  uint32_t imm;    // operand: immediate, branch offset + 8, register list, or the word itself (kOpGeneral)
};
static_assert(sizeof(Decoded) == 16, "the decoded form stays one quarter of a cache line");

constexpr uint32_t kCodePageEntries = 0x4000;  // plus one end-of-page sentinel

// Decodes word (found at address) into out.
void sim_decode(const SimState& st, uint32_t address, uint32_t word, Decoded& out);

// The decoded page for a page number, allocated (with its successor, so that
// writes just past a page's end are seen) on first use. Null when the host
// cannot allocate it (the run then stops with st.fatal_status set).
Decoded* sim_code_page(SimState& st, uint32_t page);

// The decoded entry of the instruction at pc, decoding it if needed; null
// when the host cannot allocate the decoded page.
Decoded* sim_code_entry(SimState& st, uint32_t pc);

// Drops every decoded entry (breakpoint marking changed, or the decoder's
// mode did).
void sim_flush_code(SimState& st);

}  // namespace zel
