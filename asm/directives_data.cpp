// Data and symbol directives: DCB, DCW, DCD, DCFS, DCFD, %, NOP, the a.out
// string forms; EQU, the register names (RN FN CN CP), RLIST; the storage
// map (^ and #); global and local variables and SETA/SETL/SETS.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/expr.h"
#include "asm/messages.h"
#include "asm/operands.h"
#include "asm/source.h"

namespace zel::as {
namespace {

// Forward references are tolerated only in pass 1, when their values may not be known yet. Pass 2
// requires every symbol to be defined.
ExprOptions pass1_undefined(const AsmContext& ctx) {
  ExprOptions o;
  o.allow_undefined = ctx.pass == 1;
  return o;
}

// Defines the directive's label at the current location; returns its id for
// the size to be filled in.
bool label_here(AsmContext& ctx, DirectiveCall& call, SymbolId& id) {
  // `id` stays kNoSymbol when no label is defined, and set_size then does nothing.
  id = kNoSymbol;
  return define_label_here(ctx, call.label, &id);
}

void set_size(AsmContext& ctx, SymbolId id, uint32_t size) {
  // The size is recorded only in pass 1, when the byte count from location differences is already
  // final.
  if (ctx.pass == 1 && id != kNoSymbol) ctx.symbols[id].size = size;
}

// Items separated by commas; `item` reads one.
template <typename Item>
bool for_each_item(AsmContext& ctx, const char* p, Item item) {
  for (;;) {
    // `item` takes `p` by reference and advances it past one item. Parsing stops at the first
    // position not followed by a comma, and what remains must be the line end.
    if (!item(p)) return false;
    p = skip_blanks(p);
    if (*p != ',') break;
    ++p;
  }
  return check_line_end(ctx, p);
}

bool guard_size(AsmContext& ctx, uint64_t bytes) {
  Area* a = ctx.current_area();
  // Noinit areas may grow to the full 32-bit range; other areas are capped at max_area_size. The
  // sum is done in 64 bits so it cannot wrap. For example, origin 0, location 0x100 and 0x10 bytes
  // give 0x110, which is checked against the limit.
  uint64_t limit = a && a->is_noinit() ? 0xFFFFFFFFu : ctx.max_area_size;
  if (a && uint64_t(ctx.location - a->origin) + bytes > limit) {
    error(ctx, "%s", msg::kAreaTooLarge);
    // Reading of the source stops, as well as the directive failing.
    ctx.input.ended = true;
    return false;
  }
  return true;
}

}  // namespace

bool dir_dcb(AsmContext& ctx, DirectiveCall& call) {
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  uint32_t start = ctx.location;
  bool ok = for_each_item(ctx, call.operands, [&](const char*& p) {
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::StringOrConst, pass1_undefined(ctx), r)) return false;
    // A string item emits one byte per character. A constant item emits one byte.
    if (r.value.type == VType::String) {
      std::string_view s = value_string(ctx, r.value);
      for (char c : s) emit_byte(ctx, uint8_t(c));
      return true;
    }
    // The 0..255 range check waits for pass 2, because a pass-1 value may be undefined. The byte
    // count is the same in both passes, so locations agree.
    if (ctx.pass == 2 && r.value.word > 255) {
      error(ctx, msg::kImmediateOutOfRange, r.value.word);
      return false;
    }
    emit_byte(ctx, uint8_t(r.value.word));
    return true;
  });
  set_size(ctx, id, ctx.location - start);
  return ok;
}

bool dir_ascii(AsmContext& ctx, DirectiveCall& call) {
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  uint32_t start = ctx.location;
  const char* p = call.operands;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::String, ExprOptions{}, r)) return false;
  if (!check_line_end(ctx, p)) return false;
  for (char c : value_string(ctx, r.value)) emit_byte(ctx, uint8_t(c));
  // Variant 1 appends a terminating zero byte after the string.
  if (call.variant == 1) emit_byte(ctx, 0);
  set_size(ctx, id, ctx.location - start);
  return true;
}

