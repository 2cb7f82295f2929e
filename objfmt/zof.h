// The ZOF object format, defined once for every tool: chunk names, header
// and area-header layouts, area and symbol attribute bits with their printed
// names, relocation directives in both forms, and the string table. Reading
// (ZofView) never trusts a count or offset from the file; writing is in
// zof_builder.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "objfmt/chunk_file.h"

namespace zel {

inline constexpr std::string_view kObjHead = "OBJ_HEAD";
inline constexpr std::string_view kObjArea = "OBJ_AREA";
inline constexpr std::string_view kObjIdfn = "OBJ_IDFN";
inline constexpr std::string_view kObjSymt = "OBJ_SYMT";
inline constexpr std::string_view kObjStrt = "OBJ_STRT";

constexpr uint32_t kZofRelocatable = 0xC5E2D080;
constexpr uint32_t kZofObsoleteContiguous = 0xC5E2D081;
constexpr uint32_t kZofObsoletePageRw = 0xC5E2D082;
constexpr uint32_t kZofObsoletePageRwBlockRo = 0xC5E2D083;
constexpr uint32_t kZofVersion = 311;
constexpr uint32_t kZofStringLengthVersion = 150;   // string tables start with a length word
constexpr uint32_t kZofInstructionCountVersion = 300;  // II bits of new-form directives count

constexpr std::size_t kObjHeadFixedSize = 24;
constexpr std::size_t kAreaHeaderSize = 20;
constexpr std::size_t kSymbolEntrySize = 16;
constexpr std::size_t kRelocSize = 8;

// Area attribute bits (bits 31-8 of the attributes-and-alignment word).
enum AreaAttr : uint32_t {
  kAreaAbsolute = 0x100,
  kAreaCode = 0x200,
  kAreaCommonDef = 0x400,
  kAreaCommonRef = 0x800,
  kAreaZeroInit = 0x1000,
  kAreaReadOnly = 0x2000,
  kAreaPic = 0x4000,
  kAreaDebug = 0x8000,
  kArea32Bit = 0x10000,
  kAreaReentrant = 0x20000,
  kAreaFpis3 = 0x40000,
  kAreaNoSwStackCheck = 0x80000,
  kAreaBased = 0x100000,
  kAreaStubData = 0x200000,
  kAreaBaseRegMask = 0xF000000,
};
constexpr unsigned kAreaBaseRegShift = 24;
constexpr uint32_t kAreaAlignMask = 0xFF;

struct AreaAttrName {
  uint32_t bit;
  const char* linker_name;  // as in the linker's attribute-difference lists
};
// In bit order, ABS through SHL-data.
extern const AreaAttrName kAreaAttrNames[14];

// Symbol attribute bits.
enum SymbolAttr : uint32_t {
  kSymScopeMask = 3,
  kSymLocal = 1,
  kSymExternal = 2,
  kSymGlobal = 3,
  kSymAbsolute = 0x4,
  kSymNoCase = 0x8,
  kSymWeak = 0x10,
  kSymStrong = 0x20,
  kSymCommon = 0x40,
  kSymDatum = 0x100,
  kSymFpRegArgs = 0x200,
  kSymSb = 0x400,
  kSymLeaf = 0x800,
};

struct ObjHeader {
  uint32_t type = kZofRelocatable;
  uint32_t version = kZofVersion;
  uint32_t num_areas = 0;
  uint32_t num_symbols = 0;
  uint32_t entry_area = 0;  // 1-based; 0 = none
  uint32_t entry_offset = 0;
};

struct AreaHeader {
  uint32_t name = 0;       // string-table offset
  uint32_t attributes = 0; // attribute bits | alignment
  uint32_t size = 0;
  uint32_t num_relocs = 0;
  uint32_t base = 0;

