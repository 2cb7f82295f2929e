// ZIF images, plain binary (with or without a ZIF header) and RISC OS
// modules: the relocated parts, the 128-byte header filled from its
// template, the debug data with the low-level symbol section, and the
// self-relocation code with its list. Intel hex and ZOF output are in their
// own files; this one also dispatches on the output kind and writes files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "objfmt/zif.h"
#include "link/layout.h"
#include "link/output.h"
#include "link/overlays.h"
#include "link/relocate.h"
#include "support/fname.h"

namespace zel::link {
namespace {


// Fifteen words copied into header words 17 to 31 when no 128-byte header template is loaded; see
// header_template.
const uint32_t kZeroInitCode[15] = {0xE04EC00F, 0xE08FC00C, 0xE99C000F, 0xE24CC010, 0xE59C2030,
                                    0xE3120C01, 0x159CC034, 0x008CC000, 0xE08CC001, 0xE3A00000,
                                    0xE3530000, 0xD1A0F00E, 0xE48C0004, 0xE2533004, 0xEAFFFFFB};

// Appended after a relocatable image when no zif_reloc template replaces it; the runtime
// relocation offsets and an all-ones end word follow it.
const uint32_t kSelfRelocCode[46] = {
    0xE1A00000, 0xE04EC00F, 0xE08FC00C, 0xE24CC00C, 0xE51F0018, 0xE58C0004, 0xE59C902C, 0xE3590000,
    0x0A000018, 0xE59C0020, 0xE0899000, 0xEF000010, 0xE28F2080, 0xE4920004, 0xE3700001, 0x1AFFFFFC,
    0xE0413009, 0xE0530002, 0xDA00000E, 0xE3C0000F, 0xE0823000, 0xE24F8004, 0xE93200F0, 0xE92300F0,
    0xE1520008, 0xCAFFFFFB, 0xE08F4000, 0xE1A0F004, 0xE93200F0, 0xE92300F0, 0xE152000C, 0xCAFFFFFB,
    0xE08CC000, 0xE08EE000, 0xE59C1028, 0xE05C1001, 0x01A0F00E, 0xE58CC028, 0xE28F2018, 0xE4920004,
    0xE3700001, 0x01A0F00E, 0xE79C3000, 0xE0833001, 0xE78C3000, 0xEAFFFFF8};

// The last two words start at zero; build_module fills them with the code's own linked address and
// the image base.
const uint32_t kModuleRelocCode[17] = {0xE1A00000, 0xE59F1030, 0xE24FC00C, 0xE05C1001, 0x01A0F00E, 0xE59FC024,
                                       0xE08CC001, 0xE28F2020, 0xE4920004, 0xE3700001, 0xD1A0F00E, 0xE79C3000,
                                       0xE0833001, 0xE78C3000, 0xEAFFFFF8, 0,          0};


// Each word is stored in the link's byte order, so tables kept as host numbers come out right for
// either order.
std::vector<uint8_t> words_to_bytes(const uint32_t* words, std::size_t n, ByteOrder order) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < n; ++i) append32(out, words[i], order);
  return out;
}

// The entry offset from the image base, checked as images need it.
Status find_entry(LinkContext& ctx, const Segment& root, uint32_t& offset) {
  const LinkSettings& s = ctx.settings;
  uint32_t address;
  // An ENTRY area wins over -entry: a differing -entry value is reported as an error, but the
  // area's address is still used, unless the entry itself came from the option.
  if (ctx.entry_area >= 0) {
    const InputArea& a = ctx.areas[std::size_t(ctx.entry_area)];
    address = a.address + ctx.entry_offset;
    if (s.entry && !ctx.entry_from_option && *s.entry != address)
      ctx.diag.msg("2Conflict between -entry option and ENTRY in AREA %s", a.name.c_str());
  } else if (s.entry) {
    address = *s.entry;
  } else {
    return ctx.diag.fatal("3No entry point for image.");
  }
  uint32_t header = root_header_size(s);
  uint32_t limit = header + root.ro_size + root.rw_size;
  // Unsigned: an address below base wraps to a huge offset and fails the limit test. Example:
  // header 128, ro 0x1000, rw 0x200 give limit 0x1280; offset 0x40 lies inside the header, so it
  // is reported and moved to 0x80.
  offset = address - root.base;
  if (offset >= limit || offset < header) {
    ctx.diag.msg("2Entry offset 0x%x not in image range [0, 0x%x).", unsigned(offset), unsigned(limit));
    offset = header;
  }
  return Status::Ok;
}

