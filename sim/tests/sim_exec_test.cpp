// Instruction execution: results, flags and memory per class, the visible
// R15 in every operand position, cycle counts, the 26-bit loop's rules, the
// pipeline's held words and the decoded cache's write path.
#include "sim/kalmon.h"
#include "sim/sim_decode.h"
#include "sim/sim_memory.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"

namespace zel::test {
namespace {

using ExecTest = SimTest;

constexpr uint32_t N = 1u << 31, Z = 1u << 30, C = 1u << 29, V = 1u << 28;

struct RegCase {
  const char* what;
  std::vector<uint32_t> code;          // at 0x8000, one step per word
  std::vector<std::pair<uint32_t, uint32_t>> in;   // registers before
  uint32_t flags_in;                   // NZCV bits of the CPSR before (mode User32)
  std::vector<std::pair<uint32_t, uint32_t>> out;  // registers after
  uint32_t flags_out;                  // expected NZCV, or ~0 to skip
};

// Each case runs on a fresh simulator; data words are loaded before it.
void run_reg_cases(SimTest& t, const std::vector<RegCase>& cases, uint32_t data_address = 0,
                   std::vector<uint32_t> data = {}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + "  " + disassemble(c.code[0], 0x8000));
    t.open();
    if (!data.empty()) t.poke(data_address, data);
    t.set_cpsr(0x10 | c.flags_in);
    for (auto [r, v] : c.in) t.set_reg(r, v);
    t.poke(0x8000, c.code);
    t.set_pc(0x8000);
    for (size_t i = 0; i < c.code.size(); ++i) t.step();
    for (auto [r, v] : c.out) EXPECT_EQ(t.reg(r), v) << "r" << r;
    if (c.flags_out != ~0u) {
      EXPECT_EQ(t.cpsr() & 0xF0000000, c.flags_out);
    }
  }
}

TEST_F(ExecTest, ProgramCounterAsOperand) {
  run_reg_cases(*this, {
      {"pc as Rn", {dp_imm(ADD, false, 0, 15, 0)}, {}, 0, {{0, 0x8008}}, ~0u},
      {"pc as Rm", {dp_reg(ADD, false, 0, 1, 15)}, {{1, 1}}, 0, {{0, 0x8009}}, ~0u},
      {"pc as Rn, register shift", {dp_regreg(ADD, false, 0, 15, 1, LSL, 2)}, {{1, 3}, {2, 4}}, 0,
       {{0, 0x800C + 48}}, ~0u},
      {"pc as Rm, register shift", {dp_regreg(ADD, false, 0, 1, 15, LSL, 2)}, {{1, 0}, {2, 0}}, 0,
       {{0, 0x800C}}, ~0u},
      {"pc as Rs reads pc + 12", {dp_regreg(MOV, false, 0, 0, 1, LSR, 15)}, {{1, 0x80000000}}, 0,
       {{0, 0x80000000u >> 12}}, ~0u},
      // SUBS/CMP read Rn before operand 2: pc + 8 even with a register shift.
      {"CMP pc, r1, LSL r2", {dp_regreg(CMP, true, 0, 15, 1, LSL, 2)}, {{1, 0x8008}, {2, 0}}, 0, {}, Z | C},
      {"SUBS r0, pc, r1, LSL r2", {dp_regreg(SUB, true, 0, 15, 1, LSL, 2)}, {{1, 0}, {2, 0}}, 0,
       {{0, 0x8008}}, C},
      {"LDR pc-relative", {ldr(0, 15, 4), kNop, kNop, 0xCAFEF00D}, {}, 0, {{0, 0xCAFEF00D}}, ~0u},
      {"MOV lr, pc", {mov_reg(14, 15)}, {}, 0, {{14, 0x8008}}, ~0u},
      {"LDR with pc as base and a register offset",
       {transfer_reg(true, false, 0, 15, 1, LSL, 0), kNop, kNop, 0xCAFEF00D}, {{1, 4}}, 0, {{0, 0xCAFEF00D}}, ~0u},
      {"LDR with pc as the offset register", {transfer_reg(true, false, 0, 1, 15, LSL, 0), kNop, kNop, 0xCAFEF00D},
       {{1, 4}}, 0, {{0, 0xCAFEF00D}}, ~0u},
      {"LDMIA with pc as base", {block(true, 15, regs({0}), false, true, false), kNop, 0x12345678}, {}, 0,
       {{0, 0x12345678}}, ~0u},
      {"MCR sends pc + 12", {mcr(4, 15, 3), mrc(4, 0, 3)}, {}, 0, {{0, 0x800C}}, ~0u},
      {"MSR from pc takes pc + 8 as flags", {msr_reg(8, 15)}, {}, N | Z | C | V, {}, 0},
  });
}

