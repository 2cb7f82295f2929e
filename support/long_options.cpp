// --help and --version as the first argument of any tool.
#include "support/long_options.h"

#include <cstdio>
#include <cstring>

namespace zel {

bool answer_long_options(int argc, char** argv, const char* help_option, const char* version_line) {
  if (argc < 2 || !argv[1]) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    argv[1] = const_cast<char*>(help_option);
    return false;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", version_line);
    return true;
  }
  return false;
}

}  // namespace zel
