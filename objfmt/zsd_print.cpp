// The ZSD printer (see zsd_print.h). One function per item kind; all reads
// go through the item's clipped ByteView.
#include "objfmt/zsd_print.h"

#include <cinttypes>
#include <cstdarg>
#include <string_view>

#include "objfmt/zsd.h"

namespace zel::zsd {

// Per-section printing state.
struct Printer::Ctx {
  std::FILE* out;
  std::FILE* err;
  // Ctx is built anew by each print_section call and refers to that Printer's area and callback,
  // so it must not outlive the call.
  const ByteView& area;
  const RelocatedName& relocated_name;
  // Grows by 2 for each procedure that is not a label and shrinks by 2 at each endproc.
  int indent = 0;        // spaces after the offset
  // Reset to zero at every procedure and endproc, so it only ever counts scopes opened since the
  // latest one.
  int open_scopes = 0;   // begin-scope items not yet ended

  void prefix(uint64_t offset, int extra = 0) {
    // Writes the offset as at least six hex digits, cut to 32 bits, then indent + extra spaces and
    // one more space; offset 0x1A with indent 2 gives "00001a   ".
    std::fprintf(out, "%.6" PRIx32 "%*s ", uint32_t(offset), indent + extra, "");
  }

  void error(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Flushing the listing first keeps error lines in place among listing lines when both streams
    // reach the same terminal or file.
    std::fflush(out);
    va_list args;
    va_start(args, format);
    std::vfprintf(err, format, args);
    va_end(args);
    std::fputc('\n', err);
    std::fflush(err);
  }

  void text(std::string_view s) { std::fwrite(s.data(), 1, s.size(), out); }

  // Label, space, then the relocated name (with the stored value before it
  // when not zero) or the plain value.
  void address(const char* label, uint64_t field, uint32_t value, bool required) {
    std::fputs(label, out);
    std::fputc(' ', out);
    // An empty std::function is tested before the call, since calling one would throw; with no
    // callback every field falls through to the plain value.
    std::optional<std::string> name = relocated_name ? relocated_name(field) : std::nullopt;
    if (name) {
      // A zero stored value is left out, so a field holding 0x10 against name foo prints
      // "0x10+foo" and a zero one just "foo".
      if (value) std::fprintf(out, "0x%" PRIx32 "+", value);
      text(*name);
      return;
    }
    std::fprintf(out, "0x%" PRIx32, value);
    // The raw value is printed before the error, so the listing line still shows something when a
    // required relocation is missing.
    if (required) error("*** bad relocation");
  }

  void type(uint32_t word) {
    TypeWord t = TypeWord::decode(word);
    for (uint32_t i = 0; i < t.pointer_depth; ++i) std::fputc('*', out);
    // A negative base is printed as its magnitude in braces; widening to int64_t before negating
    // keeps INT32_MIN from overflowing, and base -0x40 gives "type {000040}".
    if (t.base < 0) {
      std::fprintf(out, "type {%.6" PRIx32 "}", uint32_t(-int64_t(t.base)));
      return;
    }
    // An unknown base writes nothing to the listing, only the error line.
    if (const char* name = base_type_name(t.base)) std::fputs(name, out);
    else error("*** ? type (%" PRId32 ")", t.base);
  }

  void position(const char* label, uint32_t word) {
    SourcePos p = SourcePos::decode(word);
    std::fprintf(out, "%s at %" PRId32, label, int32_t(p.line));
    if (p.column) std::fprintf(out, ",%" PRId32, int32_t(p.column));
  }

  // A length-prefixed name inside the item; what fits when it overruns.
  std::string_view name(const Item& item, uint64_t offset) {
    if (auto n = read_name(item.bytes, offset)) return *n;
    // When the length byte exists but the text overruns, every byte after the length byte up to
    // the item's end is shown; with a 20-byte item and the name at 16 that is 3 bytes.
    if (item.bytes.has(offset, 1)) {
      error("*** Format Error: Name overruns item at AREA offset %" PRId32, int32_t(item.offset + offset));
      return std::string_view(reinterpret_cast<const char*>(item.bytes.data + offset + 1),
                              item.bytes.size - offset - 1);
    }
    // Nothing at the offset at all gives an empty name and no error.
    return {};
  }

