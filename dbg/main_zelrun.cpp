// zelrun: runs a ZIF image on the simulator to completion, with the
// program's console on standard input and output and its end as the exit
// status.
#include <cstdio>

#include "dbg/run_mode.h"

int main(int argc, char** argv) {
  zel::dbg::RunOptions options;
  int status = zel::dbg::parse_run_options(argc, argv, options, stdout, stderr);
  if (status >= 0) return status;
  status = zel::dbg::run_image(options, stdin, stdout, stderr);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zelrun: error writing the program's output\n");
    if (status == 0) status = 1;
  }
  return status;
}
