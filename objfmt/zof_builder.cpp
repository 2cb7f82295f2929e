// Serialising ZOF objects.
#include "objfmt/zof_builder.h"

namespace zel {

// Offsets count from the chunk's start, so the first string lies at 4, after the length word.
// Example: add("a") gives 4, add("bc") gives 6, and a second add("a") returns 4 again.
uint32_t StringTableBuilder::add(std::string_view s) {
  auto it = offsets_.find(std::string(s));
  if (it != offsets_.end()) return it->second;
  uint32_t offset = length();
  text_.append(s);
  text_.push_back('\0');
  offsets_.emplace(std::string(s), offset);
  return offset;
}

std::vector<uint8_t> StringTableBuilder::bytes(ByteOrder order) const {
  std::vector<uint8_t> out;
  // The length word counts itself and the text, not any padding.
  append32(out, length(), order);
  out.insert(out.end(), text_.begin(), text_.end());
  return out;
}

uint32_t ZofBuilder::add_area(AreaDef area) {
  areas_.push_back(std::move(area));
  return uint32_t(areas_.size() - 1);
}

uint32_t ZofBuilder::add_symbol(SymbolDef symbol) {
  symbols_.push_back(std::move(symbol));
  return uint32_t(symbols_.size() - 1);
}

std::vector<uint8_t> ZofBuilder::build(ByteOrder order) const {
  StringTableBuilder strings;
  std::vector<uint8_t> head, symt;
  // The areas' contents go into the file where they lie; only their
  // relocations are laid out here.
  std::vector<ChunkFileWriter::Piece> area_pieces;
  // Sized once before the loop so the vectors never move: the pieces keep raw pointers into them
  // until finish().
  std::vector<std::vector<uint8_t>> reloc_bytes(areas_.size());

  append32(head, kZofRelocatable, order);
  append32(head, version, order);
  append32(head, uint32_t(areas_.size()), order);
  append32(head, uint32_t(symbols_.size()), order);
  append32(head, entry_area, order);
  append32(head, entry_offset, order);
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    const AreaDef& a = areas_[i];
    bool zero_init = (a.attributes & kAreaZeroInit) != 0;
    // Contents are rounded up to a word (5 bytes gives size 8); a zero-initialised area takes its
    // size from zero_init_size and gets no relocation count.
    uint32_t size = zero_init ? a.zero_init_size : uint32_t((a.contents.size() + 3) & ~std::size_t(3));
    append32(head, strings.add(a.name), order);
    // Any alignment bits left in attributes are replaced by align_power.
    append32(head, (a.attributes & ~kAreaAlignMask) | (a.align_power & kAreaAlignMask), order);
    append32(head, size, order);
    append32(head, zero_init ? 0 : uint32_t(a.relocs.size()), order);
    append32(head, a.base, order);
    if (zero_init) continue;
    // These pieces point into this builder's own areas, so they must stay unchanged until the
    // writer finishes below.
    area_pieces.push_back({a.contents.data(), a.contents.size()});
    area_pieces.push_back({nullptr, size - a.contents.size()});
    std::vector<uint8_t>& relocs = reloc_bytes[i];
    relocs.resize(8 * a.relocs.size());
    uint8_t* at = relocs.data();
    for (const RelocDirective& r : a.relocs) {
      store32(at, r.offset, order);
      store32(at + 4, encode_reloc_flags(r), order);
      at += 8;
    }
    area_pieces.push_back({relocs.data(), relocs.size()});
  }
  for (const SymbolDef& s : symbols_) {
    append32(symt, strings.add(s.name), order);
    append32(symt, s.attributes, order);
    append32(symt, s.value, order);
    // A symbol with no area name gets 0 there, and no empty string is added to the table.
    bool defined_relative = !s.area.empty();
    append32(symt, defined_relative ? strings.add(s.area) : 0, order);
  }
  std::vector<uint8_t> idfn(identification.begin(), identification.end());
  idfn.push_back(0);

  ChunkFileWriter writer(order);
  // The two layouts differ in directory size (8 or 7 entries) and chunk order, and extra_chunks
  // are written only in the linker's layout.
  if (linker_layout) {
    writer.add(kObjHead, std::move(head));
    writer.add(kObjIdfn, std::move(idfn));
    writer.add_pieces(kObjArea, area_pieces);
    writer.add(kObjSymt, std::move(symt));
    writer.add(kObjStrt, strings.bytes(order));
    for (const auto& [id, bytes] : extra_chunks) writer.add(id, bytes);
    return writer.finish(8);
  }
  writer.add(kObjHead, std::move(head));
  writer.add_pieces(kObjArea, std::move(area_pieces));
  writer.add(kObjSymt, std::move(symt));
  writer.add(kObjStrt, strings.bytes(order));
  writer.add(kObjIdfn, std::move(idfn));
  return writer.finish(7);
}

}  // namespace zel