  void count_error(uint32_t count, uint64_t item_offset) {
    error("*** Format Error: Count %" PRId32 " exceeds item at AREA offset %" PRId32, int32_t(count),
          int32_t(item_offset));
  }

  void print_procedure(const Item& item);
  void print_end_procedure(const Item& item);
  void print_variable(const Item& item);
  void print_struct(const Item& item);
  void print_array(const Item& item);
  void print_subrange(const Item& item);
  void print_enum(const Item& item);
  void print_file_info(const Item& item, uint8_t version);
  void print_fragment(const ByteView& fragment, uint64_t offset, uint32_t index, uint8_t version);
};

namespace {

// Fields past the clipped item read as zero instead of failing, so the print functions need no
// bounds checks on fixed fields beyond minimum_length.
uint32_t word(const Item& item, uint32_t offset) { return item.bytes.word_or(offset, 0); }

int32_t sword(const Item& item, uint32_t offset) { return int32_t(item.bytes.word_or(offset, 0)); }

// The smallest length of each item kind's fixed part.
uint32_t minimum_length(uint16_t code) {
  // print_section skips any item shorter than this before dispatching it; for procedures and
  // variables it ensures the name's length byte is present. Codes not listed need only 4 bytes.
  switch (code) {
    case kProcedure: return kProcName + 1;
    case kEndProc: return kEndReturns;
    case kVariable: return kVarName + 1;
    case kNamedType: return 9;
    case kStruct: return 12;
    case kArray: return kArrayUpper + 4;
    case kSubrange: return 16;
    case kSet: return 8;
    case kEnumConsecutive: return 16;
    case kEnumListed: return 12;
    case kBeginScope: case kEndScope: return 8;
    default: return 4;
  }
}

}  // namespace

void Printer::Ctx::print_procedure(const Item& item) {
  prefix(item.offset);
  position("Proc", word(item, kProcPosition));
  text(": name ");
  text(name(item, kProcName));
  text(": ");
  type(word(item, kProcType));
  std::fprintf(out, ": %" PRId32 " arguments\n", sword(item, kProcArgs));
  // The callback is keyed by area offset, so each field's position is item.offset plus its offset
  // inside the item.
  address("    Start address", item.offset + kProcStart, word(item, kProcStart), true);
  address(", body", item.offset + kProcBody, word(item, kProcBody), true);
  text("\n");
  const uint32_t endproc = word(item, kProcEndProc);
  // A zero endproc marks the procedure as a label, which has no matching endproc.
  if (endproc) std::fprintf(out, "    Endproc 0x%.6" PRIx32 "\n", endproc);
  else text("    Endproc = 0 => Label\n");
  std::fprintf(out, "    File entry 0x%.6" PRIx32 "\n", word(item, kProcFileEntry));
  open_scopes = 0;
  // Labels leave indent unchanged, so only real procedures are undone by print_end_procedure's
  // decrement.
  if (endproc) indent += 2;  // a label opens no scope
}

void Printer::Ctx::print_end_procedure(const Item& item) {
  // Guarded so an endproc with no procedure before it cannot drive indent negative.
  if (indent >= 2) indent -= 2;
  prefix(item.offset);
  position("Endproc", word(item, kEndPosition));
  address(": limit", item.offset + kEndLimit, word(item, kEndLimit), true);
  text("\n");
  std::fprintf(out, "    File entry 0x%.6" PRIx32 "\n", word(item, kEndFileEntry));
  uint32_t count = word(item, kEndReturnCount);
  // Counts the whole 4-byte return slots after kEndReturns; minimum_length guarantees size is at
  // least kEndReturns, so this cannot wrap. A size of kEndReturns + 10 gives room 2.
  const uint32_t room = uint32_t((item.bytes.size - kEndReturns) / 4);
  if (count > room) {
    count_error(count, item.offset);
    count = room;
  }
  for (uint32_t i = 0; i < count; ++i) {
    char label[40];
    // Only the first row says "return point"; later rows carry blanks of the same width so their
    // numbers and addresses line up.
    std::snprintf(label, sizeof label, "    %s %" PRId32, i == 0 ? "return point" : "            ", int32_t(i));
    const uint32_t field = kEndReturns + 4 * i;
    address(label, item.offset + field, word(item, field), true);
    text("\n");
  }
  if (open_scopes > 0) error("*** scopes still open at endproc");
  open_scopes = 0;
}

void Printer::Ctx::print_variable(const Item& item) {
  prefix(item.offset);
  position("Var", word(item, kVarPosition));
  text(": name ");
  text(name(item, kVarName));
  text(": ");
  type(word(item, kVarType));
  const uint32_t location = word(item, kVarLocation);
  const int32_t signed_location = int32_t(location);
  // Each storage class reads the location word differently: an address needing relocation, a
  // signed frame or argument-list offset, or a register number.
  switch (const uint32_t storage = word(item, kVarClass)) {
    case kExtern:
    case kStatic:
      text(storage == kExtern ? ": extern" : ": static");
      address(" at", item.offset + kVarLocation, location, true);
      text("\n");
      break;
    case kAuto:
      std::fprintf(out, ": auto FP offset %" PRId32 "\n", signed_location);
      break;
    case kVarArgument:
      std::fprintf(out, ": Argument by reference (Pascal VAR argument) FP offset %" PRId32 "\n", signed_location);
      break;
    case kRegister:
      text(": register ");
      // Locations 0–15 print as R0–R15 and 16–23 as F0–F7 (location 18 gives F2); anything higher
      // is an error.
      if (location < 16) {
        std::fprintf(out, "R%" PRId32 "\n", signed_location);
      } else if (location < 24) {
        std::fprintf(out, "F%" PRId32 "\n", signed_location - 16);
      } else {
        // The newline ends the listing line before the error, so the error never sits mid-line.
        text("\n");
        error("*** ? register %" PRId32, signed_location);
      }
      break;
    case kFortranArgument:
    case kFortranCharArgument:
      std::fprintf(out, ": %s Argument list offset %" PRId32 "\n",
                   storage == kFortranArgument ? "Fortran argument" : "Fortran character argument",
                   signed_location);
      break;
    default:
      error("*** ? storage class %" PRId32, int32_t(storage));
      // With an unknown class the location is still shown, as raw hex.
      std::fprintf(out, ": Offset / address = 0x%.6" PRIx32 "\n", location);
      break;
  }
}

void Printer::Ctx::print_struct(const Item& item) {
  struct Field {
    // Offset of the record inside the item, used for both its prefix and the walk.
    uint64_t at;
    uint32_t offset, type;
    std::string_view name;
  };
  uint32_t count = word(item, 4);
  const uint32_t size = word(item, 8);
  // Walk the records once to find where they end and whether all lie at 0.
  std::vector<Field> fields;
  // Records start after the count word at 4 and the size word at 8; each is an offset word, a type
  // word, then a padded name.
  uint64_t at = 12;
  for (uint32_t i = 0; i < count; ++i) {
    auto n = read_name(item.bytes, at + 8);
    // The walk stops at the first record whose 8-byte head or name does not fit, so fields may end
    // up shorter than the declared count.
    if (!item.bytes.has(at, 8) || !n) break;
    fields.push_back({at, word(item, uint32_t(at)), word(item, uint32_t(at + 4)), *n});
    at += 8 + padded_name_size(uint32_t(n->size()));
  }
  bool all_at_zero = true;
  for (const Field& f : fields) all_at_zero &= f.offset == 0;
  // Needs at least two fields: a single field at offset zero is still printed as a struct.
  const bool is_union = fields.size() >= 2 && all_at_zero;
  prefix(item.offset);
  // The header shows the declared count, not the number of records that fitted; the mismatch is
  // reported just after.
  std::fprintf(out, "%s%" PRId32 " fields, size 0x%" PRIx32 "\n", is_union ? "Union: " : "Struct: ", int32_t(count),
               size);
  if (fields.size() < count) count_error(count, item.offset);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    prefix(item.offset + fields[i].at);
    std::fprintf(out, "    field %" PRId32 " offset 0x%" PRIx32 ": name ", int32_t(i), fields[i].offset);
    text(fields[i].name);
    text(": ");
    type(fields[i].type);
    text("\n");
  }
}

