// The report for one object file: identification, header, areas with their
// contents and relocation directives, symbol table and string table. Every
// count and offset is checked against its chunk; damaged parts print a mark
// or an anomaly message instead of being trusted.
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <new>

#include "objfmt/deczof.h"
#include "support/file_io.h"
#include "support/tool_name.h"

namespace zel {
namespace {

// It is 18 characters long, which is the width print_string reports for it.
const char* const kBadString = "<bad string index>";

// Lower-case hex digits of v, most significant first, exactly `digits` wide.
char* put_hex(char* p, uint32_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  // Writes exactly `digits` characters and no terminator. Nibbles above that width are dropped.
  for (int i = digits - 1; i >= 0; --i) p[digits - 1 - i] = kHex[(v >> (4 * i)) & 15];
  return p + digits;
}


// Bytes with the report's escapes: bit 7 as '`' + low 7 bits, controls as
// '|' + (c + 64), '|' doubled.
std::size_t print_escaped(std::FILE* out, std::string_view s) {
  // `run` marks the start of the pending stretch of plain bytes. Each stretch goes out in one
  // fwrite, and `n` counts the characters written, which the symbol table uses for column padding.
  // Example: byte 0x81 gives '`', and its low bits 0x01 then give "|A", so 3 characters.
  std::size_t n = 0, run = 0;
  auto flush_run = [&](std::size_t end) {
    if (run < end) std::fwrite(s.data() + run, 1, end - run, out);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 32 && c < 128 && c != '|') {
      ++n;
      continue;
    }
    // The pending plain bytes must go out before the escape so the output keeps the input's order.
    // The new stretch starts after this byte.
    flush_run(i);
    run = i + 1;
    if (c & 0x80) {
      std::fputc('`', out);
      c &= 0x7F;
      ++n;
    }
    if (c < 32) {
      std::fputc('|', out);
      std::fputc(c + 64, out);
      n += 2;
    } else if (c == '|') {
      std::fputs("||", out);
      n += 2;
    } else {
      std::fputc(c, out);
      ++n;
    }
  }
  // Writes the plain bytes left after the last escape. When there was no escape, this writes the
  // whole string.
  flush_run(s.size());
  return n;
}

void print_identification(std::FILE* out, const std::string& name, ByteView idfn) {
  // Nothing is printed when the identification is absent, empty or starts with a NUL.
  if (!idfn.data || idfn.size == 0 || idfn.data[0] == 0) return;
  std::fprintf(out, "\n** Identification (file %s)\n\n", name.c_str());
  char last = '\n';
  // The text stops at the first NUL or at the end of the chunk, whichever comes first. A newline
  // is added only when the text didn't end with one.
  for (std::size_t i = 0; i < idfn.size && idfn.data[i]; ++i) {
    last = char(idfn.data[i]);
    std::fputc(last, out);
  }
  if (last != '\n') std::fputc('\n', out);
}

void print_header(std::FILE* out, const std::string& name, const ZofView& obj) {
  const ObjHeader& h = obj.header();
  std::fprintf(out, "\n** Header (file %s)\n\n", name.c_str());
  std::fprintf(out, "ZOF file type: %s-endian, ", obj.order() == ByteOrder::Big ? "Big" : "Little");
  switch (h.type) {
    case kZofRelocatable: std::fputs("Relocatable object code\n", out); break;
    case kZofObsoleteContiguous: std::fputs("Obsolete Image type (contiguous RO and RW areas)\n", out); break;
    case kZofObsoletePageRw: std::fputs("Obsolete Image type (page-aligned RW area)\n", out); break;
    case kZofObsoletePageRwBlockRo:
      std::fputs("Obsolete Image type (page-aligned RW area/block-aligned RO area)\n", out);
      break;
    default: std::fprintf(out, "Unknown type %.8" PRIx32 "\n", h.type); break;
  }
  std::fprintf(out, "ZOF Version:   %3" PRId32 "\n", int32_t(h.version));
  std::fprintf(out, "No of areas:   %3" PRId32 "\n", int32_t(h.num_areas));
  std::fprintf(out, "No of symbols: %3" PRId32 "\n\n", int32_t(h.num_symbols));
  // The reader keeps fewer areas than the header claims when the header chunk is too short for
  // them. The anomaly is reported, and only the areas actually held are listed.
  if (obj.areas_clipped())
    tool_message("anomaly: %" PRIu32 " areas declared but OBJ_HEAD holds only %" PRIu32, h.num_areas,
                 obj.area_count());
  // entry_area counts from 1, so 0 means no entry point. An out-of-range value is skipped silently
  // rather than used as an index.
  if (h.entry_area >= 1 && h.entry_area <= obj.area_count()) {
    std::fprintf(out, "Entry point at offset 0x%.4" PRIx32 " in area ", h.entry_offset);
    if (obj.strings().present()) {
      std::fputc('"', out);
      print_string(out, obj.strings(), obj.area_header(h.entry_area - 1).name);
      std::fputs("\"\n", out);
    } else {
      std::fprintf(out, "%" PRId32 "\n", int32_t(h.entry_area));
    }
  }
  std::fputc('\n', out);
}

void print_attributes(std::FILE* out, const AreaHeader& h) {
  std::fputs("        Attributes", out);
  if (h.is(kAreaAbsolute)) std::fputs(": Absolute", out);
  if (h.is(kAreaCode)) {
    std::fputs(": Code", out);
    static const struct { uint32_t bit; const char* text; } kCodeFlags[] = {
        {kArea32Bit, "32bit"}, {kAreaReentrant, "reentrant"}, {kAreaFpis3, "FPIS3"},
        {kAreaNoSwStackCheck, "NoSWStackCheck"}};
    // `lead` shows whether any code flag has been printed yet. With 32bit and reentrant set, the
    // output is "{32bit,reentrant}", and the closing brace appears only when something was opened.
    char lead = '{';
    for (const auto& f : kCodeFlags)
      if (h.is(f.bit)) {
        std::fprintf(out, "%c%s", lead, f.text);
        lead = ',';
      }
    if (lead == ',') std::fputc('}', out);
    if (h.is(kAreaPic)) std::fputs(": Position-independent", out);
  } else {
    std::fputs(": Data", out);
    if (h.is(kAreaStubData)) std::fputs(": Stub data", out);
    if (h.is(kAreaBased)) std::fprintf(out, ": Based r%u", h.base_register());
  }
  if (h.is(kAreaCommonDef)) std::fputs(": Common definition", out);
  if (h.is(kAreaCommonRef)) std::fputs(": Common", out);
  if (h.is(kAreaZeroInit)) std::fputs(": Zero initialised", out);
  std::fputs(h.is(kAreaReadOnly) ? ": Read only" : ": Read Write", out);
  if (h.is(kAreaDebug)) std::fputs(": Debugging tables", out);
  std::fputc('\n', out);
}

// Eight words a line; formatted by hand because a large area makes this the
// decoder's hottest loop.
void print_hex_contents(std::FILE* out, const AreaView& area, uint32_t display) {
  // Only whole words are shown, so 1 to 3 trailing bytes are not printed. The buffer fits a
  // newline, 8 address digits, ':' and 8 × (space + 8 digits), which is 82 characters.
  std::size_t words = area.contents.size / 4;
  char line[1 + 8 + 1 + 8 * 9];
  for (std::size_t i = 0; i < words; i += 8) {
    char* p = line;
    *p++ = '\n';
    uint32_t address = uint32_t(display + 4 * i);
    int digits = 6;
    while (digits < 8 && (address >> (4 * digits)) != 0) ++digits;  // as %.6x: at least six
    p = put_hex(p, address, digits);
    *p++ = ':';
    for (std::size_t j = i; j < words && j < i + 8; ++j) {
      *p++ = ' ';
      p = put_hex(p, load32(area.contents.data + 4 * j, area.contents.order), 8);
    }
    std::fwrite(line, 1, std::size_t(p - line), out);
  }
}

void print_reloc_target(std::FILE* out, const ZofView& obj, uint32_t area_index, const RelocDirective& r) {
  // In the old form, a PC-relative directive always refers to a symbol.
  bool symbol = r.symbol || (!r.new_form && r.pc_relative);  // old form: R implies A
  if (symbol) {
    std::fputs("symbol ", out);
    auto sym = obj.symbol(r.sid);
    if (!sym || !obj.strings().present())
      std::fputs("<bad symbol number>", out);
    else
      print_string(out, obj.strings(), sym->name);
    return;
  }
  std::fputs("base of area ", out);
  // A new-form directive names its target area in sid. An old-form area directive refers to the
  // area that holds it.
  uint32_t index = r.new_form ? r.sid : area_index;
  if (index >= obj.area_count())
    std::fputs("<bad area number>", out);
  else
    print_string(out, obj.strings(), obj.area_header(index).name);
}

// Each line reads "At <offset>: <field> [<current value>]" followed by the target. A value whose
// bytes lie outside the area contents shows as question marks instead of being read. The longest
// line is about 32 characters, which fits the 40-character buffer.
void print_relocations(std::FILE* out, const ZofView& obj, uint32_t area_index, const AreaView& area) {
  static const char* const kFieldNames[] = {"Byte ", "Short", "Word ", "Instr"};
  uint32_t count = area.reloc_count();
  if (count == 0) return;
  std::fputs("\n\n** Relocation table\n\n", out);
  const ByteView& c = area.contents;
  for (uint32_t i = 0; i < count; ++i) {
    RelocDirective r = area.reloc(i);
    // Formatted by hand: objects carry many directives and this is the
    // decoder's hottest line.
    char line[40];
    char* p = line;
    std::memcpy(p, "At ", 3);
    p += 3;
    int digits = 6;
    while (digits < 8 && (r.offset >> (4 * digits)) != 0) ++digits;
    p = put_hex(p, r.offset, digits);
    *p++ = ':';
    *p++ = ' ';
    std::memcpy(p, kFieldNames[r.ft], 5);
    p += 5;
    auto field = [&](const char* pad, int width, bool present, uint32_t v) {
      std::size_t n = std::strlen(pad);
      std::memcpy(p, pad, n);
      p += n;
      *p++ = '[';
      if (present) {
        p = put_hex(p, v, width);
      } else {
        std::memset(p, '?', std::size_t(width));
        p += width;
      }
      *p++ = ']';
    };
    switch (r.ft) {
      case kFieldByte:
        field("      ", 2, c.has(r.offset, 1), c.has(r.offset, 1) ? c.data[r.offset] : 0);
        break;
      case kFieldHalf: {
        bool ok = c.has(r.offset, 2);
        // The half-word is sign-extended before printing. 0xFFF0 shows as "fffffff0", and 0x0010
        // as "0010".
        uint32_t v = ok ? uint32_t(sign_extend(load16(c.data + r.offset, c.order), 16)) : 0;
        // %.4x of a sign-extended value: eight digits when negative.
        field("    ", ok && (v >> 16) ? 8 : 4, ok, v);
        break;
      }
      default:
        field("", 8, c.has(r.offset, 4), c.has(r.offset, 4) ? load32(c.data + r.offset, c.order) : 0);
        break;
    }
    std::fwrite(line, 1, std::size_t(p - line), out);
    // The directive is read as a tail call only when it is both PC-relative and based.
    if (r.pc_relative && r.based)
      std::fputs(" tailcall to ", out);
    else if (r.pc_relative)
      std::fputs(" PC-relative to ", out);
    else if (r.based)
      std::fputs(" base-relative to ", out);
    else
      std::fputs(" displaced by ", out);
    print_reloc_target(out, obj, area_index, r);
    std::fputc('\n', out);
  }
}

void print_areas(std::FILE* out, std::FILE* err, unsigned selection, const ZofView& obj) {
  for (uint32_t i = 0; i < obj.area_count(); ++i) {
    const AreaView& area = obj.areas()[i];
    const AreaHeader& h = area.header;
    // Without declarations, for example with -g alone, only debug areas are listed. -a, -r and -c
    // all carry the declarations bit, so this case arises only from -g.
    if (!(selection & kSelDeclarations) && !h.is(kAreaDebug)) continue;
    std::fputs("** Area ", out);
    print_string(out, obj.strings(), h.name);
    unsigned align = h.align_power();
    // A shift of 64 or more would be undefined, so large powers are printed as exponents.
    if (align < 64)
      std::fprintf(out, ", Alignment %llu", 1ull << align);
    else
      std::fprintf(out, ", Alignment 2^%u", align);
    std::fprintf(out, ", Size %" PRIu32 " (0x%.4" PRIx32 "), %" PRIu32 " relocations\n", h.size, h.size,
                 h.num_relocs);
    print_attributes(out, h);
    uint32_t display = 0;
    if (h.is(kAreaAbsolute)) {
      std::fprintf(out, "        Base address 0x%.6" PRIx32 "\n", h.base);
      display = h.base;
    }
    // Zero-initialised and empty areas have no bytes in the area chunk, so nothing is listed for
    // them.
    bool has_contents = obj.has_area_chunk() && !h.is(kAreaZeroInit) && h.size > 0;
    if (has_contents) {
      AreaListing listing{&obj, i, &area, display, err};
      // Only one form of the contents is listed: the debug listing first, then disassembly, then
      // hex. Relocations are listed independently of which form was chosen.
      if (h.is(kAreaDebug) && (selection & kSelDebug))
        print_debug_listing(out, listing);
      else if (h.is(kAreaCode) && (selection & kSelDisassembly))
        print_code_listing(out, listing);
      else if (selection & kSelContents)
        print_hex_contents(out, area, display);
      if (selection & kSelRelocations) print_relocations(out, obj, i, area);
    }
    std::fputs("\n\n", out);
  }
}

void print_symbols(std::FILE* out, const std::string& name, const ZofView& obj) {
  if (!obj.has_symbol_chunk()) {
    std::fputs("** No symbol table **\n\n", out);
    return;
  }
  // The count is computed in 64 bits, so a huge declared symbol count cannot wrap.
  uint64_t declared = uint64_t(obj.header().num_symbols) * kSymbolEntrySize;
  uint64_t actual = obj.symbol_chunk().size;
  if (declared != actual)
    tool_message("anomaly: symbol table size %" PRId32 " != OBJ_SYMT chunk size %" PRId32, int32_t(declared),
                 int32_t(actual));
  // Only the smaller of the declared and stored counts is listed, so a wrong header never reads
  // past the chunk. Example: 10 declared and 6 entries stored lists 6.
  uint64_t count = (declared < actual ? declared : actual) / kSymbolEntrySize;
  if (count == 0) return;
  std::fprintf(out, "** Symbol Table (file %s):-\n\n", name.c_str());
  const StringTable& strings = obj.strings();
  for (uint32_t i = 0; i < count; ++i) {
    SymbolEntry s = *obj.symbol(i);
    std::size_t width = print_string(out, strings, s.name);
    // Names are padded to column 20. A longer name gets its own line, and the attributes then
    // start at column 20 of the next line.
    if (width > 20)
      std::fprintf(out, "\n%20s", "");
    else
      std::fprintf(out, "%*s", int(20 - width), "");
    std::fputs(" : ", out);
    uint32_t a = s.attributes;
    if (s.is_reference()) {
      std::fputs("External ", out);
      if (a & kSymCommon) std::fputs("common ", out);
      std::fputs("reference", out);
      if (a & kSymFpRegArgs) std::fputs(", FPRegArgs, ", out);
      if (a & kSymNoCase) std::fputs(", No-case", out);
      if (a & kSymWeak) std::fputs(", Weak", out);
      if (a & kSymCommon) std::fprintf(out, ", size = 0x%.4" PRIx32, s.value);
    } else {
      // The padding makes both words 8 characters wide, so the columns line up.
      std::fputs((a & kSymScopeMask) == kSymGlobal ? "Global, " : "Local,  ", out);
      if (a & kSymDatum) {
        std::fputs("Data, ", out);
      } else {
        if (a & kSymFpRegArgs) std::fputs("FPRegArgs, ", out);
        if (a & kSymSb) std::fputs("Sb, ", out);
        if (a & kSymLeaf) std::fputs("Leaf, ", out);
      }
      std::fputs(a & kSymAbsolute ? "Absolute, " : "Relative, ", out);
      if (a & kSymStrong) std::fputs("Strong, ", out);
      if (a & kSymAbsolute) {
        std::fprintf(out, "value 0x%.4" PRIx32, s.value);
      } else {
        std::fprintf(out, "offset 0x%.4" PRIx32 " in area \"", s.value);
        print_string(out, strings, s.area_name);
        std::fputc('"', out);
      }
    }
    std::fputc('\n', out);
  }
  std::fputs("\n\n", out);
}

void print_strings(std::FILE* out, const std::string& name, const ZofView& obj) {
  if (!obj.strings().present()) {
    std::fputs("** No string table **\n\n", out);
    return;
  }
  ByteView t = obj.strings().bytes();
  // From this format version on, the table starts with a length word. The listing then runs from
  // offset 4 to that length.
  bool with_length = obj.header().version >= kZofStringLengthVersion;
  uint64_t start = 0, end = t.size;
  if (with_length) {
    uint32_t declared = t.word_or(0, 0);
    uint64_t rounded = (uint64_t(declared) + 3) & ~uint64_t(3);
    // The declared length may be the exact chunk size or round up to it. Example: 13 declared in a
    // 16-byte chunk is accepted, and the listing stops at 13. Any other length gives an anomaly,
    // and the whole chunk is listed from offset 0.
    if (declared == t.size || rounded == t.size) {
      start = 4;
      end = declared;
    } else {
      tool_message("anomaly: string table size %" PRIx32 " != OBJ_STRT chunk size %" PRIx32 "\n", declared,
                   uint32_t(t.size));
    }
  }
  std::fprintf(out, "** String Table (file %s):-\n\n", name.c_str());
  std::fputs("Offset  String-name\n", out);
  std::fputs("-------------------\n", out);
  for (uint64_t i = start; i < end;) {
    uint64_t j = i;
    while (j < end && t.data[j]) ++j;
    // An empty string at offset 0 is not listed. This case can arise only when the table is listed
    // from offset 0.
    if (!(j == i && i == 0)) {
      std::fprintf(out, "%6" PRIu32 ": ", uint32_t(i));
      print_escaped(out, std::string_view(reinterpret_cast<const char*>(t.data) + i, j - i));
      std::fputc('\n', out);
    }
    i = j + 1;
    // With a length word, strings are packed, so zero padding between them is skipped. Without it,
    // each string starts on a word boundary. Example: "abcd" ends at 4, so the next string starts
    // at 8.
    if (with_length)
      while (i < end && t.data[i] == 0) ++i;
    else
      i = (i + 3) & ~uint64_t(3);
  }
}

}  // namespace

