// Operator-precedence parsing of assembler expressions (tokens, operands,
// the operator stack) and the typed readers. What each operator does to its
// operands is in expr_ops.cpp.
#include "asm/expr.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asm/diagnostics.h"
#include "asm/expr_ops.h"
#include "asm/local_labels.h"
#include "asm/listing.h"
#include "asm/messages.h"
#include "asm/source.h"

namespace zel::as {
namespace {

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
  // A name standing alone: its value as run() would give it.
  bool name_alone(std::string_view name, Value& out) {
    out = kBlankValue;
    return name_value(name, out);
  }

 private:
  // The stack: operands and operators kept apart, with the same meaning. A
  // line holds at most 254 characters, so neither can overflow. The operand
  // slots are raw storage: clearing them for every expression would cost
  // more than evaluating most expressions.
  static constexpr int kDepth = 256;
  // The first slot is the caller's result, so that the value an expression
  // ends with needs no copy (a copy of a value just made waits for its
  // stores).
  alignas(Value) unsigned char value_storage_[(kDepth - 1) * sizeof(Value)];
  Value* first_ = nullptr;
  Value* rest_ = reinterpret_cast<Value*>(value_storage_);
  int nvalues_ = 0;
  Value& slot(int i) { return i == 0 ? *first_ : rest_[i - 1]; }
  uint8_t ops_[kDepth];
  int nops_ = 0;

  AsmContext& ctx_;
  ExprOptions options_;

