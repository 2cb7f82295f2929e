// The code listing (-c) and the debug listing (-g) of one area. The code
// listing disassembles each word and names branch targets from the area's
// relocation directives; the debug listing hands the area to the ZSD
// printer, naming relocated address fields the same way.
//
// Names from the object go into the disassembler's fixed buffer through a
// bounded callback, so a long or hostile name is cut, never overrun.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

#include "objfmt/deczof.h"
#include "objfmt/zsd_print.h"
#include "support/disasm.h"

namespace zel {
namespace {

// The directives of one area, searchable by the offset of their field.
class DirectiveIndex {
 public:
  explicit DirectiveIndex(const AreaView& area) {
    entries_.reserve(area.reloc_count());
    for (uint32_t i = 0; i < area.reloc_count(); ++i) entries_.push_back({area.reloc(i).offset, i});
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  }
  // The first directive at offset, if any.
  std::optional<RelocDirective> at(const AreaView& area, uint64_t offset) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), offset,
                               [](const Entry& e, uint64_t o) { return e.offset < o; });
    if (it == entries_.end() || it->offset != offset) return std::nullopt;
    return area.reloc(it->index);
  }

 private:
  struct Entry {
    uint32_t offset;
    uint32_t index;
  };
  std::vector<Entry> entries_;
};

// The name a directive refers to: a symbol (A set; in the old form R implies
// A) with a valid name, or an area (the one holding an old-form directive).
std::optional<std::string_view> directive_name(const AreaListing& listing, const RelocDirective& r) {
  const ZofView& obj = *listing.object;
  if (r.symbol || (!r.new_form && r.pc_relative)) {
    auto symbol = obj.symbol(r.sid);
    if (!symbol) return std::nullopt;
    return obj.strings().at(symbol->name);
  }
  const uint32_t area = r.new_form ? r.sid : listing.index;
  if (area >= obj.area_count()) return std::nullopt;
  return obj.strings().at(obj.area_header(area).name);
}

// A name with the report's escapes (bit 7 as '`' and the low bits, controls
// as '|' and c + 64, '|' doubled).
std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c & 0x80) {
      out += '`';
      c &= 0x7F;
    }
    if (c < 32) {
      out += '|';
      out += char(c + 64);
    } else if (c == '|') {
      out += "||";
    } else {
      out += char(c);
    }
  }
  return out;
}

struct BranchContext {
  const AreaListing* listing;
  const DirectiveIndex* directives;
  uint32_t offset;  // of the word being disassembled
};

char* append(char* out, char* end, std::string_view s) {
  const std::size_t n = std::min(s.size(), std::size_t(end - out));
  std::memcpy(out, s.data(), n);
  return out + n;
}

char* annotate_branch(int kind, int32_t, uint32_t target, int, void* arg, char* out, char* end) {
  if (kind != DK_BRANCH) return out;
  const auto& ctx = *static_cast<const BranchContext*>(arg);
  auto directive = ctx.directives->at(*ctx.listing->area, ctx.offset);
  if (!directive) return out;
  auto name = directive_name(*ctx.listing, *directive);
  if (!name) return out;
  char* p = append(out, end, escaped(*name));
  if (target != 0) {
    // The target arrives cut to 26 bits; in a relocatable area it is the
    // addend, which may be negative.
    int64_t shown = target;
    if (!ctx.listing->area->header.is(kAreaAbsolute) && (target & 0x2000000)) shown = int64_t(target) - 0x4000000;
    char number[24];
    std::snprintf(number, sizeof number, "%c0x%" PRIx32, shown < 0 ? '-' : '+',
                  uint32_t(shown < 0 ? -shown : shown));
    p = append(p, end, number);
  }
  return p;
}

}  // namespace

void print_code_listing(std::FILE* out, const AreaListing& listing) {
  const ByteView& c = listing.area->contents;
  DirectiveIndex directives(*listing.area);
  BranchContext ctx{&listing, &directives, 0};
  char text[256];
  for (std::size_t i = 0; i + 4 <= c.size; i += 4) {
    const uint32_t word = load32(c.data + i, c.order);
    const uint32_t address = uint32_t(listing.display_address + i);
    char bytes[5];
    for (int k = 0; k < 4; ++k) {
      const uint8_t b = c.data[i + std::size_t(k)];
      bytes[k] = b >= 0x20 && b <= 0x7E ? char(b) : '.';
    }
    bytes[4] = 0;
    ctx.offset = uint32_t(i);
    disasm_word(word, address, text, sizeof text, &ctx, annotate_branch);
    std::fprintf(out, "  0x%.6" PRIx32 ":  %.8" PRIx32 "  %s : %s\n", address, word, bytes, text);
  }
}

void print_debug_listing(std::FILE* out, const AreaListing& listing) {
  DirectiveIndex directives(*listing.area);
  auto relocated_name = [&](uint64_t offset) -> std::optional<std::string> {
    auto directive = directives.at(*listing.area, offset);
    if (!directive) return std::nullopt;
    auto name = directive_name(listing, *directive);
    if (!name) return std::nullopt;
    return escaped(*name);
  };
  zsd::print_debug_area(out, listing.err ? listing.err : stderr, listing.area->contents, relocated_name);
}

}  // namespace zel
