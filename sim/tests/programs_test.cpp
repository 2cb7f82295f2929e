// Whole programs on the simulator: a recursive call, a sort and a checksum,
// each run with the fast handlers and with the plain executor alone; results
// must match the host's, and the two runs must agree to the cycle.
#include "sim/kalmon.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace zel::test {
namespace {

// A straight-line assembler for the tests: words, labels and branch fixups.
class Program {
 public:
  // The base is the address the first word is loaded at; labels and branch offsets are computed
  // from it, so it must match the address run_both pokes the code to (0x8000).
  explicit Program(uint32_t base) : base_(base) {}
  // The address of the next word to be emitted: with base 0x8000 and three words emitted, it is
  // 0x800C.
  uint32_t here() const { return base_ + 4 * uint32_t(words_.size()); }
  void label(const std::string& name) { labels_[name] = here(); }
  void emit(uint32_t word) { words_.push_back(word); }
  // Emits a zero placeholder and records a fixup, so the label may be defined after the branch;
  // defaults give a plain B, and link makes it a BL.
  void b(const std::string& name, uint32_t condition = AL, bool link = false) {
    fixups_.push_back({words_.size(), name, condition, link});
    words_.push_back(0);
  }
  // Fills each placeholder with a branch from its own address to its label; labels_.at throws
  // std::out_of_range for a label never defined, and a label defined twice resolves to its last
  // address.
  std::vector<uint32_t> finish() const {
    std::vector<uint32_t> out = words_;
    for (const auto& f : fixups_) {
      uint32_t from = base_ + 4 * uint32_t(f.index);
      out[f.index] = cond(f.condition, branch(from, labels_.at(f.name), f.link));
    }
    return out;
  }

