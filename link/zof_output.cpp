// ZOF output: a partial link (one area per output area, with the
// directives that stay open and symbols made relative to their output
// areas), or, after -DDE -DBUG, a fully linked image in object form (the
// absolute areas Image$$RO, Image$$RW, Image$$ZI and Image$$RW0).
#include "link/output.h"
#include "link/relocate.h"
#include "link/shared_library.h"
#include "objfmt/zof_builder.h"

namespace zel::link {
namespace {

// The identification is the linker name and its version joined by one NUL byte. std::string(1,
// '\0') is needed because appending a "\0" literal as a C string would add nothing.
const std::string kIdentification = std::string(kLinkerName) + std::string(1, '\0') + kLinkerVersion;

// Output symbol numbers: globals, and locals too when debugging.
void number_output_symbols(LinkContext& ctx) {
  // Every symbol starts at -1, meaning it is not written. Chosen symbols get consecutive numbers
  // from 0 in the order of ctx.symbols.all.
  ctx.output_symbol.assign(ctx.symbols.all.size(), -1);
  int32_t next = 0;
  for (std::size_t i = 0; i < ctx.symbols.all.size(); ++i) {
    const Symbol& s = ctx.symbols.all[i];
    // A shared library's stub exports only the EFT and what the linker made.
    if (shared_library(ctx)) {
      // In a shared-library link only stub symbols are numbered, whatever listed_symbol or the
      // debug setting would say. The continue skips the normal rule below.
      if (shared_library_stub_symbol(ctx, SymbolId(i))) ctx.output_symbol[i] = next++;
      continue;
    }
    // Otherwise a symbol must be listed, and a local one is kept only when debugging.
    if (!listed_symbol(ctx, s) || (s.local && !ctx.settings.debug)) continue;
    ctx.output_symbol[i] = next++;
  }
}

// Writes one object area for each output area of the first segment, relocating every input area
// into place, then the numbered symbols and the entry point. number_output_symbols must run first
// because the symbol loop reads ctx.output_symbol.
Status build_partial(LinkContext& ctx, ZofBuilder& b) {
  const Segment& root = ctx.segments.front();
  number_output_symbols(ctx);
  for (int32_t out_id : root.out_areas) {
    OutputArea& o = ctx.out_areas[std::size_t(out_id)];
    AreaDef desc;
    desc.name = o.name;
    // The attribute word carries the alignment in the kAreaAlignMask bits, so it is split into
    // align_power and the remaining flags.
    desc.attributes = o.attributes & ~kAreaAlignMask;
    desc.align_power = o.attributes & kAreaAlignMask;
    // Only absolute areas keep their address as base; relocatable ones get 0, matching the
    // area-relative symbol values written below.
    desc.base = o.is(kAreaAbsolute) ? o.address : 0;
    if (o.is(kAreaZeroInit)) {
      // A zero-initialised area gets a size but no bytes, so no relocation is applied to it.
      desc.zero_init_size = o.size;
    } else {
      desc.contents.assign(o.size, 0);
      for (int32_t id : o.inputs) {
        const InputArea& a = ctx.areas[std::size_t(id)];
        RelocSink sink;
        // Each input area is written at its offset inside the output area; an input area at 0x8100
        // in an output area at 0x8000 fills contents from byte 0x100. Directives that stay open
        // collect in desc.relocs.
        sink.bytes = desc.contents.data() + (a.address - o.address);
        sink.directives = &desc.relocs;
        sink.offset_in_output_area = a.address - o.address;
        Status st = relocate_area(ctx, id, sink);
        // The first relocation failure abandons the whole output.
        if (!ok(st)) return st;
      }
    }
    // The directive count must be taken before desc is moved into the builder.
    o.reloc_count = uint32_t(desc.relocs.size());
    b.add_area(std::move(desc));
  }
  for (std::size_t i = 0; i < ctx.symbols.all.size(); ++i) {
    if (ctx.output_symbol[i] < 0) continue;
    if (shared_library(ctx)) {
      b.add_symbol(stub_symbol_definition(ctx, SymbolId(i)));
      continue;
    }
    const Symbol& s = ctx.symbols.all[i];
    SymbolDef desc;
    desc.name = s.name;
    desc.attributes = s.attributes;
    desc.value = s.value;
    // A symbol defined in a relocatable area becomes an offset from its output area, which is
    // named as its area: final_value 0x8140 in an area at 0x8000 gives 0x140. Absolute, undefined
    // or area-less symbols keep s.value.
    if (s.defined() && s.area >= 0 && !s.absolute()) {
      const OutputArea& o = ctx.out_areas[std::size_t(ctx.areas[std::size_t(s.area)].out_area)];
      desc.value = s.final_value - o.address;
      desc.area = o.name;
    }
    b.add_symbol(std::move(desc));
  }
  // The entry is recorded only when its area was placed and lies in segment 0. entry_area counts
  // areas from 1, and the offset is taken from the output area's start.
  if (ctx.entry_area >= 0 && ctx.areas[std::size_t(ctx.entry_area)].out_area >= 0 &&
      ctx.areas[std::size_t(ctx.entry_area)].segment == 0) {
    const InputArea& a = ctx.areas[std::size_t(ctx.entry_area)];
    const OutputArea& o = ctx.out_areas[std::size_t(a.out_area)];
    b.entry_area = o.number + 1;
    b.entry_offset = a.address + ctx.entry_offset - o.address;
  }
  return Status::Ok;
}

// A linked image in object form: one absolute area per part.
Status build_image_object(LinkContext& ctx, ZofBuilder& b) {
  const Segment& root = ctx.segments.front();
  ImageParts parts;
  // The image parts of the root segment are built first; any failure there ends the output.
  Status st = build_parts(ctx, root, 0, parts);
  if (!ok(st)) return st;
  struct Piece {
    const char* name;
    uint32_t attributes;
    uint32_t base;
    std::vector<uint8_t>* bytes;
    uint32_t zero_size;
  };
  // The ZI piece has no bytes, only root.zi_size. The others copy their contents from parts.
  Piece pieces[] = {
      {"Image$$RO", kAreaAbsolute | kAreaCode | kAreaReadOnly, root.ro_start, &parts.ro, 0},
      {"Image$$RW", kAreaAbsolute, root.rw_start, &parts.rw, 0},
      {"Image$$ZI", kAreaAbsolute | kAreaZeroInit, root.zi_start, nullptr, root.zi_size},
      {"Image$$RW0", kAreaAbsolute | kAreaDebug, root.dbg_start, &parts.dbg, 0},
  };
  for (const Piece& p : pieces) {
    // The debug area is written only when debugging.
    if (p.bytes == &parts.dbg && !ctx.settings.debug) continue;
    AreaDef desc;
    desc.name = p.name;
    desc.attributes = p.attributes;
    desc.base = p.base;
    if (p.bytes) desc.contents = *p.bytes;
    else desc.zero_init_size = p.zero_size;
    b.add_area(std::move(desc));
  }
  // Image$$RO is the first area added, hence area 1. An entry area wins over settings.entry: an
  // entry area at 0x8200, entry_offset 4 and ro_start 0x8000 give offset 0x204.
  if (ctx.entry_area >= 0) {
    b.entry_area = 1;
    b.entry_offset = ctx.areas[std::size_t(ctx.entry_area)].address + ctx.entry_offset - root.ro_start;
  } else if (ctx.settings.entry) {
    b.entry_area = 1;
    b.entry_offset = *ctx.settings.entry - root.ro_start;
  }
  for (const Symbol& s : ctx.symbols.all) {
    // Only defined, listed symbols are written, with locals only when debugging. Their scope bits
    // are replaced by local or global, each is marked absolute with its final address, and the
    // area name is empty.
    if (!listed_symbol(ctx, s) || !s.defined() || (s.local && !ctx.settings.debug)) continue;
    b.add_symbol({s.name, (s.attributes & ~uint32_t(kSymScopeMask)) | (s.local ? kSymLocal : kSymGlobal) | kSymAbsolute,
                  s.final_value, ""});
  }
  return Status::Ok;
}

}  // namespace

Status build_zof(LinkContext& ctx, std::vector<uint8_t>& out) {
  ZofBuilder b;
  b.identification = kIdentification;
  b.linker_layout = true;
  // The Dbug kind yields the image in object form; every other kind yields a partial link.
  Status st = ctx.settings.kind == OutputKind::Dbug ? build_image_object(ctx, b) : build_partial(ctx, b);
  if (!ok(st)) return st;
  if (shared_library(ctx)) {
    std::vector<uint8_t> image;
    st = build_library_image(ctx, image);
    if (!ok(st)) return st;
    // A shared library image is embedded as an SHL_LIBY chunk when image_file is "-"; otherwise it
    // is queued as a separate output file.
    if (ctx.shl.image_file == "-") b.extra_chunks.emplace_back("SHL_LIBY", std::move(image));
    else ctx.outputs.push_back({ctx.shl.image_file, std::move(image)});
  }
  out = b.build(ctx.order);
  return Status::Ok;
}

}  // namespace zel::link