uint32_t address_mode(const LinkContext& ctx, const Segment& root) {
  bool with = false, without = false;
  for (int32_t id : root.areas) {
    const InputArea& a = ctx.areas[std::size_t(id)];
    if (!a.is(kAreaCode)) continue;
    (a.is(kArea32Bit) ? with : without) = true;
  }
  // Only code areas count: all 32-bit gives 32, none 32-bit gives 26, a mix gives 0, and no code
  // areas at all gives 32; the data-base flag is added on top.
  uint32_t mode = with && without ? 0 : without ? 26 : 32;
  return mode + (ctx.settings.data_base ? zif::kAddressModeDataBase : 0);
}

// The low-level debugging section: a section item, then the symbols and
// their string table.
std::vector<uint8_t> low_level_section(const LinkContext& ctx, const Segment& root) {
  ByteOrder order = ctx.order;
  std::vector<uint8_t> entries;
  std::string strings;
  uint32_t count = 0;
  for (const Symbol& s : ctx.symbols.all) {
    if (!listed_symbol(ctx, s)) continue;
    uint32_t cls = 0;
    // Undefined, absolute and area-less symbols keep class 0; areas of the debug part are classed
    // absolute.
    if (s.defined() && s.area >= 0 && !s.absolute()) {
      switch (part_of(ctx.areas[std::size_t(s.area)].attributes)) {
        case kPartRo: cls = zif::kClassReadOnly; break;
        case kPartRw: cls = zif::kClassReadWrite; break;
        case kPartZi: cls = zif::kClassZeroInit; break;
        case kPartDebug: cls = zif::kClassAbsolute; break;
      }
    }
    // Name offsets start at 4 because the string table's own size word comes first; each symbol
    // then gives two words, packed name offset, global bit and class, then its final value.
    uint32_t name_offset = uint32_t(4 + strings.size());
    strings.append(s.name);
    strings.push_back('\0');
    append32(entries, (name_offset & zif::kSymNameMask) | (s.local ? 0 : zif::kSymGlobalBit) | cls << zif::kSymClassShift, order);
    append32(entries, s.final_value, order);
    ++count;
  }
  uint32_t table_size = uint32_t((4 + strings.size() + 3) & ~std::size_t(3));
  std::vector<uint8_t> out;
  append32(out, zif::kLowLevelItemWord, order);
  out.insert(out.end(), {0, 0, 0, uint8_t(zif::kLowLevelVersion)});
  append32(out, root.ro_start, order);
  append32(out, root.rw_start, order);
  append32(out, root.ro_size, order);
  append32(out, root.rw_size, order);
  append32(out, 0, order);
  append32(out, zif::kLowLevelSectionSize + zif::kLowLevelSymbolSize * count + table_size, order);
  append32(out, count, order);
  out.insert(out.end(), entries.begin(), entries.end());
  append32(out, table_size, order);
  out.insert(out.end(), strings.begin(), strings.end());
  out.resize(out.size() + (table_size - 4 - strings.size()), 0);
  return out;
}

std::vector<uint32_t> header_template(const LinkContext& ctx) {
  std::vector<uint32_t> w(32, 0);
  const std::vector<uint8_t>& t = ctx.templates.zif_header;
  // Only a template of exactly 128 bytes is used. If its first word does not read as zif::kNop in
  // the link's order, it was written in the other order and every word is swapped.
  if (t.size() == 128) {
    for (int i = 0; i < 32; ++i) w[i] = load32(t.data() + 4 * i, ctx.order);
    if (w[0] != zif::kNop)
      for (uint32_t& x : w) x = byte_swap32(x);
    return w;
  }
  // Built-in header: no-ops in the first three words, the exit word, and the zero-init code in
  // words 17 to 31.
  w[0] = w[1] = w[2] = zif::kNop;
  w[zif::kWordExit] = zif::kSwiExit;
  w[zif::kWordZeroInitCode] = zif::kNop;
  for (int i = 0; i < 15; ++i) w[17 + i] = kZeroInitCode[i];
  return w;
}

