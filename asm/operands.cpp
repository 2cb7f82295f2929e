// Register names and register lists.
#include "asm/operands.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asm/diagnostics.h"
#include "asm/messages.h"

namespace zel::as {
namespace {

// Finds any symbol with that name, whatever its kind; callers check the kind and class themselves.
const Symbol* register_symbol(AsmContext& ctx, std::string_view name) {
  SymbolId id = ctx.symbols.find(name);
  return id == kNoSymbol ? nullptr : &ctx.symbols[id];
}

}  // namespace

// The caller's pointer is taken by value, so nothing is consumed whatever the outcome. If no name
// is at p, it returns false without calling trial_gives_up.
bool peek_register(AsmContext& ctx, const char* p, RegClass rclass, uint32_t* number) {
  p = skip_blanks(p);
  std::string_view name;
  if (!lex_name(p, name)) return false;
  const Symbol* s = register_symbol(ctx, name);
  if (!s || s->kind != SymKind::Register || s->rclass != rclass) {
    trial_gives_up(ctx);  // the name is read some other way next
    return false;
  }
  if (number) *number = s->value;
  return true;
}

// Each non-core class is checked here for the range 0-15, with its own message. Core numbers are
// not range-checked in this function.
bool parse_register_by_name(AsmContext& ctx, const char*& p, RegClass rclass, uint32_t& number) {
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kBadSymbol);
    return false;
  }
  const Symbol* s = register_symbol(ctx, name);
  if (!s || s->kind != SymKind::Register || s->rclass != rclass) {
    error(ctx, "%s", msg::kBadRegisterName);
    return false;
  }
  number = s->value;
  switch (rclass) {
    case RegClass::Fp:
      if (number > 15) return error(ctx, "%s", msg::kFpRegOutOfRange), false;
      break;
    case RegClass::CoproNum:
      if (number > 15) return error(ctx, "%s", msg::kCoproNumberOutOfRange), false;
      break;
    case RegClass::CoproReg:
      if (number > 15) return error(ctx, "%s", msg::kCoproRegOutOfRange), false;
      break;
    case RegClass::Core: break;
  }
  return true;
}

// For the symbol form, only a Label symbol flagged as a register list is accepted, and its mask is
// the low 16 bits of its value. If trial_gives_up says so, it returns false with no message.
bool parse_register_list(AsmContext& ctx, const char*& p, uint32_t& mask) {
  p = skip_blanks(p);
  mask = 0;
  if (*p != '{') {
    std::string_view name;
    if (!lex_name(p, name)) {
      error(ctx, "%s", msg::kBadSymbol);
      return false;
    }
    if (trial_gives_up(ctx)) return false;
    SymbolId id = ctx.symbols.find(name);
    if (id == kNoSymbol || ctx.symbols[id].kind != SymKind::Label || !ctx.symbols[id].reglist) {
      error(ctx, "%s", msg::kBadRegisterListSymbol);
      return false;
    }
    mask = ctx.symbols[id].value & 0xFFFF;
    return true;
  }
  // For the brace form, items are single registers or inclusive ranges separated by commas; "{r0,
  // r2-r4}" gives 0x1D.
  ++p;
  for (;;) {
    uint32_t first, last;
    if (!parse_register(ctx, p, RegClass::Core, first)) return false;
    last = first;
    p = skip_blanks(p);
    if (*p == '-') {
      ++p;
      if (!parse_register(ctx, p, RegClass::Core, last)) return false;
      // A descending range such as r4-r2 is refused rather than reversed.
      if (first > last) {
        error(ctx, "%s", msg::kBadRegisterRange);
        return false;
      }
      p = skip_blanks(p);
    }
    for (uint32_t r = first; r <= last; ++r) {
      // A register named twice is an error even through overlapping ranges; for example, "{r1,
      // r0-r2}" fails when r1 is reached the second time.
      if (mask & (1u << r)) {
        error(ctx, "%s", msg::kRegisterMultiply);
        return false;
      }
      mask |= 1u << r;
    }
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == '}') {
      ++p;
      return true;
    }
    error(ctx, "%s", msg::kMissingCloseBracket);
    return false;
  }
}

// Decimal floating-point text: optional sign, digits, fraction, exponent.
bool read_fp_literal(AsmContext& ctx, const char*& p, double& value) {
  p = skip_blanks(p);
  const char* s = p;
  char buf[kMaxLine + 8];
  std::size_t n = 0;
  // Only the accepted characters are copied into buf, which strtod then reads.
  if (*p == '+' || *p == '-') buf[n++] = *p++;
  const char* digits = p;
  while (is_digit(*p) || *p == '.') buf[n++] = *p++;
  // Text with no digits, such as "" or a lone ".", restores p to where the number began before
  // reporting.
  if (p == digits || (p == digits + 1 && *digits == '.')) {
    p = s;
    error(ctx, "%s", msg::kFpNumberNotFound);
    return false;
  }
  // The exponent is taken only when a digit follows "e", either directly or after a sign. So in
  // "1e" or "1e+" the "e" stays unconsumed.
  if ((*p == 'e' || *p == 'E') && (is_digit(p[1]) || ((p[1] == '+' || p[1] == '-') && is_digit(p[2])))) {
    buf[n++] = *p++;
    if (*p == '+' || *p == '-') buf[n++] = *p++;
    while (is_digit(*p)) buf[n++] = *p++;
  }
  buf[n] = '\0';
  errno = 0;
  char* end;
  value = std::strtod(buf, &end);
  // Characters strtod would not read also fail: in "1.2.3" every character is copied, but strtod
  // stops at the second ".".
  if (end != buf + n) {
    error(ctx, "%s", msg::kFpNumberNotFound);
    return false;
  }
  // ERANGE with a small result is an underflow, and it is accepted; only infinity or an
  // out-of-range large value counts as overflow.
  if (std::isinf(value) || (errno == ERANGE && std::fabs(value) > 1.0)) {
    error(ctx, "%s", msg::kFpOverflow);
    return false;
  }
  return true;
}

// Values whose magnitude is above FLT_MAX are refused before the conversion. Other values are
// narrowed to float, and the float's object representation is returned.
bool single_bits(AsmContext& ctx, double d, uint32_t& bits) {
  if (std::fabs(d) > double(FLT_MAX)) {
    error(ctx, "%s", msg::kFpOverflow);
    return false;
  }
  float f = float(d);
  std::memcpy(&bits, &f, 4);
  return true;
}

// Splits the 64-bit object representation of d: the upper 32 bits go to high and the lower 32 bits
// go to low.
void double_words(double d, uint32_t& high, uint32_t& low) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  high = uint32_t(bits >> 32);
  low = uint32_t(bits);
}

}  // namespace zel::as
