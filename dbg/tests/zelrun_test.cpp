// zelrun end to end: programs built by zelasm and zellink, run to their end;
// the exit status and the two streams are what scripts rely on.
#include <gtest/gtest.h>

#include "testlib/run_tool.h"

namespace zel::test {
namespace {

// Each test gets its own scratch directory through dir, and both helpers run the tools with that
// directory as working directory, so build must come before run for the image name to resolve.
class Zelrun : public ::testing::Test {
 protected:
  // Assembles and links one source into image `name`.
  void build(const std::string& name, const std::string& body) {
    // The body is wrapped in an AREA named after the image, an ENTRY and an END, so callers pass
    // only labelled or indented instruction lines, each ending in a newline.
    dir.write(name + ".s", "        AREA    |" + name + "|, CODE, READONLY\n        ENTRY\n" + body + "        END\n");
    RunOptions options;
    options.cwd = dir.path();
    RunResult as = run_tool(ZEL_TOOL_ZELASM, {"-o", name + ".o", name + ".s"}, options);
    // A failed ASSERT here returns from build only, not from the calling test.
    ASSERT_EQ(as.status, 0) << as.out << as.err;
    RunResult link = run_tool(ZEL_TOOL_ZELLINK, {"-o", name, name + ".o"}, options);
    ASSERT_EQ(link.status, 0) << link.out << link.err;
  }
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions options;
    options.cwd = dir.path();
    options.input = input;
    return run_tool(ZEL_TOOL_ZELRUN, args, options);
  }
  ScratchDir dir;
};

// CMN r0, #1 sets Z only when r0 holds 0xFFFFFFFF, so the loop ends when the character read comes
// back as -1.
TEST_F(Zelrun, ConsoleOnStdoutAndStdinNothingElse) {
  // Echoes its input up to the end, upper-casing nothing; then the command line.
  build("echo",
        "loop    SWI     0x04\n"
        "        CMN     r0, #1\n"
        "        BEQ     done\n"
        "        SWI     0x00\n"
        "        B       loop\n"
        "done    SWI     0x10\n"
        "        SWI     0x02\n"
        "        SWI     0x11\n");
  // The output shows the image name and its arguments joined by single spaces, so "b c" comes out
  // the same as two arguments would.
  RunResult r = run({"echo", "a", "b c"}, "typed text\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "typed text\necho a b c");
  EXPECT_EQ(r.err, "");
}

TEST_F(Zelrun, ExitStatusTellsHowTheProgramEnded) {
  // The first instruction lands at 0x8080, which is why the undefined instruction and the one-line
  // spin both report pc = 0x00008080.
  build("undef", "        DCD     0xE7F000F0\n");
  build("zero", "        MOV     r0, #0\n        MOV     pc, r0\n");
  build("spin", "here    B       here\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err_has;
  } cases[] = {
      {{"undef"}, 3, "zelrun: Program stopped: undefined instruction at pc = 0x00008080\n"},
      {{"zero"}, 3, "zelrun: Program stopped: branch through zero"},
      {{"-time-limit", "0.3", "spin"}, 124, "zelrun: time limit of 0.3 s reached at pc = 0x00008080\n"},
      {{"nosuch"}, 255, "zelrun: nosuch: "},
      {{}, 2, "zelrun: no image named\n"},
      {{"-time-limit", "soon", "spin"}, 2, "-time-limit needs a number"},
      {{"-bogus", "spin"}, 2, "zelrun: unknown option '-bogus'\n"},
  };
  // Only a substring of stderr is checked, so a case like "nosuch" gives just the prefix before a
  // system message; stdout must stay empty for every way a run ends.
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    // A failure is labelled by the last argument, or by "(none)" for an empty command line.
    std::string what = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
}

// Unlike the error cases, help and version exit with 0 and write to stdout.
TEST_F(Zelrun, HelpAndVersionGoToStdout) {
  for (const char* option : {"--help", "--version"}) {
    RunResult r = run({option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_NE(r.out.find("zelrun"), std::string::npos) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

}  // namespace
}  // namespace zel::test
