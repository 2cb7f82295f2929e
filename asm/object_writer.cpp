// The run's areas, relocations and object symbols handed to the shared ZOF
// builder (which lays out the chunk file).
#include "asm/object_writer.h"

#include <string>

#include "asm/messages.h"
#include "objfmt/zof_builder.h"
#include "support/byte_order.h"

namespace zel::as {

// Joins the four identification pieces in order into one string; build_zof stores it as the
// object's identification text.
std::string identification_text() {
  return std::string(msg::kIdentPart1) + msg::kIdentPart2 + msg::kIdentPart3 + msg::kIdentPart4;
}

// Each kind starts from its own base value. The symbol kinds add 0x08000000 and the symbol's
// object index cut to its low 24 bits. The area kinds add the area number minus one. For example,
// a WordArea relocation against area 3 gives 0x82000002.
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

// Areas are added in index order starting at 1, so area n becomes output area n - 1, which is the
// numbering relocation_word assumes. Area bytes are moved out, so the passes must be finished with
// them before this runs.
std::vector<uint8_t> build_zof(AsmContext& ctx) {
  ByteOrder order = ctx.settings.big_endian ? ByteOrder::Big : ByteOrder::Little;
  ZofBuilder b;
  b.identification = identification_text();
  b.entry_area = ctx.entry_area;
  b.entry_offset = ctx.entry_offset;
  for (uint32_t i = 1; i < ctx.areas.size(); ++i) {
    Area& a = ctx.areas[i];
    AreaDef row;
    row.name = a.name;
    // The low eight bits of the area's own attribute word are dropped, and absolute areas get
    // kAreaAbs in their place.
    row.attributes = (a.attrs & ~0xFFu) | (a.absolute ? uint32_t(kAreaAbs) : 0u);
    row.align_power = a.alignment;
    row.base = a.absolute ? a.origin : 0;
    // Zero-initialised areas record only their size; they carry no contents and no relocations.
    if (a.is_noinit()) {
      row.zero_init_size = a.size;
    } else {
      // The object is the contents' last reader.
      row.contents = std::move(a.bytes);
      // Pads the moved bytes with zeros up to the area size, or cuts off any bytes beyond it.
      row.contents.resize(a.size, 0);
      for (const Reloc& r : a.relocs) {
        uint32_t flags = relocation_word(ctx, r);
        row.relocs.push_back(decode_reloc(r.offset, flags));
      }
    }
    b.add_area(std::move(row));
  }
  for (const auto& os : ctx.object_symbols) {
    SymbolDef row;
    // For these entries, os.id indexes ctx.areas, not the symbol table; the entry takes the area's
    // own name and origin.
    if (os.is_area) {
      const Area& a = ctx.areas[os.id];
      row.name = a.name;
      row.attributes = 1u | (a.absolute ? 4u : 0u);
      row.value = a.absolute ? a.origin : 0;
      row.area = a.name;
      b.add_symbol(std::move(row));
      continue;
    }
    const Symbol& s = ctx.symbols[os.id];
    row.name = s.name;
    if (s.kind == SymKind::Imported) {
      row.attributes = 2 | (s.weak ? 0x10 : 0) | s.sym_attrs;
      // Weak imports get the value 1 and other imports get 0.
      row.value = s.weak ? 1 : 0;
    } else {
      // A defined symbol counts as absolute when its label class says so or when it lies in an
      // absolute area.
      bool absolute = s.lclass == LabelClass::Absolute || (s.area && ctx.areas[s.area].absolute);
      row.attributes = 1 | (absolute ? 4 : 0) | s.sym_attrs;
      if (s.exported) row.attributes |= 2;
      // A strong symbol also gets the exported bit 2, even when exported is false.
      if (s.strong) row.attributes |= 0x20 | 2;
      row.value = s.value;
      if (!absolute && s.area) {
        // Relocatable values are written as offsets from their area's origin; for example, 0x8010
        // in an area at 0x8000 is written as 0x10.
        row.value = s.value - ctx.areas[s.area].origin;
        row.area = ctx.areas[s.area].name;
      }
    }
    b.add_symbol(std::move(row));
  }
  return b.build(order);
}

}  // namespace zel::as
