// Types and values of the debugger core: type words (pointer depth and base
// code, or a reference to a type item of a section's converted tables), value
// records that say where a value lives, and the formatters (PSR, vector catch)
// that print a value as text and parse text back.
//
// Reading and storing values, and printing them, live elsewhere
// (dbg_value.h, dbg_print.h); this header is only the shapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objfmt/zsd.h"

namespace zel::dbg {

class DebugCore;
struct DebugVar;

// Base type codes and type-item codes are the debug tables' own
// (objfmt/zsd.h); the debugger adds one base code for its text values.
using zsd::kSignedChar;
using zsd::kSignedShort;
using zsd::kSignedInt;
using zsd::kUnsignedChar;
using zsd::kUnsignedShort;
using zsd::kUnsignedInt;
using zsd::kLongDouble;
using zsd::kSingleComplex;
using zsd::kDoubleComplex;
constexpr int32_t kTextType = 50;

// Converted type items of one table section (little-endian words); a
// negative base -k names the item k bytes after `data`.
struct TypeTable {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  int language = 0;
  bool big_endian = false;  // order of the words in data
};

struct TypeRef {
  uint32_t word = 0;                // bits 0-7 pointer depth, 8-31 signed base
  const TypeTable* table = nullptr;  // what a negative base indexes

  static TypeRef of(int32_t base, uint32_t depth = 0, const TypeTable* table = nullptr) {
    return {(uint32_t(base) << 8) | (depth & 0xFF), table};
  }
  uint32_t depth() const { return word & 0xFF; }
  int32_t base() const { return int32_t(word) >> 8; }
  bool is_pointer() const { return depth() > 0; }
  TypeRef pointer_to() const { return {word + 1, table}; }
  TypeRef pointee() const { return {word - 1, table}; }
};

// Value sorts: what an operand becomes before arithmetic.
enum Sort : int { kSortSigned = 12, kSortUnsigned = 22, kSortDouble = 31, kSortComplex = 41, kSortText = 50 };

enum class Where : uint8_t {
  Register = 0,        // location: register number (RegisterNumber)
  Memory = 1,          // location: target address
  Inline = 2,          // the value is held in the record
  DebuggerMemory = 3,  // var's bytes, at location as an offset
};

// Register numbers of register values.
enum RegisterNumber : uint32_t {
  kRegR15 = 15,  // R15 as the target presents it
  kRegPc = 16,
  kRegCpsr = 17,
  kRegSpsr = 18,
  kRegFpsr = 19,
  kRegF0 = 20,   // f0-f7: 20-27
};

// Prints a word as text and parses text back (assignment of "%..." text).
struct Formatter {
  std::string (*print)(uint32_t value);
  int (*parse)(std::string_view text, uint32_t& value);  // 0 or a core error
};

extern const Formatter kPsrFormatter;
extern const Formatter kVectorCatchFormatter;

struct Value {
  TypeRef type;
  Where where = Where::Inline;
  const Formatter* formatter = nullptr;
  uint32_t length = 0;        // explicit element count of character arrays
  uint32_t location = 0;      // register number, address, or offset in var
  DebugVar* var = nullptr;    // debugger variable (DebuggerMemory)
  int frame_level = 0;        // register of an outer activation: levels out
  // Inline contents by sort.
  int sort = kSortSigned;
  uint32_t word = 0;
  double re = 0, im = 0;
  std::string text;

  bool is_lvalue() const { return where != Where::Inline; }
  static Value integer(uint32_t w, int32_t base = kSignedInt) {
    Value v;
    v.type = TypeRef::of(base);
    v.sort = base >= 20 && base < 30 ? kSortUnsigned : kSortSigned;
    v.word = w;
    return v;
  }
  static Value real(double d) {
    Value v;
    v.type = TypeRef::of(zsd::kDouble);
    v.sort = kSortDouble;
    v.re = d;
    return v;
  }
  static Value string(std::string s) {
    Value v;
    v.type = TypeRef::of(kTextType);
    v.sort = kSortText;
    v.text = std::move(s);
    return v;
  }
};

// Sort of a base code (pointers and enumerations are handled by the caller).
int sort_of_base(int32_t base);

}  // namespace zel::dbg
