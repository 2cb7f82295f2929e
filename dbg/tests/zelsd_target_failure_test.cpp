// Host failures the target cannot survive (memory for the simulated machine,
// the monitor's block, a page of target memory): zelsd shows the target's
// message on the error stream, runs nothing more and ends with the target's
// exit status.
#include <gtest/gtest.h>

#include "dbg/tests/fixtures.h"
#include "testlib/run_tool.h"

namespace zel::test {
namespace {

struct FailureCase {
  const char* failure;
  std::vector<std::string> args;
  const char* input;
  int status;
  const char* out;      // standard output after the banner line
  const char* message;  // the end of standard error
};

TEST(TargetFailure, MessageOnTheErrorStreamAndTheTargetsStatus) {
  ScratchDir dir;
  dir.write("loop.zif", build_zif(loop_program()));
  const FailureCase cases[] = {
      {"memory", {}, "print 1\n", 1, "", "Memory interface failed to initialise. Exiting\n"},
      // The first failure decides: the monitor's own status, not the one
      // of the open that it made fail.
      {"monitor", {"loop.zif"}, "print 1\n", 15, "", "OS Memory: Cannot allocate memory\n"},
      {"page", {}, "print 1\nlet 0x100000 = 5; print 2\nprint 3\n", 13, "1\n",
       "VIRadezav can't allocate VM page: Cannot allocate memory\n"},
      // No stop report and nothing after the run.
      {"page", {"loop.zif"}, "break @loop do {print 9}\ngo; print 2\nprint 3\n", 13,
       "Object program file loop.zif\n", "VIRadezav can't allocate VM page: Cannot allocate memory\n"},
      {"none", {"loop.zif"}, "print 1\n", 0, "Object program file loop.zif\n1\n", ""},
  };
  ScratchDir home;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.failure) + " / " + c.input);
    RunOptions options;
    options.input = c.input;
    options.cwd = dir.path();
    options.env = {"HOME=" + home.path(), std::string("ZELSD_TEST_FAILURE=") + c.failure};
    options.timeout_seconds = 30;
    RunResult r = run_tool(ZEL_TOOL_FAILING_TARGET_ZELSD, c.args, options);
    EXPECT_EQ(r.status, c.status);
    size_t nl = r.out.find('\n');
    ASSERT_NE(nl, std::string::npos) << "the banner line";
    EXPECT_EQ(r.out.substr(nl + 1), c.out);
    std::string message = c.message;
    ASSERT_GE(r.err.size(), message.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
    if (!message.empty()) {
      EXPECT_EQ(r.err.find(message), r.err.size() - message.size()) << "reported once: " << r.err;
    }
  }
}

}  // namespace
}  // namespace zel::test
