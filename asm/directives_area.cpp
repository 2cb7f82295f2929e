// Directives about areas and the object: AREA, ORG, ALIGN, LTORG, ROUT,
// ENTRY, IMPORT, EXPORT, STRONG, KEEP, LEAF, NOFP, AOUT and ZOF, and the
// a.out-style section switches.
#include <cstring>

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/expr.h"
#include "asm/local_labels.h"
#include "asm/messages.h"
#include "asm/operands.h"

namespace zel::as {
namespace {

struct AreaAttrName {
  const char* name;
  uint32_t bits;
};
// REL and DATA are accepted but set no bits. Names match with their exact case.
constexpr AreaAttrName kAreaAttrs[] = {
    {"ABS", kAreaAbs},           {"REL", 0},           {"PIC", kAreaPic},           {"CODE", kAreaCode},
    {"DATA", 0},                 {"READONLY", kAreaReadOnly}, {"COMDEF", kAreaComDef}, {"COMMON", kAreaCommon},
    {"NOINIT", kAreaNoInit},     {"A32bit", kArea32Bit}, {"REENTRANT", kAreaReentrant}, {"FP3", kAreaFp3},
};

// A word of an attribute list: letters, digits, "=" and "_".
std::string_view attribute_word(const char*& p) {
  // The word may be empty, for example after a trailing comma. It then matches nothing and
  // dir_area reports a bad attribute.
  p = skip_blanks(p);
  const char* s = p;
  while (is_name_char(*p) || *p == '=') ++p;
  return std::string_view(s, std::size_t(p - s));
}

}  // namespace

bool dir_area(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kAreaNameMissing);
    return false;
  }
  uint32_t attrs = 0, alignment = 2;
  uint32_t base_reg = 0;
  for (;;) {
    p = skip_blanks(p);
    if (*p != ',') break;
    ++p;
    std::string_view word = attribute_word(p);
    bool known = false;
    // Every row is checked, so a repeated attribute simply sets the same bits again.
    for (const auto& a : kAreaAttrs) {
      if (word == a.name) {
        attrs |= a.bits;
        known = true;
      }
    }
    if (known) continue;
    if (word == "BASED") {
      if (!parse_register(ctx, p, RegClass::Core, base_reg)) return false;
      attrs |= kAreaBased;
      continue;
    }
    // Only decimal digits after "ALIGN=" count. ALIGN=12 gives 12, while ALIGN=1, ALIGN=64 or a
    // stray letter fall through to the error. Past 1000 the value is marked bad, which keeps the
    // running total from overflowing.
    if (word.size() > 6 && word.substr(0, 6) == "ALIGN=") {
      uint32_t n = 0;
      bool digits = true;
      for (char c : word.substr(6)) {
        if (!is_digit(c)) digits = false;
        else n = n * 10 + uint32_t(c - '0');
        if (n > 1000) digits = false;
      }
      if (digits && n >= 2 && n <= 32) {
        alignment = n;
        continue;
      }
    }
    error(ctx, "%s", msg::kBadAreaAttribute);
    return false;
  }
  if (!check_line_end(ctx, p)) return false;
  if ((attrs & kAreaCode) && (attrs & kAreaNoInit)) {
    error(ctx, "%s", msg::kCodeAndNoinit);
    return false;
  }
  // Base-register uniqueness is checked only in pass 1, against every area from index 1. Index 0
  // is the no-area value that ctx.area tests against.
  if (attrs & kAreaBased) {
    if (ctx.pass == 1) {
      for (std::size_t i = 1; i < ctx.areas.size(); ++i) {
        if (ctx.areas[i].is_based() && ctx.areas[i].base_reg == base_reg) {
          error(ctx, "%s", msg::kBaseRegisterInUse);
          return false;
        }
      }
    }
    // The base register is kept in bits 24 and up of the attributes, and is also passed to
    // start_area on its own.
    attrs |= base_reg << 24;
  }
  // Code areas take the 32-bit and no-stack-check bits from the settings. dir_section does the
  // same.
  if (attrs & kAreaCode) {
    if (ctx.settings.pc32) attrs |= kArea32Bit;
    if (!ctx.settings.swst) attrs |= kAreaNoSwStackCheck;
  }
  // The first AREA settles the output as ZOF if no style was chosen yet. A later AOUT then fails
  // in dir_output_style.
  if (ctx.output == OutputStyle::Undecided) ctx.output = OutputStyle::Zof;
  start_area(ctx, std::string(name), attrs, alignment, uint8_t(base_reg));
  return true;
}