void Printer::Ctx::print_array(const Item& item) {
  prefix(item.offset);
  std::fprintf(out, "Array: element size = %" PRId32 ": ", sword(item, kArrayElementSize));
  type(word(item, kArrayType));
  const uint32_t flags = word(item, kArrayFlags);
  // Each bound has three flag bits; clearing all of them (value 0) has its own meaning below.
  const uint32_t lower = flags & (kLowerUnknown | kLowerConstant | kLowerStatic);
  const uint32_t upper = flags & (kUpperUnknown | kUpperConstant | kUpperStatic);
  // x & (x - 1) is nonzero when more than one bit is set, so kLowerConstant | kLowerStatic is
  // rejected while any single flag or none passes.
  const bool several = (lower & (lower - 1)) != 0 || (upper & (upper - 1)) != 0;
  if (flags > kBoundFlagsLimit || several) {
    text("\n");
    error("*** ? flags 0x%" PRIx32, flags);
    return;
  }
  text(" [");
  // Only constant bounds are shown inside the brackets; any other kind prints "?".
  if (lower == kLowerConstant) std::fprintf(out, "%" PRId32, sword(item, kArrayLower));
  else text("?");
  if (upper == kUpperConstant) std::fprintf(out, "..%" PRId32 "]\n", sword(item, kArrayUpper));
  else text("..?]\n");
  // A static bound prints "var", a zero flag value prints "FP offset", and an unknown bound prints
  // no extra line; the ten spaces place the line under the item's text.
  if (lower == kLowerStatic || lower == 0)
    std::fprintf(out, "          %*sVariable lower bound: %s %" PRId32 "\n", indent, "",
                 lower ? "var" : "FP offset", sword(item, kArrayLower));
  if (upper == kUpperStatic || upper == 0)
    std::fprintf(out, "          %*sVariable upper bound: %s %" PRId32 "\n", indent, "",
                 upper ? "var" : "FP offset", sword(item, kArrayUpper));
}

