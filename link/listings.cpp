// The -MAP area map (to the listing stream) and the -Symbols listing (to a
// file, or "-" for the listing stream).
#include <cstdio>

#include "link/output.h"
#include "support/fname.h"

namespace zel::link {

// Writes one map per segment, listing its output areas in the segment's sorted order. Areas of
// size zero are skipped. The named object comes from the area's first input area, and a
// linker-made first area (object -1) gets no "from object file" suffix.
void print_area_map(LinkContext& ctx) {
  for (const Segment& seg : ctx.segments) {
    std::fprintf(ctx.listing, "\nAREA map of %s:\nBase     Size     Type     Name\n", seg.file_name.c_str());
    // For a module (-RMF) each address is printed as an offset from the segment base, so an area
    // at base+0x40 shows as 40; every other output prints absolute addresses.
    uint32_t less = ctx.settings.module() ? seg.base : 0;
    for (int32_t id : seg.out_areas) {
      const OutputArea& o = ctx.out_areas[std::size_t(id)];
      if (o.size == 0) continue;
      // The checks run in priority order, so an area that is both zero-initialised and code is
      // listed as ZERO.
      const char* type = o.is(kAreaZeroInit) ? "ZERO    " : o.is(kAreaDebug) ? "DEBUG   " : o.is(kAreaCode) ? "CODE    " : "DATA    ";
      std::fprintf(ctx.listing, "%-8x %-8x %s %s", unsigned(o.address - less), unsigned(o.size), type, o.name.c_str());
      int32_t object = ctx.areas[std::size_t(o.inputs.front())].object;
      if (object >= 0) std::fprintf(ctx.listing, " from object file %s", ctx.objects[std::size_t(object)].name.c_str());
      std::fputc('\n', ctx.listing);
    }
  }
  std::fflush(ctx.listing);
}

// Does nothing unless -Symbols was given. The name "-" sends the listing to the listing stream,
// which is flushed but never closed. Any other name is opened here and closed at the end. Only
// symbols accepted by listed_symbol appear.
Status write_symbol_listing(LinkContext& ctx) {
  const LinkSettings& s = ctx.settings;
  if (!s.symbols_file) return Status::Ok;
  bool to_listing = *s.symbols_file == "-";
  std::FILE* out = to_listing ? ctx.listing : std::fopen(host_file_name(*s.symbols_file).c_str(), "w");
  if (!out) return ctx.diag.fatal("3Can't open %s.", s.symbols_file->c_str());
  std::fputs("\nSymbol Table\n\n", out);
  for (const Symbol& sym : ctx.symbols.all) {
    if (!listed_symbol(ctx, sym)) continue;
    std::fprintf(out, "%-24s", sym.name.c_str());
    if (sym.defined()) {
      // In a partial link an area-relative value is shown as an offset into its output area. For
      // example, a final value of 0x1040 in an output area at 0x1000 prints as "000040 + |name|".
      bool relative = s.partial() && sym.area >= 0 && !sym.absolute();
      if (relative) {
        const OutputArea& o = ctx.out_areas[std::size_t(ctx.areas[std::size_t(sym.area)].out_area)];
        std::fprintf(out, " %06x + |%s|", unsigned(sym.final_value - o.address), o.name.c_str());
      } else {
        std::fprintf(out, " %06x", unsigned(sym.final_value));
      }
    } else {
      std::fputs(sym.weak() ? " ?????? Undefined, WEAK Reference" : " ?????? Undefined, Reference", out);
    }
    // Overlay segments share addresses: name the segment of each symbol in one.
    if (sym.defined() && sym.area >= 0 && !sym.absolute()) {
      int32_t seg = ctx.areas[std::size_t(sym.area)].segment;
      // Overlay segments share addresses, so only symbols in a segment other than the root (0),
      // and only in an image with partitions, get the segment name.
      if (seg > 0 && !ctx.partitions.empty()) std::fprintf(out, " in segment %s", ctx.segments[std::size_t(seg)].name.c_str());
    }
    // The file name is that of the input file. A library member also has its member name added in
    // parentheses.
    if (s.partial() && sym.object >= 0) {
      const LoadedObject& o = ctx.objects[std::size_t(sym.object)];
      std::fprintf(out, " from object file %s", ctx.files[std::size_t(o.file)].name.c_str());
      if (o.member) std::fprintf(out, "(%s)", o.name.c_str());
    }
    std::fputc('\n', out);
  }
  // A write error on the stream and a failing fclose both make the result fatal. The ferror check
  // comes first because fclose ends the stream.
  bool good = std::ferror(out) == 0;
  if (to_listing) {
    std::fflush(out);
  } else {
    good = std::fclose(out) == 0 && good;
  }
  if (!good) return ctx.diag.fatal("3Error writing %s.", s.symbols_file->c_str());
  return Status::Ok;
}

}  // namespace zel::link