bool dir_section(AsmContext& ctx, DirectiveCall& call) {
  static const char* const kNames[] = {".text", ".data", ".bss"};
  static const uint32_t kAttrs[] = {kAreaCode, 0, kAreaNoInit};
  if (!check_line_end(ctx, call.operands)) return false;
  // The variant (0, 1 or 2 from kDotNames) picks both the section name and its attributes.
  uint32_t attrs = kAttrs[call.variant];
  if (attrs & kAreaCode) {
    if (ctx.settings.pc32) attrs |= kArea32Bit;
    if (!ctx.settings.swst) attrs |= kAreaNoSwStackCheck;
  }
  enter_section(ctx, kNames[call.variant], attrs);
  // The label is defined after the switch, so it takes the new section's location.
  return define_label_here(ctx, call.label);
}

bool dir_org(AsmContext& ctx, DirectiveCall& call) {
  const char* p = call.operands;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, r)) return false;
  if (!check_line_end(ctx, p)) return false;
  uint32_t base = r.value.word;
  // The low two bits are cleared, with one warning in pass 1. For example, 0x8003 becomes 0x8000.
  if (base & 3) {
    if (ctx.pass == 1) warning(ctx, "%s", msg::kOrgForcedAlign);
    base &= ~3u;
  }
  // Before any area exists, the origin is only remembered as pending.
  if (!ctx.area) {
    ctx.origin_pending = true;
    ctx.pending_origin = base;
    return true;
  }
  Area& a = ctx.areas[ctx.area];
  // ORG is allowed only while nothing has been assembled in the area. In pass 1, an area that is
  // already absolute also refuses a different non-zero base.
  if (ctx.location != a.origin || (ctx.pass == 1 && a.absolute && a.origin != base && a.origin != 0)) {
    error(ctx, "%s", msg::kTooLateOrigin);
    return false;
  }
  a.absolute = true;
  a.origin = base;
  ctx.location = base;
  return true;
}

bool dir_align(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  uint32_t boundary = 4, offset = 0;
  if (*p != kEol) {
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, r)) return false;
    boundary = r.value.word;
    // .align n allows n up to 3, which gives boundaries of 1, 2, 4 or 8.
    if (call.variant == 1) {  // .align n: 2 to the power n
      if (boundary > 3) {
        error(ctx, "%s", msg::kBadAlignment);
        return false;
      }
      boundary = 1u << boundary;
    }
    p = skip_blanks(p);
    // Only the native ALIGN takes a second value, the offset.
    if (*p == ',' && call.variant == 0) {
      ++p;
      ExprResult o;
      if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, o)) return false;
      offset = o.value.word;
    }
  }
  if (!check_line_end(ctx, p)) return false;
  // The boundary must be a non-zero power of two. For example, 12 & 11 is 8, so 12 is rejected.
  if (boundary == 0 || (boundary & (boundary - 1))) {
    error(ctx, "%s", msg::kBadAlignment);
    return false;
  }
  align_location(ctx, boundary, offset);
  return define_label_here(ctx, call.label);
}

bool dir_ltorg(AsmContext& ctx, DirectiveCall& call) {
  place_literal_pool(ctx);
  return define_label_here(ctx, call.label);
}

bool dir_rout(AsmContext& ctx, DirectiveCall& call) {
  // The routine starts on a word boundary. A new routine record is added for local labels, and the
  // routine name becomes the label's name, or is cleared when the ROUT is unnamed.
  align_location(ctx, 4);
  if (!define_label_here(ctx, call.label)) return false;
  add_local_record(ctx, LocalLabelRecord::Type::Routine);
  if (call.label.kind == LineLabel::Kind::Name) ctx.routine_name.assign(call.label.name);
  else ctx.routine_name.clear();
  return true;
}

