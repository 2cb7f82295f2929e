// Assembler expressions: values with their types (constant, string,
// address, register-relative, logical, and, where a caller allows it, a
// reference to an imported symbol or a label of another area), the operator
// precedence evaluator, and the typed readers through which directives and
// the instruction encoder ask for an operand. Reading a name looks it up (and
// creates an undefined label for an unknown one); nothing else here changes
// symbols.
#pragma once

#include <cstdint>
#include <string_view>

#include "asm/context.h"

namespace zel::as {

enum class VType : uint8_t { Undefined, Constant, String, Address, RegRel, Logical, External };

struct Value {
  VType type = VType::Undefined;
  bool defined = true;     // false: depends on a symbol not yet defined
  bool based = false;      // from a label of a BASED area
  uint32_t word = 0;       // constant; offset of an address, register-relative or external value; 0/1
  uint16_t str_off = 0;    // string: where in the expression workspace
  uint16_t str_len = 0;
  SymbolId symbol = kNoSymbol;  // External: the imported symbol (none for another area's label)
  uint32_t area = 0;       // External label or based value: its area
  int16_t counts[16] = {};  // register-relative: times each register is added

  static Value constant(uint32_t v) {
    Value r;
    r.type = VType::Constant;
    r.word = v;
    return r;
  }
  static Value logical(bool b) {
    Value r;
    r.type = VType::Logical;
    r.word = b;
    return r;
  }
  // The same, made in place: a value just built field by field and then
  // copied whole makes the copy wait for its fields' stores.
  inline void set_constant(uint32_t v);
  inline void set_logical(bool b);
};

// A value as default-made, copied to clear one (see set_constant).
inline constexpr Value kBlankValue{};

void Value::set_constant(uint32_t v) {
  *this = kBlankValue;
  type = VType::Constant;
  word = v;
}
void Value::set_logical(bool b) {
  *this = kBlankValue;
  type = VType::Logical;
  word = b;
}

// The readers of typed operands.
enum class ExprKind : uint8_t {
  Constant,          // constant; one-character string
  ConstOrAddr,       // constant, address; one-character string
  Address,           // address; constant outside a relocatable area
  RegRel,            // address (base pc); register-relative with one register
  String,
  StringOrConst,
  Logical,
  Any,               // EQU: constant, address, register-relative, one-char string
};

struct ExprOptions {
  bool allow_undefined = false;  // forward references allowed (pass 1 operands)
  bool allow_external = false;   // imported symbols and labels of other areas allowed
};

struct ExprResult {
  Value value;
  bool defined = true;
  uint8_t base_reg = 15;   // RegRel reader: the base register

  // As default-made, written in place (see Value::set_constant).
  void clear() {
    value = kBlankValue;
    defined = true;
    base_reg = 15;
  }
};

// Evaluates an expression at p of the current working line, checks its type
// and moves p past it. Reports and returns false on any error (the value is
// then 0). A string result lies in the workspace until the next expression.
bool read_expression(AsmContext& ctx, const char*& p, ExprKind kind, ExprOptions options, ExprResult& out);

// The raw evaluator: any type comes back. Used by readers with rules of
// their own (DCB items, literal operands).
bool evaluate(AsmContext& ctx, const char*& p, ExprOptions options, Value& out);

std::string_view value_string(const AsmContext& ctx, const Value& v);

// "#c" floating-point constants: 0 1 2 3 4 5 0.5 10, by value. The index
// (0-7) or -1.
int fp_constant_index(const char*& p);

// The register-relative value's single base register counted once, or -1.
int single_base_register(const Value& v);

}  // namespace zel::as
