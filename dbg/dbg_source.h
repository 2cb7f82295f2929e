// Source files of an image: found by their recorded names (either '/' or
// '\' form) directly or through the image's search path, indexed by line
// once, and read a line at a time. One file stays open at a time.
#pragma once

#include <string>
#include <vector>

#include "dbg/dbg_core.h"

namespace zel::dbg {

struct SourceFile {
  std::string recorded;          // the name in the tables
  std::string path;              // where it was opened
  std::vector<long> line_starts; // offset of each line
  long length = 0;
};

// Text of line `line` (1-based) of a file entry, without its newline and cut
// to 2048 characters; 3 when the file cannot be found, 14 for a line
// outside the file.
int source_line(DebugCore& core, const Section& section, uint32_t file, uint32_t line, std::string& text);
// Number of lines of a file entry's file (3 when it cannot be found).
int source_line_count(DebugCore& core, const Section& section, uint32_t file, uint32_t& count);

}  // namespace zel::dbg
