// zelsd with a terminal as its console (a pseudo-terminal that is the
// session's controlling terminal): `pause` waits for one key; Escape closes
// the obey file it was read from, any other key lets the file go on.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "testlib/run_tool.h"

namespace zel::test {
namespace {

class Terminal {
 public:
  // Runs zelsd in dir with the pseudo-terminal as stdin, stdout and stderr.
  explicit Terminal(const ScratchDir& dir, const ScratchDir& home) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      setenv("HOME", home.path().c_str(), 1);
      setenv("TERM", "dumb", 1);
      execl(ZEL_TOOL_ZELSD, ZEL_TOOL_ZELSD, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Reads until the text has appeared (true) or ten seconds have passed.
  bool wait_for(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen_.find(text, from_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, size_t(n));
    }
    from_ = seen_.find(text, from_) + text.size();
    return true;
  }
  void type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  const std::string& seen() const { return seen_; }
  int exit_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
  size_t from_ = 0;
};

TEST(ZelsdTerminal, PauseWaitsForAKeyAndEscapeClosesTheObeyFile) {
  ScratchDir dir, home;
  dir.write("zelsd.ini", "$echo = 0\npause first\ncomment after first\npause second\ncomment after second\n");
  Terminal t(dir, home);
  if (!t.started()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  ASSERT_TRUE(t.wait_for("first")) << t.seen();
  t.type("x");
  ASSERT_TRUE(t.wait_for("after first")) << t.seen();
  ASSERT_TRUE(t.wait_for("second")) << t.seen();
  t.type("\x1b");
  // Back at the console: the rest of the start-up file never ran.
  ASSERT_TRUE(t.wait_for("zelsd: ")) << t.seen();
  t.type("comment at the console\nquit\n");
  ASSERT_TRUE(t.wait_for("Quitting")) << t.seen();
  EXPECT_EQ(t.exit_status(), 0);
  EXPECT_EQ(t.seen().find("after second"), std::string::npos) << t.seen();
  EXPECT_NE(t.seen().find("at the console"), std::string::npos) << t.seen();
}

TEST(ZelsdTerminal, EndOfFileKeyOnAnEmptyLineQuits) {
  ScratchDir dir, home;
  Terminal t(dir, home);
  if (!t.started()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  ASSERT_TRUE(t.wait_for("zelsd: ")) << t.seen();
  t.type("\x04");
  ASSERT_TRUE(t.wait_for("Quitting")) << t.seen();
  EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace
}  // namespace zel::test
