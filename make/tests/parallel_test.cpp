// -j: independent steps run at once, a step starts only when everything it
// waits for has ended, each step's output stays together, and a failure
// stops new starts (without -k). The steps' commands record their start and
// end in a log; "rec.sh NAME WAITFOR STATUS TRIES" waits (at most TRIES
// twentieths of a second) until WAITFOR has started, which can only happen
// when both run at the same time, and exits with STATUS.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "make/tests/make_tree.h"

namespace zel::test {
namespace {

const char* kRecorder =
    "echo \"start $1\" >>log\n"
    "if [ -n \"$2\" ] && [ \"$2\" != - ]; then\n"
    "  i=0\n"
    "  while ! grep -q \"start $2\" log && [ $i -lt ${4:-400} ]; do sleep 0.05; i=$((i+1)); done\n"
    "fi\n"
    "echo \"$1 line 1\"\necho \"$1 line 2\"\n"
    "echo \"end $1\" >>log\n"
    "exit ${3:-0}\n";

std::vector<std::string> log_lines(const MakeTree& t) {
  std::vector<std::string> lines;
  std::istringstream in(t.read("log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t position(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return lines.size();
}

TEST(ZelmakeParallel, IndependentStepsOverlapAndDependantsWait) {
  MakeTree t;
  t.file("rec.sh", kRecorder);
  t.makefile("prog: x y\n\t@sh rec.sh prog\nx:\n\t@sh rec.sh x y\ny:\n\t@sh rec.sh y x\n");
  RunResult r = t.make({"-j", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto log = log_lines(t);
  ASSERT_EQ(log.size(), 6u) << t.read("log");
  // Both started before either ended; prog started after both ended.
  EXPECT_LT(position(log, "start y"), position(log, "end x"));
  EXPECT_LT(position(log, "start x"), position(log, "end y"));
  EXPECT_EQ(log[4], "start prog");
  // Each step's output is kept together.
  for (const char* name : {"x", "y", "prog"}) {
    std::string block = std::string(name) + " line 1\n" + name + " line 2\n";
    EXPECT_NE(r.out.find(block), std::string::npos) << r.out;
  }
  EXPECT_EQ(r.out.size(), 3 * std::string("x line 1\nx line 2\n").size() + 6);
}

TEST(ZelmakeParallel, DefaultRunsOneAtATimeInOrder) {
  MakeTree t;
  t.file("rec.sh", kRecorder);
  t.makefile("prog: x y\n\t@sh rec.sh prog\nx:\n\t@sh rec.sh x\ny:\n\t@sh rec.sh y\n");
  EXPECT_EQ(t.make().status, 0);
  EXPECT_EQ(log_lines(t),
            (std::vector<std::string>{"start x", "end x", "start y", "end y", "start prog", "end prog"}));
}

TEST(ZelmakeParallel, FailureStopsNewStartsButRunningStepsFinish) {
  MakeTree t;
  t.file("rec.sh", kRecorder);
  // a fails at once; b looks for a start of c for a second, which a run
  // that stops new starts never gives it.
  t.makefile("all: a b c d\na:\n\t@sh rec.sh a - 1\nb:\n\t@sh rec.sh b c 0 20\nc:\n\t@sh rec.sh c\nd:\n\t@sh rec.sh d\n");
  RunResult r = t.make({"-j2"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "zelmake: *** 'all' not re-made because of errors ***\n");
  auto log = log_lines(t);
  EXPECT_EQ(log.size(), 4u) << t.read("log");
  EXPECT_EQ(position(log, "start c"), log.size());
  EXPECT_LT(position(log, "end b"), log.size());

  // With -k the branches that do not depend on the failure are still made.
  std::remove((t.path() + "/log").c_str());
  r = t.make({"-k", "-j", "2"});
  EXPECT_EQ(r.status, 2);
  log = log_lines(t);
  EXPECT_LT(position(log, "end c"), log.size());
  EXPECT_LT(position(log, "end d"), log.size());
}

}  // namespace
}  // namespace zel::test
