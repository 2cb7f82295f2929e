// Fuzz target: the overlay description reader on any text. Whatever it
// accepts names segments that are short, safe file names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "link/overlay_desc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  zel::link::Diag diag;
  diag.out = sink;
  std::vector<zel::link::OverlayLine> lines;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ok(zel::link::parse_overlay_description(text, "fuzz.txt", diag, lines))) return 0;
  for (const auto& line : lines) {
    if (line.segment.empty() || line.segment.size() > zel::link::kOverlaySegmentMax ||
        line.segment.find_first_of("/\\:") != std::string::npos || line.segment == "..")
      std::abort();
    for (const auto& m : line.modules)
      if (m.name.size() > zel::link::kOverlayNameMax) std::abort();
  }
  return 0;
}
