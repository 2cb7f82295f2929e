// Programs assembled and linked with the toolkit's own assembler and linker,
// loaded as images and run on the simulator: a recursive call, a sort, a
// checksum printed through the monitor, and floating point (a polynomial and
// Newton's square roots). Each runs with the fast handlers and
// with the plain executor alone, which must agree to the cycle.
#include "objfmt/zif.h"
#include "sim/tests/sim_fixture.h"
#include "support/byte_order.h"
#include "testlib/run_tool.h"

#include <cmath>

namespace zel::test {
namespace {

class ToolchainTest : public SimTest {
 public:
  // Assembles and links programs/<name>.s; returns the image bytes.
  std::vector<uint8_t> build(const std::string& name) {
    std::string source = read_text_file(std::string(ZEL_SOURCE_DIR) + "/sim/tests/programs/" + name + ".s");
    dir_.write(name + ".s", source);
    RunResult as = run_tool(ZEL_TOOL_ZELASM, {dir_.file(name + ".s"), "-o", dir_.file(name + ".o")});
    EXPECT_EQ(as.status, 0) << as.err;
    RunResult ln = run_tool(ZEL_TOOL_ZELLINK, {"-o", dir_.file(name), dir_.file(name + ".o")});
    EXPECT_EQ(ln.status, 0) << ln.err;
    return dir_.read_bytes(name);
  }

  struct Outcome {
    std::string console;
    uint32_t r0;
    Cycles cycles;
  };

  Outcome run_image(const std::vector<uint8_t>& image, bool plain) {
    open();
    st().force_general = plain;
    EXPECT_GE(image.size(), zif::kHeaderSize);
    uint32_t base = load32(&image[4 * zif::kWordImageBase], ByteOrder::Little);
    uint32_t n = uint32_t(image.size());
    EXPECT_EQ(target().RDI_write(image.data(), base, &n), 0);
    set_pc(base);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(pc(), base + 4 * zif::kWordExit) << "ended at the header's exit";
    return {host_.console, reg(0), cycles()};
  }

  void check(const std::string& name, const std::string& console, uint32_t r0 = ~0u) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> image = build(name);
    Outcome fast = run_image(image, false), plain = run_image(image, true);
    EXPECT_EQ(fast.console, console);
    if (r0 != ~0u) {
      EXPECT_EQ(fast.r0, r0);
    }
    EXPECT_EQ(plain.console, fast.console);
    EXPECT_EQ(plain.r0, fast.r0);
    EXPECT_EQ(plain.cycles, fast.cycles);
  }

  ScratchDir dir_;
};

TEST_F(ToolchainTest, RecursiveFibonacci) { check("fib", "", 610); }

TEST_F(ToolchainTest, InsertionSortOfAString) { check("sort", "ABCDEEEFGHHIJKLMNOOOOPQRRSTTUUVWXYZ\n"); }

TEST_F(ToolchainTest, ChecksumPrintedInHex) {
  uint32_t a = 1, b = 0;
  for (unsigned char ch : std::string("The quick brown fox jumps over the lazy dog")) {
    a += ch;
    b += a;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08X\n", unsigned(a ^ (b << 16)));
  check("sum", text);
}

TEST_F(ToolchainTest, PolynomialInDoublePrecision) {
  check("poly", "-39.000\n-21.125\n-11.000\n-6.375\n-5.000\n-4.625\n-3.000\n2.125\n13.000\n");
}

TEST_F(ToolchainTest, NewtonSquareRootsInSinglePrecision) {
  // The same iteration in the host's single precision gives the same
  // verdicts and count.
  std::string want;
  int iterations = 0;
  for (int a = 2; a < 11; ++a) {
    volatile float f0 = float(a), f1 = f0, f2;
    for (bool same = false; !same;) {
      ++iterations;
      f2 = f0 / f1;
      f2 = f2 + f1;
      f2 = f2 * 0.5f;
      same = f2 == f1;
      f1 = f2;
    }
    volatile float root = std::sqrt(f0);
    want += f1 == root ? '=' : '!';
  }
  want += " " + std::to_string(iterations) + "\n";
  check("sqrt", want);
}

}  // namespace
}  // namespace zel::test