TEST_F(ExecTest, StoredProgramCounterIsTwelveAhead) {
  set_reg(1, 0x9000);
  run_words(0x8000, {str(15, 1), stmia(1, regs({0, 15}), false) | 0 /* plain */}, 2);
  // STMIA at 0x8004 stores r0 at 0x9000 then pc + 12 at 0x9004; STR stored
  // 0x800C at 0x9000 first and was overwritten.
  EXPECT_EQ(peek(0x9004), 0x8004u + 12);
  open();
  set_reg(1, 0x9000);
  run_words(0x8000, {str(15, 1)});
  EXPECT_EQ(peek(0x9000), 0x800Cu);
}

TEST_F(ExecTest, ShifterResultsAndCarries) {
  const uint32_t r1 = 0x80000003;
  run_reg_cases(*this, {
      {"LSL #0 keeps C", {dp_reg(MOV, true, 0, 0, 1, LSL, 0)}, {{1, r1}}, C, {{0, r1}}, N | C},
      {"LSL #1", {dp_reg(MOV, true, 0, 0, 1, LSL, 1)}, {{1, r1}}, 0, {{0, 6}}, C},
      {"LSR #0 is LSR #32", {dp_reg(MOV, true, 0, 0, 1, LSR, 0)}, {{1, r1}}, 0, {{0, 0}}, Z | C},
      {"LSR #1", {dp_reg(MOV, true, 0, 0, 1, LSR, 1)}, {{1, r1}}, 0, {{0, 0x40000001}}, C},
      {"ASR #0 is ASR #32", {dp_reg(MOV, true, 0, 0, 1, ASR, 0)}, {{1, r1}}, 0, {{0, 0xFFFFFFFF}}, N | C},
      {"ASR #2", {dp_reg(MOV, true, 0, 0, 1, ASR, 2)}, {{1, r1}}, 0, {{0, 0xE0000000}}, N | C},
      {"ROR #0 is RRX", {dp_reg(MOV, true, 0, 0, 1, ROR, 0)}, {{1, r1}}, C, {{0, 0xC0000001}}, N | C},
      {"RRX without carry", {dp_reg(MOV, true, 0, 0, 1, ROR, 0)}, {{1, 2}}, 0, {{0, 1}}, 0},
      {"ROR #4", {dp_reg(MOV, true, 0, 0, 1, ROR, 4)}, {{1, r1}}, 0, {{0, 0x38000000}}, 0},
      {"LSL by 0 in a register keeps C", {dp_regreg(MOV, true, 0, 0, 1, LSL, 2)}, {{1, 5}, {2, 0x100}}, C,
       {{0, 5}}, C},
      {"LSL by 32", {dp_regreg(MOV, true, 0, 0, 1, LSL, 2)}, {{1, r1}, {2, 32}}, 0, {{0, 0}}, Z | C},
      {"LSL by 33", {dp_regreg(MOV, true, 0, 0, 1, LSL, 2)}, {{1, r1}, {2, 33}}, C, {{0, 0}}, Z},
      {"LSR by 32", {dp_regreg(MOV, true, 0, 0, 1, LSR, 2)}, {{1, r1}, {2, 32}}, 0, {{0, 0}}, Z | C},
      {"LSR by 40", {dp_regreg(MOV, true, 0, 0, 1, LSR, 2)}, {{1, r1}, {2, 40}}, C, {{0, 0}}, Z},
      {"ASR by 200", {dp_regreg(MOV, true, 0, 0, 1, ASR, 2)}, {{1, r1}, {2, 200}}, 0, {{0, ~0u}}, N | C},
      {"ROR by 64", {dp_regreg(MOV, true, 0, 0, 1, ROR, 2)}, {{1, r1}, {2, 64}}, 0, {{0, r1}}, N | C},
      {"ROR by 33", {dp_regreg(MOV, true, 0, 0, 1, ROR, 2)}, {{1, r1}, {2, 33}}, 0, {{0, 0xC0000001}}, N | C},
      {"immediate rotation sets C", {dp_imm(MOV, true, 0, 0, 0xF0000000)}, {}, 0, {{0, 0xF0000000}}, N | C},
      {"unrotated immediate keeps C", {dp_imm(MOV, true, 0, 0, 0xFF)}, {}, C, {{0, 0xFF}}, C},
      {"arithmetic ignores the shifter carry", {dp_reg(ADD, true, 0, 2, 1, LSL, 1)}, {{1, r1}, {2, 0}}, 0,
       {{0, 6}}, 0},
      {"logical keeps V", {dp_reg(ORR, true, 0, 2, 1)}, {{1, 0}, {2, 0}}, V, {{0, 0}}, Z | V},
  });
}

