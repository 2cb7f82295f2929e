// The ZSD debug tables, defined once for their writers (the assembler, the
// linker's low-level section) and their readers (the object decoder, the
// debuggers): item codes and layouts, type words, source positions, storage
// classes, array bound flags, a bounded item iterator, and the line-number
// items as a decoder and an encoder.
//
// Everything here reads through ByteView and never trusts a length or count
// from the table: an item that overruns its container ends the iteration
// with a status saying so. Printing lives in zsd_print.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "objfmt/chunk_file.h"

namespace zel::zsd {

enum ItemCode : uint16_t {
  kSection = 1,
  kProcedure = 2,
  kEndProc = 3,
  kVariable = 4,
  kNamedType = 5,
  kStruct = 6,
  kArray = 7,
  kSubrange = 8,
  kSet = 9,
  kFileInfo = 10,
  kEnumConsecutive = 11,
  kEnumListed = 12,
  kFunctionType = 13,
  kBeginScope = 14,
  kEndScope = 15,
};

enum Language : uint8_t { kLangLowLevel = 0, kLangC = 1, kLangPascal = 2, kLangFortran = 3, kLangAssembler = 4 };

enum SectionFlags : uint8_t { kHasLineInfo = 1, kHasVariableInfo = 2 };
constexpr uint8_t kMaxVersion = 3;  // version 3 adds the column forms of line items

// Section item layout.
constexpr uint32_t kSectionLanguage = 4, kSectionFlags = 5, kSectionVersion = 7, kSectionCodeStart = 8,
                   kSectionDataStart = 12, kSectionCodeSize = 16, kSectionDataSize = 20,
                   kSectionFileInfo = 24, kSectionSize = 28, kSectionName = 32;
// Procedure item layout.
constexpr uint32_t kProcType = 4, kProcArgs = 8, kProcPosition = 12, kProcStart = 16, kProcBody = 20,
                   kProcEndProc = 24, kProcFileEntry = 28, kProcName = 32;
// End-of-procedure item layout.
constexpr uint32_t kEndPosition = 4, kEndLimit = 8, kEndFileEntry = 12, kEndReturnCount = 16,
                   kEndReturns = 20;
// Variable item layout.
constexpr uint32_t kVarType = 4, kVarPosition = 8, kVarClass = 12, kVarLocation = 16, kVarName = 20;
// Array item layout.
constexpr uint32_t kArrayElementSize = 4, kArrayFlags = 8, kArrayType = 12, kArrayLower = 16, kArrayUpper = 20;

enum StorageClass : uint32_t {
  kExtern = 1,
  kStatic = 2,
  kAuto = 3,
  kRegister = 4,
  kVarArgument = 5,      // Pascal VAR argument: the frame slot holds its address
  kFortranArgument = 6,
  kFortranCharArgument = 7,
};

// Array bound flags: one group per bound.
enum BoundFlags : uint32_t {
  kLowerUnknown = 1,
  kLowerConstant = 2,
  kUpperUnknown = 4,
  kUpperConstant = 8,
  kLowerStatic = 16,
  kUpperStatic = 32,
  kBoundFlagsLimit = 63,
};

// Base type codes.
enum BaseType : int32_t {
  kVoid = 0,
  kSignedChar = 10,
  kSignedShort = 11,
  kSignedInt = 12,
  kUnsignedChar = 20,
  kUnsignedShort = 21,
  kUnsignedInt = 22,
  kFloat = 30,
  kDouble = 31,
  kLongDouble = 32,
  kSingleComplex = 40,
  kDoubleComplex = 41,
  kFunction = 100,
};

// The printed name of a base type code; null when the code is not one.
const char* base_type_name(int32_t code);

// Type word: bits 0-7 pointer depth, bits 8-31 signed base code; a negative
// base -k names the type item k bytes after the section item.
struct TypeWord {
  uint32_t pointer_depth = 0;
  int32_t base = 0;
  static TypeWord decode(uint32_t w) { return {w & 0xFF, int32_t(w) >> 8}; }
  uint32_t encode() const { return (uint32_t(base) << 8) | (pointer_depth & 0xFF); }
  bool is_item_reference() const { return base < 0; }
};

// Source position word: bits 0-21 line, bits 22-31 column (0: not recorded).
struct SourcePos {
  uint32_t line = 0;
  uint32_t column = 0;
  static SourcePos decode(uint32_t w) { return {w & 0x3FFFFF, w >> 22}; }
  uint32_t encode() const { return (line & 0x3FFFFF) | (column << 22); }
};

// Item header word: bits 0-15 code, bits 16-31 length in bytes.
constexpr uint32_t item_header(uint16_t code, uint32_t length) { return code | (length << 16); }

// A length-prefixed name at offset of view; empty when it does not fit.
std::optional<std::string_view> read_name(const ByteView& view, uint64_t offset);
// Bytes a length-prefixed name of n characters takes, padded to 4.
constexpr uint32_t padded_name_size(uint32_t n) { return (n + 1 + 3) & ~3u; }

// --- items

struct Item {
  uint64_t offset = 0;  // from the start of the view iterated
  uint16_t code = 0;
  uint32_t length = 0;  // as stored (may be 0 for a file-information item, see below)
  ByteView bytes;       // the item, clipped to its container
};

enum class ItemStatus {
  Ok,
  End,          // the container ends here
  ZeroLength,   // a header with length 0
  Overrun,      // the item runs past its container, or its header does not fit
};

// Walks the items of [begin, end) of a view. A file-information item whose
// length is 0 (written when its length exceeds 16 bits) is taken to run to
// the end of the container: it is the last item of its section.
class ItemIterator {
 public:
  ItemIterator(const ByteView& view, uint64_t begin, uint64_t end);
  ItemStatus next(Item& item);
  uint64_t position() const { return pos_; }

