// Fuzz target: the shared-library description reader on any text.
// Whatever it accepts names an image file, and its parameter block is
// whole words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "link/shl_desc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  zel::link::Diag diag;
  diag.out = sink;
  zel::link::ShlDescription d;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ok(zel::link::parse_shl_description(text, "fuzz.txt", zel::ByteOrder::Little, diag, d))) return 0;
  if (!d.has_output || d.image_file.empty() || d.params.size() % 4 != 0) std::abort();
  for (const auto& e : d.entries)
    if (e.text.empty() || e.text.size() > zel::link::kShlLineMax) std::abort();
  return 0;
}