TEST_F(ExecTest, ArithmeticFlags) {
  run_reg_cases(*this, {
      {"ADDS overflow", {dp_reg(ADD, true, 0, 1, 2)}, {{1, 0x7FFFFFFF}, {2, 1}}, 0, {{0, 0x80000000}}, N | V},
      {"ADDS carry", {dp_reg(ADD, true, 0, 1, 2)}, {{1, 0xFFFFFFFF}, {2, 1}}, 0, {{0, 0}}, Z | C},
      {"SUBS no borrow", {dp_reg(SUB, true, 0, 1, 2)}, {{1, 5}, {2, 5}}, 0, {{0, 0}}, Z | C},
      {"SUBS borrow", {dp_reg(SUB, true, 0, 1, 2)}, {{1, 4}, {2, 5}}, 0, {{0, ~0u}}, N},
      {"RSBS", {dp_reg(RSB, true, 0, 1, 2)}, {{1, 5}, {2, 7}}, 0, {{0, 2}}, C},
      {"ADC adds C", {dp_reg(ADC, false, 0, 1, 2)}, {{1, 5}, {2, 7}}, C, {{0, 13}}, C},
      {"SBC subtracts not C", {dp_reg(SBC, false, 0, 1, 2)}, {{1, 5}, {2, 2}}, 0, {{0, 2}}, 0},
      {"RSC", {dp_reg(RSC, true, 0, 1, 2)}, {{1, 2}, {2, 5}}, C, {{0, 3}}, C},
      {"CMN", {dp_reg(CMN, true, 0, 1, 2)}, {{1, 1}, {2, ~0u}, {0, 77}}, 0, {{0, 77}}, Z | C},
      {"TEQ", {dp_reg(TEQ, true, 0, 1, 2)}, {{1, 6}, {2, 6}}, 0, {}, Z},
      {"BIC", {dp_imm(BIC, false, 0, 1, 0xF)}, {{1, 0xFF}}, 0, {{0, 0xF0}}, ~0u},
      {"MVN", {dp_imm(MVN, false, 0, 0, 0)}, {}, 0, {{0, ~0u}}, ~0u},
      {"EOR", {dp_reg(EOR, false, 0, 1, 2, LSR, 4)}, {{1, 0xF0}, {2, 0xFF0}}, 0, {{0, 0xFF ^ 0xF0}}, ~0u},
  });
}

TEST_F(ExecTest, ConditionCodesOverEveryFlagCombination) {
  // Bit i of each mask: passes when NZCV = i (N bit 3 ... V bit 0).
  const uint16_t passes[16] = {0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF, 0xAAAA, 0x5555,
                               0x0C0C, 0xF3F3, 0xAA55, 0x55AA, 0x0A05, 0xF5FA, 0xFFFF, 0x0000};
  std::vector<uint32_t> code;
  for (uint32_t c = 0; c < 16; ++c) code.push_back(cond(c, mov_imm(c < 15 ? c : 14, 1)));
  poke(0x8000, code);
  for (uint32_t flags = 0; flags < 16; ++flags) {
    for (uint32_t r = 0; r < 15; ++r) set_reg(r, 0);
    set_cpsr(0x10 | flags << 28);
    set_pc(0x8000);
    for (uint32_t c = 0; c < 16; ++c) {
      uint32_t before = cycles().instructions;
      step();
      EXPECT_EQ(cycles().instructions, before + 1) << "a failing condition still counts";
      uint32_t target = c < 15 ? c : 14;
      EXPECT_EQ(reg(target) != 0, c == 15 ? false : bool((passes[c] >> flags) & 1))
          << "cond " << c << " flags " << flags;
      set_reg(target, 0);
    }
  }
}

TEST_F(ExecTest, LoadsAndStores) {
  run_reg_cases(*this, {
      {"misaligned word load rotates", {ldr(0, 1)}, {{1, 0x9001}}, 0, {{0, 0x11443322}}, ~0u},
      {"byte load", {transfer_imm(true, true, 0, 1, 2)}, {{1, 0x9000}}, 0, {{0, 0x33}}, ~0u},
      {"negative offset, writeback", {transfer_imm(true, false, 0, 1, -4, true, true)}, {{1, 0x9008}}, 0,
       {{0, 0x88776655}, {1, 0x9004}}, ~0u},
      {"post-indexed", {transfer_imm(true, false, 0, 1, 4, false)}, {{1, 0x9000}}, 0,
       {{0, 0x44332211}, {1, 0x9004}}, ~0u},
      {"load into the base keeps the loaded value", {transfer_imm(true, false, 1, 1, 4, false)}, {{1, 0x9000}},
       0, {{1, 0x44332211}}, ~0u},
      {"scaled register offset", {transfer_reg(true, false, 0, 1, 2, LSL, 2)}, {{1, 0x8FFC}, {2, 2}}, 0,
       {{0, 0x88776655}}, ~0u},
      {"subtracted register offset", {transfer_reg(true, false, 0, 1, 2, LSR, 1, false)}, {{1, 0x9008}, {2, 8}},
       0, {{0, 0x88776655}}, ~0u},
      {"RRX offset uses C", {transfer_reg(true, false, 0, 1, 2, ROR, 0)}, {{1, 0x7000}, {2, 0x4000}}, C,
       {{0, 0}}, ~0u},
      {"LDR pc jumps", {ldr(15, 1)}, {{1, 0x9000}}, 0, {}, ~0u},
  }, 0x9000, {0x44332211, 0x88776655});
  EXPECT_EQ(pc(), 0x44332210u);  // the last case: the loaded word, low bits cleared

  open();
  set_reg(0, 0xA1B2C3D4);
  set_reg(1, 0x9000);
  run_words(0x8000, {str(0, 1), transfer_imm(false, true, 0, 1, 5), transfer_imm(false, false, 0, 1, 8, false, true)},
            3);
  EXPECT_EQ(peek(0x9000), 0xA1B2C3D4u);
  EXPECT_EQ(peek(0x9004), 0x0000D400u);
  EXPECT_EQ(reg(1), 0x9008u);
  EXPECT_EQ(peek(0x9008), 0u);  // post-indexed: stored at the old base
}