  bool fail(const char* message) {
    error(ctx_, "%s", message);
    return false;
  }
  bool push_op(uint8_t op) {
    if (nops_ >= kDepth) return fail(msg::kExpressionStackError);
    ops_[nops_++] = op;
    return true;
  }
  bool reduce_one();
  bool read_operand(const char*& p, bool& got, Value& v);
  bool name_value(std::string_view name, Value& v);
  SymbolId placed_label(std::string_view name) const;
  bool local_value(const LocalLabelRecord* rec, Value& v, bool placed = false);
  bool behind_label(const LocalLabelRecord* rec) const;
  bool location_value(Value& v);
  bool alloc_string(const char* s, std::size_t len, Value& v) { return zel::as::alloc_string(ctx_, s, len, v); }
  // While pass 1 may keep the value (see LineRecord::kKept): a symbol read,
  // or anything else read that may differ in pass 2.
  void read_symbol(SymbolId id, const Symbol& s) {
    LineRecords::ValueLog& log = ctx_.records.log;
    if (s.kind != SymKind::Variable || s.vtype == VarType::String || id == kNoSymbol) {
      log.impure = true;
      return;
    }
    ++log.variables;
    log.symbol = id;
    log.value = s.value;
    log.logical = s.vtype == VarType::Logical;
  }
  void read_other() { ctx_.records.log.impure = true; }
};



// A trial encoding may read a label a line has already placed: pass 2
// finds it at the same place (or stops at the phase error); and an imported
// symbol, which stays imported (pass 1 refuses any other definition of it).
// Anything else named may still change. The symbol, or kNoSymbol.
SymbolId Evaluator::placed_label(std::string_view name) const {
  if (!ctx_.expansions.empty()) return kNoSymbol;
  SymbolId id = ctx_.symbols.find(name);
  if (id == kNoSymbol) return kNoSymbol;
  const Symbol& s = ctx_.symbols[id];
  if (s.kind == SymKind::Imported) return id;
  return s.kind == SymKind::Label && s.line_label && s.defined && s.final_value && !s.reglist ? id : kNoSymbol;
}

bool Evaluator::location_value(Value& v) {
  read_other();
  if (trial_gives_up(ctx_)) return false;
  v = Value::constant(ctx_.location);
  if (ctx_.relocatable_area()) v.type = VType::Address, v.counts[15] = 1;
  return true;
}

// A trial encoding may read a local label a line has already placed
// outside macro expansions: pass 2 finds the same record there (its records
// are pass 1's).
bool Evaluator::behind_label(const LocalLabelRecord* rec) const {
  return ctx_.expansions.empty() && std::size_t(rec - ctx_.local_labels.data()) < ctx_.local_cursor;
}

bool Evaluator::local_value(const LocalLabelRecord* rec, Value& v, bool placed) {
  v = kBlankValue;
  read_other();
  if (!placed && trial_gives_up(ctx_)) return false;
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
  v = kBlankValue;
  // A trial has found the symbol already (there are no locals then).
  SymbolId id = kNoSymbol;
  if (ctx_.trial_encoding && (id = placed_label(name)) == kNoSymbol && trial_gives_up(ctx_)) return false;
  Symbol* s = nullptr;
  if (!ctx_.expansions.empty()) {
    for (Symbol& local : ctx_.expansions.back().locals)
      if (local.name == name) s = &local;
  }
  if (!s) {
    if (id == kNoSymbol) id = ctx_.symbols.find_or_create(name);
    s = &ctx_.symbols[id];
  }
  s->referenced = true;
  if (ctx_.lst) xref_use(ctx_, id);
  if (ctx_.records.log.active) read_symbol(id, *s);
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
        case VarType::Arith: v.set_constant(s->value); return true;
        case VarType::Logical: v.set_logical(s->value != 0); return true;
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
      read_other();
      if (trial_gives_up(ctx_)) return false;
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
    if (!is_prefix_op(op)) return fail(msg::kUnexpectedOperator);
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
    v.set_constant(value);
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
    read_other();
    if (trial_gives_up(ctx_)) return false;
    ++p;
    v = Value::constant(ctx_.map_location);
    if (ctx_.map_based) {
      v.counts[ctx_.map_reg & 15] = 1;
      normalise(v);
    }
    return true;
  }
  if (c == '{') {
    read_other();
    if (trial_gives_up(ctx_)) return false;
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
    read_other();
    if (trial_gives_up(ctx_)) return false;
    p = skip_blanks(p + 1);
    std::string_view name;
    if (!lex_name(p, name)) return fail(msg::kSymbolMissing);
    Symbol* s = find_any_symbol(ctx_, name);
    if (!s || (s->kind == SymKind::Label && !s->defined)) {
      v = kBlankValue;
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
    const LocalLabelRecord* rec = find_local_label(ctx_, number, dir, level);
    return local_value(rec, v, rec && behind_label(rec));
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
      if (is_prefix_op(op)) {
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
  first_ = &out;
  bool expect_operand = true;
  for (;;) {
    if (ctx_.diag.terminated) return false;
    if (expect_operand) {
      // Read straight into the next slot of the stack (see set_constant).
      bool got;
      Value spare;
      Value& v = nvalues_ < kDepth ? slot(nvalues_) : spare;
      v = kBlankValue;
      if (!read_operand(p, got, v)) return false;
      if (got) {
        if (nvalues_ >= kDepth) return fail(msg::kExpressionStackError);
        ++nvalues_;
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
    int prec = op_precedence(op);
    while (nops_ > 0 && ops_[nops_ - 1] != kOpParen && op_precedence(ops_[nops_ - 1]) >= prec)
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
  return true;  // in `out` already
}

bool Evaluator::reduce_one() {
  uint8_t op = ops_[--nops_];
  if (is_prefix_op(op)) {
    if (nvalues_ < 1) return fail(msg::kExpressionStackError);
    Value r;
    if (!apply_prefix_op(ctx_, op, slot(nvalues_ - 1), r)) return false;
    std::memcpy(static_cast<void*>(&slot(nvalues_ - 1)), &r, sizeof r);
    return true;
  }
  if (nvalues_ < 2) return fail(msg::kExpressionStackError);
  // The result takes its left operand's slot.
  Value& a = slot(nvalues_ - 2);
  if (!apply_infix_op(ctx_, op, a, slot(nvalues_ - 1), a)) return false;
  --nvalues_;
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

namespace {

// Past an operand standing alone: the end of the expression as such an
// operand can have it (the line's end, the next item, a closing bracket).
bool ends_alone(const char* q) { return *q == kEol || *q == ',' || *q == ']'; }

// A number standing alone (the usual "#4" or "0x400"): read without the
// evaluator's stacks. Anything that is not plainly a whole expression, or a
// number the lexer rejects, is left to the evaluator, which reports it.
bool lone_value(const AsmContext& ctx, const char*& p, uint32_t& value) {
  const char* q = skip_blanks(p);
  if (!is_digit(*q) && *q != '&') return false;
  if (ctx.dialect == Dialect::Aout && *q != '&') return false;  // 1b, 1f
  if (lex_number(q, value) != NumStatus::Ok) return false;
  q = skip_blanks(q);
  if (!ends_alone(q)) return false;
  p = q;
  return true;
}

// A name standing alone (a label, most often), read without the
// evaluator's stacks: kNo when the text at p (past its blanks) is not one,
// with nothing read; else the name's value, as the evaluator would give it
// and with the same messages, and p past it.
enum class LoneName { kNo, kOk, kFailed };
LoneName lone_name(AsmContext& ctx, const char*& p, ExprOptions options, Value& out) {
  const char* q = p;
  if (!is_name_start(*q) && *q != '|') return LoneName::kNo;
  std::string_view name;
  if (!lex_name(q, name)) return LoneName::kNo;
  q = skip_blanks(q);
  if (!ends_alone(q)) return LoneName::kNo;
  Evaluator ev(ctx, options);
  if (!ev.name_alone(name, out)) return LoneName::kFailed;
  p = q;
  return LoneName::kOk;
}

bool lone_number(AsmContext& ctx, const char*& p, Value& out) {
  uint32_t value;
  if (!lone_value(ctx, p, value)) return false;
  out = Value::constant(value);
  return true;
}

// The operator-precedence evaluator proper.
bool run_evaluator(AsmContext& ctx, const char*& p, ExprOptions options, Value& out) {
  Evaluator ev(ctx, options);
  if (!ev.run(p, out)) {
    out = Value::constant(0);
    return false;
  }
  return true;
}

// An expression that is not a number standing alone: a name standing
// alone, or the evaluator's.
bool evaluate_operand(AsmContext& ctx, const char*& p, ExprOptions options, bool lone_allowed, Value& v) {
  if (!lone_allowed) return evaluate(ctx, p, options, v);
  const LoneName name = lone_name(ctx, p, options, v);
  if (name != LoneName::kNo) return name == LoneName::kOk;
  return run_evaluator(ctx, p, options, v);
}

// Pass 1 keeps in a directive line's record the value of its first
// expression (LineRecord::kKept) when pass 2 is bound to make the same one
// and read the same: the expression read numbers, strings, operators and at
// most one arithmetic or logical variable (held in the record with its
// value), and nothing else, gave no message, and runs to the end of the
// line; the value is a plain constant or logical value.
void keep_value(AsmContext& ctx, LineRecord& r, const char* p, const Value& v) {
  const LineRecords::ValueLog& log = ctx.records.log;
  if (log.impure || log.variables > 1 || (log.variables == 1 && log.symbol >= 0xFFFF)) return;
  if (*p != kEol || p != ctx.work + r.comment) return;
  // (A constant or logical value has no register counts: see normalise.)
  if (!v.defined || (v.type != VType::Constant && v.type != VType::Logical) || v.based || v.symbol != kNoSymbol ||
      v.area || v.str_off || v.str_len)
    return;
  const uint32_t symbol = log.variables ? log.symbol : 0xFFFF;
  r.word = v.word;
  r.label_number = log.value;
  r.cls = uint8_t(symbol);
  r.cond = uint8_t(symbol >> 8);
  r.flags |= uint8_t(LineRecord::kKept | (v.type == VType::Logical ? LineRecord::kKeptLogical : 0) |
                     (log.variables && log.logical ? LineRecord::kKeptFromLogical : 0));
}

// Pass 2: the value pass 1 kept, when its variable holds what it held then.
bool take_kept_value(AsmContext& ctx, const LineRecord& r, const char*& p, Value& v) {
  if (!ctx.expansions.empty()) return false;
  const uint32_t symbol = r.cls | uint32_t(r.cond) << 8;
  if (symbol != 0xFFFF) {
    if (symbol >= ctx.symbols.size()) return false;
    const Symbol& s = ctx.symbols[symbol];
    if (s.kind != SymKind::Variable || s.vtype == VarType::String || s.value != r.label_number ||
        (s.vtype == VarType::Logical) != bool(r.flags & LineRecord::kKeptFromLogical))
      return false;
  }
  if (r.flags & LineRecord::kKeptLogical) v.set_logical(r.word != 0);
  else v.set_constant(r.word);
  p = ctx.work + r.comment;
  return true;
}

// evaluate_operand on a directive line's first expression: in pass 2 the
// value kept for it, when it may be taken; in pass 1 the value, kept when
// it may be.
bool evaluate_kept(AsmContext& ctx, LineRecord& r, const char*& p, ExprOptions options, bool lone_allowed,
                   Value& v) {
  if (ctx.pass == 2) return take_kept_value(ctx, r, p, v) || evaluate_operand(ctx, p, options, lone_allowed, v);
  if (ctx.trial_encoding || ctx.diag.quiet || !ctx.expansions.empty())
    return evaluate_operand(ctx, p, options, lone_allowed, v);
  const unsigned long reports = ctx.diag.errors + ctx.diag.warnings;
  LineRecords::ValueLog& log = ctx.records.log;
  log.impure = false;
  log.variables = 0;
  log.active = true;
  const bool ok = evaluate_operand(ctx, p, options, lone_allowed, v);
  log.active = false;
  if (ok && ctx.diag.errors + ctx.diag.warnings == reports && !ctx.diag.terminated) keep_value(ctx, r, p, v);
  return ok;
}

}  // namespace

bool evaluate(AsmContext& ctx, const char*& p, ExprOptions options, Value& out) {
  ctx.expr_ws_used = 0;
  if (!ctx.diag.terminated && lone_number(ctx, p, out)) return true;
  return run_evaluator(ctx, p, options, out);
}

bool read_expression(AsmContext& ctx, const char*& p, ExprKind kind, ExprOptions options, ExprResult& out) {
  p = skip_blanks(p);
  const int column = int(p - ctx.work);
  // A number standing alone, the commonest operand of all, is a constant,
  // read without the evaluator; every kind but the address kinds takes it
  // as it is, without building values. (Where the text is not one, the
  // evaluator need not try again.)
  const bool lone_allowed = kind != ExprKind::String && kind != ExprKind::Logical && !ctx.diag.terminated;
  ctx.expr_ws_used = 0;
  out.clear();
  // A directive line's first expression may have its value kept.
  LineRecord* const kept = ctx.records.first_expression;
  ctx.records.first_expression = nullptr;
  // The value is made in the result itself (see Evaluator::first_).
  Value& v = out.value;
  uint32_t lone;
  if (lone_allowed && lone_value(ctx, p, lone)) {
    v.type = VType::Constant;
    v.word = lone;
    if (kind != ExprKind::Address && kind != ExprKind::RegRel) return true;
  } else if (!(kept ? evaluate_kept(ctx, *kept, p, options, lone_allowed, v)
                     : evaluate_operand(ctx, p, options, lone_allowed, v))) {
    out.value = Value::constant(0);
    return false;
  }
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
