// Runs zelsd as a user would, with commands piped in, and hands back what
// it wrote after its banner line.
#pragma once

#include <string>
#include <vector>

#include "testlib/run_tool.h"

namespace zel::test {

struct SdRun {
  int status = -1;
  std::string out;  // standard output without the banner line
  std::string err;
};

inline SdRun run_zelsd(const std::string& input, const std::vector<std::string>& args = {},
                       const ScratchDir* dir = nullptr) {
  RunOptions options;
  options.input = input;
  options.timeout_seconds = 30;
  static ScratchDir home;  // no user start-up file is ever read
  options.env = {"HOME=" + home.path()};
  if (dir) options.cwd = dir->path();
  RunResult r = run_tool(ZEL_TOOL_ZELSD, args, options);
  SdRun s;
  s.status = r.status;
  s.err = r.err;
  size_t nl = r.out.find('\n');
  s.out = nl == std::string::npos ? r.out : r.out.substr(nl + 1);
  return s;
}

}  // namespace zel::test