Status build_zif(LinkContext& ctx) {
  const LinkSettings& s = ctx.settings;
  const Segment& root = ctx.segments.front();
  bool header = s.has_header();
  bool with_header_only = s.kind == OutputKind::Bin;  // binary described by a header
  uint32_t header_size = root_header_size(s);
  uint32_t entry = 0;
  // The entry is checked only when a header will hold it; a headerless binary never needs one.
  if (header) {
    Status st = find_entry(ctx, root, entry);
    if (!ok(st)) return st;
  }
  ImageParts parts;
  Status st = build_parts(ctx, root, header_size, parts);
  if (!ok(st)) return st;
  // Overlay tables go into the read-write part before it is copied into the image.
  if (!ctx.partitions.empty()) write_overlay_tables(ctx, parts.rw);

  // Debug data goes only into ZIF images: the areas' source-level data followed by the low-level
  // symbol section.
  bool debug = s.debug && s.zif_image();
  std::vector<uint8_t> debug_data;
  if (debug) {
    debug_data = parts.dbg;
    std::vector<uint8_t> section = low_level_section(ctx, root);
    debug_data.insert(debug_data.end(), section.begin(), section.end());
  }
  uint32_t debug_size = uint32_t(debug_data.size());

  std::vector<uint8_t> image;
  if (header) {
    std::vector<uint32_t> w = header_template(ctx);
    // The relocation code sits after header, RO, RW and debug data, exactly where the else branch
    // below appends it; the branch in the header word targets that offset.
    uint32_t reloc_at = 128 + root.ro_size + root.rw_size + debug_size;
    if (s.relocatable && !with_header_only) w[zif::kWordRelocate] = zif::bl_to(zif::kWordRelocate, reloc_at);
    if (root.zi_size != 0 || debug) w[zif::kWordZeroInit] = zif::kBlZeroInit;
    w[zif::kWordEntry] = with_header_only ? entry : zif::bl_to(zif::kWordEntry, entry);
    // For a ZIF image the read-only size includes the header itself; a binary described by a
    // header counts the code only.
    w[zif::kWordRoSize] = root.ro_size + (with_header_only ? 0 : zif::kHeaderSize);
    w[zif::kWordRwSize] = root.rw_size;
    w[zif::kWordDebugSize] = debug_size;
    w[zif::kWordZiSize] = root.zi_size;
    w[zif::kWordDebugType] = debug ? zif::kDebugLowLevel | (root.dbg_size ? zif::kDebugSource : 0u) : 0u;
    w[zif::kWordImageBase] = root.base;
    w[zif::kWordWorkspace] = s.workspace.value_or(0);
    w[zif::kWordAddressMode] = address_mode(ctx, root);
    w[zif::kWordDataBase] = s.data_base.value_or(0);
    if (s.dde && debug) w[zif::kWordZeroInitCode] = zif::kDdeMark;
    if (overlaid(ctx)) {
      // The overlay manager sets itself up before the program's entry.
      SymbolId init = ctx.symbols.find_global("Image$$overlay_init", s.ignore_case);
      // Word 2 becomes a branch to the overlay manager's init symbol, as an offset from the image
      // base; without the symbol it stays as the template left it.
      if (init != kNoSymbol) w[2] = zif::bl_to(2, ctx.symbols[init].final_value - root.base);
    }
    image = words_to_bytes(w.data(), 32, ctx.order);
  }
  image.insert(image.end(), parts.ro.begin(), parts.ro.end());
  image.insert(image.end(), parts.rw.begin(), parts.rw.end());
  // A binary carries its zero-initialised bytes as zeros in the file and never holds debug data or
  // relocation code; other kinds leave zero-init bytes out of the file.
  if (s.kind == OutputKind::Bin) {
    image.resize(image.size() + root.zi_size, 0);
  } else {
    image.insert(image.end(), debug_data.begin(), debug_data.end());
    if (s.relocatable) {
      std::vector<uint8_t> code = ctx.templates.zif_reloc.empty()
                                      ? words_to_bytes(kSelfRelocCode, 46, ctx.order)
                                      : ctx.templates.zif_reloc;
      image.insert(image.end(), code.begin(), code.end());
      for (uint32_t r : ctx.runtime_relocs) append32(image, r, ctx.order);
      append32(image, 0xFFFFFFFFu, ctx.order);
    }
  }
  ctx.outputs.push_back({root.file_name, std::move(image)});
  return Status::Ok;
}

// Headerless split binary: RO in one file, RW plus zero-init zeros in a second, written only when
// either of those is non-empty.
Status build_split_binary(LinkContext& ctx) {
  const Segment& root = ctx.segments.front();
  ImageParts parts;
  Status st = build_parts(ctx, root, 0, parts);
  if (!ok(st)) return st;
  ctx.outputs.push_back({split_name(ctx, false), std::move(parts.ro)});
  if (root.rw_size || root.zi_size) {
    std::vector<uint8_t> rw = std::move(parts.rw);
    rw.resize(rw.size() + root.zi_size, 0);
    ctx.outputs.push_back({split_name(ctx, true), std::move(rw)});
  }
  return Status::Ok;
}

