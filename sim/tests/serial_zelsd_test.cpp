// End to end: zelsd -SErial -Port <pseudo-terminal> debugging an assembled
// and linked program on the simulated board (zel_board). The session must
// read exactly as the same session on the built-in simulator, and the
// program's console output must reach the debugger's terminal.
#include "sim/tests/zif_image.h"
#include "testlib/run_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zel::test {
namespace {

const char* const kSource =
    "; prog.s: console output, for the serial target\n"  // 1
    "        AREA    |prog|, CODE, READONLY\n"
    "        EXPORT  main\n"
    "        ENTRY\n"
    "\n"                                   // 5
    "main    MOV     r0, #104\n"           // 6
    "        SWI     0\n"
    "        MOV     r0, #105\n"           // 8
    "        SWI     0\n"
    "        MOV     r0, #10\n"            // 10
    "        SWI     0\n"
    "        MOV     r4, #7\n"             // 12
    "        SWI     0x11\n"
    "\n"
    "        END\n";

// The board as a child process; closing its standard input ends it.
class Board {
 public:
  Board() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      execl(ZEL_TOOL_ZEL_BOARD, ZEL_TOOL_ZEL_BOARD, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') path_.push_back(c);
    close(out[0]);
  }
  ~Board() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string path_;
};

TEST(SerialZelsd, DebugsALinkedProgramOnTheBoard) {
  ScratchDir dir;
  dir.write("prog.s", kSource);
  RunOptions options;
  options.cwd = dir.path();
  RunResult as = run_tool(ZEL_TOOL_ZELASM, {"-g", "-o", "prog.o", "prog.s"}, options);
  ASSERT_EQ(as.status, 0) << as.out << as.err;
  RunResult link = run_tool(ZEL_TOOL_ZELLINK, {"-d", "-o", "prog", "prog.o"}, options);
  ASSERT_EQ(link.status, 0) << link.out << link.err;

  ScratchDir home;  // no start-up file
  options.env = {"HOME=" + home.path()};
  options.timeout_seconds = 30;
  options.input = "break #prog:8\ngo\nstep\nprint r0\nwhere\ngo\nprint r4\nquit\n";
  RunResult sim = run_tool(ZEL_TOOL_ZELSD, {"prog"}, options);
  ASSERT_EQ(sim.status, 0) << sim.out << sim.err;
  ASSERT_NE(sim.out.find("Breakpoint #1 at #prog, line 8 of prog.s\n"), std::string::npos) << sim.out;

  Board board;
  ASSERT_FALSE(board.path().empty());
  RunResult serial = run_tool(ZEL_TOOL_ZELSD, {"-SErial", "-Port", board.path(), "prog"}, options);
  EXPECT_EQ(serial.status, 0) << serial.err;
  EXPECT_EQ(serial.out, sim.out);
  EXPECT_NE(serial.out.find("Program terminated normally at #prog, line 13 of prog.s"), std::string::npos);
  // The board's banner (its simulator's), then the program's output among
  // the prompts, exactly as on the simulator.
  EXPECT_EQ(serial.err, sim.err);
  EXPECT_NE(serial.err.find('h'), std::string::npos) << serial.err;
}

// The break key during a run on the board: zelsd sends the stop between
// messages and the board ends the run as interrupted.
TEST(SerialZelsd, BreakKeyStopsAProgramOnTheBoard) {
  ScratchDir dir, home;
  dir.write("loop.zif", image_of({0xEAFFFFFE}));  // B .
  Board board;
  ASSERT_FALSE(board.path().empty());
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(in[1]);
    close(out[0]);
    setenv("HOME", home.path().c_str(), 1);
    execl(ZEL_TOOL_ZELSD, ZEL_TOOL_ZELSD, "-SErial", "-Port", board.path().c_str(), dir.file("loop.zif").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  auto say = [&](const char* text) { (void)!write(in[1], text, std::strlen(text)); };
  std::string text;
  say("go\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text.find("Interrupted at") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    pollfd p{out[0], POLLIN, 0};
    char buffer[512];
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
  }
  say("quit\n");
  close(in[1]);
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_NE(text.find("Interrupted at"), std::string::npos) << text;
  EXPECT_NE(text.find("Quitting"), std::string::npos) << text;
}

TEST(SerialZelsd, AMissingDeviceIsReported) {
  ScratchDir home;
  RunOptions options;
  options.env = {"HOME=" + home.path()};
  options.input = "quit\n";
  RunResult r = run_tool(ZEL_TOOL_ZELSD, {"-SErial", "-Port", home.file("no-such-tty")}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open serial line " + home.file("no-such-tty") + ": No such file or directory\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace zel::test