 private:
  ByteView view_;
  uint64_t pos_, end_;
};

// --- sections

struct SectionHeader {
  uint32_t item_length = 0;
  uint8_t language = 0;
  uint8_t flags = 0;
  uint8_t version = 0;
  uint32_t code_start = 0, data_start = 0, code_size = 0, data_size = 0;
  uint32_t file_info_offset = 0;
  uint32_t section_size = 0;
};

// Reads the section item at offset; nullopt when it is not one or its fixed
// fields do not fit.
std::optional<SectionHeader> read_section_header(const ByteView& view, uint64_t offset);

// --- line-number items

enum class LineForm : uint8_t { Short, ShortColumn, Long, LongColumn };

struct LineState {
  uint32_t address = 0;
  uint32_t line = 0;
  uint32_t statement = 1;
  uint32_t column = 0;
};

// One decoded item: the statement it describes and its own fields.
struct LineItem {
  uint64_t offset = 0;   // of the item within the items decoded
  LineState at;          // state before the item: the statement described
  LineForm form = LineForm::Short;
  uint32_t address_increment = 0;
  int32_t line_increment = 0;   // Short and Long forms; 0 for ShortColumn
  uint32_t column_step = 0;     // ShortColumn: added to the column
  uint32_t column = 0;          // LongColumn: the new column
  uint32_t size = 0;            // bytes of the item
};

enum class LineStatus { Ok, End, Truncated };

// Decodes the line-number items of one fragment. Stops at the end of the
// items or when the address reaches code start + code size.
class LineDecoder {
 public:
  // items: the bytes after the fragment's 20-byte header.
  LineDecoder(const ByteView& items, uint8_t version, uint32_t code_start, uint32_t code_size,
              uint32_t first_line);
  LineStatus next(LineItem& item);
  const LineState& state() const { return state_; }

 private:
  ByteView items_;
  uint64_t pos_ = 0;
  uint8_t version_;
  uint32_t code_size_;
  uint64_t covered_ = 0;  // bytes of code described so far: code near the top
                          // of the address space must not wrap its end to 0
  LineState state_;
};

// Appends line-number items in target byte order, choosing the shortest
// form. Each call describes the statement at the current state: its code
// size (address increment, at most 0xFFFF) and where the next statement is.
// Line increments of the long forms are signed 16-bit.
class LineEncoder {
 public:
  LineEncoder(ByteOrder order, uint8_t version) : order_(order), version_(version) {}
  // Next statement on a line `line_increment` further on, starting at column 1
  // (version 3) or with the column untouched (earlier versions).
  void add(uint32_t address_increment, int32_t line_increment);
  // Version 3: next statement on the same line, `column_step` columns on.
  void add_same_line(uint32_t address_increment, uint32_t column_step);
  // Version 3: next statement at an explicit line step and column.
  void add_with_column(uint32_t address_increment, int32_t line_increment, uint32_t column);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void put16(uint32_t v);
  ByteOrder order_;
  uint8_t version_;
  uint32_t column_ = 0;  // the decoder's column after the items so far
  std::vector<uint8_t> bytes_;
};

}  // namespace zel::zsd
