// End to end: the break key reaches a simulation that never ends. zelsd runs
// an image that spins (a branch to itself, and a loop whose block loads reach
// the poll multiples), receives SIGINT, reports the interruption and takes
// the next command.
#include "sim/tests/zif_image.h"
#include "testlib/run_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zel::test {
namespace {

// Runs zelsd on the image with commands piped in: sends `start`, then SIGINT
// every 300 ms (the first signal may arrive before the work has begun on a
// busy machine), each followed by `after` when given, until `marker` shows in
// the output; then "quit". Returns the output.
std::string interrupt_run(const std::string& image, const char* start, const char* marker,
                          const char* after = nullptr) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {ZEL_TOOL_ZELSD, image.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, ZEL_TOOL_ZELSD, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    return "spawn failed";
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  auto say = [&](const char* text) { (void)!write(in[1], text, std::strlen(text)); };
  std::string text;
  char buffer[512];
  auto read_some = [&](int timeout_ms) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, size_t(n));
    return true;
  };
  // A write to a debugger that has gone must fail the test, not end it.
  signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Commands are read only once the break handler is in place: the answer
  // to one shows that a signal can no longer end the debugger.
  say("print 12345\n");
  while (text.find("12345") == std::string::npos && std::chrono::steady_clock::now() < deadline) read_some(100);
  say(start);
  while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    if (after) say(after);
    for (int i = 0; i < 50 && read_some(100); ++i) {
    }
  }
  say("quit\n");
  close(in[1]);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    kill(pid, SIGKILL);
    text += "\n(timed out)";
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

TEST(ZelsdInterrupt, BreakKeyStopsLoopsThatNeverEnd) {
  struct {
    const char* what;
    std::vector<uint32_t> code;
  } cases[] = {
      {"branch to itself", {0xEAFFFFFE}},                         // B .
      {"block loads in a loop", {0xE3A00802, 0xE8900006, 0xEAFFFFFD}},  // MOV r0,#0x20000; L: LDMIA r0,{r1,r2}; B L
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("loop.zif", image_of(c.code));
    std::string out = interrupt_run(dir.file("loop.zif"), "go\n", "Interrupted at");
    EXPECT_NE(out.find("Interrupted at"), std::string::npos) << out;
    EXPECT_NE(out.find("Quitting"), std::string::npos) << out;
  }
}

// Work that never runs the program still answers the break key: a `while`
// line that repeats for ever stops, and the next command runs.
TEST(ZelsdInterrupt, BreakKeyStopsAnEndlessWhileLine) {
  ScratchDir dir;
  dir.write("loop.zif", image_of({0xEAFFFFFE}));
  std::string out = interrupt_run(dir.file("loop.zif"), "print 1; while 1\n", "=12345=", "print \"=12345=\"\n");
  EXPECT_NE(out.find("=12345="), std::string::npos) << out.substr(0, 400);
  EXPECT_NE(out.find("Quitting"), std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
}

}  // namespace
}  // namespace zel::test