 private:
  // One pending branch: the index of its placeholder word, the target label, the condition field
  // and whether it links.
  struct Fixup {
    size_t index;
    std::string name;
    uint32_t condition;
    bool link;
  };
  uint32_t base_;
  std::vector<uint32_t> words_;
  std::map<std::string, uint32_t> labels_;
  std::vector<Fixup> fixups_;
};

// Fixture for whole-program runs on the fast and the plain executor.
class ProgramTest : public SimTest {
 public:
  // Runs the program on both executors; returns the fast run's r0 and checks
  // that the plain run ends in the same registers and counters.
  uint32_t run_both(const Program& p, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& data,
                    Cycles* counters = nullptr) {
    // Each array has two slots: index 0 is the run with the fast handlers, index 1 the run with
    // force_general set.
    uint32_t results[2];
    Cycles runs[2];
    uint32_t regs_after[2][15];
    // Each pass reopens the target, so the second run starts from a fresh state; the data and the
    // code are poked again after each open.
    for (int plain = 0; plain < 2; ++plain) {
      open();
      st().force_general = plain == 1;
      for (const auto& [address, words] : data) poke(address, words);
      poke(0x8000, p.finish());
      // r13 starts at 0x80000, so the programs' full descending stacks grow down from there.
      set_reg(13, 0x80000);
      set_pc(0x8000);
      // Every program here ends in SWI KSWI_EXIT, and a run ended that way is expected to return
      // status 0.
      EXPECT_EQ(execute(), 0);
      results[plain] = reg(0);
      runs[plain] = cycles();
      // Mask 0x7FFF selects r0 to r14, which fills exactly the 15 words of regs_after.
      target().RDI_CPUread(RDIMode_Curr, 0x7FFF, regs_after[plain]);
    }
    EXPECT_EQ(runs[0], runs[1]) << "fast and plain executors counted differently";
    EXPECT_EQ(0, std::memcmp(regs_after[0], regs_after[1], sizeof regs_after[0]));
    if (counters) *counters = runs[0];
    return results[0];
  }
};

// Reference result on the host: host_fib(15) is 610.
uint32_t host_fib(uint32_t n) { return n < 2 ? n : host_fib(n - 1) + host_fib(n - 2); }

// fib(15) makes 1973 calls, so the run mixes many BLs, stack pushes and pops, and returns.
TEST_F(ProgramTest, RecursiveFibonacci) {
  Program p(0x8000);
  p.emit(mov_imm(0, 15));
  p.b("fib", AL, true);
  p.emit(swi(KSWI_EXIT));
  p.label("fib");
  // For n below 2, MOVLT pc, lr returns at once with r0 still holding n.
  p.emit(dp_imm(CMP, true, 0, 0, 2));
  p.emit(cond(LT, mov_reg(15, 14)));
  // r4 keeps n and r5 keeps fib(n-1) across the recursive calls; lr is saved so the final LDMFD
  // can load it straight into the PC.
  p.emit(stmfd(13, regs({4, 5, 14})));
  p.emit(mov_reg(4, 0));
  p.emit(dp_imm(SUB, false, 0, 4, 1));
  p.b("fib", AL, true);
  p.emit(mov_reg(5, 0));
  p.emit(dp_imm(SUB, false, 0, 4, 2));
  p.b("fib", AL, true);
  p.emit(dp_reg(ADD, false, 0, 0, 5));
  p.emit(ldmfd(13, regs({4, 5, 15})));
  Cycles c;
  EXPECT_EQ(run_both(p, {}, &c), host_fib(15));
  // reg(13) is read after run_both's last pass, the plain run.
  EXPECT_EQ(reg(13), 0x80000u) << "the stack is balanced";
  EXPECT_GT(c.instructions, 10000u);
}

// rng() % 2000 - 1000 wraps in unsigned arithmetic, so the words are two's complement values in
// [-1000, 999]; the sort compares them as signed.
TEST_F(ProgramTest, BubbleSortOfSignedWords) {
  constexpr uint32_t kCount = 40;
  std::mt19937 rng(5);
  std::vector<uint32_t> data(kCount);
  for (auto& w : data) w = rng() % 2000 - 1000;
  Program p(0x8000);
  // r8 holds the array base and r1 the number of comparisons per pass, 39 at first; r2 counts
  // comparisons, r3 points at the current pair and r7 records whether this pass swapped.
  p.emit(mov_imm(8, 0x20000));
  p.emit(mov_imm(1, kCount - 1));
  p.label("outer");
  p.emit(mov_imm(2, 0));
  p.emit(mov_reg(3, 8));
  p.emit(mov_imm(7, 0));
  p.label("inner");
  p.emit(ldr(4, 3));
  p.emit(ldr(5, 3, 4));
  p.emit(dp_reg(CMP, true, 0, 4, 5));
  // GT is a signed condition, so -5 followed by 3 stays in place, while 3 followed by -5 is
  // swapped.
  p.emit(cond(GT, str(5, 3)));
  p.emit(cond(GT, str(4, 3, 4)));
  p.emit(cond(GT, mov_imm(7, 1)));
  p.emit(dp_imm(ADD, false, 3, 3, 4));
  p.emit(dp_imm(ADD, false, 2, 2, 1));
  p.emit(dp_reg(CMP, true, 0, 2, 1));
  p.b("inner", LT);
  // A pass with no swap means the array is sorted, so the sort ends early.
  p.emit(dp_imm(CMP, true, 0, 7, 0));
  p.b("done", EQ);
  // Each pass carries the largest remaining value to the end, so the next pass needs one
  // comparison fewer; SUBS reaching zero ends the outer loop.
  p.emit(dp_imm(SUB, true, 1, 1, 1));
  p.b("outer", NE);
  p.label("done");
  p.emit(swi(KSWI_EXIT));
  run_both(p, {{0x20000, data}});
  std::vector<int32_t> expect(data.begin(), data.end());
  std::sort(expect.begin(), expect.end());
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(int32_t(peek(0x20000 + 4 * i)), expect[i]) << i;
}

// a is a running byte sum starting at 1 and b a sum of those sums, both wrapping modulo 2^32; the
// host loop takes each word's low byte first, the order in which LDRB walks the words in a
// little-endian memory.
TEST_F(ProgramTest, ChecksumOverBytes) {
  std::mt19937 rng(9);
  std::vector<uint32_t> data(1024);
  for (auto& w : data) w = rng();
  uint32_t a = 1, b = 0;
  for (uint32_t w : data)
    for (int i = 0; i < 4; ++i) {
      a += (w >> (8 * i)) & 0xFF;
      b += a;
    }
  Program p(0x8000);
  p.emit(mov_imm(1, 0x30000));
  // 4096 bytes is the 1024 words of data.
  p.emit(mov_imm(2, 4096));
  p.emit(mov_imm(3, 1));
  p.emit(mov_imm(4, 0));
  p.label("loop");
  p.emit(transfer_imm(true, true, 5, 1, 1, false));  // LDRB r5, [r1], #1
  p.emit(dp_reg(ADD, false, 3, 3, 5));
  p.emit(dp_reg(ADD, false, 4, 4, 3));
  // SUBS sets Z when the count reaches zero, which ends the loop.
  p.emit(dp_imm(SUB, true, 2, 2, 1));
  p.b("loop", NE);
  // r0 = a ^ (b << 16), matching the host formula.
  p.emit(dp_reg(EOR, false, 0, 3, 4, LSL, 16));
  p.emit(swi(KSWI_EXIT));
  EXPECT_EQ(run_both(p, {{0x30000, data}}), a ^ (b << 16));
}

}  // namespace
}  // namespace zel::test