// Returns the number of characters printed. The symbol table uses this to pad names to their
// column.
std::size_t print_string(std::FILE* out, const StringTable& strings, uint32_t offset) {
  auto s = strings.at(offset);
  if (!s) {
    std::fputs(kBadString, out);
    return 18;
  }
  return print_escaped(out, *s);
}

// Open failures print one message and return Failed, which makes deczof_main exit with status 1.
// After a successful open, the parts are printed in a fixed order: identification, header, areas,
// symbols, strings.
DecodeResult decode_object(const DeczofReport& report, const std::string& name, std::span<const uint8_t> file) {
  ZofView obj;
  switch (ZofView::open(file, obj)) {
    case ZofView::Status::NotChunkFile: tool_message("%s isn't a chunk file", name.c_str()); return DecodeResult::Failed;
    case ZofView::Status::Corrupt: tool_message("%s is corrupt", name.c_str()); return DecodeResult::Failed;
    case ZofView::Status::NotObject: tool_message("%s isn't an ZOF file", name.c_str()); return DecodeResult::Failed;
    case ZofView::Status::Ok: break;
  }
  std::FILE* out = report.out;
  unsigned sel = report.selection;
  print_identification(out, name, obj.idfn());
  print_header(out, name, obj);
  if (!obj.has_area_chunk()) std::fputs("** No OBJ_AREA Chunk **\n\n", out);
  // The areas are visited for any of these bits. print_areas then filters each area by the
  // selection.
  if (sel & (kSelDeclarations | kSelDebug | kSelDisassembly)) print_areas(out, report.err, sel, obj);
  if (sel & kSelSymbols) print_symbols(out, name, obj);
  if (sel & kSelStrings) print_strings(out, name, obj);
  return DecodeResult::Ok;
}

DecodeResult decode_file(const DeczofReport& report, const std::string& name) {
  std::vector<uint8_t> file;
  ReadStatus status;
  try {
    status = read_whole_file(name, file);
  } catch (const std::bad_alloc&) {
    std::error_code ec;
    auto need = std::filesystem::file_size(name, ec);
    tool_fatal("Not enough memory to process %s (need %" PRIu32 " bytes)", name.c_str(), uint32_t(ec ? 0 : need));
  }
  if (status == ReadStatus::CannotOpen) {
    tool_message("File %s doesn't exist?", name.c_str());
    return DecodeResult::Failed;
  }
  if (status == ReadStatus::ReadFailed) {
    tool_message("Failed to load %s", name.c_str());
    return DecodeResult::Failed;
  }
  return decode_object(report, name, file);
}

}  // namespace zel
