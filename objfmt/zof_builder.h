// Writes ZOF objects: the assembler, the linker's partial link and the tests
// describe areas, directives and symbols here and get the file's bytes back
// in either byte order. The directory is written as the assembler writes it:
// 7 entries, OBJ_HEAD, OBJ_AREA, OBJ_SYMT, OBJ_STRT, OBJ_IDFN, so OBJ_HEAD
// lies at offset 124.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "objfmt/zof.h"

namespace zel {

// Collects NUL-terminated strings after the length word, sharing repeats.
class StringTableBuilder {
 public:
  uint32_t add(std::string_view s);
  // The chunk bytes: length word (in `order`), strings; the chunk writer pads.
  std::vector<uint8_t> bytes(ByteOrder order) const;
  uint32_t length() const { return uint32_t(4 + text_.size()); }

 private:
  std::string text_;
  std::unordered_map<std::string, uint32_t> offsets_;
};

struct AreaDef {
  std::string name;
  uint32_t attributes = kAreaCode | kAreaReadOnly;  // attribute bits without alignment
  uint32_t align_power = 2;
  std::vector<uint8_t> contents;  // for a zero-initialised area: empty
  uint32_t zero_init_size = 0;    // size of a zero-initialised area
  uint32_t base = 0;
  std::vector<RelocDirective> relocs;
};

struct SymbolDef {
  std::string name;
  uint32_t attributes = kSymGlobal;
  uint32_t value = 0;
  std::string area;  // defining area's name (defined, non-absolute symbols)
};

class ZofBuilder {
 public:
  std::string identification = "ZEL ZOF Macro Assembler 2.21 (Z.E.L.)";
  uint32_t entry_area = 0;  // 1-based
  uint32_t entry_offset = 0;
  uint32_t version = kZofVersion;
  // The linker's partial-link layout: 8 directory entries, chunks in the
  // order OBJ_HEAD, OBJ_IDFN, OBJ_AREA, OBJ_SYMT, OBJ_STRT (OBJ_HEAD at 140).
  bool linker_layout = false;
  // Further chunks after OBJ_STRT in the linker's layout (a shared-library
  // stub's SHL_LIBY), each starting at a multiple of 4.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra_chunks;

  // Returns the 0-based area index / symbol index.
  uint32_t add_area(AreaDef area);
  uint32_t add_symbol(SymbolDef symbol);
  AreaDef& area(uint32_t i) { return areas_[i]; }
  std::size_t area_count() const { return areas_.size(); }
  std::size_t symbol_count() const { return symbols_.size(); }

  std::vector<uint8_t> build(ByteOrder order) const;

 private:
  std::vector<AreaDef> areas_;
  std::vector<SymbolDef> symbols_;
};

}  // namespace zel
