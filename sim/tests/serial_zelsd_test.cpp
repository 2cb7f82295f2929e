// End to end: zelsd -SErial -Port <pseudo-terminal> debugging an assembled
// and linked program on the simulated board (zel_board). The session must
// read exactly as the same session on the built-in simulator, and the
// program's console output must reach the debugger's terminal.
#include "testlib/run_tool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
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
