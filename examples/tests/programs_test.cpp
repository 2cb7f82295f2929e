// What every program of the toolkit does alike: `--help` prints its usage on
// standard output and `--version` one line, both with status 0 and nothing
// on the error stream.
#include <gtest/gtest.h>

#include "testlib/run_tool.h"

namespace zel::test {
namespace {

const char* const kPrograms[] = {ZEL_PROGRAM_PATHS};

TEST(Programs, AnswerHelpAndVersion) {
  for (const char* program : kPrograms) {
    ScratchDir dir;
    RunOptions options;
    options.cwd = dir.path();
    options.env = {"HOME=" + dir.path()};
    RunResult help = run_tool(program, {"--help"}, options);
    EXPECT_EQ(help.status, 0) << program << "\n" << help.err;
    EXPECT_GT(help.out.size(), 40u) << program;
    EXPECT_EQ(help.err, "") << program;
    RunResult version = run_tool(program, {"--version"}, options);
    EXPECT_EQ(version.status, 0) << program;
    EXPECT_EQ(version.err, "") << program;
    ASSERT_FALSE(version.out.empty()) << program;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << program << ": " << version.out;
  }
}

}  // namespace
}  // namespace zel::test
