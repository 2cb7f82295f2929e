// Reading values from wherever a value record says they live, storing into
// them with the conversions of assignment, and what the core needs to know
// about types: sizes, sorts and the type items behind negative base codes.
// Every read of a table item is bounded by its table.
#pragma once

#include <cstdint>
#include <string>

#include "dbg/dbg_core.h"
#include "dbg/dbg_types.h"

namespace zel::dbg {

// A type item of a converted table.
struct TypeItem {
  const uint8_t* data = nullptr;  // the item's first byte
  uint32_t length = 0;            // bytes available (clipped to the table)
  uint16_t code = 0;
  bool big_endian = false;
  uint32_t word(uint32_t offset) const;  // 0 when outside the item
  // Length-prefixed name at offset; empty when it does not fit.
  std::string_view name(uint32_t offset) const;
};

// The fields of a structure item: after the field count (word 4) and the
// size (word 8), one record per field of its offset, its type word and its
// length-prefixed name, padded to a word. Records that do not fit the item
// end the walk.
struct StructField {
  uint32_t offset = 0;
  uint32_t type = 0;
  std::string_view name;
};

// Calls fn for each field in order until it returns true.
template <typename Fn>
void for_each_field(const TypeItem& item, Fn&& fn) {
  const uint32_t count = item.word(4);
  uint64_t at = 12;
  for (uint32_t i = 0; i < count && at + 9 <= item.length; ++i) {
    const uint32_t o = uint32_t(at);
    if (fn(StructField{item.word(o), item.word(o + 4), item.name(o + 8)})) return;
    at += 8 + zsd::padded_name_size(item.data[o + 8]);
  }
}

// A structure of two or more fields that all lie at offset 0.
bool struct_is_union(const TypeItem& item);

// The item a negative base names; false for base codes and bad references.
bool type_item(const TypeRef& type, TypeItem& item);
// Follows named-type items (keeping pointer levels) to the type they stand for.
TypeRef resolve_type(TypeRef type);
uint32_t type_size(TypeRef type);
// Sort of a scalar type; 0 for aggregates (structures, arrays, sets,
// functions).
int type_sort(TypeRef type);
bool is_integral_sort(int sort);

// Reads a scalar into an inline value record (sort set); 6 for aggregates.
int value_of(DebugCore& core, const Value& v, Value& out);

// Converts an inline value to a sort (integers truncate doubles towards zero;
// out-of-range is 2).
int convert_to_sort(const Value& v, int sort, Value& out);

// Assignment with conversion; the destination must be an lvalue.
int store_value(DebugCore& core, const Value& dest, const Value& src);

// Raw bytes of a value in memory or debugger memory.
int read_value_bytes(DebugCore& core, const Value& v, uint32_t offset, void* buffer, uint32_t count);

}  // namespace zel::dbg