// Module layout: RO, RW, relocation code, the runtime relocation list, then the offsets of the
// code's two address words when it has them, and an all-ones end word.
Status build_module(LinkContext& ctx) {
  const Segment& root = ctx.segments.front();
  ImageParts parts;
  Status st = build_parts(ctx, root, 0, parts);
  if (!ok(st)) return st;
  std::vector<uint8_t> image = std::move(parts.ro);
  image.insert(image.end(), parts.rw.begin(), parts.rw.end());
  std::vector<uint8_t> code = ctx.templates.module_reloc.empty() ? words_to_bytes(kModuleRelocCode, 17, ctx.order)
                                                                 : ctx.templates.module_reloc;
  uint32_t code_offset = uint32_t(image.size());
  // Rounded down to whole words. Example: a 70-byte template gives code_size 68, its two address
  // words at 60 and 64.
  std::size_t code_size = code.size() & ~std::size_t(3);
  if (code_size >= 8) {
    // The built-in code finds itself with SUB ip, pc, #12 at offset 8, which
    // yields its own address + 4: its linked-address word must match that.
    // Code from a ZMF_RELOC area gets the linked address itself.
    uint32_t own_address = ctx.module_code_address + (ctx.templates.module_reloc.empty() ? 4 : 0);
    store32(code.data() + code_size - 8, own_address, ctx.order);
    store32(code.data() + code_size - 4, root.base, ctx.order);
  }
  image.insert(image.end(), code.begin(), code.end());
  for (uint32_t r : ctx.runtime_relocs) append32(image, r, ctx.order);
  if (code_size >= 8) {
    // The two address words written above are listed like any other runtime relocation, by their
    // offsets in the module.
    append32(image, code_offset + uint32_t(code_size) - 8, ctx.order);
    append32(image, code_offset + uint32_t(code_size) - 4, ctx.order);
  }
  append32(image, 0xFFFFFFFFu, ctx.order);
  ctx.outputs.push_back({*ctx.settings.output, std::move(image)});
  return Status::Ok;
}

}  // namespace

// Symbols of areas that got no output area, and linker-made names that nothing defined and no
// object brought in, stay out of symbol listings.
bool listed_symbol(const LinkContext& ctx, const Symbol& s) {
  if (s.area >= 0 && s.defined() && ctx.areas[std::size_t(s.area)].out_area < 0) return false;
  if (s.linker_made && !s.defined() && s.object < 0) return false;
  return true;
}

// Example: output "prog" with RoBase and RwBase spellings gives "prog.ro" and "prog.rw"; with
// neither, both are "" and read-write becomes "prog.rw" while read-only stays "prog". Data
// spelling gives ".dat".
std::string split_name(const LinkContext& ctx, bool read_write) {
  const LinkSettings& s = ctx.settings;
  std::string ro = s.ro_spelling == BaseSpelling::RoBase ? ".ro" : "";
  std::string rw = s.rw_spelling == BaseSpelling::RwBase ? ".rw" : s.rw_spelling == BaseSpelling::Data ? ".dat" : "";
  // Both parts under one name would leave only the second: the read-write
  // part then takes ".rw".
  if (ro == rw) rw = ".rw";
  return *s.output + (read_write ? rw : ro);
}

Status build_parts(LinkContext& ctx, const Segment& seg, uint32_t header_size, ImageParts& parts) {
  const LinkSettings& s = ctx.settings;
  parts.ro.assign(seg.ro_size, 0);
  parts.rw.assign(seg.rw_size, 0);
  parts.dbg.assign(seg.dbg_size, 0);
  // Runtime relocation marks are gathered only for full links of modules or of relocatable ZIF
  // images, and never for debug data.
  bool marks = !s.partial() && (s.module() || (s.relocatable && s.zif_image()));
  for (int32_t id : seg.areas) {
    const InputArea& a = ctx.areas[std::size_t(id)];
    Part part = part_of(a.attributes);
    if (part == kPartZi || a.size == 0) continue;
    // Debug-part areas go to dbg; zero-init and empty areas were skipped above since they carry no
    // bytes.
    std::vector<uint8_t>* buffer = part == kPartRo ? &parts.ro : part == kPartRw ? &parts.rw : &parts.dbg;
    uint32_t start = part == kPartRo ? seg.ro_start : part == kPartRw ? seg.rw_start : seg.dbg_start;
    uint32_t offset = a.address - start;
    RelocSink sink;
    sink.bytes = buffer->data() + offset;
    // Offset in the final file: past the header, and RW bytes past all of RO. Example: header 128,
    // RO 0x400 and an RW area at rw_start+0x10 give 0x80+0x10+0x400 = 0x490.
    sink.image_offset = header_size + offset + (part == kPartRw ? seg.ro_size : 0);
    sink.runtime_marks = marks && part != kPartDebug;
    sink.runtime = &ctx.runtime_relocs;
    sink.overlay_codes = sink.runtime_marks && !ctx.partitions.empty();
    Status st = relocate_area(ctx, id, sink);
    if (!ok(st)) return st;
  }
  return Status::Ok;
}

