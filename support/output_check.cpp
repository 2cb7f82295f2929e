// Checking the standard streams before a tool ends.
#include "support/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/tool_name.h"

namespace zel {

int finish_standard_output(int status, int failure_status) {
  errno = 0;
  bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  int out_errno = errno;
  if (out_failed) {
    // The reason is known when this flush failed; an earlier failed write
    // left only the stream's error flag.
    if (out_errno)
      std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool_name(), std::strerror(out_errno));
    else
      std::fprintf(stderr, "%s: cannot write standard output\n", tool_name());
  }
  bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr);
  if ((out_failed || err_failed) && status == 0) return failure_status;
  return status;
}

}  // namespace zel