bool dir_dcw(AsmContext& ctx, DirectiveCall& call) {
  // Alignment happens before the label is defined, so the label addresses the first aligned
  // halfword. DCD, DCFS/DCFD and NOP do the same with 4-byte alignment.
  align_location(ctx, 2);
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  uint32_t start = ctx.location;
  bool ok = for_each_item(ctx, call.operands, [&](const char*& p) {
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::Constant, pass1_undefined(ctx), r)) return false;
    if (ctx.pass == 2 && r.value.word > 65535) {
      error(ctx, msg::kImmediateOutOfRange, r.value.word);
      return false;
    }
    emit_halfword(ctx, uint16_t(r.value.word));
    return true;
  });
  set_size(ctx, id, ctx.location - start);
  return ok;
}

bool dir_dcd(AsmContext& ctx, DirectiveCall& call) {
  align_location(ctx, 4);
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  uint32_t start = ctx.location;
  bool ok = for_each_item(ctx, call.operands, [&](const char*& p) {
    ExprResult r;
    ExprOptions o = pass1_undefined(ctx);
    o.allow_external = true;
    if (!read_expression(ctx, p, ExprKind::ConstOrAddr, o, r)) return false;
    const Value& v = r.value;
    // Relocations are added only in pass 2 and only for defined values. An address in the current
    // area gets an area relocation against ctx.area. An external value with a symbol gets a symbol
    // relocation, and one without a symbol gets an area relocation against its own area. The word
    // is emitted in every case, so pass 1 and pass 2 advance the location equally.
    if (r.defined && ctx.pass == 2) {
      if (v.type == VType::Address) {
        add_reloc(ctx, Reloc::Kind::WordArea, kNoSymbol, ctx.area);
      } else if (v.type == VType::External) {
        if (v.symbol != kNoSymbol) add_reloc(ctx, Reloc::Kind::WordSymbol, v.symbol, 0);
        else add_reloc(ctx, Reloc::Kind::WordArea, kNoSymbol, v.area);
      }
    }
    emit_word(ctx, v.word);
    return true;
  });
  set_size(ctx, id, ctx.location - start);
  return ok;
}

bool dir_dcf(AsmContext& ctx, DirectiveCall& call) {
  align_location(ctx, 4);
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  uint32_t start = ctx.location;
  bool is_double = call.code == kDirDcfd;
  bool ok = for_each_item(ctx, call.operands, [&](const char*& p) {
    double d;
    if (!read_fp_literal(ctx, p, d)) return false;
    if (is_double) {
      uint32_t hi, lo;
      // A double takes two words, emitted `hi` first and then `lo`, so each DCFD item occupies 8
      // bytes. Each DCFS item occupies 4.
      double_words(d, hi, lo);
      emit_word(ctx, hi);
      emit_word(ctx, lo);
    } else {
      uint32_t bits;
      if (!single_bits(ctx, d, bits)) return false;
      emit_word(ctx, bits);
    }
    return true;
  });
  set_size(ctx, id, ctx.location - start);
  return ok;
}

bool dir_space(AsmContext& ctx, DirectiveCall& call) {
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  const char* p = call.operands;
  ExprResult r;
  // Undefined symbols are not allowed here, so the reserved size is already known in pass 1. The
  // size is checked against the area limit before any zeros are emitted.
  if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, r)) return false;
  if (!check_line_end(ctx, p)) return false;
  if (!guard_size(ctx, r.value.word)) return false;
  emit_zeros(ctx, r.value.word);
  set_size(ctx, id, r.value.word);
  return true;
}

bool dir_nop(AsmContext& ctx, DirectiveCall& call) {
  align_location(ctx, 4);
  SymbolId id;
  if (!label_here(ctx, call, id)) return false;
  if (!check_line_end(ctx, call.operands)) return false;
  // Emits one fixed 4-byte instruction word, so the label's size is 4.
  emit_instruction(ctx, 0xE1A00000u);
  set_size(ctx, id, 4);
  return true;
}

// ---- Symbols ----

namespace {

void set_symbol_value(AsmContext& ctx, Symbol& s, const ExprResult& r) {
  const Value& v = r.value;
  s.final_value = true;
  s.value = v.word;
  s.based = false;
  // An address takes the current area and becomes relocatable. A register-relative value keeps its
  // base register, and takes its own area only when `based`. Every other type is absolute in the
  // current area.
  switch (v.type) {
    case VType::Address:
      s.lclass = LabelClass::Relocatable;
      s.area = ctx.area;
      break;
    case VType::RegRel:
      s.lclass = LabelClass::RegRelative;
      s.base_reg = r.base_reg;
      s.based = v.based;
      s.area = v.based ? v.area : ctx.area;
      break;
    default:
      s.lclass = LabelClass::Absolute;
      s.area = ctx.area;
      break;
  }
}

}  // namespace