TEST_F(ExecTest, BlockTransfers) {
  run_reg_cases(*this, {
      {"LDMIA r0!, {r0, r1}: base loaded", {ldmia(0, regs({0, 1}), true)}, {{0, 0x9000}}, 0,
       {{0, 0x11}, {1, 0x22}}, ~0u},
      {"LDMDB", {block(true, 4, regs({1, 2}), true, false, true)}, {{4, 0x9010}}, 0,
       {{1, 0x33}, {2, 0x44}, {4, 0x9008}}, ~0u},
      {"LDMIB", {block(true, 4, regs({1}), true, true, false)}, {{4, 0x9000}}, 0, {{1, 0x22}, {4, 0x9000}}, ~0u},
      {"LDMDA", {block(true, 4, regs({1, 2}), false, false, true)}, {{4, 0x900C}}, 0,
       {{1, 0x33}, {2, 0x44}, {4, 0x9004}}, ~0u},
  }, 0x9000, {0x11, 0x22, 0x33, 0x44});
  // STM: a base lowest in the list is stored old, a later one new.
  open();
  set_reg(0, 0x9100);
  set_reg(1, 0x1111);
  run_words(0x8000, {stmia(0, regs({0, 1}), true)});
  EXPECT_EQ(peek(0x9100), 0x9100u);
  EXPECT_EQ(reg(0), 0x9108u);
  open();
  set_reg(0, 0x0);
  set_reg(1, 0x9100);
  run_words(0x8000, {stmia(1, regs({0, 1}), true)});
  EXPECT_EQ(peek(0x9104), 0x9108u);
  // Full-descending push and pop, returning through pc.
  open();
  set_reg(13, 0xA000);
  set_reg(4, 4);
  set_reg(14, 0x8100);
  poke(0x8100, {kNop});
  run_words(0x8000, {stmfd(13, regs({4, 14})), mov_imm(4, 0), ldmfd(13, regs({4, 15}))}, 3);
  EXPECT_EQ(reg(4), 4u);
  EXPECT_EQ(reg(13), 0xA000u);
  EXPECT_EQ(pc(), 0x8100u);
  EXPECT_EQ(peek(0xA000 - 8), 4u);
}

TEST_F(ExecTest, EmptyRegisterListMovesPcAloneOverSixteenWords) {
  poke(0x9000, {0x8100});
  poke(0x8100, {kNop});
  set_reg(0, 0x9000);
  run_words(0x8000, {ldmia(0, 0, true)});
  EXPECT_EQ(pc(), 0x8100u);
  EXPECT_EQ(reg(0), 0x9040u);
  open();
  set_reg(0, 0x9040);
  run_words(0x8000, {block(false, 0, 0, true, false, true)});  // STMDB r0!, {}
  EXPECT_EQ(peek(0x9000), 0x800Cu);
  EXPECT_EQ(reg(0), 0x9000u);
}

TEST_F(ExecTest, BlockTransferUserBankAndPsrRestore) {
  // STM^ from FIQ32 stores the user R8 and R13, not FIQ's.
  set_cpsr(0x10);
  set_reg(8, 0x808);
  set_reg(13, 0xD0D);
  set_cpsr(0x11);
  set_reg(8, 0xF08);
  set_reg(13, 0xF0D);
  set_reg(0, 0x9000);
  run_words(0x8000, {block(false, 0, regs({8, 13}), false, true, false, true)});
  EXPECT_EQ(peek(0x9000), 0x808u);
  EXPECT_EQ(peek(0x9004), 0xD0Du);
  EXPECT_EQ(reg(8), 0xF08u);
  // LDM^ without pc loads the user registers.
  run_words(0x8004, {block(true, 0, regs({8}), true, true, false, true)});
  EXPECT_EQ(reg(8, kModeUser32), 0xD0Du);
  EXPECT_EQ(reg(8), 0xF08u);
  // LDM^ with pc restores the CPSR from the SPSR.
  open();
  set_cpsr(0x13);
  set_reg(18, 0x20000010);
  poke(0x9000, {0x8100});
  poke(0x8100, {kNop});
  set_reg(0, 0x9000);
  run_words(0x8000, {block(true, 0, regs({15}), false, true, false, true)});
  EXPECT_EQ(cpsr(), 0x20000010u);
  EXPECT_EQ(pc(), 0x8100u);
}

