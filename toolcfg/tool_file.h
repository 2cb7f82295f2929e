// Finding a tool's executable and its configuration block, and rewriting the
// block. The executable is searched in pieces, so its size does not matter;
// it is rewritten by writing a complete new copy beside it and renaming that
// over the old one, so a failed write never leaves a half-written tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolcfg/tool_state.h"

namespace zel::toolcfg {

enum class LoadStatus {
  Loaded,
  NotWritable,  // no such file, not a regular file, or not open for writing
  NoBlock,      // no marker anywhere in the file
  WrongTool,    // the block belongs to another tool
  Corrupt,      // the length byte is impossible or a byte matches no setting
};

// Reads the tool's block from "<dir>/<executable>", or "<executable>.exe" if
// only that exists; tool.file names the file tried. tool.loaded on success.
LoadStatus load_tool(ToolState& tool, const std::string& dir);
// The same on an open file (read from its start).
LoadStatus load_tool_from_fd(ToolState& tool, int fd);

enum class WriteStatus {
  Written,
  Unchanged,  // the file already holds these bytes
  Corrupt,    // the settings cannot be built into a block
  Failed,     // the file changed since it was read, or could not be rewritten
};

WriteStatus write_tool(const ToolState& tool);

// Finds the first configuration marker in a stream fed piece by piece; the
// last bytes of each piece are kept so that a marker across two pieces is
// still seen.
class MarkerScanner {
 public:
  MarkerScanner();
  // The marker's offset from the start of the stream, once found.
  std::optional<uint64_t> feed(const uint8_t* piece, std::size_t size);

 private:
  char primary_[8], alternate_[8];
  std::vector<uint8_t> window_;
  uint64_t window_start_ = 0;
};

// Reads of 4096 bytes, as the tools' executables are scanned.
constexpr std::size_t kScanPiece = 4096;

}  // namespace zel::toolcfg