void Printer::Ctx::print_subrange(const Item& item) {
  prefix(item.offset);
  text("Subrange\n");
  const uint32_t v = word(item, 4);
  // The low half is the byte size and the high half the base type, so v = 0x00030004 means 4 bytes
  // of base type 3.
  const uint32_t byte_size = v & 0xFFFF;
  std::fprintf(out, "    Byte size = %" PRId32 "\n", int32_t(byte_size));
  if (byte_size != 1 && byte_size != 2 && byte_size != 4) error("*** Format error: Illegal byte size");
  text("    Type = ");
  const auto base = int32_t(v >> 16);
  if (const char* name = base_type_name(base)) std::fputs(name, out);
  else error("*** ? type (%" PRId32 ")", base);
  text("\n");
  std::fprintf(out, "    Lowerbound = %" PRId32 "\n", sword(item, 8));
  std::fprintf(out, "    Upperbound = %" PRId32 "\n", sword(item, 12));
}

void Printer::Ctx::print_enum(const Item& item) {
  const bool consecutive = item.code == kEnumConsecutive;
  prefix(item.offset);
  text(consecutive ? "EnumC: " : "EnumD: ");
  type(word(item, 4));
  const uint32_t count = word(item, 8);
  std::fprintf(out, " %" PRId32 " members\n", int32_t(count));
  const int32_t first = sword(item, 12);
  // Consecutive members are bare names after the first-value word at 12; listed members start at
  // 12, each a value word followed by its name.
  uint64_t at = consecutive ? 16 : 12;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t name_at = consecutive ? at : at + 4;
    auto n = read_name(item.bytes, name_at);
    // A missing name, or a listed member without its value word, stops the walk with one count
    // error.
    if (!n || (!consecutive && !item.bytes.has(at, 4))) {
      count_error(count, item.offset);
      break;
    }
    // Adding as unsigned wraps instead of overflowing signed arithmetic; first = 5 gives members
    // 5, 6, 7.
    if (consecutive) std::fprintf(out, "    value %" PRId32 ": name ", int32_t(uint32_t(first) + i));
    else std::fprintf(out, "    value 0x%" PRIx32 ": name ", word(item, uint32_t(at)));
    text(*n);
    text("\n");
    // The next member starts right after this one's padded name.
    at = name_at + padded_name_size(uint32_t(n->size()));
  }
}

