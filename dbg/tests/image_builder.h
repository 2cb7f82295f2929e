// Test-side builder of ZIF images and of source-level debug tables, because
// the toolkit has no compiler to produce C-level tables: procedures,
// variables of struct, array, enum and pointer types, blocks, several
// statements per line, and the linker's low-level symbol section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objfmt/zsd.h"
#include "support/byte_order.h"

namespace zel::test {

// One source-level table section.
class ZsdSection {
 public:
  ZsdSection(ByteOrder order, uint8_t language, uint8_t version, const std::string& name, uint32_t code_start,
             uint32_t code_size, uint32_t data_start = 0, uint32_t data_size = 0);

  // Type word of the item at `offset` (plus pointer levels).
  static uint32_t item_type(uint32_t offset, uint32_t depth = 0) { return (uint32_t(-int32_t(offset)) << 8) | depth; }
  static uint32_t base_type(int32_t code, uint32_t depth = 0) { return (uint32_t(code) << 8) | depth; }
  static uint32_t position(uint32_t line, uint32_t column = 0) { return line | (column << 22); }

  // Items; each returns its offset from the section item.
  uint32_t procedure(const std::string& name, uint32_t result_type, uint32_t arguments, uint32_t line, uint32_t start,
                     uint32_t body, int file, bool label = false);
  uint32_t end_procedure(uint32_t procedure, uint32_t line, uint32_t limit, const std::vector<uint32_t>& returns,
                         int file);
  uint32_t variable(const std::string& name, uint32_t type, uint32_t storage_class, uint32_t location,
                    uint32_t line = 0);
  uint32_t named_type(const std::string& name, uint32_t type);
  struct Field {
    std::string name;
    uint32_t offset;
    uint32_t type;
  };
  uint32_t structure(const std::vector<Field>& fields, uint32_t size);
  uint32_t array(uint32_t element_size, uint32_t flags, uint32_t element_type, int32_t lower, int32_t upper);
  uint32_t enumeration(uint32_t value_type, int32_t first, const std::vector<std::string>& names);
  uint32_t begin_scope(uint32_t address);
  uint32_t end_scope(uint32_t address);
  uint32_t raw_item(uint16_t code, const std::vector<uint32_t>& words);

  // File entries (laid out at the end); fragments carry encoded line items.
  struct FragmentDef {
    uint32_t first_line, last_line, code_start, code_size;
    std::vector<uint8_t> items;  // from zsd::LineEncoder
  };
  int file(const std::string& name, std::vector<FragmentDef> fragments);

  std::vector<uint8_t> finish();
  ByteOrder order() const { return order_; }
  uint8_t version() const { return version_; }

 private:
  void put32(uint32_t v);
  void put_name(const std::string& name, bool pad);
  uint32_t begin_item(uint16_t code);
  void end_item(uint32_t start);

  ByteOrder order_;
  uint8_t version_;
  std::vector<uint8_t> bytes_;
  struct FilePatch {
    uint32_t at;
    int file;
  };
  std::vector<FilePatch> file_patches_;
  struct FileDef {
    std::string name;
    std::vector<FragmentDef> fragments;
  };
  std::vector<FileDef> files_;
};

struct ZifLayout {
  ByteOrder order = ByteOrder::Little;
  uint32_t base = 0x8000;
  bool executable = true;
  std::vector<uint32_t> code;  // words after the header
  std::vector<uint32_t> data;  // read-write words
  uint32_t zero_init = 0;
  uint32_t data_base = 0;      // 0: the data follows the code
  uint32_t entry_offset = 128; // from the base
  bool mode32 = true;
  std::vector<std::pair<std::string, uint32_t>> symbols;
  std::vector<std::vector<uint8_t>> sections;  // source-level table sections
};

std::vector<uint8_t> build_zif(const ZifLayout& desc);

// Line items for a run of statements: each {address increment, line step}.
std::vector<uint8_t> line_items(ByteOrder order, uint8_t version,
                                const std::vector<std::pair<uint32_t, int32_t>>& statements);

}  // namespace zel::test
