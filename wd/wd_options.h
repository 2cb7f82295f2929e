// zelwd's command line: zelwd [options] [<imagefile> [<arguments>]].
//
// The option words are the debuggers' shared ones (dbg/target_options.h)
// plus -I for source search paths. Nothing here is fatal: a problem leaves a
// message that the front end shows in its Error Window once the screen is
// up, and the options read before it keep their values.
#pragma once

#include <string>
#include <vector>

#include "dbg/dbg_core.h"
#include "support/config_block.h"

namespace zel::wd {

struct WdOptions {
  dbg::CoreOptions core;
  std::string image;                      // empty: none named
  std::string arguments;                  // the image's command line, words joined by one space
  std::vector<std::string> search_paths;  // from -I, in order
  std::string message;                    // for the Error Window; empty when all was well
};

// Defaults from the configuration block (tool 5: byte order, line-speed
// code, target), then the command line. Argument words are matched without
// changing their case, so -I directories and image names keep theirs.
void ParseWdCommandLine(int argc, const char* const* argv, const ConfigBlock& config, WdOptions& options);

// "   zelwd [options] [<imagefile> [<arguments>]]" for the program's name.
std::string WdUsageLine(const std::string& program);

}  // namespace zel::wd
