// The shipped example, the whole road: examples/hello.s is assembled by
// zelasm, linked by zellink into a ZIF image and run under zelsd on the
// simulator, whose Kalmon console SWIs print the greeting. Assembled with
// -g and linked with -Debug, its line-number tables let zelsd stop at a
// source line and step to the next one.
#include <gtest/gtest.h>

#include <string>

#include "testlib/run_tool.h"

namespace zel::as::test {
namespace {

using zel::test::RunOptions;
using zel::test::RunResult;
using zel::test::ScratchDir;

RunResult run_in(const ScratchDir& dir, const char* tool, const std::vector<std::string>& args,
                 const std::string& input = "") {
  RunOptions o;
  o.cwd = dir.path();
  o.input = input;
  o.env = {"HOME=" + dir.path()};  // no user start-up file
  o.timeout_seconds = 60;
  return zel::test::run_tool(tool, args, o);
}

// Copies the example into a scratch directory, assembles and links it.
void build_hello(const ScratchDir& dir, const std::vector<std::string>& asm_extra,
                 const std::vector<std::string>& link_extra) {
  dir.write("hello.s", zel::test::read_text_file(std::string(ZEL_SOURCE_DIR) + "/examples/hello.s"));
  std::vector<std::string> asm_args = asm_extra;
  asm_args.push_back("hello.s");
  RunResult a = run_in(dir, ZEL_TOOL_ZELASM, asm_args);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.err, "");
  std::vector<std::string> link_args = link_extra;
  for (const char* s : {"-o", "hello", "hello.o"}) link_args.push_back(s);
  RunResult l = run_in(dir, ZEL_TOOL_ZELLINK, link_args);
  ASSERT_EQ(l.status, 0) << l.out << l.err;
  ASSERT_TRUE(dir.exists("hello"));
}

TEST(Example, HelloAssemblesLinksAndRuns) {
  ScratchDir dir;
  build_hello(dir, {}, {});
  RunResult r = run_in(dir, ZEL_TOOL_ZELSD, {"hello"}, "go\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The program's console is zelsd's standard error.
  EXPECT_NE(r.err.find("Hello, world!\n1 2 3 \nGoodbye.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Program terminated normally"), std::string::npos) << r.out;
}

TEST(Example, SourceLinesFromTheAssemblersDebugTables) {
  ScratchDir dir;
  build_hello(dir, {"-g"}, {"-Debug"});
  // Line 30 is the first SWI KSWI_PutChar of the counting loop.
  RunResult r = run_in(dir, ZEL_TOOL_ZELSD, {"hello"}, "break #hello:30\ngo\nstep\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Breakpoint #1 at #hello, line 30 of hello.s\n   30         SWI     KSWI_PutChar\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Stepped at #hello, line 31 of hello.s\n   31         MOV     r0, #' '\n"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace zel::as::test