bool dir_equ(AsmContext& ctx, DirectiveCall& call) {
  if (call.label.kind != LineLabel::Kind::Name) {
    error(ctx, "%s", msg::kBadSymbolType);
    return false;
  }
  SymbolId id = ctx.symbols.find_or_create(call.label.name);
  const char* p = call.operands;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Any, pass1_undefined(ctx), r)) return false;
  if (!check_line_end(ctx, p)) return false;
  Symbol& s = ctx.symbols[id];
  if (ctx.pass == 1) {
    // In pass 1 the name must not already be defined and must still be an ordinary label.
    if (s.kind != SymKind::Label || s.defined) {
      error(ctx, "%s", msg::kMultiplyDefined);
      return false;
    }
    s.defined = true;
    if (!r.defined) {
      // An unresolved value is deferred. The raw operand text is kept together with the location
      // and area, so that resolve_pending_equs can evaluate it in the same context later.
      s.final_value = false;
      const char* e = call.operands;
      while (*e != kEol) ++e;
      ctx.pending_equs.push_back({id, std::string(call.operands, std::size_t(e - call.operands)), ctx.location, ctx.area});
      return true;
    }
  } else if (s.kind != SymKind::Label) {
    return true;
  }
  set_symbol_value(ctx, s, r);
  if (ctx.keep_all || s.keep) enter_object_symbol(ctx, id);
  return true;
}

void resolve_pending_equs(AsmContext& ctx) {
  uint32_t saved_area = ctx.area, saved_location = ctx.location;
  bool saved_have_line = ctx.have_line;
  bool saved_quiet = ctx.diag.quiet;
  ctx.have_line = false;
  // Diagnostics are silenced and the line context is dropped, so failed attempts report nothing.
  // All of this context is restored at the end.
  ctx.diag.quiet = true;
  bool progress = true;
  // Each round tries every pending EQU, and rounds repeat while at least one resolves. Take A EQU
  // B+1 then B EQU C, both pending, with C EQU 4 defined later. Round 1 leaves A and resolves B to
  // 4. Round 2 resolves A to 5. Entries that never resolve, such as circular ones, stay in the
  // list.
  while (progress && !ctx.pending_equs.empty()) {
    progress = false;
    for (std::size_t i = 0; i < ctx.pending_equs.size();) {
      const auto& pe = ctx.pending_equs[i];
      // The operand text is truncated to kMaxLine and copied into the work buffer with an
      // end-of-line marker, because the expression reader scans up to kEol.
      std::size_t n = pe.operands.size() < kMaxLine ? pe.operands.size() : kMaxLine;
      std::memcpy(ctx.work, pe.operands.data(), n);
      ctx.work[n] = kEol;
      ctx.area = pe.area;
      ctx.location = pe.location;
      const char* p = ctx.work;
      ExprResult r;
      ExprOptions o;
      o.allow_undefined = true;
      if (read_expression(ctx, p, ExprKind::Any, o, r) && r.defined) {
        set_symbol_value(ctx, ctx.symbols[pe.symbol], r);
        // After erasing, `i` is not advanced, because the next entry has moved into slot `i`.
        ctx.pending_equs.erase(ctx.pending_equs.begin() + long(i));
        progress = true;
      } else {
        ++i;
      }
    }
  }
  ctx.diag.quiet = saved_quiet;
  ctx.diag.quiet_failed = false;
  ctx.have_line = saved_have_line;
  ctx.area = saved_area;
  ctx.location = saved_location;
}