  uint32_t attrs() const { return attributes & ~kAreaAlignMask; }
  uint32_t align_power() const { return attributes & kAreaAlignMask; }
  bool is(uint32_t bit) const { return (attributes & bit) != 0; }
  unsigned base_register() const { return (attributes & kAreaBaseRegMask) >> kAreaBaseRegShift; }
};

struct SymbolEntry {
  uint32_t name = 0;
  uint32_t attributes = 0;
  uint32_t value = 0;
  uint32_t area_name = 0;
  bool is_reference() const { return (attributes & kSymScopeMask) == kSymExternal; }
};

enum FieldType : unsigned { kFieldByte = 0, kFieldHalf = 1, kFieldWord = 2, kFieldInstr = 3 };

// A relocation directive decoded from either form into one record.
struct RelocDirective {
  uint32_t offset = 0;  // of the subject field within the area
  uint32_t sid = 0;     // symbol index (symbol) or 0-based area index
  unsigned ft = 0;      // FieldType
  bool pc_relative = false;  // R
  bool symbol = false;       // A
  bool based = false;        // B (new form only)
  unsigned instr_count = 0;  // II (new form only)
  bool new_form = false;
};

// Decodes the two words of a directive as stored; no implications applied.
RelocDirective decode_reloc(uint32_t offset, uint32_t flags);
// The flags word of a directive (new form unless r.new_form is false).
uint32_t encode_reloc_flags(const RelocDirective& r);

// Bounded access to the string table of an object.
class StringTable {
 public:
  StringTable() = default;
  explicit StringTable(ByteView chunk) : chunk_(chunk), present_(chunk.data != nullptr) {}
  bool present() const { return present_; }
  // The string at offset, ending at its NUL or at the table's end; nullopt
  // for an offset that is negative, beyond the table, or without a table.
  std::optional<std::string_view> at(uint32_t offset) const;
  ByteView bytes() const { return chunk_; }

 private:
  ByteView chunk_;
  bool present_ = false;
};

// One area of an object as laid out in OBJ_AREA, with both ranges clipped
// to the chunk.
struct AreaView {
  AreaHeader header;
  ByteView contents;  // empty for a zero-initialised area
  ByteView relocs;    // 8-byte directives
  uint32_t reloc_count() const { return uint32_t(relocs.size / kRelocSize); }
  RelocDirective reloc(uint32_t i) const {
    return decode_reloc(relocs.word_or(uint64_t(i) * 8, 0), relocs.word_or(uint64_t(i) * 8 + 4, 0));
  }
};

// Reads the standard chunks of an object. Counts that exceed their chunks are
// clipped and reported through the flags, never trusted.
class ZofView {
 public:
  enum class Status { Ok, NotChunkFile, Corrupt, NotObject };
  static Status open(std::span<const uint8_t> file, ZofView& out);

  const ChunkFile& chunks() const { return chunks_; }
  ByteOrder order() const { return chunks_.order(); }
  const ObjHeader& header() const { return header_; }
  // Area headers that really lie inside OBJ_HEAD (may be fewer than the
  // header's count: see areas_clipped()).
  uint32_t area_count() const { return uint32_t(area_headers_.size()); }
  bool areas_clipped() const { return area_headers_.size() < header_.num_areas; }
  const AreaHeader& area_header(uint32_t i) const { return area_headers_[i]; }
  // The areas walked through OBJ_AREA (needs has_area_chunk for contents).
  const std::vector<AreaView>& areas() const { return areas_; }
  bool has_area_chunk() const { return has_area_chunk_; }

  ByteView idfn() const { return idfn_; }
  bool has_symbol_chunk() const { return symt_.data != nullptr; }
  ByteView symbol_chunk() const { return symt_; }
  // Symbol i if its 16 bytes lie inside OBJ_SYMT.
  std::optional<SymbolEntry> symbol(uint32_t i) const;
  const StringTable& strings() const { return strings_; }

 private:
  ChunkFile chunks_;
  ObjHeader header_;
  std::vector<AreaHeader> area_headers_;
  std::vector<AreaView> areas_;
  bool has_area_chunk_ = false;
  ByteView idfn_, symt_;
  StringTable strings_;
};

}  // namespace zel
