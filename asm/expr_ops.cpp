// Operator rules of assembler expressions: what each operator does to the
// types it accepts, and the messages for the others.
#include "asm/expr_ops.h"

#include <cstring>

#include "asm/diagnostics.h"
#include "asm/messages.h"
#include "asm/source.h"

namespace zel::as {
namespace {

constexpr std::size_t kMaxString = 512;

bool op_fail(AsmContext& ctx, const char* message) {
  error(ctx, "%s", message);
  return false;
}

}  // namespace

// Higher numbers bind tighter, and any operator not listed gets 7. In a+b*c, * (6) outranks + (3),
// so the product is taken first. Shifts and rotations (4) also bind tighter than + and the bitwise
// operators (3).
int op_precedence(uint8_t op) {
  switch (op) {
    case kOpLand: case kOpLor: case kOpLeor: return 1;
    case kOpLt: case kOpEq: case kOpLe: case kOpGt: case kOpNe: case kOpGe: return 2;
    case kOpAdd: case kOpSub: case kOpAnd: case kOpOr: case kOpEor: return 3;
    case kOpRor: case kOpRol: case kOpShr: case kOpShl: return 4;
    case kOpLeft: case kOpRight: case kOpCc: return 5;
    case kOpMul: case kOpDiv: case kOpMod: return 6;
    default: return 7;
  }
}

// Reclassifies a linear value by its register counts. With no registers left it becomes a
// Constant, and with only register 15 counted once it becomes an Address; both clear based.
// Anything else is RegRel. For example, label minus label in the same area gives counts[15] = 1 -
// 1 = 0, so the result is a constant.
void normalise(Value& v) {
  int nonzero = 0;
  for (int i = 0; i < 16; ++i)
    if (v.counts[i]) ++nonzero;
  if (nonzero == 0) {
    v.type = VType::Constant;
    v.based = false;
  } else if (nonzero == 1 && v.counts[15] == 1) {
    v.type = VType::Address;
    v.based = false;
  } else {
    v.type = VType::RegRel;
  }
}

// Appends len bytes to the expression workspace and resets v to a String pointing at them. A full
// workspace ends the whole run rather than just reporting an error. memmove is used because the
// source may itself lie in the workspace.
bool alloc_string(AsmContext& ctx, const char* s, std::size_t len, Value& v) {
  if (ctx.expr_ws_used + len > sizeof ctx.expr_ws) {
    terminate_run(ctx, 1, msg::kExpressionStorage);
    return false;
  }
  v = Value{};
  v.type = VType::String;
  v.str_off = uint16_t(ctx.expr_ws_used);
  v.str_len = uint16_t(len);
  if (len) std::memmove(ctx.expr_ws + ctx.expr_ws_used, s, len);
  ctx.expr_ws_used += len;
  return true;
}

// Chooses the message by whether the value is an imported symbol or a label of another area, which
// has no symbol.
bool external_error(AsmContext& ctx, const Value& v) {
  return op_fail(ctx, v.symbol != kNoSymbol ? msg::kExternalsNotValid : msg::kExternalAreaSymbol);
}

// An Undefined operand gives an Undefined result with defined false, so forward references pass
// without an error. External operands are rejected by every prefix operator. Every other result
// inherits a's defined flag at the end.
bool apply_prefix_op(AsmContext& ctx, uint8_t op, const Value& a, Value& r) {
  if (a.type == VType::Undefined) {
    r = Value{};
    r.defined = false;
    return true;
  }
  if (a.type == VType::External) return external_error(ctx, a);
  // Treats a constant, or a string of exactly one character, as a number: the constant itself or
  // the character's unsigned byte value.
  auto one_char = [&](const Value& v, uint32_t& c) {
    if (v.type == VType::Constant) return c = v.word, true;
    if (v.type == VType::String && v.str_len == 1) return c = static_cast<unsigned char>(ctx.expr_ws[v.str_off]), true;
    return false;
  };
  uint32_t c;
  switch (op) {
    case kOpPlus:
    case kOpNeg:
      if (a.type == VType::Logical) return op_fail(ctx, msg::kBadOperandType);
      if (a.type == VType::String) {
        if (!one_char(a, c)) return op_fail(ctx, msg::kBadOperandType);
        // A one-character string negates as its character code, so negating the byte 0x41 gives
        // 0xFFFFFFBF.
        r = Value::constant(op == kOpNeg ? 0u - c : c);
        break;
      }
      r = a;
      // Negation flips the offset and every register count before reclassifying. Negating an
      // Address leaves counts[15] at -1, so normalise makes it RegRel.
      if (op == kOpNeg) {
        r.word = 0u - a.word;
        for (auto& n : r.counts) n = int16_t(-n);
        normalise(r);
      }
      break;
    case kOpLnot:
      if (a.type != VType::Logical) return op_fail(ctx, msg::kBadOperandType);
      r = Value::logical(!a.word);
      break;
    case kOpNot:
      if (!one_char(a, c)) return op_fail(ctx, msg::kBadOperandType);
      r = Value::constant(~c);
      break;
    case kOpLen:
      if (a.type != VType::String) return op_fail(ctx, msg::kBadOperandType);
      r = Value::constant(a.str_len);
      break;
    case kOpChr: {
      if (a.type != VType::Constant) return op_fail(ctx, msg::kBadOperandType);
      // Only the low byte is kept, so 0x141 gives the single byte 0x41.
      char ch = char(a.word & 0xFF);
      if (!alloc_string(ctx, &ch, 1, r)) return false;
      break;
    }
    case kOpStr: {
      char text[9];
      if (a.type == VType::Constant) {
        format_hex8(a.word, text);
        // Exactly 8 characters of the formatted text are stored.
        if (!alloc_string(ctx, text, 8, r)) return false;
      } else if (a.type == VType::Logical) {
        if (!alloc_string(ctx, a.word ? "T" : "F", 1, r)) return false;
      } else {
        return op_fail(ctx, msg::kBadOperandType);
      }
      break;
    }
    case kOpBase: {
      if (a.type == VType::Address) {
        // An Address is pc-relative, so its base register is 15.
        r = Value::constant(15);
        break;
      }
      int reg = a.type == VType::RegRel ? single_base_register(a) : -1;
      if (reg < 0) return op_fail(ctx, msg::kBadOperandType);
      r = Value::constant(uint32_t(reg));
      break;
    }
    case kOpIndex:
      if (a.type == VType::Address) return op_fail(ctx, msg::kIndexOnPcRelative);
      // For a register-relative value, the index is its offset word, with the registers dropped.
      if (a.type == VType::RegRel) {
        r = Value::constant(a.word);
        break;
      }
      if (!one_char(a, c)) return op_fail(ctx, msg::kBadOperandType);
      r = Value::constant(c);
      break;
    // An operator code with no rule here is reported as an expression stack error.
    default: return op_fail(ctx, msg::kExpressionStackError);
  }
  r.defined = a.defined;
  return true;
}

bool apply_infix_op(AsmContext& ctx, uint8_t op, const Value& a, const Value& b, Value& r) {
  // r may be the same object as a, so word, area and defined are all computed before r is written,
  // and a self-copy is skipped.
  if (a.type == VType::Constant && b.type == VType::Constant && (op == kOpAdd || op == kOpSub)) {
    // The commonest sum, as the general rule below makes it: a constant has
    // no register counts, so the sum has none either and stays a constant.
    const uint32_t word = op == kOpAdd ? a.word + b.word : a.word - b.word;
    // The first nonzero area of the two operands wins.
    const uint32_t area = a.area ? a.area : b.area;
    const bool defined = a.defined && b.defined;
    if (&r != &a) r = a;
    r.word = word;
    r.based = false;
    r.area = area;
    r.defined = defined;
    return true;
  }
  bool comparison = op >= kOpLt && op <= kOpGe;
  // With an undefined operand, a comparison still yields a Logical value, so a caller checking for
  // a logical type sees one on pass 1. Other operators yield an Undefined value. Both are flagged
  // as not defined.
  if (a.type == VType::Undefined || b.type == VType::Undefined) {
    if (comparison) {
      r = Value::logical(true);
    } else {
      r = Value{};
    }
    r.defined = false;
    return true;
  }
  bool defined = a.defined && b.defined;
  auto one_char = [&](const Value& v, uint32_t& c) {
    if (v.type == VType::Constant) return c = v.word, true;
    if (v.type == VType::String && v.str_len == 1) return c = static_cast<unsigned char>(ctx.expr_ws[v.str_off]), true;
    return false;
  };
  // Imported symbols and labels of other areas take part only in +/- of a
  // constant offset.
  if (a.type == VType::External || b.type == VType::External) {
    // Only ext+k, k+ext and ext-k are allowed, where k is a constant or one-character string.
    // ext-ext and k-ext are reported.
    uint32_t k;
    if (op == kOpAdd && a.type == VType::External && one_char(b, k)) {
      r = a, r.word += k;
    } else if (op == kOpAdd && b.type == VType::External && one_char(a, k)) {
      r = b, r.word += k;
    } else if (op == kOpSub && a.type == VType::External && one_char(b, k)) {
      r = a, r.word -= k;
    } else {
      return external_error(ctx, a.type == VType::External ? a : b);
    }
    r.defined = defined;
    return true;
  }
  uint32_t x, y;
  switch (op) {
    case kOpAdd:
    case kOpSub: {
      // A one-character string joins a sum as its code, so "A"+1 becomes the constant 66. Logical
      // values and longer strings are rejected.
      auto linear = [&](const Value& v, Value& out) {
        if (v.type == VType::Constant || v.type == VType::Address || v.type == VType::RegRel) return out = v, true;
        uint32_t ch;
        if (v.type == VType::String && one_char(v, ch)) return out = Value::constant(ch), true;
        return false;
      };
      Value la, lb;
      if (!linear(a, la) || !linear(b, lb)) return op_fail(ctx, msg::kBadOperandType);
      r = la;
      int sign = op == kOpAdd ? 1 : -1;
      r.word = op == kOpAdd ? la.word + lb.word : la.word - lb.word;
      // Register counts add or subtract term by term. based is kept if either operand had it, and
      // the area falls back to b's.
      for (int i = 0; i < 16; ++i) r.counts[i] = int16_t(la.counts[i] + sign * lb.counts[i]);
      r.based = la.based || lb.based;
      if (!r.area) r.area = lb.area;
      normalise(r);
      break;
    }
    case kOpMul:
    case kOpDiv:
    case kOpMod:
    case kOpRor:
    case kOpRol:
    case kOpShr:
    case kOpShl:
    case kOpAnd:
    case kOpOr:
    case kOpEor:
      // Arithmetic is on unsigned 32-bit words and wraps on overflow; division and remainder are
      // unsigned.
      if (!one_char(a, x) || !one_char(b, y)) return op_fail(ctx, msg::kBadOperandType);
      switch (op) {
        case kOpMul: x *= y; break;
        case kOpDiv:
          if (!y) return op_fail(ctx, msg::kDivisionByZero);
          x /= y;
          break;
        case kOpMod:
          if (!y) return op_fail(ctx, msg::kDivisionByZero);
          x %= y;
          break;
        // The rotation amount is taken modulo 32, and a zero amount is handled apart because
        // shifting a 32-bit value by 32 is undefined in C++. For example, 1 ROR 1 gives
        // 0x80000000.
        case kOpRor: y &= 31, x = y ? (x >> y | x << (32 - y)) : x; break;
        case kOpRol: y &= 31, x = y ? (x << y | x >> (32 - y)) : x; break;
        // Shifting by 32 or more gives 0 instead of undefined behaviour.
        case kOpShr: x = y >= 32 ? 0 : x >> y; break;
        case kOpShl: x = y >= 32 ? 0 : x << y; break;
        case kOpAnd: x &= y; break;
        case kOpOr: x |= y; break;
        case kOpEor: x ^= y; break;
      }
      r.set_constant(x);
      break;
    case kOpLeft:
    case kOpRight: {
      // The substring is a view into the same workspace bytes, not a copy. RIGHT of a 5-character
      // string by 2 starts 3 bytes in and has length 2; a count above the length is reported.
      if (a.type != VType::String || !one_char(b, y)) return op_fail(ctx, msg::kBadOperandType);
      if (y > a.str_len) return op_fail(ctx, msg::kStringTooShort);
      r = a;
      if (op == kOpRight) r.str_off = uint16_t(a.str_off + a.str_len - y);
      r.str_len = uint16_t(y);
      break;
    }
    case kOpCc: {
      if (a.type != VType::String || b.type != VType::String) return op_fail(ctx, msg::kBadOperandType);
      std::size_t len = std::size_t(a.str_len) + b.str_len;
      if (len > kMaxString) return op_fail(ctx, msg::kStringOverflow);
      // If b's bytes begin right where a's end, the result is just a with a longer length, and no
      // copy is made.
      if (a.str_off + a.str_len == b.str_off) {
        r = a;  // already side by side in the workspace
        r.str_len = uint16_t(len);
      } else {
        // kMaxString was checked above, so len fits this buffer before both parts are appended
        // anew.
        char tmp[2 * kMaxString];
        std::memcpy(tmp, ctx.expr_ws + a.str_off, a.str_len);
        std::memcpy(tmp + a.str_len, ctx.expr_ws + b.str_off, b.str_len);
        if (!alloc_string(ctx, tmp, len, r)) return false;
      }
      break;
    }
    case kOpLand:
    case kOpLor:
    case kOpLeor:
      if (a.type != VType::Logical || b.type != VType::Logical) return op_fail(ctx, msg::kBadOperandType);
      r.set_logical(op == kOpLand ? (a.word && b.word) : op == kOpLor ? (a.word || b.word) : (!a.word != !b.word));
      break;
    default: {
      // Comparisons: -1, 0, 1 by the type's order; register-relative values
      // with different register counts compare false under every operator.
      int cmp = 0;
      bool unordered = false;
      // Strings compare byte by byte over the shorter length, and a prefix sorts first: "AB" <
      // "ABC".
      if (a.type == VType::String && b.type == VType::String) {
        std::size_t n = a.str_len < b.str_len ? a.str_len : b.str_len;
        int m = std::memcmp(ctx.expr_ws + a.str_off, ctx.expr_ws + b.str_off, n);
        cmp = m < 0 ? -1 : m > 0 ? 1 : (a.str_len < b.str_len ? -1 : a.str_len > b.str_len ? 1 : 0);
      } else if (a.type == VType::Logical || b.type == VType::Logical) {
        // Logical values compare only with each other and only under =.
        if (a.type != b.type || op != kOpEq) return op_fail(ctx, msg::kBadOperandType);
        cmp = (a.word != 0) == (b.word != 0) ? 0 : 1;
      } else if ((a.type == VType::Constant || a.type == VType::String) &&
                 (b.type == VType::Constant || b.type == VType::String)) {
        // Constants and one-character strings compare as unsigned numbers, so "A" = 65 is true.
        if (!one_char(a, x) || !one_char(b, y)) return op_fail(ctx, msg::kBadOperandType);
        cmp = x < y ? -1 : x > y ? 1 : 0;
      } else if (a.type == b.type && (a.type == VType::Address || a.type == VType::RegRel)) {
        // Values with different register counts are unordered and yield false under every
        // comparison, <> included.
        if (std::memcmp(a.counts, b.counts, sizeof a.counts) != 0) unordered = true;
        cmp = a.word < b.word ? -1 : a.word > b.word ? 1 : 0;
      } else {
        return op_fail(ctx, msg::kBadOperandType);
      }
      bool result = false;
      if (!unordered) {
        switch (op) {
          case kOpLt: result = cmp < 0; break;
          case kOpEq: result = cmp == 0; break;
          case kOpLe: result = cmp <= 0; break;
          case kOpGt: result = cmp > 0; break;
          case kOpNe: result = cmp != 0; break;
          case kOpGe: result = cmp >= 0; break;
        }
      }
      r.set_logical(result);
      break;
    }
  }
  // The result is defined only when both operands were.
  r.defined = defined;
  return true;
}

}  // namespace zel::as