void Printer::Ctx::print_fragment(const ByteView& fragment, uint64_t offset, uint32_t index, uint8_t version) {
  // The fragment's 20-byte head: its size, first and last line, code start address and code size.
  const uint32_t size = fragment.word_or(0, 0);
  const uint32_t first = fragment.word_or(4, 0), last = fragment.word_or(8, 0);
  const uint32_t start = fragment.word_or(12, 0), code_size = fragment.word_or(16, 0);
  prefix(offset, 2);
  std::fprintf(out, "Fragment %" PRId32 " (size %" PRId32 "): lines %" PRId32 " to %" PRId32 "\n", int32_t(index),
               int32_t(size), int32_t(first), int32_t(last));
  prefix(offset, 2);
  address("Code address", offset + 12, start, true);
  std::fprintf(out, ", size 0x%" PRIx32 "\n", code_size);
  // The decoder walks only the bytes after the head, starting from the fragment's code address and
  // first line.
  LineDecoder decoder(fragment.sub(20, fragment.size - 20), version, start, code_size, first);
  LineItem line;
  LineStatus status;
  while ((status = decoder.next(line)) == LineStatus::Ok) {
    // Each line row carries its own area offset, indented four past the section's indent.
    prefix(offset + 20 + line.offset, 4);
    std::fprintf(out, "0x%.6" PRIx32 " line %" PRId32, line.at.address, int32_t(line.at.line));
    // Statement and column numbers of 1 or less are replaced by blanks of equal width, so every
    // row lines up.
    if (line.at.statement > 1) std::fprintf(out, "/%1" PRId32, int32_t(line.at.statement));
    else text("  ");
    if (line.at.column > 1) std::fprintf(out, ":%-2" PRId32, int32_t(line.at.column));
    else text("   ");
    switch (line.form) {
      case LineForm::Short:
        std::fprintf(out, "  (S 0x%" PRIx32 " %" PRId32 ")\n", line.address_increment, line.line_increment);
        break;
      case LineForm::ShortColumn:
        std::fprintf(out, "  (S 0x%" PRIx32 " :%" PRId32 ")\n", line.address_increment, int32_t(line.column_step));
        break;
      case LineForm::Long:
        std::fprintf(out, "  (L 0x%" PRIx32 " %" PRId32 ")\n", line.address_increment, line.line_increment);
        break;
      case LineForm::LongColumn:
        std::fprintf(out, "  (L2 0x%" PRIx32 " %" PRId32 " %" PRId32 ")\n", line.address_increment,
                     line.line_increment, int32_t(line.column));
        break;
    }
  }
  // Only a truncated stream is reported; any other status that is not Ok ends the rows silently.
  if (status == LineStatus::Truncated)
    error("*** Format Error: Line number items overrun fragment at AREA offset %" PRId32, int32_t(offset));
}

