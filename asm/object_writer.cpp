// ZOF layout: chunk header with a directory of 7 entries (5 used), then
// OBJ_HEAD, OBJ_AREA, OBJ_SYMT, OBJ_STRT and OBJ_IDFN in that order.
#include "asm/object_writer.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "asm/messages.h"
#include "support/byte_order.h"

namespace zel::as {
namespace {

constexpr uint32_t kChunkFileId = 0xC3CBC6C5u;
constexpr uint32_t kObjectType = 0xC5E2D080u;
constexpr uint32_t kObjectVersion = 311;
constexpr uint32_t kMaxChunks = 7;
constexpr uint32_t kUsedChunks = 5;
constexpr uint32_t kDirectoryEnd = 12 + 16 * kMaxChunks;  // 124

class Writer {
 public:
  explicit Writer(ByteOrder order) : order_(order) {}
  void word(uint32_t v) {
    uint8_t b[4];
    store32(b, v, order_);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void pad4() {
    while (bytes_.size() & 3) bytes_.push_back(0);
  }
  void patch(std::size_t at, uint32_t v) { store32(bytes_.data() + at, v, order_); }
  std::size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  ByteOrder order_;
  std::vector<uint8_t> bytes_;
};

// String table: offsets from 4 (the first word holds the length).
class StringTable {
 public:
  uint32_t add(const std::string& s) {
    auto it = offsets_.find(s);
    if (it != offsets_.end()) return it->second;
    uint32_t off = uint32_t(4 + text_.size());
    text_ += s;
    text_ += '\0';
    offsets_.emplace(s, off);
    return off;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::unordered_map<std::string, uint32_t> offsets_;
};

}  // namespace

std::string identification_text() {
  return std::string(msg::kIdentPart1) + msg::kIdentPart2 + msg::kIdentPart3 + msg::kIdentPart4;
}

uint32_t relocation_word(const AsmContext& ctx, const Reloc& r) {
  auto index = [&](SymbolId id) { return ctx.symbols[id].obj_index & 0xFFFFFFu; };
  switch (r.kind) {
    case Reloc::Kind::PcRelSymbol: return 0x87000000u + 0x08000000u + index(r.symbol);
    case Reloc::Kind::PcRelArea: return 0x87000000u + (r.area - 1);
    case Reloc::Kind::BasedArea: return 0x93000000u + (r.area - 1);
    case Reloc::Kind::WordArea: return 0x82000000u + (r.area - 1);
    case Reloc::Kind::WordSymbol: return 0x82000000u + 0x08000000u + index(r.symbol);
  }
  return 0;
}

std::vector<uint8_t> build_zof(AsmContext& ctx) {
  ByteOrder order = ctx.settings.big_endian ? ByteOrder::Big : ByteOrder::Little;
  uint32_t nareas = ctx.areas.empty() ? 0 : uint32_t(ctx.areas.size() - 1);

  // Names first, so every offset is known.
  StringTable strings;
  std::vector<uint32_t> area_name(ctx.areas.size(), 0);
  for (const auto& os : ctx.object_symbols) {
    if (os.is_area) area_name[os.id] = strings.add(ctx.areas[os.id].name);
    else ctx.symbols[os.id].name_offset = strings.add(ctx.symbols[os.id].name);
  }
  for (uint32_t i = 1; i < ctx.areas.size(); ++i)
    if (!area_name[i]) area_name[i] = strings.add(ctx.areas[i].name);

  Writer w(order);
  // Chunk header and directory; entries 1-4 are filled in at the end.
  w.word(kChunkFileId);
  w.word(kMaxChunks);
  w.word(kUsedChunks);
  const char* ids[kMaxChunks] = {"OBJ_HEAD", "OBJ_AREA", "OBJ_SYMT", "OBJ_STRT", "OBJ_IDFN", "Unused  ", "Unused  "};
  for (const char* id : ids) {
    w.raw(id, 8);
    w.word(0);
    w.word(0);
  }

  // OBJ_HEAD.
  std::size_t head = w.size();
  w.word(kObjectType);
  w.word(kObjectVersion);
  w.word(nareas);
  w.word(uint32_t(ctx.object_symbols.size()));
  w.word(ctx.entry_area);
  w.word(ctx.entry_offset);
  for (uint32_t i = 1; i <= nareas; ++i) {
    const Area& a = ctx.areas[i];
    w.word(area_name[i]);
    w.word((a.attrs & ~0xFFu) | (a.absolute ? uint32_t(kAreaAbs) : 0u) | (a.alignment & 0xFF));
    w.word(a.size);
    w.word(a.is_noinit() ? 0 : uint32_t(a.relocs.size()));
    w.word(a.absolute ? a.origin : 0);
  }
  std::size_t head_size = w.size() - head;

  // OBJ_AREA.
  std::size_t area_start = w.size();
  for (uint32_t i = 1; i <= nareas; ++i) {
    const Area& a = ctx.areas[i];
    if (a.is_noinit()) continue;
    std::vector<uint8_t> contents = a.bytes;
    contents.resize(a.size, 0);
    w.raw(contents.data(), contents.size());
    for (const Reloc& r : a.relocs) {
      w.word(r.offset);
      w.word(relocation_word(ctx, r));
    }
  }
  std::size_t area_size = w.size() - area_start;

  // OBJ_SYMT.
  std::size_t symt = w.size();
  for (const auto& os : ctx.object_symbols) {
    if (os.is_area) {
      const Area& a = ctx.areas[os.id];
      w.word(area_name[os.id]);
      w.word(1u | (a.absolute ? 4u : 0u));
      w.word(a.absolute ? a.origin : 0);
      w.word(area_name[os.id]);
      continue;
    }
    const Symbol& s = ctx.symbols[os.id];
    uint32_t attrs = 0, value = 0, area_off = 0;
    if (s.kind == SymKind::Imported) {
      attrs = 2 | (s.weak ? 0x10 : 0) | s.sym_attrs;
      value = s.weak ? 1 : 0;
    } else {
      bool absolute = s.lclass == LabelClass::Absolute || (s.area && ctx.areas[s.area].absolute);
      attrs = 1 | (absolute ? 4 : 0) | s.sym_attrs;
      if (s.exported) attrs |= 2;
      if (s.strong) attrs |= 0x20 | 2;
      value = s.value;
      if (!absolute && s.area) {
        value = s.value - ctx.areas[s.area].origin;
        area_off = area_name[s.area];
      }
    }
    w.word(s.name_offset);
    w.word(attrs);
    w.word(value);
    w.word(area_off);
  }
  std::size_t symt_size = w.size() - symt;

  // OBJ_STRT.
  std::size_t strt = w.size();
  w.word(uint32_t(4 + strings.text().size()));
  w.raw(strings.text().data(), strings.text().size());
  w.pad4();
  std::size_t strt_size = w.size() - strt;

  // OBJ_IDFN.
  std::size_t idfn = w.size();
  std::string ident = identification_text();
  w.raw(ident.c_str(), ident.size() + 1);
  w.pad4();
  std::size_t idfn_size = w.size() - idfn;

  const std::size_t offsets[kUsedChunks] = {head, area_start, symt, strt, idfn};
  const std::size_t sizes[kUsedChunks] = {head_size, area_size, symt_size, strt_size, idfn_size};
  for (uint32_t i = 0; i < kUsedChunks; ++i) {
    w.patch(12 + 16 * i + 8, uint32_t(offsets[i]));
    w.patch(12 + 16 * i + 12, uint32_t(sizes[i]));
  }
  static_assert(kDirectoryEnd == 124);
  return std::move(w.bytes());
}

}  // namespace zel::as