Status produce_outputs(LinkContext& ctx) {
  const LinkSettings& s = ctx.settings;
  // No writer, so no output file either.
  if (s.kind == OutputKind::Aout) return ctx.diag.fatal("3Unknown output type[%d].", 9);
  if (s.kind == OutputKind::None)
    return ctx.diag.fatal("3Unknown output type[%d].", int(s.kind));
  ctx.output_started = true;
  ctx.output_names.clear();
  // Splitting applies only to hex and headerless binary output; other kinds ignore -split when
  // naming files here.
  bool split = s.split && (s.kind == OutputKind::Ihf || (s.kind == OutputKind::Bin && !s.bin_with_header));
  if (split) {
    ctx.output_names = {split_name(ctx, false), split_name(ctx, true)};
  } else if (overlaid(ctx)) {
    ctx.output_names = overlay_output_names(ctx);
  } else if (s.kind == OutputKind::Shl && ctx.shl.image_file != "-") {
    ctx.output_names = {*s.output, ctx.shl.image_file};
  } else {
    ctx.output_names = {*s.output};
  }
  // Built in memory, but it counts as the file being written.
  ctx.open_output = ctx.output_names.front();
  Status st = Status::Ok;
  switch (s.kind) {
    case OutputKind::Zif:
      st = build_zif(ctx);
      if (ok(st) && overlaid(ctx)) st = build_overlay_segments(ctx);
      break;
    case OutputKind::Bin:
      st = s.split && !s.bin_with_header ? build_split_binary(ctx) : build_zif(ctx);
      if (ok(st) && overlaid(ctx)) st = build_overlay_segments(ctx);
      break;
    case OutputKind::Ihf: {
      ImageParts parts;
      st = build_parts(ctx, ctx.segments.front(), 0, parts);
      if (ok(st)) st = build_hex(ctx, parts);
      break;
    }
    case OutputKind::Rmf: st = build_module(ctx); break;
    case OutputKind::Zof:
    case OutputKind::Shl:
    case OutputKind::Dbug: {
      // A shared library's image, unless inside the stub, follows the stub.
      std::vector<uint8_t> bytes;
      st = build_zof(ctx, bytes);
      // Inserted at the front, so the file named by the output option comes ahead of any outputs
      // already queued.
      if (ok(st)) ctx.outputs.insert(ctx.outputs.begin(), {*s.output, std::move(bytes)});
      break;
    }
    case OutputKind::Aout:
    case OutputKind::None: break;
  }
  return st;
}

Status write_outputs(LinkContext& ctx) {
  for (const OutputFile& f : ctx.outputs) {
    std::string host = host_file_name(f.name);
    // Cleared while fopen runs and set once the file exists, so open_output names only a file
    // actually created.
    ctx.open_output.clear();
    // Hex is text and opened in text mode; every other kind uses binary mode so no bytes are
    // translated.
    std::FILE* out = std::fopen(host.c_str(), ctx.settings.kind == OutputKind::Ihf ? "w" : "wb");
    if (!out) return ctx.diag.fatal("3Can't open %s.", f.name.c_str());
    ctx.open_output = f.name;
    // Each file is recorded with an identity taken from its open stream before writing, so a later
    // failure still knows which files this link made.
    ctx.created_outputs.emplace_back(host, identify_output(out));
    if (ctx.on_file_created) ctx.on_file_created(host.c_str());
    bool good = f.bytes.empty() || std::fwrite(f.bytes.data(), 1, f.bytes.size(), out) == f.bytes.size();
    // fclose runs even when fwrite fell short, and its own failure counts too, since buffered
    // bytes may only fail at close.
    good = std::fclose(out) == 0 && good;
    if (!good) return ctx.diag.fatal("3Error writing %s.", f.name.c_str());
  }
  // Only a run that wrote every file clears open_output and output_started; a failure return
  // leaves them set for the caller.
  ctx.open_output.clear();
  ctx.output_started = false;
  return Status::Ok;
}

}  // namespace zel::link
