// Run mode: an image run to completion with no command language, for
// scripts, makefiles and CI. The program's console is the process's own
// standard input and output; the debugger's texts (banner, stop reports) go
// to the error stream or nowhere; the process's exit status tells how the
// program ended.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zel::dbg {

// How a run ended, as the process exit status.
enum RunExit : int {
  kRunExited = 0,        // the program left through the exit SWI
  kRunUsage = 2,         // bad command line
  kRunFaulted = 3,       // an exception stopped the program (report on stderr)
  kRunTimedOut = 124,    // the time limit ran out
  kRunInterrupted = 130, // the user pressed the break key
  kRunCannotLoad = 255,  // the image could not be loaded (tool fatal status)
};

struct RunOptions {
  std::string image;
  std::vector<std::string> arguments;  // the program's command line words
  double time_limit = 0;               // seconds, 0 = none
  bool big_endian = false;
  bool verbose = false;                // the target's banner on stderr
};

// Parses "zelrun [options] image [arguments...]". Returns -1 when the run
// goes ahead, otherwise the exit status (usage shown: 0 for --help, 2 for a
// mistake; the texts go to out/err).
int parse_run_options(int argc, char** argv, RunOptions& options, std::FILE* out, std::FILE* err);

// Loads and runs the image on the simulator; the program's output goes to
// `console_out`, its input comes from `console_in`, reports to `err`.
int run_image(const RunOptions& options, std::FILE* console_in, std::FILE* console_out, std::FILE* err);

}  // namespace zel::dbg
