// The floating-point emulator running programs: data operations, register
// transfers and compares feeding conditions, loads and stores of every
// precision and multiple registers, the status register's flags and traps
// (the trap stops at the instruction with its destination untouched), the
// registers as the debugger reads and writes them, and the words it leaves
// undefined.
#include "sim/fp_arith.h"
#include "sim/sim_fpe.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"

#include <cstring>

namespace zel::test {
namespace {

enum : uint32_t { S = 0, D = 1, E = 2, P = 3 };
enum : uint32_t { kNearest = 0, kPlusInf = 1, kMinusInf = 2, kZero = 3 };
constexpr uint32_t kExit = 0xEF000011;
constexpr uint32_t kConst = 8;  // an operand index with this bit is a constant #0 ... #10

constexpr uint32_t prec_bits(uint32_t p) { return (p >> 1) << 19 | (p & 1) << 7; }
// Dyadic (monadic = false) or monadic data operation; m | kConst for a constant.
constexpr uint32_t fp_op(uint32_t op, bool monadic, uint32_t p, uint32_t fd, uint32_t fn, uint32_t m,
                         uint32_t round = kNearest) {
  return 0xEE000100 | op << 20 | prec_bits(p) | fn << 16 | uint32_t(monadic) << 15 | fd << 12 | round << 5 | m;
}
constexpr uint32_t fp_rt(uint32_t op, uint32_t p, uint32_t fn, uint32_t rd, uint32_t m = 0,
                         uint32_t round = kNearest) {
  return 0xEE000110 | op << 20 | prec_bits(p) | fn << 16 | rd << 12 | round << 5 | m;
}
constexpr uint32_t fp_cmp(uint32_t kind, uint32_t fn, uint32_t m) { return 0xEE90F110 | kind << 21 | fn << 16 | m; }
// LDF/STF (cp 1) and LFM/SFM (cp 2; p is the register count 1-4).
constexpr uint32_t fp_mem(bool multiple, bool load, uint32_t p, uint32_t fd, uint32_t rn, int32_t offset,
                          bool pre = true, bool writeback = false) {
  uint32_t magnitude = uint32_t(offset < 0 ? -offset : offset) / 4;
  uint32_t n = p & 3;
  return 0xEC000000 | (multiple ? 0x200u : 0x100u) | uint32_t(pre) << 24 | uint32_t(offset >= 0) << 23 |
         (n >> 1) << 22 | uint32_t(writeback) << 21 | uint32_t(load) << 20 | rn << 16 | (n & 1) << 15 | fd << 12 |
         magnitude;
}

class FpeTest : public SimTest {
 public:
  // Runs the words (ending with the exit SWI) from 0x8000.
  int32_t run(std::initializer_list<uint32_t> words) {
    poke(0x8000, words);
    set_pc(0x8000);
    return execute();
  }
  // F0-F7 (four words each) and the status register as the debugger reads them.
  std::vector<uint32_t> fp_registers() {
    std::vector<uint32_t> v(34);
    EXPECT_EQ(target().RDI_CPread(1, 0x1FF, v.data()), 0);
    return v;
  }
  uint32_t fpsr() { return fp_registers()[32]; }
  void set_fpsr(uint32_t value) { ASSERT_EQ(target().RDI_CPwrite(1, 0x100, &value), 0); }
};

TEST_F(FpeTest, ArithmeticAndRegisterTransfers) {
  set_reg(0, 3);
  set_reg(4, 0x9000);
  EXPECT_EQ(run({
                fp_rt(0, D, 1, 0),                            // FLTD f1, r0
                fp_op(4, false, D, 2, 1, kConst | 7),         // DVFD f2, f1, #10
                fp_mem(false, false, D, 2, 4, 0),             // STFD f2, [r4]
                fp_op(4, false, S, 3, 1, kConst | 7),         // DVFS f3, f1, #10
                fp_op(4, true, E, 4, 0, 2),                   // SQTE f4, f2
                fp_rt(1, S, 0, 5, 4, kZero),                  // FIXZ r5, f4  (0)
                fp_op(1, false, S, 6, 4, 4),                  // MUFS f6, f4, f4
                fp_rt(1, S, 0, 6, 1 | kConst),                // FIX r6, #1
                fp_op(3, true, D, 7, 0, 3, kPlusInf),         // RNDDP f7, f3
                kExit,
            }),
            0);
  EXPECT_EQ(peek(0x9000), 0x3FD33333u) << "0.3, high word first";
  EXPECT_EQ(peek(0x9004), 0x33333333u);
  EXPECT_EQ(reg(5), 0u);
  EXPECT_EQ(reg(6), 1u);
  std::vector<uint32_t> f = fp_registers();
  // F1 = 3.0 as a double record, F3 = 0.3 as a single, F7 = 1.0 (rounded up).
  EXPECT_EQ(std::vector<uint32_t>(f.begin() + 4, f.begin() + 8), (std::vector<uint32_t>{1, 0x40080000, 0, 0}));
  EXPECT_EQ(std::vector<uint32_t>(f.begin() + 12, f.begin() + 14), (std::vector<uint32_t>{0, 0x3E99999A}));
  EXPECT_EQ(f[16], 2u) << "F4 extended";
  EXPECT_EQ(std::vector<uint32_t>(f.begin() + 28, f.begin() + 30), (std::vector<uint32_t>{1, 0x3FF00000}));
  EXPECT_EQ(f[32], kFpsrSystemId | kFpsrDefaultTraps | 0x10) << "inexact raised, traps as at start";
  // The workspace in target memory holds the same, in the emulator's layout.
  EXPECT_EQ(peek(kFpeWorkspace + 16), 0x40080000u);
  EXPECT_EQ(peek(kFpeWorkspace + 28), 0x60000000u);
  EXPECT_EQ(peek(kFpeWorkspace + kFpeFpsrOffset), f[32]);
}

TEST_F(FpeTest, ComparesSetTheConditionFlags) {
  set_reg(4, 0x9000);
  poke(0x9000, {0x7FC00000});  // a quiet NaN
  set_fpsr(kFpsrSystemId);     // no traps
  EXPECT_EQ(run({
                fp_op(0, true, S, 0, 0, kConst | 1),  // MVFS f0, #1
                fp_mem(false, true, S, 1, 4, 0),      // LDFS f1, [r4]
                fp_cmp(0, 0, kConst | 2),             // CMF f0, #2
                cond(LT, mov_imm(1, 1)),
                cond(GE, mov_imm(2, 1)),
                fp_cmp(1, 0, kConst | 1),             // CNF f0, #1: 1 against -1
                cond(GT, mov_imm(3, 1)),
                fp_cmp(0, 0, 0),                      // CMF f0, f0
                cond(EQ, mov_imm(7, 1)),
                fp_cmp(0, 1, 0),                      // CMF f1, f0: unordered
                cond(VS, mov_imm(8, 1)),
                cond(EQ, mov_imm(9, 1)),
                kExit,
            }),
            0);
  EXPECT_EQ(reg(1), 1u);
  EXPECT_EQ(reg(2), 0u);
  EXPECT_EQ(reg(3), 1u);
  EXPECT_EQ(reg(7), 1u);
  EXPECT_EQ(reg(8), 1u);
  EXPECT_EQ(reg(9), 0u);
  EXPECT_EQ(fpsr() & 31, 0u) << "a quiet NaN compared by CMF raises nothing";
  // CMFE raises invalid on any NaN.
  EXPECT_EQ(run({fp_cmp(2, 1, 0), kExit}), 0);
  EXPECT_EQ(fpsr() & 31, uint32_t(kFpInvalid));
}

TEST_F(FpeTest, EnabledTrapsStopAtTheInstructionWithTheDestinationUntouched) {
  set_reg(5, 0x55);
  struct {
    uint32_t word;
    const char* text;
  } traps[] = {
      {fp_op(4, false, D, 1, 0, kConst | 0), "Floating point exception: division by zero"},  // DVFD f1, f0, #0
      {fp_op(4, true, D, 1, 0, 0), "Floating point exception: invalid operation"},           // SQTD f1, f0 (-1)
      {fp_op(1, false, S, 1, 2, 2), "Floating point exception: overflow"},                   // MUFS f1, f2, f2
  };
  for (const auto& t : traps) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(run({
                  fp_op(1, true, S, 0, 0, kConst | 1),  // MNFS f0, #1
                  fp_op(0, true, D, 1, 0, kConst | 3),  // MVFD f1, #3
                  fp_op(0, true, E, 2, 0, kConst | 7),  // MVFE f2, #10
                  fp_op(6, false, E, 2, 2, kConst | 7),  // POWE f2, f2, #10 (1e10)
                  fp_op(6, false, E, 2, 2, kConst | 4),  // POWE f2, f2, #4 (1e40)
                  t.word,
                  kExit,
              }),
              RDI_Err_Error);
    EXPECT_EQ(pc(), 0x8014u) << "stopped at the trapping instruction";
    EXPECT_EQ(reg(5), 0x55u) << "the program's registers are back";
    EXPECT_EQ(cpsr() & 0x1F, uint32_t(kModeSVC32));
    uint32_t block = 0;
    ASSERT_EQ(target().RDI_info(RDIErrorP, &block, nullptr), 0);
    EXPECT_EQ(peek_string(block + 4, std::strlen(t.text) + 1), std::string(t.text) + '\0');
    std::vector<uint32_t> f = fp_registers();
    EXPECT_EQ(f[5], 0x40080000u) << "F1 still 3";
    EXPECT_EQ(f[32] & (kFpInvalid | kFpDivideByZero | kFpOverflow), 0u) << "a trapped exception is not accumulated";
  }
  // Without the trap the result is the IEEE one and the flag accumulates.
  set_fpsr(kFpsrSystemId);
  EXPECT_EQ(run({fp_op(4, false, D, 1, 0, kConst | 0), kExit}), 0);
  std::vector<uint32_t> f = fp_registers();
  EXPECT_EQ(f[5], 0xFFF00000u) << "-1 / 0 = -infinity";
  EXPECT_EQ(f[32], kFpsrSystemId | kFpDivideByZero);
  // WFS keeps the identity byte; RFS reads the whole register.
  set_reg(0, 0xFF1F001F);
  EXPECT_EQ(run({fp_rt(2, S, 0, 0), fp_rt(3, S, 0, 1), kExit}), 0);
  EXPECT_EQ(reg(1), kFpsrSystemId | 0x001F001F);
}

TEST_F(FpeTest, LoadsAndStoresOfEachPrecisionAndMultipleRegisters) {
  set_reg(4, 0x9000);
  set_reg(6, 0xA000);
  poke(0x9000, {0x3FC00000, 0x40000000, 0x00000000, 0x80003FFF, 0xC0000000, 0x00000000});  // 1.5f, 2.0d, -1.5e
  EXPECT_EQ(run({
                fp_mem(false, true, S, 0, 4, 0),                // LDFS f0, [r4]
                fp_mem(false, true, D, 1, 4, 4),                // LDFD f1, [r4, #4]
                fp_mem(false, true, E, 2, 4, 12),               // LDFE f2, [r4, #12]
                fp_op(0, false, E, 3, 0, 1),                    // ADFE f3, f0, f1 (3.5)
                fp_mem(false, false, P, 3, 6, 0),               // STFP f3, [r6]
                fp_mem(false, false, E, 2, 6, 12),              // STFE f2, [r6, #12]
                fp_mem(false, false, S, 1, 6, 24, true, true),  // STFS f1, [r6, #24]!
                fp_mem(true, false, 4, 6, 6, 24),               // SFM f6, 4, [r6, #24]: f6 f7 f0 f1
                fp_mem(false, true, P, 5, 6, -0x18),            // LDFP f5, [r6, #-0x18] (the STFP)
                fp_mem(false, false, S, 0, 4, 0x10, false, true),  // STFS f0, [r4], #0x10
                kExit,
            }),
            0);
  EXPECT_EQ(peek(0xA000), 0x00000350u) << "3.5 packed";
  EXPECT_EQ(peek(0xA004), 0u);
  EXPECT_EQ(peek(0xA00C), 0x80003FFFu);
  EXPECT_EQ(peek(0xA010), 0xC0000000u);
  EXPECT_EQ(peek(0xA018), 0x40000000u) << "2.0 as a single";
  EXPECT_EQ(reg(6), 0xA018u) << "pre-indexed, written back";
  EXPECT_EQ(reg(4), 0x9010u) << "post-indexed: stored at the base, then written back";
  // SFM stored f6, f7, f0 and f1 in the extended form, three words each.
  EXPECT_EQ(peek(0xA030 + 24), 0x00003FFFu) << "f0 = 1.5";
  EXPECT_EQ(peek(0xA030 + 28), 0xC0000000u);
  EXPECT_EQ(peek(0xA030 + 36), 0x00004000u) << "f1 = 2.0";
  std::vector<uint32_t> f = fp_registers();
  EXPECT_EQ(f[20], 2u) << "F5 loaded from packed decimal is extended";
  EXPECT_EQ(f[21], 0x00004000u);
  EXPECT_EQ(f[22], 0xE0000000u) << "3.5";
  // LFM brings them back, wrapping from f7 to f0.
  set_reg(6, 0xA030);
  EXPECT_EQ(run({fp_op(0, true, S, 0, 0, kConst), fp_mem(true, true, 3, 7, 6, 12, true, true), kExit}), 0);
  f = fp_registers();
  EXPECT_EQ(f[1], 0x00003FFFu) << "f0 = 1.5 again";
  EXPECT_EQ(reg(6), 0xA03Cu);
}

TEST_F(FpeTest, BigEndianTargetsKeepTheHighWordFirst) {
  open(1);
  set_reg(4, 0x9000);
  EXPECT_EQ(run({fp_op(0, true, D, 0, 0, kConst | 1), fp_mem(false, false, D, 0, 4, 0), kExit}), 0);
  EXPECT_EQ(peek_string(0x9000, 4), std::string("\x3F\xF0\x00\x00", 4));
  set_fpsr(kFpsrSystemId | kFpsrDefaultTraps);
  EXPECT_EQ(run({fp_op(4, false, D, 1, 0, kConst | 0), kExit}), RDI_Err_Error);
  uint32_t block = 0;
  target().RDI_info(RDIErrorP, &block, nullptr);
  EXPECT_EQ(peek_string(block + 4, 12), "Floating poi") << "the error text reads byte by byte";
}

TEST_F(FpeTest, WordsTheEmulatorDoesNotTakeAreUndefined) {
  st().vector_catch = 1u << 1;
  const uint32_t words[] = {
      fp_op(13, false, S, 0, 0, 0),          // dyadic operation 13
      fp_op(0, false, P, 0, 0, 0),           // packed precision for arithmetic
      fp_rt(6, S, 0, 0),                     // register transfer 6
      fp_rt(1, S, 0, 15),                    // FIX to r15 (the compare space)
      0xEE80F110,                            // compare space, bits 23-20 = 1000
      0xEC900100,                            // cp 1 transfer with P and W clear
      0xEE000200,                            // CDP on coprocessor 2
  };
  for (uint32_t w : words) {
    SCOPED_TRACE(disassemble(w, 0x8000));
    EXPECT_EQ(run({w, kExit}), RDI_Err_Undefined);
    EXPECT_EQ(pc(), 0x8000u);
  }
}

TEST_F(FpeTest, DebuggerWritesReachTheProgram) {
  // F0 = 2.5 in the extended form, written as the debugger does.
  const uint32_t f0[4] = {2, 0x00004000, 0xA0000000, 0};
  ASSERT_EQ(target().RDI_CPwrite(1, 1, f0), 0);
  EXPECT_EQ(run({fp_rt(1, S, 0, 0, 0), fp_rt(1, S, 0, 1, 0, kPlusInf), kExit}), 0);
  EXPECT_EQ(reg(0), 2u) << "2.5 to nearest even";
  EXPECT_EQ(reg(1), 3u);
}

TEST_F(FpeTest, SingleStepsShowEachResult) {
  poke(0x8000, {fp_op(0, true, D, 0, 0, kConst | 5), fp_op(0, false, D, 0, 0, kConst | 6), kExit});
  set_pc(0x8000);
  const uint32_t want_high[] = {0x40140000, 0x40160000};  // 5.0, then 5.5
  for (uint32_t high : want_high) {
    EXPECT_EQ(step(), 0);
    std::vector<uint32_t> f = fp_registers();
    EXPECT_EQ(f[0], 1u);
    EXPECT_EQ(f[1], high);
  }
  EXPECT_EQ(pc(), 0x8008u);
}

TEST_F(FpeTest, WithoutTheEmulatorFloatingPointIsUndefined) {
  SimTargetOptions options;
  options.host_fpe = false;
  open(0, 0, options);
  st().vector_catch = 1u << 1;
  EXPECT_EQ(run({fp_op(0, false, S, 0, 0, 0), kExit}), RDI_Err_Undefined);
  uint32_t values[34];
  EXPECT_EQ(target().RDI_CPread(1, 0x3FF, values), RDI_Err_UnknownCoPro);
}

TEST_F(FpeTest, TwentySixBitModesTrapAndCompareAlike) {
  set_cpsr(kModeSVC26);
  set_reg(4, 0x9000);
  EXPECT_EQ(run({fp_op(0, true, S, 0, 0, kConst | 1), fp_cmp(0, 0, kConst | 2), cond(LT, mov_imm(1, 7)),
                 fp_op(4, false, D, 1, 0, kConst | 0), kExit}),
            RDI_Err_Error);
  EXPECT_EQ(reg(1), 7u);
  EXPECT_EQ(pc(), 0x800Cu);
  EXPECT_EQ(cpsr() & 0x1F, uint32_t(kModeSVC26));
}

}  // namespace
}  // namespace zel::test
