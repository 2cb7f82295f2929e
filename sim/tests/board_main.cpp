// zel_board: a simulated board on a pseudo-terminal, for trying and testing
// the debugger's serial target without hardware. It prints the path of the
// terminal the debugger should open (-PORT <path>), then serves the line
// until it is killed or its standard input ends.
//
//   zel_board [-big] [-levels HIGHEST LOWEST]
#include "sim/serial_link.h"
#include "sim/tests/serial_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  zel::test::SerialBoardOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-big") == 0) {
      options.byte_order = 1;
    } else if (std::strcmp(argv[i], "-levels") == 0 && i + 2 < argc) {
      options.highest_level = uint32_t(std::atoi(argv[++i]));
      options.lowest_level = uint32_t(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: zel_board [-big] [-levels HIGHEST LOWEST]\n");
      return 2;
    }
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("zel_board: pseudo-terminal");
    return 1;
  }
  const char* path = ptsname(master);
  // The board holds the terminal open itself, raw before any byte moves, so
  // that the line discipline neither echoes nor eats control bytes and the
  // line stays up between debugger sessions.
  int slave = path ? open(path, O_RDWR | O_NOCTTY) : -1;
  if (slave < 0 || !zel::serial::make_raw_line(slave) || !zel::serial::make_raw_line(master)) {
    std::perror("zel_board: pseudo-terminal set-up");
    return 1;
  }
  std::printf("%s\n", path);
  std::fflush(stdout);
  // The end of standard input ends the board.
  std::thread([] {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    _exit(0);
  }).detach();
  zel::serial::FdLink link(master, true);
  zel::test::SerialBoard board(link, options);
  board.serve();
  close(slave);
  return 0;
}
