// The a.out form of a run's object: the 8-word header, text and data, their
// relocations, the symbol table and the string table, in the selected byte
// order. The passes decide every byte; this file maps areas onto the three
// segments, turns area relocations into segment relocations, and makes the
// values that point into another segment count from the start of text (as
// the segments lie one after the other in the a.out address space). Area
// names are not symbols here; a.out has no areas.
#include <string>

#include "asm/diagnostics.h"
#include "asm/messages.h"
#include "asm/object_writer.h"
#include "objfmt/zof_builder.h"
#include "support/byte_order.h"

namespace zel::as {
namespace {

constexpr uint32_t kAoutMagic = 0407;

// Segment types of symbols and relocations.
enum AoutType : uint32_t { kTypeUndefined = 0, kTypeAbsolute = 2, kTypeText = 4, kTypeData = 6, kTypeBss = 8 };
constexpr uint32_t kTypeExternal = 1;

// Relocation word fields.
constexpr uint32_t kRelPcRelative = 1u << 24;
constexpr uint32_t kRelLengthWord = 2u << 25;
constexpr uint32_t kRelLengthBranch = 3u << 25;
constexpr uint32_t kRelExternal = 1u << 27;

enum Segment { kText, kData, kBss, kSegments };

Segment segment_of(const Area& a) {
  if (a.is_noinit()) return kBss;
  return a.is_code() ? kText : kData;
}

uint32_t type_of(Segment s) {
  static const uint32_t kTypes[kSegments] = {kTypeText, kTypeData, kTypeBss};
  return kTypes[s];
}

struct Layout {
  uint32_t area[kSegments] = {};   // area number in each segment, 0 when none
  uint32_t size[kSegments] = {};
  uint32_t start[kSegments] = {};  // in the a.out address space: text from 0
};

}  // namespace

std::vector<uint8_t> build_aout(AsmContext& ctx) {
  const ByteOrder order = ctx.settings.big_endian ? ByteOrder::Big : ByteOrder::Little;
  Layout lay;
  for (uint32_t i = 1; i < ctx.areas.size(); ++i) {
    Segment s = segment_of(ctx.areas[i]);
    if (lay.area[s]) {
      // One area per segment is checked at AREA; a second one here is an
      // internal inconsistency, never silently merged.
      fatal(ctx, "%s", msg::kAreaNumberOutOfRange);
      return {};
    }
    lay.area[s] = i;
    lay.size[s] = ctx.areas[i].size;
  }
  lay.start[kText] = 0;
  lay.start[kData] = lay.size[kText];
  lay.start[kBss] = lay.size[kText] + lay.size[kData];
  auto start_of_area = [&](uint32_t area) { return lay.start[segment_of(ctx.areas[area])]; };

  // Object symbols without the area names, numbered in order.
  std::vector<uint32_t> aout_index(ctx.object_symbols.size(), 0);
  std::vector<SymbolId> symbols;
  for (std::size_t i = 0; i < ctx.object_symbols.size(); ++i) {
    if (ctx.object_symbols[i].is_area) continue;
    aout_index[i] = uint32_t(symbols.size());
    symbols.push_back(ctx.object_symbols[i].id);
  }
  auto symbol_number = [&](SymbolId id) { return aout_index[ctx.symbols[id].obj_index & 0xFFFFFFu]; };

  // Text and data with their relocations.
  std::vector<uint8_t> segment_bytes[2];
  std::vector<uint8_t> reloc_bytes[2];
  for (int s = kText; s <= kData; ++s) {
    if (!lay.area[s]) continue;
    const Area& a = ctx.areas[lay.area[s]];
    std::vector<uint8_t>& bytes = segment_bytes[s];
    bytes = a.bytes;
    bytes.resize(a.size, 0);
    for (const Reloc& r : a.relocs) {
      if (uint64_t(r.offset) + 4 > bytes.size()) continue;
      uint8_t* field = bytes.data() + r.offset;
      uint32_t word = 0;
      switch (r.kind) {
        case Reloc::Kind::PcRelSymbol:
          word = symbol_number(r.symbol) | kRelLengthBranch | kRelExternal;
          break;
        case Reloc::Kind::PcRelArea: {
          // A branch to another segment, or to a constant (the own area):
          // the displacement is made to hold in the a.out address space.
          bool constant = r.area == lay.area[s];
          uint32_t target_start = constant ? 0 : start_of_area(r.area);
          int64_t delta = int64_t(target_start) - int64_t(lay.start[s]);
          uint32_t insn = load32(field, order);
          int64_t offset = int64_t(sign_extend(insn, 24)) * 4 + delta;
          if (offset < -0x2000000 || offset > 0x1FFFFFC) {
            error(ctx, "%s", msg::kBranchOutOfRange);
            return {};
          }
          store32(field, (insn & 0xFF000000u) | (uint32_t(offset / 4) & 0xFFFFFFu), order);
          word = (constant ? kTypeAbsolute : type_of(segment_of(ctx.areas[r.area]))) | kRelPcRelative |
                 kRelLengthBranch;
          break;
        }
        case Reloc::Kind::WordArea:
          store32(field, load32(field, order) + start_of_area(r.area), order);
          word = type_of(segment_of(ctx.areas[r.area])) | kRelLengthWord;
          break;
        case Reloc::Kind::WordSymbol:
          word = symbol_number(r.symbol) | kRelLengthWord | kRelExternal;
          break;
        case Reloc::Kind::BasedArea:
          error(ctx, "%s", msg::kAoutExternal);
          return {};
      }
      append32(reloc_bytes[s], r.offset, order);
      append32(reloc_bytes[s], word, order);
    }
  }

  // Symbols and strings.
  StringTableBuilder strings;
  std::vector<uint8_t> symt;
  for (SymbolId id : symbols) {
    const Symbol& sym = ctx.symbols[id];
    uint32_t type = kTypeUndefined, value = 0;
    if (sym.kind == SymKind::Imported) {
      if (sym.weak) {
        error(ctx, "%s", msg::kAoutWeak);
        return {};
      }
      type = kTypeExternal;
    } else {
      bool absolute = sym.lclass == LabelClass::Absolute || !sym.area || ctx.areas[sym.area].absolute;
      value = sym.value;
      if (absolute) {
        type = kTypeAbsolute;
      } else {
        type = type_of(segment_of(ctx.areas[sym.area]));
        value = sym.value - ctx.areas[sym.area].origin + start_of_area(sym.area);
      }
      if (sym.exported) type |= kTypeExternal;
    }
    append32(symt, strings.add(sym.name), order);
    uint8_t type_bytes[4] = {uint8_t(type), 0, 0, 0};
    // The type byte, then the other type byte and a zero halfword: laid out
    // as bytes, whatever the byte order.
    symt.insert(symt.end(), type_bytes, type_bytes + 4);
    append32(symt, value, order);
  }

  uint32_t entry = 0;
  if (ctx.entry_area) entry = ctx.entry_offset + start_of_area(ctx.entry_area);

  std::vector<uint8_t> out;
  append32(out, kAoutMagic, order);
  append32(out, lay.size[kText], order);
  append32(out, lay.size[kData], order);
  append32(out, lay.size[kBss], order);
  append32(out, uint32_t(symt.size()), order);
  append32(out, entry, order);
  append32(out, uint32_t(reloc_bytes[kText].size()), order);
  append32(out, uint32_t(reloc_bytes[kData].size()), order);
  for (int s = kText; s <= kData; ++s) out.insert(out.end(), segment_bytes[s].begin(), segment_bytes[s].end());
  for (int s = kText; s <= kData; ++s) out.insert(out.end(), reloc_bytes[s].begin(), reloc_bytes[s].end());
  out.insert(out.end(), symt.begin(), symt.end());
  std::vector<uint8_t> str = strings.bytes(order);
  out.insert(out.end(), str.begin(), str.end());
  return out;
}

}  // namespace zel::as
