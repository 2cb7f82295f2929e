// Operator-precedence evaluation of assembler expressions, the operator
// rules for each value type, and the typed readers.
#include "asm/expr.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asm/diagnostics.h"
#include "asm/local_labels.h"
#include "asm/messages.h"
#include "asm/source.h"

namespace zel::as {
namespace {

constexpr std::size_t kMaxString = 512;

// Operator codes (the numbering of the operator table) and their rules.
enum Op : uint8_t {
  kOpParen = 1,
  kOpLand = 4, kOpLor = 5, kOpLeor = 6,
  kOpLt = 7, kOpEq = 8, kOpLe = 9, kOpGt = 10, kOpNe = 11, kOpGe = 12,
  kOpAdd = 13, kOpSub = 14,
  kOpRor = 15, kOpRol = 16, kOpShr = 17, kOpShl = 18,
  kOpAnd = 19, kOpOr = 20, kOpEor = 21,
  kOpLeft = 22, kOpRight = 23, kOpCc = 24,
  kOpMul = 25, kOpDiv = 26, kOpMod = 27,
  kOpPlus = 28, kOpNeg = 29, kOpLnot = 30, kOpNot = 31, kOpLen = 32,
  kOpChr = 37, kOpStr = 38, kOpBase = 39, kOpIndex = 40,
  kOpDef = 41,  // :DEF: reads an operand
};

int precedence(uint8_t op) {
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

bool is_prefix(uint8_t op) { return op >= kOpPlus && op <= kOpIndex; }

struct NamedOp {
  const char* name;
  uint8_t op;
};
constexpr NamedOp kNamedOps[] = {
    {"AND", kOpAnd},   {"OR", kOpOr},     {"EOR", kOpEor},   {"ROR", kOpRor},     {"ROL", kOpRol},
    {"SHR", kOpShr},   {"SHL", kOpShl},   {"LEFT", kOpLeft}, {"RIGHT", kOpRight}, {"CC", kOpCc},
    {"MOD", kOpMod},   {"LAND", kOpLand}, {"LOR", kOpLor},   {"LEOR", kOpLeor},   {"LNOT", kOpLnot},
    {"NOT", kOpNot},   {"LEN", kOpLen},   {"CHR", kOpChr},   {"STR", kOpStr},     {"BASE", kOpBase},
    {"INDEX", kOpIndex}, {"DEF", kOpDef},
};

// ":NAME:" at p (p at the first colon). Names match in upper case or wholly
// in lower case. 0 when the text is not an operator name.
uint8_t read_named_op(const char*& p) {
  const char* q = p + 1;
  char name[8];
  std::size_t n = 0;
  bool lower = false, upper = false;
  while (is_letter(*q) && n < sizeof name) {
    if (*q >= 'a') lower = true;
    else upper = true;
    name[n++] = char(*q >= 'a' ? *q - 32 : *q);
    ++q;
  }
  if (*q != ':' || n == 0 || (lower && upper)) return 0;
  for (const auto& e : kNamedOps) {
    if (std::strlen(e.name) == n && std::memcmp(e.name, name, n) == 0) {
      p = q + 1;
      return e.op;
    }
  }
  return 0;
}

class Evaluator {
 public:
  Evaluator(AsmContext& ctx, ExprOptions options) : ctx_(ctx), options_(options) {}
  bool run(const char*& p, Value& out);

 private:
  // The stack: operands and operators kept apart, with the same meaning. A
  // line holds at most 254 characters, so neither can overflow. The operand
  // slots are raw storage: clearing them for every expression would cost
  // more than evaluating most expressions.
  static constexpr int kDepth = 256;
  alignas(Value) unsigned char value_storage_[kDepth * sizeof(Value)];
  Value* values_ = reinterpret_cast<Value*>(value_storage_);
  int nvalues_ = 0;
  uint8_t ops_[kDepth];
  int nops_ = 0;

  AsmContext& ctx_;
  ExprOptions options_;

  bool fail(const char* message) {
    error(ctx_, "%s", message);
    return false;
  }
  bool push_value(const Value& v) {
    if (nvalues_ >= kDepth) return fail(msg::kExpressionStackError);
    std::memcpy(static_cast<void*>(values_ + nvalues_++), &v, sizeof v);
    return true;
  }
  bool push_op(uint8_t op) {
    if (nops_ >= kDepth) return fail(msg::kExpressionStackError);
    ops_[nops_++] = op;
    return true;
  }
  bool reduce_one();
  bool read_operand(const char*& p, bool& got, Value& v);
  bool name_value(std::string_view name, Value& v);
  bool local_value(const LocalLabelRecord* rec, Value& v);
  bool location_value(Value& v);
  bool alloc_string(const char* s, std::size_t len, Value& v);
  char* ws() { return ctx_.expr_ws; }

  bool apply_prefix(uint8_t op, const Value& a, Value& r);
  bool apply_infix(uint8_t op, const Value& a, const Value& b, Value& r);
  bool external_error(const Value& v) {
    return fail(v.symbol != kNoSymbol ? msg::kExternalsNotValid : msg::kExternalAreaSymbol);
  }
};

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

bool Evaluator::alloc_string(const char* s, std::size_t len, Value& v) {
  if (ctx_.expr_ws_used + len > sizeof ctx_.expr_ws) {
    terminate_run(ctx_, 1, msg::kExpressionStorage);
    return false;
  }
  v = Value{};
  v.type = VType::String;
  v.str_off = uint16_t(ctx_.expr_ws_used);
  v.str_len = uint16_t(len);
  if (len) std::memmove(ws() + ctx_.expr_ws_used, s, len);
  ctx_.expr_ws_used += len;
  return true;
}

bool Evaluator::location_value(Value& v) {
  v = Value::constant(ctx_.location);
  if (ctx_.relocatable_area()) v.type = VType::Address, v.counts[15] = 1;
  return true;
}

bool Evaluator::local_value(const LocalLabelRecord* rec, Value& v) {
  v = Value{};
  if (!rec) {
    v.defined = false;
    return true;
  }
  const Area* a = rec->area ? &ctx_.areas[rec->area] : nullptr;
  if (!a || a->absolute) {
    v = Value::constant(rec->location);
    return true;
  }
  if (rec->area == ctx_.area) {
    v.type = VType::Address;
    v.word = rec->location;
    v.counts[15] = 1;
    return true;
  }
  if (!options_.allow_external) return fail(msg::kExternalAreaSymbol);
  v.type = VType::External;
  v.area = rec->area;
  v.word = rec->location;
  return true;
}

bool Evaluator::name_value(std::string_view name, Value& v) {
  v = Value{};
  Symbol* s = nullptr;
  SymbolId id = kNoSymbol;
  if (!ctx_.expansions.empty()) {
    for (Symbol& local : ctx_.expansions.back().locals)
      if (local.name == name) s = &local;
  }
  if (!s) {
    id = ctx_.symbols.find_or_create(name);
    s = &ctx_.symbols[id];
  }
  s->referenced = true;
  switch (s->kind) {
    case SymKind::Label:
      if (!s->defined || !s->final_value) {
        v.defined = false;
        return true;
      }
      if (s->reglist) {
        v = Value::constant(s->value);
        return true;
      }
      switch (s->lclass) {
        case LabelClass::Absolute: v = Value::constant(s->value); return true;
        case LabelClass::RegRelative:
          v.type = VType::RegRel;
          v.word = s->value;
          v.counts[s->base_reg & 15] = 1;
          v.based = s->based;
          v.area = s->area;
          normalise(v);
          return true;
        case LabelClass::Relocatable:
          if (s->area == ctx_.area) {
            v.type = VType::Address;
            v.word = s->value;
            v.counts[15] = 1;
            return true;
          }
          if (!options_.allow_external) return fail(msg::kExternalAreaSymbol);
          v.type = VType::External;
          v.area = s->area;
          v.word = s->value;
          return true;
      }
      return true;
    case SymKind::Imported:
      if (!options_.allow_external) {
        v = Value::constant(0);
        return fail(msg::kExternalsNotValid);
      }
      v.type = VType::External;
      v.symbol = id;
      return true;
    case SymKind::Variable:
      switch (s->vtype) {
        case VarType::Arith: v = Value::constant(s->value); return true;
        case VarType::Logical: v = Value::logical(s->value != 0); return true;
        case VarType::String: return alloc_string(s->text.data(), s->text.size(), v);
      }
      return true;
    case SymKind::Register: v = Value::constant(s->value); return true;
  }
  return true;
}

// Reads one operand token, or a prefix operator / "(" (got = false, pushed).
bool Evaluator::read_operand(const char*& p, bool& got, Value& v) {
  got = false;
  p = skip_blanks(p);
  char c = *p;
  bool aout = ctx_.dialect == Dialect::Aout;
  if (c == '(') {
    ++p;
    return push_op(kOpParen);
  }
  if (c == '+') {
    ++p;
    return push_op(kOpPlus);
  }
  if (c == '-') {
    ++p;
    return push_op(kOpNeg);
  }
  if (c == '~') {
    ++p;
    return push_op(kOpNot);
  }
  if (c == ':') {
    const char* q = p;
    uint8_t op = read_named_op(q);
    if (!op) return fail(msg::kBadOperator);
    p = q;
    if (op == kOpDef) {
      p = skip_blanks(p);
      std::string_view name;
      if (!lex_name(p, name)) return fail(msg::kSymbolMissing);
      Symbol* s = find_any_symbol(ctx_, name);
      if (!s) {
        v = Value::logical(false);
      } else if (s->kind != SymKind::Variable) {
        return fail(msg::kUnknownSymbolType);
      } else {
        v = Value::logical(ctx_.pass == 1 ? true : s->declared_pass2);
      }
      got = true;
      return true;
    }
    if (!is_prefix(op)) return fail(msg::kUnexpectedOperator);
    return push_op(op);
  }
  got = true;
  if (is_digit(c)) {
    // a.out-style local label references: 1b, 1f.
    if (aout) {
      const char* q = p;
      while (is_digit(*q)) ++q;
      if ((*q == 'b' || *q == 'f') && !is_name_char(q[1])) {
        uint32_t number = 0;
        for (const char* d = p; d < q; ++d) number = number * 10 + uint32_t(*d - '0');
        bool forward = *q == 'f';
        p = q + 1;
        return local_value(find_local_label(ctx_, number, forward ? LocalDirection::Forward : LocalDirection::Backward,
                                            LocalLevel::Any),
                           v);
      }
    }
    uint32_t value;
    switch (lex_number(p, value)) {
      case NumStatus::Ok: break;
      case NumStatus::DecimalOverflow: return fail(msg::kDecimalOverflow);
      case NumStatus::HexOverflow: return fail(msg::kHexOverflow);
      case NumStatus::BadHex: return fail(msg::kBadHexNumber);
      case NumStatus::BadBased: return fail(msg::kBadBasedNumber);
      case NumStatus::NumericOverflow: return fail(msg::kNumericOverflow);
    }
    v = Value::constant(value);
    return true;
  }
  if (c == '&') {
    uint32_t value;
    switch (lex_number(p, value)) {
      case NumStatus::Ok: break;
      case NumStatus::HexOverflow: return fail(msg::kHexOverflow);
      default: return fail(msg::kBadHexNumber);
    }
    v = Value::constant(value);
    return true;
  }
  if (c == '\'') {
    uint32_t value;
    if (!lex_char_constant(p, value)) return fail(msg::kMissingCloseQuote);
    v = Value::constant(value);
    return true;
  }
  if (c == '"') {
    char buf[kMaxLine + 8];
    std::size_t len;
    switch (lex_string(p, ctx_.settings.escapes, buf, sizeof buf, len)) {
      case StrStatus::Ok: break;
      case StrStatus::MissingQuote: return fail(msg::kMissingCloseQuote);
      case StrStatus::BadEscape: return fail(msg::kBadStringEscape);
      case StrStatus::TooLong: return fail(msg::kStringOverflow);
    }
    return alloc_string(buf, len, v);
  }
  if (is_name_start(c) || c == '|') {
    std::string_view name;
    if (!lex_name(p, name)) return fail(msg::kUnexpectedOperator);  // a bar with no partner: OR
    return name_value(name, v);
  }
  if (c == '.') {
    ++p;
    return location_value(v);
  }
  if (c == '@' && !aout) {
    ++p;
    v = Value::constant(ctx_.map_location);
    if (ctx_.map_based) {
      v.counts[ctx_.map_reg & 15] = 1;
      normalise(v);
    }
    return true;
  }
  if (c == '{') {
    const char* q = p + 1;
    while (is_letter(*q)) ++q;
    if (*q != '}') return fail(msg::kUnknownOperand);
    std::string_view word(p + 1, std::size_t(q - p - 1));
    p = q + 1;
    if (word == "PC") return location_value(v);
    if (word == "VAR") {
      v = Value::constant(ctx_.map_location);
      if (ctx_.map_based) {
        v.counts[ctx_.map_reg & 15] = 1;
        normalise(v);
      }
      return true;
    }
    if (word == "TRUE") return v = Value::logical(true), true;
    if (word == "FALSE") return v = Value::logical(false), true;
    if (word == "CONFIG") return v = Value::constant(ctx_.settings.pc32 ? 32 : 26), true;
    if (word == "REENTRANT") return v = Value::logical(ctx_.settings.reentrant), true;
    if (word == "ENDIAN") {
      const char* e = ctx_.settings.big_endian ? "big" : "little";
      return alloc_string(e, std::strlen(e), v);
    }
    if (word == "OPT") {
      uint32_t o = ctx_.listing_opts;
      uint32_t pass = uint32_t(ctx_.pass);
      uint32_t r = (o & 1) ? (2 - pass) * 1024 + (pass - 1) : (2 - pass) * 2048 + 2 * (pass - 1);
      r += (o & 2) ? 4096 : 8192;
      r += (o & 4) ? 16 : 32;
      r += (o & 8) ? 64 : 128;
      r += (o & 16) ? 256 : 512;
      v = Value::constant(r);
      return true;
    }
    return fail(msg::kUnknownOperand);
  }
  if (c == '?') {
    p = skip_blanks(p + 1);
    std::string_view name;
    if (!lex_name(p, name)) return fail(msg::kSymbolMissing);
    Symbol* s = find_any_symbol(ctx_, name);
    if (!s || (s->kind == SymKind::Label && !s->defined)) {
      v = Value{};
      v.defined = false;  // sized only once defined, so both passes agree
      return true;
    }
    s->referenced = true;
    v = Value::constant(s->size);
    return true;
  }
  if (c == '%' && !aout) {
    ++p;
    uint32_t number;
    LocalDirection dir;
    LocalLevel level;
    if (!parse_local_reference(ctx_, p, number, dir, level)) return false;
    return local_value(find_local_label(ctx_, number, dir, level), v);
  }
  got = false;
  if (c == '*' || c == '/' || c == '<' || c == '>' || c == '=' || c == '|' || c == '&') return fail(msg::kUnexpectedOperator);
  return fail(msg::kMissingOperand);
}

// An infix operator at p (after an operand), or 0 when the expression ends.
// Sets `unary` for a prefix operator met where an infix one belongs.
uint8_t read_infix(AsmContext& ctx, const char*& p, bool& unary, bool& operand, bool& bad) {
  unary = operand = bad = false;
  bool aout = ctx.dialect == Dialect::Aout;
  char c = *p, d = p[1];
  switch (c) {
    case '+': ++p; return kOpAdd;
    case '-': ++p; return kOpSub;
    case '*': ++p; return kOpMul;
    case '/':
      if (d == '=') return p += 2, kOpNe;
      ++p;
      return kOpDiv;
    case '=': ++p; return kOpEq;
    case '<':
      if (d == '<') return p += 2, kOpShl;
      if (d == '=') return p += 2, kOpLe;
      if (d == '>') return p += 2, kOpNe;
      ++p;
      return kOpLt;
    case '>':
      if (d == '>') return p += 2, kOpShr;
      if (d == '=') return p += 2, kOpGe;
      ++p;
      return kOpGt;
    case '&':
      if (aout && (d == ' ' || d == kJoin)) return ++p, kOpAnd;
      operand = true;
      return 0;
    case '|': {
      const char* q = p + 1;
      while (*q != kEol && *q != '|') ++q;
      if (*q == '|') {
        operand = true;  // a bar name
        return 0;
      }
      ++p;
      return kOpOr;
    }
    case '~': unary = true; return 0;
    case ':': {
      const char* q = p;
      uint8_t op = read_named_op(q);
      if (!op) {
        bad = true;
        return 0;
      }
      if (op == kOpDef) {
        operand = true;
        return 0;
      }
      if (is_prefix(op)) {
        unary = true;
        return 0;
      }
      p = q;
      return op;
    }
    default:
      if (is_name_char(c) || c == '"' || c == '\'' || c == '.' || c == '{' || c == '?' ||
          (c == '@' && !aout))
        operand = true;
      return 0;
  }
}

bool Evaluator::run(const char*& p, Value& out) {
  bool expect_operand = true;
  for (;;) {
    if (ctx_.diag.terminated) return false;
    if (expect_operand) {
      bool got;
      Value v;
      if (!read_operand(p, got, v)) return false;
      if (got) {
        if (!push_value(v)) return false;
        expect_operand = false;
      }
      continue;
    }
    p = skip_blanks(p);
    if (*p == ')') {
      while (nops_ > 0 && ops_[nops_ - 1] != kOpParen)
        if (!reduce_one()) return false;
      if (nops_ == 0) return fail(msg::kMissingOpenBracket);
      --nops_;
      ++p;
      continue;
    }
    bool unary, operand, bad;
    const char* q = p;
    uint8_t op = read_infix(ctx_, q, unary, operand, bad);
    if (bad) return fail(msg::kBadOperator);
    if (unary) return fail(msg::kUnexpectedUnary);
    if (operand) return fail(msg::kUnexpectedOperand);
    if (!op) break;
    p = q;
    int prec = precedence(op);
    while (nops_ > 0 && ops_[nops_ - 1] != kOpParen && precedence(ops_[nops_ - 1]) >= prec)
      if (!reduce_one()) return false;
    if (!push_op(op)) return false;
    expect_operand = true;
  }
  while (nops_ > 0) {
    if (ops_[nops_ - 1] == kOpParen) return fail(msg::kMissingCloseBracket);
    if (!reduce_one()) return false;
  }
  if (nvalues_ != 1) {
    fatal(ctx_, "%s", msg::kExpressionStackError);
    return false;
  }
  std::memcpy(&out, values_, sizeof out);
  return true;
}

bool Evaluator::reduce_one() {
  uint8_t op = ops_[--nops_];
  if (is_prefix(op)) {
    if (nvalues_ < 1) return fail(msg::kExpressionStackError);
    Value r;
    if (!apply_prefix(op, values_[nvalues_ - 1], r)) return false;
    std::memcpy(static_cast<void*>(values_ + nvalues_ - 1), &r, sizeof r);
    return true;
  }
  if (nvalues_ < 2) return fail(msg::kExpressionStackError);
  Value r;
  if (!apply_infix(op, values_[nvalues_ - 2], values_[nvalues_ - 1], r)) return false;
  --nvalues_;
  std::memcpy(static_cast<void*>(values_ + nvalues_ - 1), &r, sizeof r);
  return true;
}

bool Evaluator::apply_prefix(uint8_t op, const Value& a, Value& r) {
  if (a.type == VType::Undefined) {
    r = Value{};
    r.defined = false;
    return true;
  }
  if (a.type == VType::External) return external_error(a);
  auto one_char = [&](const Value& v, uint32_t& c) {
    if (v.type == VType::Constant) return c = v.word, true;
    if (v.type == VType::String && v.str_len == 1) return c = static_cast<unsigned char>(ws()[v.str_off]), true;
    return false;
  };
  uint32_t c;
  switch (op) {
    case kOpPlus:
    case kOpNeg:
      if (a.type == VType::Logical) return fail(msg::kBadOperandType);
      if (a.type == VType::String) {
        if (!one_char(a, c)) return fail(msg::kBadOperandType);
        r = Value::constant(op == kOpNeg ? 0u - c : c);
        break;
      }
      r = a;
      if (op == kOpNeg) {
        r.word = 0u - a.word;
        for (auto& n : r.counts) n = int16_t(-n);
        normalise(r);
      }
      break;
    case kOpLnot:
      if (a.type != VType::Logical) return fail(msg::kBadOperandType);
      r = Value::logical(!a.word);
      break;
    case kOpNot:
      if (!one_char(a, c)) return fail(msg::kBadOperandType);
      r = Value::constant(~c);
      break;
    case kOpLen:
      if (a.type != VType::String) return fail(msg::kBadOperandType);
      r = Value::constant(a.str_len);
      break;
    case kOpChr: {
      if (a.type != VType::Constant) return fail(msg::kBadOperandType);
      char ch = char(a.word & 0xFF);
      if (!alloc_string(&ch, 1, r)) return false;
      break;
    }
    case kOpStr: {
      char text[9];
      if (a.type == VType::Constant) {
        format_hex8(a.word, text);
        if (!alloc_string(text, 8, r)) return false;
      } else if (a.type == VType::Logical) {
        if (!alloc_string(a.word ? "T" : "F", 1, r)) return false;
      } else {
        return fail(msg::kBadOperandType);
      }
      break;
    }
    case kOpBase: {
      if (a.type == VType::Address) {
        r = Value::constant(15);
        break;
      }
      int reg = a.type == VType::RegRel ? single_base_register(a) : -1;
      if (reg < 0) return fail(msg::kBadOperandType);
      r = Value::constant(uint32_t(reg));
      break;
    }
    case kOpIndex:
      if (a.type == VType::Address) return fail(msg::kIndexOnPcRelative);
      if (a.type == VType::RegRel) {
        r = Value::constant(a.word);
        break;
      }
      if (!one_char(a, c)) return fail(msg::kBadOperandType);
      r = Value::constant(c);
      break;
    default: return fail(msg::kExpressionStackError);
  }
  r.defined = a.defined;
  return true;
}

bool Evaluator::apply_infix(uint8_t op, const Value& a, const Value& b, Value& r) {
  bool comparison = op >= kOpLt && op <= kOpGe;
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
    if (v.type == VType::String && v.str_len == 1) return c = static_cast<unsigned char>(ws()[v.str_off]), true;
    return false;
  };
  // Imported symbols and labels of other areas take part only in +/- of a
  // constant offset.
  if (a.type == VType::External || b.type == VType::External) {
    uint32_t k;
    if (op == kOpAdd && a.type == VType::External && one_char(b, k)) {
      r = a, r.word += k;
    } else if (op == kOpAdd && b.type == VType::External && one_char(a, k)) {
      r = b, r.word += k;
    } else if (op == kOpSub && a.type == VType::External && one_char(b, k)) {
      r = a, r.word -= k;
    } else {
      return external_error(a.type == VType::External ? a : b);
    }
    r.defined = defined;
    return true;
  }
  uint32_t x, y;
  switch (op) {
    case kOpAdd:
    case kOpSub: {
      auto linear = [&](const Value& v, Value& out) {
        if (v.type == VType::Constant || v.type == VType::Address || v.type == VType::RegRel) return out = v, true;
        uint32_t ch;
        if (v.type == VType::String && one_char(v, ch)) return out = Value::constant(ch), true;
        return false;
      };
      Value la, lb;
      if (!linear(a, la) || !linear(b, lb)) return fail(msg::kBadOperandType);
      r = la;
      int sign = op == kOpAdd ? 1 : -1;
      r.word = op == kOpAdd ? la.word + lb.word : la.word - lb.word;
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
      if (!one_char(a, x) || !one_char(b, y)) return fail(msg::kBadOperandType);
      switch (op) {
        case kOpMul: x *= y; break;
        case kOpDiv:
          if (!y) return fail(msg::kDivisionByZero);
          x /= y;
          break;
        case kOpMod:
          if (!y) return fail(msg::kDivisionByZero);
          x %= y;
          break;
        case kOpRor: y &= 31, x = y ? (x >> y | x << (32 - y)) : x; break;
        case kOpRol: y &= 31, x = y ? (x << y | x >> (32 - y)) : x; break;
        case kOpShr: x = y >= 32 ? 0 : x >> y; break;
        case kOpShl: x = y >= 32 ? 0 : x << y; break;
        case kOpAnd: x &= y; break;
        case kOpOr: x |= y; break;
        case kOpEor: x ^= y; break;
      }
      r = Value::constant(x);
      break;
    case kOpLeft:
    case kOpRight: {
      if (a.type != VType::String || !one_char(b, y)) return fail(msg::kBadOperandType);
      if (y > a.str_len) return fail(msg::kStringTooShort);
      r = a;
      if (op == kOpRight) r.str_off = uint16_t(a.str_off + a.str_len - y);
      r.str_len = uint16_t(y);
      break;
    }
    case kOpCc: {
      if (a.type != VType::String || b.type != VType::String) return fail(msg::kBadOperandType);
      std::size_t len = std::size_t(a.str_len) + b.str_len;
      if (len > kMaxString) return fail(msg::kStringOverflow);
      if (a.str_off + a.str_len == b.str_off) {
        r = a;  // already side by side in the workspace
        r.str_len = uint16_t(len);
      } else {
        char tmp[2 * kMaxString];
        std::memcpy(tmp, ws() + a.str_off, a.str_len);
        std::memcpy(tmp + a.str_len, ws() + b.str_off, b.str_len);
        if (!alloc_string(tmp, len, r)) return false;
      }
      break;
    }
    case kOpLand:
    case kOpLor:
    case kOpLeor:
      if (a.type != VType::Logical || b.type != VType::Logical) return fail(msg::kBadOperandType);
      r = Value::logical(op == kOpLand ? (a.word && b.word) : op == kOpLor ? (a.word || b.word) : (!a.word != !b.word));
      break;
    default: {
      // Comparisons: -1, 0, 1 by the type's order; register-relative values
      // with different register counts compare false under every operator.
      int cmp = 0;
      bool unordered = false;
      if (a.type == VType::String && b.type == VType::String) {
        std::size_t n = a.str_len < b.str_len ? a.str_len : b.str_len;
        int m = std::memcmp(ws() + a.str_off, ws() + b.str_off, n);
        cmp = m < 0 ? -1 : m > 0 ? 1 : (a.str_len < b.str_len ? -1 : a.str_len > b.str_len ? 1 : 0);
      } else if (a.type == VType::Logical || b.type == VType::Logical) {
        if (a.type != b.type || op != kOpEq) return fail(msg::kBadOperandType);
        cmp = (a.word != 0) == (b.word != 0) ? 0 : 1;
      } else if ((a.type == VType::Constant || a.type == VType::String) &&
                 (b.type == VType::Constant || b.type == VType::String)) {
        if (!one_char(a, x) || !one_char(b, y)) return fail(msg::kBadOperandType);
        cmp = x < y ? -1 : x > y ? 1 : 0;
      } else if (a.type == b.type && (a.type == VType::Address || a.type == VType::RegRel)) {
        if (std::memcmp(a.counts, b.counts, sizeof a.counts) != 0) unordered = true;
        cmp = a.word < b.word ? -1 : a.word > b.word ? 1 : 0;
      } else {
        return fail(msg::kBadOperandType);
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
      r = Value::logical(result);
      break;
    }
  }
  r.defined = defined;
  return true;
}

}  // namespace

int single_base_register(const Value& v) {
  int reg = -1;
  for (int i = 0; i < 16; ++i) {
    if (!v.counts[i]) continue;
    if (v.counts[i] != 1 || reg >= 0) return -1;
    reg = i;
  }
  return reg;
}

std::string_view value_string(const AsmContext& ctx, const Value& v) {
  return std::string_view(ctx.expr_ws + v.str_off, v.str_len);
}

bool evaluate(AsmContext& ctx, const char*& p, ExprOptions options, Value& out) {
  ctx.expr_ws_used = 0;
  Evaluator ev(ctx, options);
  out = Value{};
  if (!ev.run(p, out)) {
    out = Value::constant(0);
    return false;
  }
  return true;
}

bool read_expression(AsmContext& ctx, const char*& p, ExprKind kind, ExprOptions options, ExprResult& out) {
  p = skip_blanks(p);
  int column = int(p - ctx.work);
  Value v;
  out = ExprResult{};
  if (!evaluate(ctx, p, options, v)) {
    out.value = Value::constant(0);
    return false;
  }
  out.value = v;
  out.defined = v.defined;
  if (!v.defined) {
    if (!options.allow_undefined) {
      error(ctx, "%s", msg::kUndefinedSymbol);
      out.value = Value::constant(0);
      return false;
    }
    if (v.type == VType::Undefined) return true;
  }
  bool one_char = v.type == VType::String && v.str_len == 1;
  bool relocatable = ctx.relocatable_area();
  auto as_constant = [&]() {
    if (one_char) out.value = Value::constant(static_cast<unsigned char>(ctx.expr_ws[v.str_off]));
  };
  if (v.type == VType::External && options.allow_external) return true;
  switch (kind) {
    case ExprKind::Constant:
      if (v.type == VType::Constant) return true;
      if (one_char) return as_constant(), true;
      error(ctx, msg::kExpectedConstant, column);
      break;
    case ExprKind::ConstOrAddr:
      if (v.type == VType::Constant || v.type == VType::Address) return true;
      if (one_char) return as_constant(), true;
      error(ctx, msg::kExpectedConstantOrAddress, column);
      break;
    case ExprKind::Address:
      if (v.type == VType::Address || (v.type == VType::Constant && !relocatable)) return true;
      error(ctx, msg::kExpectedAddress, column);
      break;
    case ExprKind::RegRel: {
      if (v.type == VType::Address || (v.type == VType::Constant && !relocatable)) {
        out.base_reg = 15;
        return true;
      }
      int reg = v.type == VType::RegRel ? single_base_register(v) : -1;
      if (reg >= 0) {
        out.base_reg = uint8_t(reg);
        return true;
      }
      error(ctx, msg::kExpectedRegisterRelative, column);
      break;
    }
    case ExprKind::String:
      if (v.type == VType::String) return true;
      error(ctx, msg::kExpectedString, column);
      break;
    case ExprKind::StringOrConst:
      if (v.type == VType::String || v.type == VType::Constant) return true;
      error(ctx, msg::kExpectedStringOrConstant, column);
      break;
    case ExprKind::Logical:
      if (v.type == VType::Logical) return true;
      error(ctx, "%s", msg::kBadExpressionType);
      break;
    case ExprKind::Any:
      if (v.type == VType::Constant || v.type == VType::Address) return true;
      if (v.type == VType::RegRel && single_base_register(v) >= 0) {
        out.base_reg = uint8_t(single_base_register(v));
        return true;
      }
      if (one_char) return as_constant(), true;
      error(ctx, "%s", msg::kBadExpressionType);
      break;
  }
  out.value = Value::constant(0);
  return false;
}

int fp_constant_index(const char*& p) {
  const char* q = p;
  char buf[64];
  std::size_t n = 0;
  while (n < sizeof buf - 1 && (is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E' ||
                                ((*q == '+' || *q == '-') && n > 0 && (q[-1] == 'e' || q[-1] == 'E'))))
    buf[n++] = *q++;
  if (n == 0 || !is_digit(buf[0])) return -1;
  buf[n] = '\0';
  char* end;
  double d = std::strtod(buf, &end);
  if (end != buf + n) return -1;
  static const double kValues[] = {0, 1, 2, 3, 4, 5, 0.5, 10};
  for (int i = 0; i < 8; ++i) {
    if (d == kValues[i]) {
      p = q;
      return i;
    }
  }
  return -1;
}

}  // namespace zel::as
