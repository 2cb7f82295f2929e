// Prints ZSD debug tables item by item: one section per call, each item line
// prefixed with its offset from the start of the debug area and the current
// indentation. Error lines ("*** ...") go to the error stream, one per line,
// the rest to the output stream.
//
// The printer never trusts a length or count from the table: every loop is
// clipped to its container and a clipped one is reported as a format error.
// It does not resolve relocations itself: the caller says which name, if
// any, the relocation at a field of the area refers to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "objfmt/chunk_file.h"

namespace zel::zsd {

// The name the relocation at an area offset refers to; nullopt when the
// field carries none.
using RelocatedName = std::function<std::optional<std::string>(uint64_t area_offset)>;

class Printer {
 public:
  // area: the whole debug area, origin of every printed offset.
  Printer(std::FILE* out, std::FILE* err, const ByteView& area, RelocatedName relocated_name);

  // Prints the section starting at pos. Returns where the next section
  // starts, or the end of the area when nothing more can be printed; the
  // result is always beyond pos.
  uint64_t print_section(uint64_t pos);

 private:
  struct Ctx;
  std::FILE* out_;
  std::FILE* err_;
  ByteView area_;
  RelocatedName relocated_name_;
};

// The whole debug listing: a newline, then every section to the end.
void print_debug_area(std::FILE* out, std::FILE* err, const ByteView& area, const RelocatedName& relocated_name);

}  // namespace zel::zsd
