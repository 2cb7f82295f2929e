// The shared-library description file: the output line (library name,
// image file, EFT parameter block), the `+` lines selecting data to share
// and the EFT entry lines. Read line by line into plain records; nothing
// here looks at the loaded objects or symbols.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/diag.h"
#include "support/byte_order.h"

namespace zel::link {

inline constexpr std::size_t kShlLineMax = 253;  // characters kept of a line

// One item of a `+` line: an object (every eligible area), some areas of an
// object, or some areas of any object (empty object name).
struct ShlDataItem {
  std::string object;
  bool has_list = false;
  std::vector<std::string> areas;
};

// One EFT entry line: `name`, or `name(object)` (the qualified form).
struct ShlEntry {
  std::string text;  // the line from its first non-blank character
  std::string name, object;
  bool qualified = false;
};

struct ShlDescription {
  bool has_output = false;
  std::string library;     // names the stub's data output areas
  std::string image_file;  // "-": the library goes inside the stub
  std::vector<uint8_t> params;  // the EFT parameter block, a multiple of 4 bytes
  bool data_lines = false;      // any `+` line was given
  std::vector<ShlDataItem> data;
  std::vector<ShlEntry> entries;
};

// Parses `text` (the file's whole contents) named `file` in messages;
// parameter words are stored in `order`. Fatal when no output line names
// the library image.
Status parse_shl_description(std::string_view text, const std::string& file, ByteOrder order, Diag& diag,
                             ShlDescription& out);

}  // namespace zel::link