bool dir_register(AsmContext& ctx, DirectiveCall& call) {
  RegClass rclass = RegClass::Core;
  uint32_t limit = 15;
  switch (call.code) {
    // FN accepts values 0..7. RN, CN and CP accept 0..15.
    case kDirFn: rclass = RegClass::Fp, limit = 7; break;
    case kDirCn: rclass = RegClass::CoproReg; break;
    case kDirCp: rclass = RegClass::CoproNum; break;
    default: break;
  }
  if (call.label.kind != LineLabel::Kind::Name) {
    error(ctx, "%s", msg::kBadSymbolType);
    return false;
  }
  const char* p = call.operands;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, r)) return false;
  if (!check_line_end(ctx, p)) return false;
  // The register name is created in pass 1 only. Pass 2 merely re-parses the line. The name must
  // still be an undefined label.
  if (ctx.pass == 2) return true;
  if (r.value.word > limit) {
    error(ctx, "%s", msg::kRegisterValueOutOfRange);
    return false;
  }
  SymbolId id = ctx.symbols.find_or_create(call.label.name);
  Symbol& s = ctx.symbols[id];
  if (!s.is_undefined_label()) {
    error(ctx, "%s", msg::kRegisterSymbolDefined);
    return false;
  }
  s.kind = SymKind::Register;
  s.rclass = rclass;
  s.value = r.value.word;
  s.defined = s.final_value = true;
  return true;
}

bool dir_rlist(AsmContext& ctx, DirectiveCall& call) {
  if (call.label.kind != LineLabel::Kind::Name) {
    error(ctx, "%s", msg::kBadSymbolType);
    return false;
  }
  const char* p = call.operands;
  uint32_t mask;
  if (!parse_register_list(ctx, p, mask)) return false;
  if (!check_line_end(ctx, p)) return false;
  if (ctx.pass == 2) return true;
  SymbolId id = ctx.symbols.find_or_create(call.label.name);
  Symbol& s = ctx.symbols[id];
  // A name that has already been referenced cannot become a register list, because earlier uses
  // were read without knowing it.
  if (!s.is_undefined_label() || s.referenced) {
    error(ctx, "%s", msg::kTooLateRegisterList);
    return false;
  }
  s.defined = s.final_value = true;
  s.reglist = true;
  s.lclass = LabelClass::Absolute;
  s.value = mask;
  return true;
}

bool dir_map(AsmContext& ctx, DirectiveCall& call) {
  const char* p = call.operands;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::ConstOrAddr, ExprOptions{}, r)) return false;
  p = skip_blanks(p);
  bool based = false;
  uint32_t reg = 0;
  // `expr, reg` bases the map on a core register, and then the expression must be a constant. An
  // address alone bases the map on register 15. A constant alone leaves the map unbased.
  if (*p == ',') {
    ++p;
    if (!parse_register(ctx, p, RegClass::Core, reg)) return false;
    if (r.value.type != VType::Constant) {
      error(ctx, msg::kExpectedConstant, int(call.operands - ctx.work));
      return false;
    }
    based = true;
  } else if (r.value.type == VType::Address) {
    based = true;
    reg = 15;
  }
  if (!check_line_end(ctx, p)) return false;
  // A map based on register 15 needs a current area.
  if (based && reg == 15 && !ctx.area) {
    error(ctx, "%s", msg::kAreaDirectiveMissing);
    return false;
  }
  ctx.map_location = r.value.word;
  ctx.map_based = based;
  ctx.map_reg = uint8_t(reg);
  return true;
}

bool dir_hash(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  // With no operand, the field size is 4. The label receives the current map_location, which then
  // advances by the size. For example, map_location 8 with `# 12` gives the label the value 8 and
  // leaves the map at 20.
  uint32_t size = 4;
  if (*p != kEol) {
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, r)) return false;
    if (!check_line_end(ctx, p)) return false;
    size = r.value.word;
  }
  if (call.label.kind == LineLabel::Kind::Name) {
    SymbolId id = ctx.symbols.find_or_create(call.label.name);
    Symbol& s = ctx.symbols[id];
    bool pc_map = ctx.map_based && ctx.map_reg == 15;
    if (ctx.pass == 1) {
      if (s.kind != SymKind::Label || s.defined) {
        error(ctx, "%s", msg::kMultiplyDefined);
        return false;
      }
      s.defined = s.final_value = true;
      s.value = ctx.map_location;
      s.size = size;
      s.area = ctx.area;
      // A register-15 map inside a relocatable area gives relocatable labels. A map based on any
      // other register gives register-relative labels. Everything else is absolute.
      if (pc_map && ctx.relocatable_area()) {
        s.lclass = LabelClass::Relocatable;
      } else if (ctx.map_based && !pc_map) {
        s.lclass = LabelClass::RegRelative;
        s.base_reg = ctx.map_reg;
      } else {
        s.lclass = LabelClass::Absolute;
      }
    }
    if (ctx.keep_all || s.keep) enter_object_symbol(ctx, id);
  } else if (call.label.present()) {
    error(ctx, "%s", msg::kBadSymbolType);
    return false;
  }
  ctx.map_location += size;
  return true;
}