bool dir_entry(AsmContext& ctx, DirectiveCall&) {
  // Recorded in pass 1 only. A second ENTRY is an error because a non-zero entry_area means an
  // entry is already set. Area 0 cannot be recorded here because ENTRY needs an area.
  if (ctx.pass != 1) return true;
  if (ctx.entry_area) {
    error(ctx, "%s", msg::kEntryAlreadySet);
    return false;
  }
  ctx.entry_area = ctx.area;
  // Stored as an offset from the area origin.
  ctx.entry_offset = ctx.location - ctx.areas[ctx.area].origin;
  return true;
}

namespace {

// "[attr, attr]" after a name: the object attribute bits. Unknown words draw
// a warning (pass 1); `weak_ok` accepts "weak" (no effect).
bool symbol_attributes(AsmContext& ctx, const char*& p, bool export_set, uint32_t& bits) {
  // No "[" means no attributes and success. Words are lower-cased only up to 11 characters; a
  // longer word becomes empty and only draws the warning. The result is false when the list is not
  // closed by "]" or its items are not separated by ",".
  bits = 0;
  p = skip_blanks(p);
  if (*p != '[') return true;
  ++p;
  for (;;) {
    p = skip_blanks(p);
    const char* s = p;
    while (is_name_char(*p)) ++p;
    std::string_view word(s, std::size_t(p - s));
    char lower[16] = {};
    bool fits = word.size() <= 11;
    for (std::size_t i = 0; fits && i < word.size(); ++i) lower[i] = char(word[i] | 0x20);
    std::string_view w(lower, fits ? word.size() : 0);
    if (w == "fpregargs") bits |= kSymFpRegArgs;
    else if (!export_set && w == "weak") {
    } else if (export_set && w == "data") bits |= kSymData;
    else if (export_set && w == "leaf") bits |= kSymLeaf;
    else if (export_set && w == "usessb") bits |= kSymUsesSb;
    else if (ctx.pass == 1) warning(ctx, "%s", msg::kZofAttributeNotRecognised);
    p = skip_blanks(p);
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ']') {
      ++p;
      return true;
    }
    return false;
  }
}

}  // namespace

bool dir_import(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kBadImportedName);
    return false;
  }
  uint32_t bits;
  if (!symbol_attributes(ctx, p, false, bits)) {
    error(ctx, "%s", msg::kBadImportedName);
    return false;
  }
  bool weak = false;
  p = skip_blanks(p);
  if (*p == ',') {
    ++p;
    std::string_view word = attribute_word(p);
    // The WEAK word is accepted only in all upper or all lower case.
    if (word != "WEAK" && word != "weak") {
      error(ctx, "%s", msg::kBadUnknownAttribute);
      return false;
    }
    weak = true;
  }
  if (!check_line_end(ctx, p)) return false;
  // The a.out check waits for pass 2, when the output style is settled.
  if (weak && ctx.pass == 2 && ctx.output == OutputStyle::Aout) {
    error(ctx, "%s", msg::kAoutWeak);
    return false;
  }
  SymbolId id = ctx.symbols.find_or_create(name);
  Symbol& s = ctx.symbols[id];
  if (ctx.pass == 1) {
    // In pass 1 the name must be a fresh undefined label that is not a register list, or an
    // earlier import. A repeated IMPORT is allowed and only adds its weak flag and attribute bits.
    if (s.kind != SymKind::Imported && !(s.is_undefined_label() && !s.reglist)) {
      error(ctx, "%s", msg::kImportedNameExists);
      return false;
    }
    s.kind = SymKind::Imported;
    s.weak = s.weak || weak;
    s.sym_attrs |= bits;
    enter_object_symbol(ctx, id);
  }
  return true;
}

bool dir_export(AsmContext& ctx, DirectiveCall& call) {
  const char* p = call.operands;
  // Handles a comma-separated list. The exported flag is set in both passes, so a name that became
  // a label after pass 1 is also marked in pass 2.
  for (;;) {
    p = skip_blanks(p);
    std::string_view name;
    if (!lex_name(p, name)) {
      error(ctx, "%s", msg::kBadExportedName);
      return false;
    }
    uint32_t bits;
    if (!symbol_attributes(ctx, p, true, bits)) {
      error(ctx, "%s", msg::kBadExportedName);
      return false;
    }
    SymbolId id = ctx.symbols.find_or_create(name);
    Symbol& s = ctx.symbols[id];
    if (s.kind == SymKind::Label || s.kind == SymKind::Imported) {
      s.exported = true;
      s.sym_attrs |= bits;
    }
    // The checks run in pass 2, when definitions are complete. An imported name passes the first
    // check but fails the second with a bad-type error.
    if (ctx.pass == 2) {
      if (s.kind == SymKind::Label && !s.defined) {
        error(ctx, "%s", msg::kUndefinedExported);
        return false;
      }
      if (s.kind != SymKind::Label || s.lclass == LabelClass::RegRelative || s.reglist) {
        error(ctx, "%s", msg::kBadExportedSymbolType);
        return false;
      }
      enter_object_symbol(ctx, id);
    }
    p = skip_blanks(p);
    if (*p != ',') break;
    ++p;
  }
  return check_line_end(ctx, p);
}