TEST_F(ExecTest, DataProcessingToPcWithSRestoresThePsr) {
  set_cpsr(0x13);
  set_reg(18, 0x40000010);
  set_reg(14, 0x8100);
  poke(0x8100, {kNop});
  run_words(0x8000, {dp_reg(MOV, true, 15, 0, 14)});
  EXPECT_EQ(pc(), 0x8100u);
  EXPECT_EQ(cpsr(), 0x40000010u);
  // In user mode there is no SPSR: only the PC changes.
  open();
  set_cpsr(0x10 | Z);
  set_reg(14, 0x8100);
  run_words(0x8000, {dp_reg(MOV, true, 15, 0, 14)});
  EXPECT_EQ(cpsr(), 0x10u | Z);
  // TEQP in SVC32 takes the SPSR and discards its own flags.
  open();
  set_cpsr(0x13);
  set_reg(18, 0x80000010);
  run_words(0x8000, {dp_reg(TEQ, true, 15, 0, 0)});
  EXPECT_EQ(cpsr(), 0x80000010u);
}

TEST_F(ExecTest, Multiplies) {
  run_reg_cases(*this, {
      {"MULS r0, r0, r1 clears r0", {mul(0, 0, 1, true)}, {{0, 5}, {1, 7}}, N, {{0, 0}}, Z},
      {"MUL", {mul(0, 1, 2)}, {{1, 6}, {2, 7}}, 0, {{0, 42}}, 0},
      {"MLAS keeps C and V", {mla(0, 1, 2, 3, true)}, {{1, 2}, {2, 0x80000000u}, {3, 0}}, C | V, {{0, 0}},
       Z | C | V},
      {"MUL with r15 changes nothing", {mul(15, 1, 2)}, {{1, 2}, {2, 3}}, 0, {{1, 2}}, 0},
      {"MULS with Rd and Rm both r15 changes nothing", {mul(15, 15, 2, true)}, {{2, 3}}, N, {{2, 3}}, N},
      {"UMULL on this processor does nothing", {0xE0810392}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 0,
       {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 0},
  });
  // With the long-multiply property set, UMULL and SMLAL work.
  open();
  st().properties |= 8;
  set_reg(2, 0xFFFFFFFF);
  set_reg(3, 2);
  run_words(0x8000, {0xE0810392 /* UMULL r0, r1, r2, r3 */});
  EXPECT_EQ(reg(0), 0xFFFFFFFEu);
  EXPECT_EQ(reg(1), 1u);
  open();
  st().properties |= 8;
  set_reg(0, 1);
  set_reg(1, 0);
  set_reg(2, 0xFFFFFFFF);
  set_reg(3, 3);
  run_words(0x8000, {0xE0F10392 /* SMLALS r0, r1, r2, r3 */});
  EXPECT_EQ(reg(0), 0xFFFFFFFEu);
  EXPECT_EQ(reg(1), 0xFFFFFFFFu);
  EXPECT_EQ(cpsr() & 0xF0000000, N);
}

TEST_F(ExecTest, SwapAndPsrMoves) {
  run_reg_cases(*this, {
      {"SWP", {swp(0, 1, 2)}, {{1, 0xAAAA}, {2, 0x9000}}, 0, {{0, 0x12345678}}, ~0u},
      {"SWPB", {swp(0, 1, 2, true)}, {{1, 0xAB}, {2, 0x9001}}, 0, {{0, 0x56}}, ~0u},
      {"MRS", {mrs(0)}, {}, Z | V, {{0, 0x50000010}}, ~0u},
  }, 0x9000, {0x12345678});
  open();
  poke(0x9000, {0x12345678});
  set_reg(1, 0xAB);
  set_reg(2, 0x9001);
  run_words(0x8000, {swp(0, 1, 2, true)});
  EXPECT_EQ(peek(0x9000), 0x1234AB78u);
}

struct CycleCase {
  const char* what;
  std::vector<uint32_t> code;
  Cycles expect;
};

TEST_F(ExecTest, CycleCountsOfOneStep) {
  poke(0x9000, {1, 2, 3});
  const CycleCase cases[] = {
      {"MOV", {mov_imm(0, 1)}, {1, 3, 1, 0, 0, 0}},
      {"MOV register-shifted", {dp_regreg(MOV, false, 0, 0, 1, LSL, 2)}, {1, 3, 1, 1, 0, 0}},
      {"LDR", {ldr(0, 1)}, {1, 3, 2, 1, 0, 0}},
      {"STR", {str(0, 1)}, {1, 2, 3, 0, 0, 0}},
      {"B", {branch(0x8000, 0x8100)}, {1, 4, 2, 0, 0, 0}},
      {"BL", {branch(0x8000, 0x8100, true)}, {1, 4, 2, 0, 0, 0}},
      {"LDMIA two", {ldmia(1, regs({2, 3}))}, {1, 4, 2, 1, 0, 0}},
      {"STMIA two", {stmia(1, regs({2, 3}))}, {1, 3, 3, 0, 0, 0}},
      {"LDMIA with pc", {ldmia(1, regs({2, 15}))}, {1, 5, 3, 1, 0, 0}},
      {"MUL Rs = 0x12345", {mul(0, 2, 3)}, {1, 3, 1, 9, 0, 0}},
      {"MUL Rs = 1", {mul(0, 2, 4)}, {1, 3, 1, 1, 0, 0}},
      {"SWP", {swp(0, 2, 1)}, {1, 3, 3, 0, 0, 0}},
      {"MRC p15", {mrc(15, 0, 0)}, {1, 2, 2, 1, 1, 0}},
      {"MCR p4", {mcr(4, 0, 0)}, {1, 2, 2, 0, 1, 0}},
      {"CDP p4 without wait", {cdp(4, 0, 0, 0, 2)}, {1, 2, 2, 0, 0, 0}},
      {"failed condition", {cond(EQ, str(0, 1))}, {1, 3, 1, 0, 0, 0}},
      {"LDRB", {transfer_imm(true, true, 0, 1, 1)}, {1, 3, 2, 1, 0, 0}},
      {"STRB", {transfer_imm(false, true, 0, 1, 1)}, {1, 2, 3, 0, 0, 0}},
      {"SWPB", {swp(0, 2, 1, true)}, {1, 3, 3, 0, 0, 0}},
      {"LDMIA one", {ldmia(1, regs({2}))}, {1, 3, 2, 1, 0, 0}},
      {"STMIA one", {stmia(1, regs({2}))}, {1, 2, 3, 0, 0, 0}},
      {"LDMIA fifteen", {ldmia(1, 0x7FFF)}, {1, 17, 2, 1, 0, 0}},
      {"LDR pc", {ldr(15, 1)}, {1, 4, 3, 1, 0, 0}},
      {"MOV pc", {mov_reg(15, 1)}, {1, 4, 2, 0, 0, 0}},
      {"MOV pc register-shifted", {dp_regreg(MOV, false, 15, 0, 1, LSL, 5)}, {1, 4, 2, 1, 0, 0}},
      {"MLA Rs = 0x12345", {mla(0, 2, 3, 4)}, {1, 3, 1, 9, 0, 0}},
      {"MUL Rs = -1", {mul(0, 2, 6)}, {1, 3, 1, 16, 0, 0}},
      {"MSR", {msr_imm(8, 0xF0000000)}, {1, 3, 1, 0, 0, 0}},
      {"MRS", {mrs(0)}, {1, 3, 1, 0, 0, 0}},
      {"LDC p4", {cp_transfer(true, 4, 7, 1, 0)}, {1, 2, 3, 0, 0, 0}},
      {"LDC p4 long", {cp_transfer(true, 4, 7, 1, 0, true, false, true)}, {1, 2, 7, 0, 0, 0}},
      {"STC p4", {cp_transfer(false, 4, 7, 1, 0)}, {1, 2, 3, 0, 0, 0}},
      {"CDP p4 waiting 5 cycles", {cdp(4, 0, 0, 0, 5)}, {1, 2, 2, 5, 0, 0}},
      {"undefined", {0xE6000010}, {1, 4, 2, 0, 0, 0}},
      {"SWI served by the monitor", {swi(0x60)}, {1, 3, 1, 0, 0, 0}},
      {"SWI not served", {swi(0x123)}, {1, 4, 2, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + "  " + disassemble(c.code[0], 0x8000));
    open();
    set_cpsr(0x13);
    set_reg(1, 0x9000);
    set_reg(3, 0x12345);
    set_reg(4, 1);
    set_reg(6, 0xFFFFFFFF);
    st().test_reg[2] = 0;
    st().test_reg[5] = 5;
    poke(0x8000, c.code);
    set_pc(0x8000);
    step();
    EXPECT_EQ(cycles(), c.expect);
  }
}

TEST_F(ExecTest, LongMultiplyTimingWithFastMultiplier) {
  open();
  st().properties |= 8;
  set_reg(3, 0x12345);
  run_words(0x8000, {mul(0, 2, 3), mla(0, 2, 3, 4)}, 2);
  // 0x12345 < 0x100000: three I-cycles, plus one for the accumulate.
  EXPECT_EQ(cycles().i, 3u + 4u);
}

TEST_F(ExecTest, TwentySixBitLoop) {
  auto enter26 = [this](uint32_t psr) {
    set_cpsr(psr);  // code32 stays 1: a 26-bit mode on a 32-bit configured processor
  };
  // MOVS pc, lr in SVC26 restores mode, I, F and the flags from lr.
  enter26(0xC3);
  set_reg(14, 0x80008100 | 0x0C000000 | 0);  // N, I, F, User26, PC 0x8100
  poke(0x8100, {kNop});
  run_words(0x8000, {dp_reg(MOV, true, 15, 0, 14)});
  EXPECT_EQ(pc(), 0x8100u);
  EXPECT_EQ(cpsr(), 0x800000C0u);
  // ... in User26 only the flags.
  open();
  enter26(0x00);
  set_reg(14, 0xF0008100 | 0x0C000003);
  run_words(0x8000, {dp_reg(MOV, true, 15, 0, 14)});
  EXPECT_EQ(cpsr(), 0xF0000000u);
  EXPECT_EQ(pc(), 0x8100u);
  // MOV pc without S changes only the PC bits.
  open();
  enter26(0x03 | Z);
  set_reg(14, 0xF0008100 | 0x00000002);
  run_words(0x8000, {mov_reg(15, 14)});
  EXPECT_EQ(cpsr(), 0x03u | Z);
  EXPECT_EQ(pc(), 0x8100u);
  // BL keeps the PSR in the link register; R15 as Rn is the PC alone.
  open();
  enter26(0x03 | C);
  run_words(0x8000, {branch(0x8000, 0x8100, true)});
  EXPECT_EQ(reg(14), 0x20008007u);
  open();
  enter26(0x03 | C);
  run_words(0x8000, {dp_imm(ADD, false, 0, 15, 0), mov_reg(1, 15)}, 2);
  EXPECT_EQ(reg(0), 0x8008u);
  EXPECT_EQ(reg(1), 0x2000800Fu);
  // TEQP in SVC26 sets the whole PSR from the result; in User26 the flags.
  open();
  enter26(0xC3);
  set_reg(1, 0x40000001);
  run_words(0x8000, {dp_reg(TEQ, true, 15, 0, 1)});  // TEQP r0, r1 with r0 = 0
  set_reg(0, 0);
  EXPECT_EQ(cpsr(), 0x40000001u);
}

TEST_F(ExecTest, StoredR15CarriesThePsrIn26BitCode) {
  // SVC26 with C: every stored R15 is pc + 12 with the PSR merged in.
  set_cpsr(0x20000003);
  set_reg(1, 0x9000);
  set_reg(2, 0x9004);
  run_words(0x8000, {str(15, 1), stmia(2, regs({15})), mcr(4, 15, 3)}, 3);
  EXPECT_EQ(peek(0x9000), 0x2000800Fu);
  EXPECT_EQ(peek(0x9004), 0x20008013u);
  EXPECT_EQ(st().test_reg[3], 0x20008017u);
}

TEST_F(ExecTest, TwentySixBitAddressChecks) {
  // A store below 32 writes nothing and enters the data abort; R14 points 8
  // past the STR.
  set_cpsr(0xC3);
  set_reg(0, 0x1234);
  set_reg(1, 0x10);
  uint32_t before = peek(0x10);
  run_words(0x8000, {str(0, 1)});
  EXPECT_EQ(peek(0x10), before);
  EXPECT_EQ(pc(), 0x10u);
  EXPECT_EQ(cpsr() & 0x1F, kModeAbort32);
  EXPECT_EQ(reg(14), 0x8008u);
  // Loads below 32 are fine; the same STM is refused as well.
  open();
  set_cpsr(0xC3);
  set_reg(1, 0x10);
  run_words(0x8000, {ldr(0, 1)});
  EXPECT_EQ(reg(0), peek(0x10));
  EXPECT_EQ(pc(), 0x8004u);
  open();
  set_cpsr(0xC3);
  set_reg(1, 0x10);
  run_words(0x8000, {stmia(1, regs({2, 3}), true)});
  EXPECT_EQ(cpsr() & 0x1F, kModeAbort32);
  EXPECT_EQ(reg(1, kModeSVC26), 0x18u) << "the base holds its written-back value";
  // With data32 clear, an access above 64 MB is an address exception.
  open();
  uint32_t control = 0x10;  // code32 only
  ASSERT_EQ(target().RDI_CPwrite(15, 1u << 1, &control), 0);
  set_cpsr(0x03);
  set_reg(1, 0x4000000);
  run_words(0x8000, {ldr(0, 1)});
  EXPECT_EQ(pc(), 0x14u);
  // The same load in a 32-bit mode is not checked.
  open();
  set_reg(1, 0x4000000);
  run_words(0x8000, {ldr(0, 1)});
  EXPECT_EQ(pc(), 0x8004u);
}

TEST_F(ExecTest, WordsWrittenIntoThePipelineRunOld) {
  // STR into the next two words does not change what runs; the third does.
  const uint32_t old_word = mov_imm(2, 1), new_word = mov_imm(2, 2);
  for (int distance : {4, 8, 12}) {
    SCOPED_TRACE(distance);
    open();
    set_reg(0, new_word);
    set_reg(1, 0x8000 + uint32_t(distance));
    set_reg(2, 0);
    std::vector<uint32_t> code = {str(0, 1), kNop, kNop, kNop, kNop};
    code[size_t(distance / 4)] = old_word;
    poke(0x8000, code);
    set_pc(0x8000);
    uint32_t handle;
    ASSERT_EQ(target().RDI_setbreak(0x8010, 0, 0, &handle), 0);
    EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
    EXPECT_EQ(reg(2), distance == 12 ? 2u : 1u);
    // Running it again (through a refill) sees the new word.
    set_reg(2, 0);
    set_pc(0x8000 + uint32_t(distance));
    step();
    EXPECT_EQ(reg(2), 2u);
  }
}

TEST_F(ExecTest, BreakpointOnCodeThatHasAlreadyRun) {
  // A loop runs, then a breakpoint is set inside it: the decoded words must
  // not hide the patched word.
  poke(0x8000, {dp_imm(ADD, false, 0, 0, 1), dp_imm(CMP, true, 0, 0, 100), cond(NE, branch(0x8008, 0x8000)),
                swi(0x11)});
  set_reg(0, 0);
  set_pc(0x8000);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(0), 100u);
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8004, 0, 0, &handle), 0);
  set_reg(0, 0);
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
  EXPECT_EQ(pc(), 0x8004u);
  EXPECT_EQ(reg(0), 1u);
  ASSERT_EQ(target().RDI_clearbreak(handle), 0);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(0), 100u);
}