// ---- Variables ----

namespace {

// The A, L and S directive codes must run consecutively in VarType order: `code == first` yields
// VarType(0).
VarType var_type_of(uint8_t code, uint8_t first) { return VarType(code - first); }

// A variable starts at 0 or at empty text and counts as defined. declared_pass2 records which pass
// created it.
void reset_variable(AsmContext& ctx, Symbol& s, VarType type) {
  s.kind = SymKind::Variable;
  s.vtype = type;
  s.value = 0;
  s.text.clear();
  s.defined = s.final_value = true;
  s.declared_pass2 = ctx.pass == 2;
}

}  // namespace

bool dir_gbl(AsmContext& ctx, DirectiveCall& call) {
  VarType type = var_type_of(call.code, kDirGbla);
  const char* p = skip_blanks(call.operands);
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kBadGlobalName);
    return false;
  }
  if (!check_line_end(ctx, p)) return false;
  Symbol& s = ctx.symbols[ctx.symbols.find_or_create(name)];
  // A name that was only referenced is treated as fresh, but a register list is not. Declaring an
  // existing variable again with the same type is allowed and resets its value.
  bool fresh = s.is_undefined_label() && !s.reglist;
  if (!fresh && !(s.kind == SymKind::Variable && s.vtype == type)) {
    error(ctx, "%s", msg::kGlobalExists);
    return false;
  }
  reset_variable(ctx, s, type);
  return true;
}

bool dir_lcl(AsmContext& ctx, DirectiveCall& call) {
  VarType type = var_type_of(call.code, kDirLcla);
  if (ctx.expansions.empty()) {
    error(ctx, "%s", msg::kLocalsOutsideMacros);
    return false;
  }
  const char* p = skip_blanks(call.operands);
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kBadLocalName);
    return false;
  }
  if (!check_line_end(ctx, p)) return false;
  // Locals belong to the innermost macro expansion. Duplicates are checked only within that
  // expansion.
  auto& locals = ctx.expansions.back().locals;
  for (Symbol& s : locals) {
    if (s.name == name) {
      error(ctx, "%s", msg::kLocalExists);
      return false;
    }
  }
  locals.emplace_back();
  locals.back().name.assign(name.data(), name.size());
  reset_variable(ctx, locals.back(), type);
  return true;
}

bool dir_set(AsmContext& ctx, DirectiveCall& call) {
  VarType type = var_type_of(call.code, kDirSeta);
  if (call.label.kind != LineLabel::Kind::Name) {
    error(ctx, "%s", msg::kUnknownSymbolType);
    return false;
  }
  Symbol* var = find_variable(ctx, call.label.name);
  // While in_predefine, SET may create a still-undefined global on the spot, with the directive's
  // own type.
  if (!var && ctx.in_predefine) {
    Symbol& s = ctx.symbols[ctx.symbols.find_or_create(call.label.name)];
    if (s.is_undefined_label()) {
      reset_variable(ctx, s, type);
      s.declared_pass2 = true;
      var = &s;
    }
  }
  if (!var || var->vtype != type) {
    error(ctx, "%s", msg::kUnknownSymbolType);
    return false;
  }
  const char* p = call.operands;
  ExprResult r;
  ExprKind kind = type == VarType::Arith ? ExprKind::Constant
                  : type == VarType::Logical ? ExprKind::Logical
                                             : ExprKind::String;
  if (!read_expression(ctx, p, kind, pass1_undefined(ctx), r)) return false;
  if (!check_line_end(ctx, p)) return false;
  // The symbol may have moved if the expression created symbols.
  var = find_variable(ctx, call.label.name);
  if (!var) return false;
  switch (type) {
    case VarType::Arith: var->value = r.value.word; break;
    // For a logical variable, any result that is not of logical type is stored as 1.
    case VarType::Logical: var->value = r.value.type == VType::Logical ? r.value.word : 1; break;
    case VarType::String:
      // A result that is not a string leaves the string variable empty.
      if (r.value.type == VType::String) var->text.assign(value_string(ctx, r.value));
      else var->text.clear();
      break;
  }
  return true;
}

}  // namespace zel::as
