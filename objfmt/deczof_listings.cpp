// The code listing (-c) and the debug listing (-g) of one area. The code
// listing disassembles each word; the debug listing walks the area's
// debugging tables. Until the disassembler and the debug-table printer are
// linked in, both fall back to the hexadecimal form of the contents.
#include <cinttypes>

#include "objfmt/deczof.h"

namespace zel {
namespace {

void print_words(std::FILE* out, const AreaListing& listing) {
  const ByteView& c = listing.area->contents;
  for (std::size_t i = 0; i + 4 <= c.size; i += 4) {
    if (i % 32 == 0) std::fprintf(out, "\n%.6" PRIx32 ":", uint32_t(listing.display_address + i));
    std::fprintf(out, " %.8" PRIx32, load32(c.data + i, c.order));
  }
}

}  // namespace

void print_code_listing(std::FILE* out, const AreaListing& listing) { print_words(out, listing); }

void print_debug_listing(std::FILE* out, const AreaListing& listing) { print_words(out, listing); }

}  // namespace zel
