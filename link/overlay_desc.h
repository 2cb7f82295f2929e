// The overlay description file: which modules (objects) and which of their
// areas make up each overlay segment. Read character by character into plain
// records; nothing here looks at the loaded objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/diag.h"

namespace zel::link {

inline constexpr std::size_t kOverlayNameMax = 39;     // longer names are cut
inline constexpr std::size_t kOverlaySegmentMax = 10;  // segment names, cut with a warning

struct OverlayModule {
  std::string name;
  bool has_list = false;           // module(area,...): those areas, any kind
  std::vector<std::string> areas;  // without a list: every code area
};

struct OverlayLine {
  std::string segment;
  unsigned long line = 0;
  std::vector<OverlayModule> modules;
};

// Parses `text` (the file's whole contents) named `file` in messages. Fatal
// after a syntax error or a segment name that cannot be a file of its own
// in the output directory.
Status parse_overlay_description(std::string_view text, const std::string& file, Diag& diag,
                                 std::vector<OverlayLine>& lines);

}  // namespace zel::link
