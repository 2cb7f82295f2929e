// End to end through zelsd: the simulator's start-up banner for each memory
// size and byte order, programs that use the monitor's console, a raised
// error, a floating-point trap and the FP registers, and the RDI log and
// trace lines, all as a user sees them.
#include "sim/kalmon.h"
#include "sim/tests/encode.h"
#include "sim/tests/zif_image.h"
#include "testlib/run_tool.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(ZelsdMonitor, BannerGivesMemorySizeAndByteOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* size;
    const char* order;
  } cases[] = {
      {{}, "2048Mbyte", "Little"},          {{"-Size", "0x80000"}, "512Kbyte", "Little"},
      {{"-Size", "1M"}, "1024Kbyte", "Little"}, {{"-Size", "0x9FFFFF"}, "10239Kbyte", "Little"},
      {{"-Size", "0xA00000"}, "10Mbyte", "Little"}, {{"-Big"}, "2048Mbyte", "Big"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no option" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    RunOptions options;
    options.input = "quit\n";
    RunResult r = run_tool(ZEL_TOOL_ZELSD, c.args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_line(r.err), std::string("VIRadezav V1.30, ") + c.size +
                                     ", MMU present, Kalmon 1.2, FPE, " + c.order + " endian.\n");
  }
}

class ZelsdProgram : public ::testing::Test {
 protected:
  RunResult run(const std::vector<uint8_t>& image, const std::string& script) {
    dir_.write("prog.zif", image);
    RunOptions options;
    options.input = script;
    options.cwd = dir_.path();
    return run_tool(ZEL_TOOL_ZELSD, {dir_.file("prog.zif")}, options);
  }
  ScratchDir dir_;
};

constexpr uint32_t kData = 0x200, kData2 = 0x300;  // image offsets: 0x8200 and 0x8300 when loaded

uint32_t text_word(const char* four) {
  uint32_t w = 0;
  for (int i = 0; i < 4 && four[i]; ++i) w |= uint32_t(uint8_t(four[i])) << (8 * i);
  return w;
}

TEST_F(ZelsdProgram, HelloThroughTheMonitor) {
  auto image = image_of({mov_imm(0, 0x8000 + kData), swi(KSWI_PUTSTRING), swi(KSWI_EXIT)},
                        {{kData, {text_word("hell"), text_word("o\n")}}});
  RunResult r = run(image, "go\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("hello\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Program terminated normally at"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Quitting"), std::string::npos) << r.out;
}

TEST_F(ZelsdProgram, ConsoleHandleWritesToTheConsoleAndClosesHarmlessly) {
  // open(":tt", 4) -> r4; write(r4, "12345", 5) -> r5; close(r4) -> r6; putchar('.').
  auto image = image_of({mov_imm(0, 0x8000 + kData), mov_imm(1, 4), swi(KSWI_OPEN), mov_reg(4, 0),
                         mov_imm(1, 0x8000 + kData2), mov_imm(2, 5), swi(KSWI_WRITE), mov_reg(5, 0), mov_reg(0, 4),
                         swi(KSWI_CLOSE), mov_reg(6, 0), mov_imm(0, '.'), swi(KSWI_PUTCHAR), swi(KSWI_EXIT)},
                        {{kData, {text_word(":tt")}}, {kData2, {text_word("1234"), text_word("5")}}});
  RunResult r = run(image, "go\nprint r4\nprint r5\nprint r6\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("12345."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\n1\n0\n0\n"), std::string::npos) << r.out;
}

TEST_F(ZelsdProgram, FilesWrittenByTheProgram) {
  // open("out.txt", 5) -> r4; write 5 bytes -> r5; close -> r6.
  auto image = image_of({mov_imm(0, 0x8000 + kData), mov_imm(1, 5), swi(KSWI_OPEN), mov_reg(4, 0),
                         mov_imm(1, 0x8000 + kData2), mov_imm(2, 5), swi(KSWI_WRITE), mov_reg(5, 0), mov_reg(0, 4),
                         swi(KSWI_CLOSE), mov_reg(6, 0), swi(KSWI_EXIT)},
                        {{kData, {text_word("out."), text_word("txt")}},
                         {kData2, {text_word("abcd"), text_word("e")}}});
  RunResult r = run(image, "go\nprint r4\nprint r5\nprint r6\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir_.read("out.txt"), "abcde");
  EXPECT_NE(r.out.find("\n1\n0\n0\n"), std::string::npos) << r.out;
}

TEST_F(ZelsdProgram, RaisedErrorIsReportedWithItsText) {
  // Error block {0x123, "Oops"}; a register dump of a User32 program at 0x8080.
  std::vector<uint32_t> dump(15, 0);
  dump.push_back(0x8080);
  dump.push_back(0x10);
  auto image = image_of({mov_imm(0, 0x8000 + kData), mov_imm(1, 0x8000 + kData2), swi(KSWI_RAISEERROR)},
                        {{kData, {0x123, text_word("Oops"), 0}}, {kData2, dump}});
  RunResult r = run(image, "go\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Program stopped: Oops at PC = 0x00008080"), std::string::npos) << r.out;
}

TEST_F(ZelsdProgram, FloatingPointTrapAndRegisters) {
  auto image = image_of({
      mov_imm(0, 7),
      0xEE000190,  // FLTD f0, r0
      0xEE40118A,  // DVFD f1, f0, #2
      0xEE402188,  // DVFD f2, f0, #0: division by zero, trapped at start
      swi(KSWI_EXIT),
  });
  RunResult r = run(image,
                    "go\nprint f1\nprint f2\nprint fpsr\nlet f3 = 0.25\nprint f3\n"
                    "let fpsr = 0x1000000\nprint fpsr\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Program stopped: Floating point exception: division by zero at PC = 0x0000808c"),
            std::string::npos)
      << r.out;
  // f1 = 3.5; f2 untouched by the trapped division; the traps of invalid
  // operation, division by zero and overflow enabled; the debugger's writes
  // of f3 and the status register read back.
  EXPECT_NE(r.out.find("3.5\n0\n17235968\n0.25\n16777216\n"), std::string::npos) << r.out;
}

TEST_F(ZelsdProgram, RdiLogAndTrace) {
  auto image = image_of({mov_imm(0, 1), swi(KSWI_EXIT)});
  RunResult r = run(image, "let $rdi_log = 1\nbreak @0x8000\ngo\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("RDI_setbreak: address=00008000 type=0 bound=00000000\n returns "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("RDI_execute\n"), std::string::npos) << r.err;
  r = run(image, "let $rdi_log = 4\ngo\n\n\n\n\n\n\n\nquit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("At 00008080 Instr e3a00001 Mode 10\nAt 00008084 Instr ef000011 Mode 10\n"),
            std::string::npos)
      << r.err;
  // With commands piped in, the pause after each trace line takes no key,
  // so the command after the run is still there.
  r = run(image, "let $rdi_log = 4\ngo\nprint 7\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Program terminated normally at "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "7\n") << r.out;
}

}  // namespace
}  // namespace zel::test
