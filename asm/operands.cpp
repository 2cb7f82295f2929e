// Register names and register lists.
#include "asm/operands.h"

#include "asm/diagnostics.h"
#include "asm/messages.h"

namespace zel::as {
namespace {

const Symbol* register_symbol(AsmContext& ctx, std::string_view name) {
  SymbolId id = ctx.symbols.find(name);
  return id == kNoSymbol ? nullptr : &ctx.symbols[id];
}

}  // namespace

bool peek_register(AsmContext& ctx, const char* p, RegClass rclass, uint32_t* number) {
  p = skip_blanks(p);
  std::string_view name;
  if (!lex_name(p, name)) return false;
  const Symbol* s = register_symbol(ctx, name);
  if (!s || s->kind != SymKind::Register || s->rclass != rclass) return false;
  if (number) *number = s->value;
  return true;
}

bool parse_register(AsmContext& ctx, const char*& p, RegClass rclass, uint32_t& number) {
  p = skip_blanks(p);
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

bool parse_register_list(AsmContext& ctx, const char*& p, uint32_t& mask) {
  p = skip_blanks(p);
  mask = 0;
  if (*p != '{') {
    std::string_view name;
    if (!lex_name(p, name)) {
      error(ctx, "%s", msg::kBadSymbol);
      return false;
    }
    SymbolId id = ctx.symbols.find(name);
    if (id == kNoSymbol || ctx.symbols[id].kind != SymKind::Label || !ctx.symbols[id].reglist) {
      error(ctx, "%s", msg::kBadRegisterListSymbol);
      return false;
    }
    mask = ctx.symbols[id].value & 0xFFFF;
    return true;
  }
  ++p;
  for (;;) {
    uint32_t first, last;
    if (!parse_register(ctx, p, RegClass::Core, first)) return false;
    last = first;
    p = skip_blanks(p);
    if (*p == '-') {
      ++p;
      if (!parse_register(ctx, p, RegClass::Core, last)) return false;
      if (first > last) {
        error(ctx, "%s", msg::kBadRegisterRange);
        return false;
      }
      p = skip_blanks(p);
    }
    for (uint32_t r = first; r <= last; ++r) {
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

}  // namespace zel::as
