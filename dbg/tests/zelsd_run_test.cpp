// Running programs under zelsd on the simulator: breakpoints with counts,
// conditions and do-lists, stepping, watchpoints, calls, stop reports and
// the stack walk.
#include <gtest/gtest.h>

#include "dbg/tests/fixtures.h"
#include "dbg/tests/zelsd_runner.h"

namespace zel::test {
namespace {

class RunTest : public ::testing::Test {
 protected:
  // Each test gets fresh copies of both images and of the C sources. The cprog tables name moda.c
  // and modb.c, and zelsd reads the source lines from those files when it reports a stop.
  void SetUp() override {
    dir.write("loop.zif", build_zif(loop_program()));
    dir.write("cprog.zif", build_zif(c_program()));
    dir.write("moda.c", kModaSource);
    dir.write("modb.c", kModbSource);
  }
  // run_zelsd has already dropped the banner, and this drops one more line, the line zelsd prints
  // on loading the image. Expected strings therefore start at the first command's output. If the
  // output has no newline, it is returned whole.
  std::string run(const std::string& image, const std::string& commands) {
    SdRun r = run_zelsd(commands, {image}, &dir);
    // The status is the last command's outcome (PipedSessionEndsWithTheLastCommandsOutcome).
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    size_t nl = r.out.find('\n');
    return nl == std::string::npos ? r.out : r.out.substr(nl + 1);
  }
  ScratchDir dir;
};

// Report of a stop at the loop label: the PC line, the label on its own line and the disassembled
// instruction. Tests build expected output by joining this with other text.
const char* const kAtLoop = "PC = 0x00008084 (loop + 0)\nloop\n+0000 0x00008084: 0xe2800001 .... :  * add      r0,r0,#1\n";
// Where the program stops when it ends: the swi 0x11 twelve bytes past loop.
const char* const kExit = "PC = 0x00008090 (loop + 0xc)\n+000c 0x00008090: 0xef000011 .... :    swi      0x11\n";

// r0 is 0 at the first arrival at loop, so the third arrival gives 2. The counter then starts
// again, and the sixth arrival gives 5. The listing still shows "(of 3)" after each stop.
TEST_F(RunTest, BreakpointCountsStopEveryNthTime) {
  EXPECT_EQ(run("loop.zif", "break @loop 3\nbreak\ngo\nprint r0\nbreak\ngo\nprint r0\n"),
            std::string("#1 break @loop count 3 (of 3) \nBreakpoint #1 at ") + kAtLoop + "2\n" +
                "#1 break @loop count 3 (of 3) \nBreakpoint #1 at " + kAtLoop + "5\n");
}

// After unbreak #1 frees number 1, the next break @main takes it again, as the listing shows. A
// step count of 0 or -1 and a breakpoint count of 0 are each rejected as syntax errors.
TEST_F(RunTest, NumbersRemovalAndArgumentErrors) {
  EXPECT_EQ(run("loop.zif", "break @main\nbreak @loop\nunbreak\nunbreak #1\nbreak @main\nbreak\nunbreak #9\n"
                            "step 0\nstep -1\nbreak @0x9000 0\n"),
            "** Error: Multiple breakpoints, please specify breakpoint to remove\n"
            "#1 break @main\n#2 break @loop\n** Error: Breakpoint not found\n"
            "** Error: Syntax error\nSyntax: step [in] [<count>|while <expr>]\n"
            "** Error: Syntax error\nSyntax: step [in] [<count>|while <expr>]\n"
            "** Error: Syntax error\nSyntax: break [<context> [<count>] [DO '{'{<command>;}'}'] [IF <expr>]]\n");
  // An unclosed do-list, junk after the count, and IF with no expression each fail in their own
  // way.
  EXPECT_EQ(run("loop.zif", "unbreak\nbreak @main do {print 1\nbreak @main 2 junk\nbreak @main if\n"),
            "** Error: No breakpoints set\n** Error: Missing brace\n** Error: Expression incorrectly terminated\n"
            "** Error: Syntax error\nSyntax: break [<context> [<count>] [DO '{'{<command>;}'}'] [IF <expr>]]\n");
}

// Three 4-byte instructions from main reach loop+8, so pc - @main prints 12. By then MOV and one
// ADD have run, so r0 is 1.
TEST_F(RunTest, InstructionStepsFromABreakpoint) {
  std::string out = run("loop.zif", "break @main\ngo\nistep 3\nprint pc - @main\nprint r0\n");
  EXPECT_NE(out.find("Stepped at PC = 0x0000808c (loop + 0x8)\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 5), "12\n1\n");
}

// After the program ends, go, watch and call are refused, but the registers can still be read: r0
// holds its final 10.
TEST_F(RunTest, TerminationAndWhatMayFollowIt) {
  EXPECT_EQ(run("loop.zif", "call main\ngo\ngo\nwatch r0\ncall main\nprint r0\n"),
            std::string("** Error: Can't be done before program starts\nProgram terminated normally at ") + kExit +
                "** Error: Can't go\n** Error: Can't be done after program has terminated\n"
                "** Error: Can't be done after program has terminated\n10\n");
}

// The condition is tested on every arrival, and the listing keeps its text.
TEST_F(RunTest, ConditionsAndRepeatedRuns) {
  EXPECT_EQ(run("loop.zif", "break @loop if r0 == 4\ngo\nprint r0\nbreak\n"),
            std::string("Breakpoint #1 at ") + kAtLoop + "4\n#1 break @loop if r0 == 4\n");
  // The go is repeated while r0 < 5 holds after each stop. The arrival with r0 equal to 5 is the
  // first at which the repetition ends.
  EXPECT_EQ(run("loop.zif", "break @loop\ngo while r0 < 5\nprint r0\n"), std::string("Breakpoint #1 at ") + kAtLoop + "5\n");
  // A repetition also ends when the program stops for another reason.
  EXPECT_EQ(run("loop.zif", "break @loop\ngo while 1\n"), std::string("Program terminated normally at ") + kExit);
}

// The trailing while repeats everything before it on the same line. The line runs once more each
// time the condition still holds.
TEST_F(RunTest, WhileRepeatsALineOfSteps) {
  std::string out = run("loop.zif", "break @main\ngo\nistep; while r0 < 3\nprint r0\n");
  size_t reports = 0;
  // Advancing pos by one past each match stops find from returning the same report again.
  for (size_t pos = 0; (pos = out.find("Stepped at", pos)) != std::string::npos; ++pos) ++reports;
  EXPECT_EQ(reports, 8u) << out;  // MOV, then ADD CMP BNE rounds until r0 reaches 3
  EXPECT_EQ(out.substr(out.size() - 2), "3\n");
  // A step onto a breakpoint stops there, and that ends the repetition.
  out = run("loop.zif", "break @loop\ngo\nistep; while 1\nprint r0\n");
  EXPECT_NE(out.find("Breakpoint #1 at PC = 0x00008084 (loop + 0)\nloop\n+0000 0x00008084: 0xe2800001 .... :  * add "
                     "     r0,r0,#1\n1\n"),
            std::string::npos)
      << out;
}

TEST_F(RunTest, DoListsRunSilentlyAsTheNextLine) {
  // Each stop at loop runs print r0 and go without a breakpoint report, so only the values 0 to 9
  // appear. The expected output then holds no 99.
  EXPECT_EQ(run("loop.zif", "break @loop do {print r0; go}\ngo; print 99\n"),
            std::string("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\nProgram terminated normally at ") + kExit);
}

TEST_F(RunTest, SoftwareWatchpoints) {
  // The change is reported at loop+4, the instruction after the ADD that altered r0. The first
  // unwatch removes the only watchpoint, so the second has none to remove.
  std::string out = run("loop.zif", "break @main\ngo\nwatch r0\nwatch\ngo\nprint r0\nunwatch\nunwatch\n");
  EXPECT_NE(out.find("#1 at r0\nWatchpoint #1 at r0 changed at PC = 0x00008088 (loop + 0x4)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1\n** Error: No watchpoints set\n"), std::string::npos) << out;
}

TEST_F(RunTest, SourceLevelSteppingAndTheStack) {
  std::string out = run("cprog.zif", "break main\ngo\nbacktrace\nstep\nstep in\nbacktrace\narguments\nout\nprint n\n"
                                     "in\nprint n\nin\nstep\nstep\nstep\n");
  EXPECT_EQ(out,
            "Breakpoint #1 at #moda:main, line 4 of moda.c\n    4   int i = 1;\n"
            "#moda:main, line 4 of moda.c\nPC = 0x00008010\n"
            "Stepped at #moda:main, line 5 of moda.c\n    5   f(i); i = 0;\n"
            "Stepped at #modb:f, line 3 of modb.c\n    3   n = n + 1;\n"
            "#modb:f, line 3 of modb.c\n#moda:main, line 5:2/6 of moda.c\nPC = 0x00008010\n"
            "n 1\n"
            "#moda:main, line 5:2/6 of moda.c\n    5   f(i); i = 0;\n     ------^\n"
            "** Error: Unknown name: n\n"
            "#modb:f, line 3 of modb.c\n    3   n = n + 1;\n1\n"
            "** Error: Already at top of stack (execution level)\n"
            "Stepped at #modb:f, line 4 of modb.c\n    4   return n; }\n"
            "Stepped at #moda:main, line 5:2/6 of moda.c\n    5   f(i); i = 0;\n     ------^\n"
            "Stepped at #moda:main, line 6 of moda.c\n    6   return i; }\n");
}

TEST_F(RunTest, BreakpointsAtLinesStatementsAndExits) {
  EXPECT_EQ(run("cprog.zif", "break 5.2(moda.c)\nbreak #modb:f:$exit\nbreak main:5\nbreak 5.0\nbreak\ngo\ngo\n"),
            "** Error: Incomplete breakpoint specification\n"
            "#1 break main:5.2\n#2 break f:$exit\n#3 break main:5\n"
            "Breakpoint #3 at #moda:main, line 5 of moda.c\n    5   f(i); i = 0;\n"
            "Breakpoint #2 at #modb:f, line 4 of modb.c\n    4   return n; }\n");
}

TEST_F(RunTest, CallsFromTheDebugger) {
  // The call leaves its value in $result. A double argument is a type error, and an unclosed list
  // is a syntax error.
  std::string out = run("cprog.zif", "break main\ngo\ncall f(41)\nprint $result\ncall f(1.5)\ncall f(1\nprint pc\n");
  EXPECT_NE(out.find("    4   int i = 1;\n42\n** Error: Type error\n** Error: Syntax error\n"), std::string::npos) << out;
  // 32908 is 0x808c printed in decimal.
  EXPECT_EQ(out.substr(out.size() - 6), "32908\n");  // the PC is back where it was
}

TEST_F(RunTest, ForcedReturn) {
  // At the stop in f, return 7 ends f with 7 in r0. The program then runs on until it stops at #2
  // in main. A bare return after that fails with a type error.
  std::string out = run("cprog.zif", "break #modb:f\nbreak main:5.2\ngo\nreturn 7\nprint r0\nreturn\n");
  EXPECT_NE(out.find("Breakpoint #2 at #moda:main, line 5:2/6 of moda.c\n    5   f(i); i = 0;\n     ------^\n7\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("** Error: Type error\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zel::test
