// Whole sessions that once went wrong: loads that fail part way, procedure
// calls inside expressions, watchpoints set before the program first runs,
// and program arguments the target cannot hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "dbg/tests/fixtures.h"
#include "dbg/tests/zelsd_runner.h"

namespace zel::test {
namespace {

// int arr[4];
// int main(void) {
//   arr[3] = 7;
//   return 0; }
// The image's header reaches main with BL, as every executable's does.
constexpr uint32_t kWatchMain = 0x8080;
constexpr uint32_t kWatchData = 0x80B0;
const char* const kWatchSource = "int arr[4];\nint main(void) {\n  arr[3] = 7;\n  return 0; }\n";

ZifLayout watch_program() {
  ZifLayout layout;
  layout.entry_offset = kWatchMain - kCBase;
  layout.code = {
      0xE1A0C00D, 0xE92DD800, 0xE24CB004,  // main: entry sequence
      0xE3A01902, 0xE28110B0,              // r1 = &arr
      0xE3A00007, 0xE581000C,              // arr[3] = 7
      0xE3A00000, 0xE91BA800,              // return 0
      0xE1A00000, 0xE1A00000, 0xE1A00000,
  };
  layout.data = {0, 0, 0, 0};
  layout.symbols = {{"main", kWatchMain}, {"arr", kWatchData}};
  using S = ZsdSection;
  ZsdSection a(layout.order, 1, 3, "w.c", kWatchMain, 0x24, kWatchData, 16);
  uint32_t ints = a.array(4, 2 | 8, S::base_type(12), 0, 3);
  a.variable("arr", S::item_type(ints), 1, kWatchData);
  uint32_t main = a.procedure("main", S::base_type(12), 0, 2, kWatchMain, kWatchMain + 12, 1);
  a.end_procedure(main, 4, kWatchMain + 0x24, {kWatchMain + 32}, 1);
  zsd::LineEncoder lines(layout.order, 3);
  lines.add(12, 1);
  lines.add(16, 1);
  lines.add(8, 0);
  a.file("w.c", {{2, 4, kWatchMain, 0x24, lines.bytes()}});
  layout.sections = {a.finish()};
  return layout;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("cprog.zif", build_zif(c_program()));
    dir.write("moda.c", kModaSource);
    dir.write("modb.c", kModbSource);
    dir.write("watch.zif", build_zif(watch_program()));
    dir.write("w.c", kWatchSource);
  }
  // The session's output after the banner and the image line.
  std::string run(const std::string& image, const std::string& commands) {
    SdRun r = run_zelsd(commands, {image}, &dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
    size_t nl = r.out.find('\n');
    return nl == std::string::npos ? r.out : r.out.substr(nl + 1);
  }
  ScratchDir dir;
};

// A load that fails leaves no image behind: nothing still points into the
// one unloaded, and the session goes on.
TEST_F(SessionTest, FailedLoadLeavesNoImageAndTheSessionGoesOn) {
  for (const char* after : {"where main", "symbols main", "break main", "context main", "backtrace", "symbols",
                            "where", "print g", "call f(1)"}) {
    SCOPED_TRACE(after);
    std::string out = run("cprog.zif", std::string("break f\ngo\nload nosuch\n") + after + "\nprint 99\n");
    EXPECT_NE(out.find("** Error: File not found\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 3), "99\n") << out;
  }
}

TEST_F(SessionTest, ReloadOfAFileGoneBadKeepsOrDropsTheImageWhole) {
  // A file no longer there: nothing was touched, the image stays usable.
  std::string out = run("cprog.zif", "break main\ngo\n!rm cprog.zif\nreload\nprint g\nwhere\nbreak f\ngo\n");
  EXPECT_NE(out.find("** Error: File not found\n42\n#moda:main, line 4 of moda.c\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Breakpoint #2 at #modb:f"), std::string::npos) << out;

  // Tables that can no longer be read: the half refilled image goes.
  dir.write("cprog.zif", build_zif(c_program()));
  dir.write("bad.zif", build_zif(c_program(ByteOrder::Little, 9)));
  out = run("cprog.zif", "break main\nwatch g\ngo\n!cp bad.zif cprog.zif\nreload\nwhere\nsymbols\nwatch\n"
                         "backtrace\nprint g\nprint 99\n");
  EXPECT_NE(out.find("** Error: Program compiled for wrong ZSD version\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 3), "99\n") << out;
}

TEST_F(SessionTest, ReloadKeepsWatchpointsAndConditions) {
  // f is called with 1: the condition, compiled again against the new
  // tables, holds at the first call.
  std::string out = run("cprog.zif", "watch arr[2]\nbreak f if n == (int)1\nreload\nwatch\nbreak\ngo\nprint n\n");
  EXPECT_NE(out.find("#1 at arr[2]\n#1 break f:3 if n == (int)1\nBreakpoint #1 at #modb:f, line 3 of modb.c\n"
                     "    3   n = n + 1;\n1\n"),
            std::string::npos)
      << out;
}

TEST_F(SessionTest, ProcedureCallsInExpressions) {
  std::string out = run("cprog.zif",
                        "break main\ngo\nprint f(41)\nprint f(1) + f(2) * 10\nprint #modb:f(g)\nprint $result\n"
                        "print sizeof(int)\nprint g(1)\nprint f(1\nprint f(1 2)\nprint pc\n");
  EXPECT_NE(out.find("    4   int i = 1;\n42\n32\n43\n43\n"), std::string::npos) << out;
  EXPECT_NE(out.find("** Error: Function name expected\n** Error: Function name expected\n"
                     "** Error: Mismatched parantheses\n** Error: Expected ','\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - 6), "32908\n") << "the program is back where it was";
}

TEST_F(SessionTest, ACallThatStopsReportsTheStop) {
  std::string out = run("cprog.zif", "break main\ngo\nbreak f\nprint f(5) + 1\nwhere\n");
  EXPECT_NE(out.find("Breakpoint #2 at #modb:f, line 3 of modb.c\n    3   n = n + 1;\n#modb:f, line 3 of modb.c\n"),
            std::string::npos)
      << out;
}

// Watchpoints set before the first go see a static object change inside
// the procedures the start code calls.
TEST_F(SessionTest, WatchpointsSetBeforeTheProgramStarts) {
  std::string out = run("watch.zif", "watch arr[3]\ngo\nprint arr[3]\n");
  EXPECT_NE(out.find("Watchpoint #1 at arr[3] changed"), std::string::npos) << out;
  EXPECT_NE(out.find("\n7\n"), std::string::npos) << out;

  out = run("watch.zif", "watch arr[3]\nbreak main\ngo\ngo\nprint arr[3]\n");
  EXPECT_NE(out.find("Breakpoint #1 at #w:main"), std::string::npos) << out;
  EXPECT_NE(out.find("Watchpoint #1 at arr[3] changed"), std::string::npos) << out;
  EXPECT_EQ(out.find("discarded"), std::string::npos) << out;
}

TEST_F(SessionTest, ArgumentsTooLongForTheTargetAreRefused) {
  // The image name, a space and the arguments must fit 1279 bytes.
  std::string args(1400, 'x');
  SdRun r = run_zelsd("go\nreload short\ngo\n", {"cprog.zif", args}, &dir);
  EXPECT_EQ(r.status, 0);
  std::string out = r.out;
  EXPECT_NE(out.find("** Error: Program arguments too long for the target\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Program terminated normally"), std::string::npos) << out;
}

TEST_F(SessionTest, OutputThatCannotBeWrittenFails) {
  for (const char* input : {"", "print 1\nquit\n"}) {
    SCOPED_TRACE(input);
    dir.write("in.txt", std::string(input));
    std::string command = "cd '" + dir.path() + "' && HOME=. '" + std::string(ZEL_TOOL_ZELSD) +
                          "' cprog.zif <in.txt >/dev/full 2>err.txt";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(dir.read("err.txt").find(": cannot write standard output"), std::string::npos)
        << dir.read("err.txt");
  }
}

}  // namespace
}  // namespace zel::test
