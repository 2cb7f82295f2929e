// Operand pieces shared by the instruction encoder and the register
// directives: register names of each class and register lists. Each reports
// its own message and returns false on failure.
#pragma once

#include <cstdint>

#include "asm/context.h"
#include "asm/lexer.h"

namespace zel::as {

// A register symbol of the given class at p (after blanks). "Bad symbol" when
// no name is there, "Bad register name symbol" for a name of another kind.
// The same once p is past the blanks and the name is not r0-r15 or R0-R15.
bool parse_register_by_name(AsmContext& ctx, const char*& p, RegClass rclass, uint32_t& number);

// r0-r15 and R0-R15, the most common operands of all, are read here without
// a call or a look in the symbol table: they are always there, predefined,
// and a predefined register name can never be defined again.
inline bool parse_register(AsmContext& ctx, const char*& p, RegClass rclass, uint32_t& number) {
  p = skip_blanks(p);
  if (rclass == RegClass::Core && (p[0] == 'r' || p[0] == 'R') && is_digit(p[1])) {
    const char* q = p + 2;
    uint32_t n = uint32_t(p[1] - '0');
    if (n == 1 && *q >= '0' && *q <= '5') n = 10 + uint32_t(*q++ - '0');
    if (!is_name_char(*q)) {
      number = n;
      p = q;
      return true;
    }
  }
  return parse_register_by_name(ctx, p, rclass, number);
}

// True when a register name of that class is at p (nothing is consumed).
bool peek_register(AsmContext& ctx, const char* p, RegClass rclass, uint32_t* number = nullptr);

// "{r0, r2-r4}" or the name of an RLIST symbol: the 16-bit mask.
bool parse_register_list(AsmContext& ctx, const char*& p, uint32_t& mask);

// Decimal floating-point text (optional sign, digits, fraction, exponent):
// "Floating point number not found", "Floating point overflow".
bool read_fp_literal(AsmContext& ctx, const char*& p, double& value);
// Single precision bits ("Floating point overflow" beyond its range).
bool single_bits(AsmContext& ctx, double d, uint32_t& bits);
// Double precision as two words, the most significant first.
void double_words(double d, uint32_t& high, uint32_t& low);

}  // namespace zel::as