void Printer::Ctx::print_file_info(const Item& item, uint8_t version) {
  prefix(item.offset);
  std::fprintf(out, "File Info: length %" PRId32 "\n", int32_t(item.length));
  const ByteView& bytes = item.bytes;
  // Entries follow the item's first word; each holds a length word, a date word at +4, a name at
  // +8, then a fragment count and the fragments.
  uint64_t entry = 4;
  for (;;) {
    uint32_t length = 0;
    // Running out of item before a zero-length entry means the terminator is missing.
    if (!bytes.word(entry, length)) {
      error("*** Format Error: File info not ended at AREA offset %" PRId32, int32_t(item.offset + entry));
      return;
    }
    prefix(item.offset + entry);
    std::fprintf(out, "Entry length = %" PRId32, int32_t(length));
    if (length == 0) {
      text(" => end of file info\n");
      return;
    }
    const auto file_name = read_name(bytes, entry + 8);
    // Zero when there is no name; the check below rejects that case before count_at is used.
    const uint64_t count_at = file_name ? entry + 8 + padded_name_size(uint32_t(file_name->size())) : 0;
    // An entry must be at least 12 bytes, lie wholly inside the item, have a readable name, and
    // still hold the count word after that name.
    if (length < 12 || !bytes.has(entry, length) || !file_name || count_at + 4 > entry + length) {
      text("\n");
      error("*** Format Error: File entry overruns file info at AREA offset %" PRId32, int32_t(item.offset + entry));
      return;
    }
    const uint32_t fragments = bytes.word_or(count_at, 0);
    text(": \"");
    text(*file_name);
    std::fprintf(out, "\" date 0x%.8" PRIx32 " %" PRId32 " fragments\n", bytes.word_or(entry + 4, 0),
                 int32_t(fragments));
    const uint64_t entry_end = entry + length;
    uint64_t at = count_at + 4;
    for (uint32_t g = 0; g < fragments; ++g) {
      const uint32_t size = bytes.word_or(at, 0);
      // A fragment needs its 20-byte head inside the entry and a size between 20 and what is left;
      // comparing with entry_end - at avoids overflow in at + size.
      if (at + 20 > entry_end || size < 20 || size > entry_end - at) {
        error("*** Format Error: Fragment overruns file entry at AREA offset %" PRId32, int32_t(item.offset + at));
        break;
      }
      print_fragment(bytes.sub(at, size), item.offset + at, g, version);
      // Fragments start on 4-byte boundaries: at 30 with size 25 the next begins at 56.
      at = (at + size + 3) & ~uint64_t(3);
    }
    // The next entry starts at this entry's declared end, whether or not its fragment walk stopped
    // early.
    entry = entry_end;
  }
}

Printer::Printer(std::FILE* out, std::FILE* err, const ByteView& area, RelocatedName relocated_name)
    : out_(out), err_(err), area_(area), relocated_name_(std::move(relocated_name)) {}