TEST_F(ExecTest, RangeBreakpointsNeedThePerInstructionCheck) {
  poke(0x8000, std::vector<uint32_t>(16, kNop));
  set_pc(0x8000);
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8020, RDIPoint_IN, 8, &handle), 0);
  EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
  EXPECT_EQ(pc(), 0x8020u);
  // Type 1 (greater than) at its own address does not stop there: the
  // patched word runs, an undefined coprocessor-0 operation, and the
  // monitor's default handler reports it.
  open();
  poke(0x8000, std::vector<uint32_t>(4, kNop));
  set_pc(0x8000);
  ASSERT_EQ(target().RDI_setbreak(0x8004, RDIPoint_GT, 0, &handle), 0);
  EXPECT_EQ(execute(), RDI_Err_Undefined);
  EXPECT_EQ(pc(), 0x8004u);
}

TEST_F(ExecTest, EveryWriterOfCodeMemoryIsSeenByCodeThatAlreadyRan) {
  // The program calls a routine at 0x8100 (MOV r0, #1; MOV pc, lr), rewrites
  // its first word to MOV r0, #2 (by the writer under test) and calls it
  // again: the second call must run the new word.
  const uint32_t routine = 0x8100, old_word = mov_imm(0, 1), new_word = mov_imm(0, 2);
  struct Case {
    const char* what;
    std::vector<uint32_t> writer;
  };
  const Case cases[] = {
      {"STR", {str(2, 1)}},
      {"STRB of the changed byte", {transfer_imm(false, true, 3, 1, 0)}},
      {"STMIA", {stmia(1, regs({2}))}},
      {"SWP", {swp(5, 2, 1)}},
      {"monitor read from the console", {mov_reg(0, 4), mov_imm(1, 0), swi(KSWI_OPEN), mov_reg(1, 6),
                                          mov_imm(2, 4), swi(KSWI_READ)}},
  };
  static const uint8_t input[4] = {0x02, 0x00, 0xA0, 0xE3};  // MOV r0, #2, little-endian
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimTargetOptions options;
    std::FILE* in = fmemopen(const_cast<uint8_t*>(input), sizeof input, "rb");
    options.console.in = in;
    open(0, 0, std::move(options));
    std::vector<uint32_t> code = {branch(0x8000, routine, true)};
    code.insert(code.end(), c.writer.begin(), c.writer.end());
    uint32_t second_call = 0x8000 + 4 * uint32_t(code.size());
    code.push_back(branch(second_call, routine, true));
    code.push_back(swi(KSWI_EXIT));
    poke(0x8000, code);
    poke(routine, {old_word, mov_reg(15, 14)});
    poke_string(0x9000, ":tt");
    set_reg(1, routine);
    set_reg(2, new_word);
    set_reg(3, 2);
    set_reg(4, 0x9000);
    set_reg(6, routine);
    set_pc(0x8000);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(peek(routine), new_word);
    EXPECT_EQ(reg(0), 2u);
    target().RDI_close();
    std::fclose(in);
  }
  // The loader's path: RDI_write over code that has run.
  open();
  poke(0x8000, {branch(0x8000, routine, true), swi(KSWI_EXIT)});
  poke(routine, {old_word, mov_reg(15, 14)});
  set_pc(0x8000);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(0), 1u);
  poke(routine, {new_word});
  set_pc(0x8000);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(0), 2u);
}

TEST_F(ExecTest, DecodedPagesFollowWritesAcrossThePageEnd) {
  // Code that runs off the end of a 64 KB page into the next one.
  poke(0xFFF8, {mov_imm(0, 1), mov_imm(1, 2), mov_imm(2, 3), swi(0x11)});
  set_pc(0xFFF8);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(2), 3u);
  EXPECT_EQ(pc(), 0x10004u);
}

TEST_F(ExecTest, StoresSeeCodePagesDecodedBeforeTheirStorageExists) {
  // Code near the end of page 1 gives page 2 a decoded page while page 2 is
  // still blank; the first store then gives it storage, and a later store
  // over a word that has run must still reach the decoded entry.
  const uint32_t main_code = 0x1FF00, routine = 0x20000;
  poke(main_code, {str(2, 1), str(3, 1, 4), branch(main_code + 8, routine, true), str(4, 1),
                   branch(main_code + 16, routine, true), swi(KSWI_EXIT)});
  set_reg(1, routine);
  set_reg(2, mov_imm(0, 1));
  set_reg(3, mov_reg(15, 14));
  set_reg(4, mov_imm(0, 2));
  set_pc(main_code);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(0), 2u);
}

}  // namespace
}  // namespace zel::test