bool dir_strong(AsmContext& ctx, DirectiveCall& call) {
  if (ctx.output == OutputStyle::Aout) {
    error(ctx, "%s", msg::kStrongNotAout);
    return false;
  }
  // run_directive leaves this label to the handler, so the a.out check above runs before any label
  // is defined.
  if (!define_label_here(ctx, call.label)) return false;
  const char* p = skip_blanks(call.operands);
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kBadExportedName);
    return false;
  }
  if (!check_line_end(ctx, p)) return false;
  SymbolId id = ctx.symbols.find_or_create(name);
  Symbol& s = ctx.symbols[id];
  // In pass 1 the named symbol is defined at the current location as a strong exported label. It
  // is absolute when the area is absolute. In both passes the symbol is entered into the object.
  if (ctx.pass == 1) {
    bool fresh = s.is_undefined_label() && !s.reglist;
    if (!fresh && s.kind != SymKind::Imported) {
      error(ctx, "%s", msg::kImportedNameExists);
      return false;
    }
    s.kind = SymKind::Label;
    s.defined = s.final_value = true;
    s.strong = s.exported = true;
    s.value = ctx.location;
    s.area = ctx.area;
    s.lclass = ctx.areas[ctx.area].absolute ? LabelClass::Absolute : LabelClass::Relocatable;
  }
  enter_object_symbol(ctx, id);
  return true;
}

bool dir_keep(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  // An empty KEEP keeps all symbols. An empty LEAF falls through to the missing-name error.
  if (*p == kEol && call.code == kDirKeep) {
    ctx.keep_all = true;
    return true;
  }
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kBadSymbol);
    return false;
  }
  if (!check_line_end(ctx, p)) return false;
  SymbolId id = ctx.symbols.find_or_create(name);
  Symbol& s = ctx.symbols[id];
  s.keep = true;
  if (call.code == kDirLeaf) s.sym_attrs |= kSymLeaf;
  // Only symbols that are defined labels by pass 2 are entered into the object.
  if (ctx.pass == 2 && s.kind == SymKind::Label && s.defined) enter_object_symbol(ctx, id);
  return true;
}

bool dir_nofp(AsmContext& ctx, DirectiveCall&) {
  // NOFP must come before any floating-point use.
  if (ctx.fp_used) {
    error(ctx, "%s", msg::kTooLateBanFp);
    return false;
  }
  ctx.fp_banned = true;
  return true;
}

bool dir_output_style(AsmContext& ctx, DirectiveCall& call) {
  if (!check_line_end(ctx, call.operands)) return false;
  // Decided in pass 1 only. Asking for the style already set is accepted; asking for the other one
  // is an error.
  if (ctx.pass != 1) return true;
  OutputStyle want = call.code == kDirAout ? OutputStyle::Aout : OutputStyle::Zof;
  if (ctx.output != OutputStyle::Undecided && ctx.output != want) {
    error(ctx, "%s", msg::kTooLateOutputFormat);
    return false;
  }
  ctx.output = want;
  return true;
}

bool dir_nothing(AsmContext& ctx, DirectiveCall& call) {
  if (call.code == kDirDotList) {
    // .list sets bit value 4 of the listing options and .nolist clears it. .page asks for a new
    // page only while bit value 1 is set.
    if (call.variant) ctx.listing_opts |= 4;
    else ctx.listing_opts &= ~4u;
  }
  if (call.code == kDirDotPage && (ctx.listing_opts & 1)) ctx.listing_new_page = true;
  // Outside any area, a label on these lines is not defined.
  if (!ctx.area) return true;
  return define_label_here(ctx, call.label);
}

}  // namespace zel::as