uint64_t Printer::print_section(uint64_t pos) {
  const uint64_t end = area_.size;
  // indent and open_scopes start at zero for each section, so nesting never carries over from one
  // section to the next.
  Ctx c{out_, err_, area_, relocated_name_};
  const auto section = read_section_header(area_, pos);
  if (!section) {
    c.error("*** Format Error: Section expected at AREA offset %" PRId32, int32_t(pos));
    // Returning the area's end stops print_debug_area's loop, because there is no size to step
    // past the bad header.
    return end;
  }
  c.prefix(pos);
  std::fprintf(out_, "Section: length %" PRId32 "\n", int32_t(section->item_length));
  // The section's extent decides where the next one starts: one that could
  // make the caller print the same bytes again ends the listing.
  uint64_t section_end = pos + section->section_size;
  // The header must reach the name field, and the section cannot be smaller than its header; both
  // keep section_end beyond pos.
  if (section->item_length < kSectionName || section->section_size < section->item_length) {
    c.error("*** Format Error: Bad section size %" PRId32 " at AREA offset %" PRId32,
            int32_t(section->section_size), int32_t(pos));
    return end;
  }
  uint64_t next = section_end;
  // An oversized section is listed only up to the area's end and then ends the listing.
  if (section_end > end) {
    c.error("*** Format Error: Section size %" PRId32 " runs past the area at AREA offset %" PRId32,
            int32_t(section->section_size), int32_t(pos));
    section_end = next = end;
  }
  // Nothing more of this section is printed, but the following sections still are, since its size
  // is returned.
  if (section->language == kLangLowLevel) {
    c.error("*** Low level (linker generated) debugging tables in ZOF file");
    return next;
  }
  static const char* const kLanguages[] = {nullptr, "C", "Pascal", "ForTran", "Assembler"};
  if (section->language <= kLangAssembler) std::fprintf(out_, "    Language: %s\n", kLanguages[section->language]);
  else std::fprintf(out_, "    Language: Unknown (%d)\n", section->language);
  std::fprintf(out_, "    Flags: %sline number info, %svariable info\n",
               section->flags & kHasLineInfo ? "" : "no ", section->flags & kHasVariableInfo ? "" : "no ");
  std::fprintf(out_, "    Debugging table version: %d\n", section->version);
  // A code or data address must be relocated only when its size is nonzero.
  c.address("    Code: address", pos + kSectionCodeStart, section->code_start, section->code_size != 0);
  std::fprintf(out_, ", size = 0x%" PRIx32 "\n", section->code_size);
  c.address("    Data: address", pos + kSectionDataStart, section->data_start, section->data_size != 0);
  std::fprintf(out_, ", size = 0x%" PRIx32 "\n", section->data_size);
  std::fprintf(out_, "    File info offset = 0x%.6" PRIx32 "\n", section->file_info_offset);
  std::fprintf(out_, "    Section size = %" PRId32 "\n", int32_t(section->section_size));
  // Wrapping the header as an item lets name() clip the section name to the header the same way it
  // clips item names.
  Item header_item;
  header_item.offset = pos;
  header_item.bytes = area_.sub(pos, section->item_length);
  c.text("    Section name: \"");
  c.text(c.name(header_item, kSectionName));
  c.text("\"\n");

  ItemIterator items(area_, pos + section->item_length, section_end);
  Item item;
  for (;;) {
    switch (items.next(item)) {
      case ItemStatus::End: return next;
      // A zero-length item cannot be stepped over, so the rest of the section is dropped.
      case ItemStatus::ZeroLength: c.error("*** Item length = 0"); return next;
      case ItemStatus::Overrun:
        c.error("*** Format Error: Item overruns section at AREA offset %" PRId32, int32_t(item.offset));
        return next;
      case ItemStatus::Ok: break;
    }
    if (item.bytes.size < minimum_length(item.code)) {
      c.error("*** Format Error: Item too short at AREA offset %" PRId32, int32_t(item.offset));
      // The iterator has already moved past the short item, so listing goes on with the next one.
      continue;
    }
    switch (item.code) {
      case kSection: c.error("*** Misplaced section"); break;
      case kProcedure: c.print_procedure(item); break;
      case kEndProc: c.print_end_procedure(item); break;
      case kVariable: c.print_variable(item); break;
      case kNamedType:
        c.prefix(item.offset);
        c.text("Type ");
        c.text(c.name(item, 8));
        c.text(" ");
        c.type(word(item, 4));
        c.text("\n");
        break;
      case kStruct: c.print_struct(item); break;
      case kArray: c.print_array(item); break;
      case kSubrange: c.print_subrange(item); break;
      case kSet:
        c.prefix(item.offset);
        std::fprintf(out_, "Set: size %" PRId32 "\n", sword(item, 4));
        break;
      // The file info ends the item listing; any items after it in the section are not printed.
      case kFileInfo: c.print_file_info(item, section->version); return next;
      case kEnumConsecutive:
      case kEnumListed: c.print_enum(item); break;
      case kBeginScope:
      case kEndScope:
        c.prefix(item.offset);
        c.address(item.code == kBeginScope ? "Begin scope at" : "End scope at", item.offset + 4, word(item, 4), true);
        c.text("\n");
        if (item.code == kBeginScope) ++c.open_scopes;
        else if (c.open_scopes > 0) --c.open_scopes;
        break;
      default: c.error("*** ? debugging item %" PRId32, int32_t(item.code)); break;
    }
  }
}

void print_debug_area(std::FILE* out, std::FILE* err, const ByteView& area, const RelocatedName& relocated_name) {
  // The leading newline sets the listing apart from whatever was printed before it.
  std::fputc('\n', out);
  Printer printer(out, err, area, relocated_name);
  uint64_t pos = 0;
  // Each call consumes one section; on a format error it returns the area's end, which ends this
  // loop.
  while (pos < area.size) {
    const uint64_t next = printer.print_section(pos);
    if (next <= pos) break;  // never the same section twice
    pos = next;
  }
}

}  // namespace zel::zsd
