// Directive tables and the dispatcher that applies each directive's label
// rule and area need; -PreDefine lines.
#include "asm/directives.h"

#include <algorithm>
#include <cstring>

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/messages.h"

namespace zel::as {
namespace {

using R = LabelRule;

// Properties by directive code.
struct CodeProps {
  // Label rule checked by run_directive before the handler runs.
  LabelRule rule;
  // Whether the directive is obeyed while lines are being skipped.
  bool obey_skipping;
  // When set, run_directive calls ensure_area first and gives up if it fails.
  bool needs_area;
  DirectiveFn fn;
};

// Maps each code to its properties. Several codes share a handler: TTL and SUBT share one, RN, FN,
// CN and CP another, KEEP and LEAF another, MEXIT and MEND another. A code not listed falls back
// to the Any rule with dir_nothing.
CodeProps props_for(uint8_t code) {
  switch (code) {
    case kDirIf: return {R::None, true, false, dir_if};
    case kDirElse: return {R::NoneNoOperands, true, false, dir_else};
    case kDirEndif: return {R::NoneNoOperands, true, false, dir_endif};
    case kDirBang: return {R::None, false, false, dir_bang};
    case kDirHash: return {R::Optional, false, false, dir_hash};
    case kDirEqu: return {R::Required, false, false, dir_equ};
    case kDirDcb: return {R::Optional, false, true, dir_dcb};
    case kDirPercent: return {R::Optional, false, true, dir_space};
    case kDirDcd: return {R::Optional, false, true, dir_dcd};
    case kDirMap: return {R::None, false, false, dir_map};
    case kDirEnd: return {R::Any, true, false, dir_end};
    case kDirLnk: return {R::Any, false, false, dir_lnk};
    case kDirGet: return {R::None, false, false, dir_get};
    case kDirOrg: return {R::None, false, false, dir_org};
    case kDirOpt: return {R::None, false, false, dir_opt};
    case kDirTtl: return {R::None, false, false, dir_title};
    case kDirSubt: return {R::None, false, false, dir_title};
    case kDirRn: return {R::Required, false, false, dir_register};
    case kDirWhile: return {R::None, true, false, dir_while};
    case kDirWend: return {R::NoneNoOperands, true, false, dir_wend};
    case kDirMacro: return {R::NoneNoOperands, true, false, dir_macro};
    // MEXIT shares MEND's handler, but only MEND is obeyed while skipping.
    case kDirMexit: return {R::NoneNoOperands, false, false, dir_mend};
    case kDirMend: return {R::NoneNoOperands, true, false, dir_mend};
    case kDirGbla: case kDirGbll: case kDirGbls: return {R::None, false, false, dir_gbl};
    case kDirLcla: case kDirLcll: case kDirLcls: return {R::None, false, false, dir_lcl};
    case kDirSeta: case kDirSetl: case kDirSets: return {R::Required, false, false, dir_set};
    case kDirAssert: return {R::None, false, false, dir_assert};
    case kDirRout: return {R::OptionalNoOperands, false, true, dir_rout};
    case kDirAlign: return {R::None, false, true, dir_align};
    case kDirLtorg: return {R::NoneNoOperands, false, true, dir_ltorg};
    case kDirDcw: return {R::Optional, false, true, dir_dcw};
    case kDirFn: return {R::Required, false, false, dir_register};
    case kDirDcfs: case kDirDcfd: return {R::Optional, false, true, dir_dcf};
    case kDirNofp: return {R::NoneNoOperands, false, false, dir_nofp};
    case kDirNop: return {R::Any, false, true, dir_nop};
    case kDirCn: case kDirCp: return {R::Required, false, false, dir_register};
    case kDirArea: return {R::None, false, false, dir_area};
    case kDirEntry: return {R::NoneNoOperands, false, true, dir_entry};
    case kDirImport: return {R::None, false, false, dir_import};
    case kDirExport: return {R::None, false, false, dir_export};
    case kDirStrong: return {R::Any, false, true, dir_strong};
    case kDirKeep: return {R::None, false, false, dir_keep};
    case kDirAout: case kDirZof: return {R::Any, false, false, dir_output_style};
    case kDirRlist: return {R::Required, false, false, dir_rlist};
    case kDirLeaf: return {R::None, false, false, dir_keep};
    // a.out-only forms
    case kDirDotText: return {R::Optional, false, false, dir_section};
    case kDirDotNothing: return {R::Optional, false, false, dir_nothing};
    case kDirDotAscii: return {R::Optional, false, true, dir_ascii};
    case kDirDotList: return {R::Optional, false, false, dir_nothing};
    case kDirDotPage: return {R::Optional, false, false, dir_nothing};
    case kDirDotAlign: return {R::Optional, false, true, dir_align};
  }
  return {R::Any, false, false, dir_nothing};
}

struct NameEntry {
  const char* name;
  uint8_t code;
  uint8_t variant;
};

// Sorted by name (byte order); checked at start-up.
constexpr NameEntry kNativeNames[] = {
    {"ALIGN", kDirAlign, 0},  {"AOUT", kDirAout, 0},     {"AREA", kDirArea, 0},     {"ASSERT", kDirAssert, 0},
    {"CN", kDirCn, 0},        {"CP", kDirCp, 0},         {"DCB", kDirDcb, 0},       {"DCD", kDirDcd, 0},
    {"DCFD", kDirDcfd, 0},    {"DCFS", kDirDcfs, 0},     {"DCW", kDirDcw, 0},       {"ELSE", kDirElse, 0},
    {"END", kDirEnd, 0},      {"ENDIF", kDirEndif, 0},   {"ENTRY", kDirEntry, 0},   {"EQU", kDirEqu, 0},
    {"EXPORT", kDirExport, 0}, {"EXTERN", kDirImport, 0}, {"FN", kDirFn, 0},        {"GBLA", kDirGbla, 0},
    {"GBLL", kDirGbll, 0},    {"GBLS", kDirGbls, 0},     {"GET", kDirGet, 0},       {"GLOBAL", kDirExport, 0},
    {"IF", kDirIf, 0},        {"IMPORT", kDirImport, 0}, {"INCLUDE", kDirGet, 0},   {"KEEP", kDirKeep, 0},
    {"LCLA", kDirLcla, 0},    {"LCLL", kDirLcll, 0},     {"LCLS", kDirLcls, 0},     {"LEAF", kDirLeaf, 0},
    {"LNK", kDirLnk, 0},      {"LTORG", kDirLtorg, 0},   {"MACRO", kDirMacro, 0},   {"MAP", kDirMap, 0},
    {"MEND", kDirMend, 0},    {"MEXIT", kDirMexit, 0},   {"NOFP", kDirNofp, 0},     {"NOP", kDirNop, 0},
    {"OPT", kDirOpt, 0},      {"ORG", kDirOrg, 0},       {"RLIST", kDirRlist, 0},   {"RN", kDirRn, 0},
    {"ROUT", kDirRout, 0},    {"SETA", kDirSeta, 0},     {"SETL", kDirSetl, 0},     {"SETS", kDirSets, 0},
    {"STRONG", kDirStrong, 0}, {"SUBT", kDirSubt, 0},    {"TTL", kDirTtl, 0},       {"WEND", kDirWend, 0},
    {"WHILE", kDirWhile, 0},  {"ZOF", kDirZof, 0},       {"nop", kDirNop, 0},
};

// Searched one by one in find_directive and never placed in the hash index.
constexpr NameEntry kSingleChars[] = {
    {"[", kDirIf, 0},  {"|", kDirElse, 0},  {"]", kDirEndif, 0}, {"!", kDirBang, 0},  {"#", kDirHash, 0},
    {"*", kDirEqu, 0}, {"=", kDirDcb, 0},   {"%", kDirPercent, 0}, {"&", kDirDcd, 0}, {"^", kDirMap, 0},
};

// Dot directives: name, code, variant, alignment applied first.
struct DotEntry {
  const char* name;
  uint8_t code;
  uint8_t variant;
  uint8_t align;
};
// The variant chooses between forms of one handler. .text, .data and .bss give 0, 1 and 2, which
// index dir_section's name and attribute arrays. .asciz is 1 against .ascii's 0, and .list is 1
// against .nolist's 0. Like kNativeNames, this table must stay in byte order for find_sorted.
constexpr DotEntry kDotNames[] = {
    {".align", kDirDotAlign, 1, 0},   {".ascii", kDirDotAscii, 0, 0}, {".asciz", kDirDotAscii, 1, 0},
    {".bss", kDirDotText, 2, 0},      {".byte", kDirDcb, 0, 0},       {".ceq", kDirCn, 0, 0},
    {".comm", kDirDotNothing, 0, 0},  {".data", kDirDotText, 1, 0},   {".double", kDirDcfd, 0, 4},
    {".equ", kDirEqu, 0, 0},          {".even", kDirDotNothing, 0, 0}, {".extend", kDirDotNothing, 0, 0},
    {".feq", kDirFn, 0, 0},           {".float", kDirDcfs, 0, 4},     {".global", kDirExport, 0, 0},
    {".globl", kDirExport, 0, 0},     {".list", kDirDotList, 1, 0},   {".listall", kDirDotNothing, 0, 0},
    {".long", kDirDcd, 0, 4},         {".nolist", kDirDotList, 0, 0}, {".odd", kDirDotNothing, 0, 0},
    {".packed", kDirDotNothing, 0, 0}, {".page", kDirDotPage, 0, 0},  {".peq", kDirCp, 0, 0},
    {".pool", kDirLtorg, 0, 4},       {".req", kDirRn, 0, 0},         {".short", kDirDcw, 0, 2},
    {".space", kDirPercent, 0, 0},    {".text", kDirDotText, 0, 0},   {".title", kDirTtl, 0, 0},
    {".word", kDirDcd, 0, 4},
};

// A word of up to 8 characters packed into one number, for hashing.
uint64_t pack_word(std::string_view w) {
  // Bytes are shifted in from the right, so "AREA" becomes 0x41524541. Every name in the tables
  // has at most 8 characters, so each fits in full.
  uint64_t v = 0;
  for (char c : w) v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

// Built once: a definition per table row, and a hash index over the native
// and dot names (every line's opcode word is looked up here first).
struct Tables {
  DirectiveDef native[std::size(kNativeNames)];
  DirectiveDef single[std::size(kSingleChars)];
  DirectiveDef dot[std::size(kDotNames)];
  // The tables index 55 native and 31 dot names into 256 slots, so a probe always reaches an empty
  // slot and stops.
  static constexpr std::size_t kSlots = 256;
  uint64_t keys[kSlots] = {};
  const DirectiveDef* defs[kSlots] = {};
  // Multiplies the key by a fixed odd constant and keeps the top 8 bits, giving a slot from 0 to
  // 255.
  static std::size_t slot_of(uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 56); }
  // Linear probing: a taken slot passes the entry on to the next free one, wrapping at 256.
  void index(std::string_view name, const DirectiveDef* def) {
    uint64_t key = pack_word(name);
    std::size_t i = slot_of(key);
    while (defs[i]) i = (i + 1) % kSlots;
    keys[i] = key;
    defs[i] = def;
  }
  const DirectiveDef* lookup(std::string_view word) const {
    // One-character words belong to kSingleChars. Words over 8 characters could not be packed
    // whole and match no name.
    if (word.size() > 8 || word.size() < 2) return nullptr;
    uint64_t key = pack_word(word);
    for (std::size_t i = slot_of(key); defs[i]; i = (i + 1) % kSlots)
      if (keys[i] == key) return defs[i];
    return nullptr;
  }
  // Builds one definition per row of each table but indexes only the native and dot names.
  Tables() {
    auto make = [](uint8_t code, uint8_t variant, uint8_t align) {
      CodeProps p = props_for(code);
      return DirectiveDef{code, variant, p.rule, p.obey_skipping, p.needs_area, align, p.fn};
    };
    for (std::size_t i = 0; i < std::size(kNativeNames); ++i)
      native[i] = make(kNativeNames[i].code, kNativeNames[i].variant, 0);
    for (std::size_t i = 0; i < std::size(kSingleChars); ++i)
      single[i] = make(kSingleChars[i].code, kSingleChars[i].variant, 0);
    for (std::size_t i = 0; i < std::size(kDotNames); ++i) {
      dot[i] = make(kDotNames[i].code, kDotNames[i].variant, kDotNames[i].align);
      // In a.out-style text a label before a dot directive is always allowed.
      if (dot[i].rule == R::None || dot[i].rule == R::NoneNoOperands) dot[i].rule = R::Any;
    }
    for (std::size_t i = 0; i < std::size(kNativeNames); ++i) index(kNativeNames[i].name, &native[i]);
    for (std::size_t i = 0; i < std::size(kDotNames); ++i) index(kDotNames[i].name, &dot[i]);
  }
};

// The tables are built on the first call and shared afterwards.
const Tables& tables() {
  static const Tables t;
  return t;
}

template <typename Entry>
int find_sorted(const Entry* table, std::size_t n, std::string_view word) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    int c = word.compare(table[mid].name);
    if (c == 0) return int(mid);
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return -1;
}

}  // namespace

// Native names are matched with their exact case, which is why lower-case "nop" has its own row.
// An empty word falls through to lookup, which rejects it.
const DirectiveDef* find_directive(std::string_view word, bool dot_forms) {
  if (word.size() == 1) {
    for (std::size_t i = 0; i < std::size(kSingleChars); ++i)
      if (kSingleChars[i].name[0] == word[0]) return &tables().single[i];
    return nullptr;
  }
  // Dot words are found only when the caller allows dot forms.
  if (!word.empty() && word[0] == '.' && !dot_forms) return nullptr;
  return tables().lookup(word);
}

// Uses the sorted table rather than the hash index and ignores whether dot forms are allowed.
bool is_native_directive_name(std::string_view word) {
  return find_sorted(kNativeNames, std::size(kNativeNames), word) >= 0;
}

bool is_dot_directive_name(std::string_view word) {
  return find_sorted(kDotNames, std::size(kDotNames), word) >= 0;
}

// Requires strictly rising names, so a repeated name also fails the check.
bool directive_tables_sorted(const char** first, const char** second) {
  for (std::size_t i = 1; i < std::size(kNativeNames); ++i) {
    if (std::strcmp(kNativeNames[i - 1].name, kNativeNames[i].name) >= 0) {
      *first = kNativeNames[i - 1].name;
      *second = kNativeNames[i].name;
      return false;
    }
  }
  for (std::size_t i = 1; i < std::size(kDotNames); ++i) {
    if (std::strcmp(kDotNames[i - 1].name, kDotNames[i].name) >= 0) {
      *first = kDotNames[i - 1].name;
      *second = kDotNames[i].name;
      return false;
    }
  }
  return true;
}

// The order of steps is: label rule, trailing-operand check, area, dot alignment, label
// definition, and finally the handler. The handler's result is not used.
void run_directive(AsmContext& ctx, const DirectiveDef& def, const LineLabel& label, const char* operands) {
  const char* rest = skip_blanks(operands);
  switch (def.rule) {
    case R::None:
    case R::NoneNoOperands:
      if (label.present()) {
        error(ctx, "%s", msg::kIllegalLineStart);
        return;
      }
      break;
    case R::Required:
      if (!label.present()) {
        error(ctx, "%s", msg::kLabelMissing);
        return;
      }
      break;
    default: break;
  }
  // Operands are skipped past blanks first, so only blanks may follow a no-operand directive.
  if ((def.rule == R::NoneNoOperands || def.rule == R::OptionalNoOperands) && *rest != kEol) {
    error(ctx, "%s", msg::kSyntaxAfterDirective);
    return;
  }
  if (def.needs_area && !ensure_area(ctx)) return;
  // Alignment comes before any label, so a label on .long or .word gets the aligned address.
  if (def.dot_align && ctx.area) align_location(ctx, def.dot_align);
  // Under the Any rule the label is defined here at the current location. NOP and STRONG are left
  // to place their own label.
  if (def.rule == R::Any && label.present() && def.code != kDirNop && def.code != kDirStrong) {
    if (!define_label_here(ctx, label)) return;
  }
  const bool defined = def.rule == R::Any && def.code != kDirNop && def.code != kDirStrong;
  // A label already defined is passed on as kNoLabel, so the handler cannot define it again.
  DirectiveCall call{defined ? kNoLabel : label, operands, def.code, def.variant};
  def.fn(ctx, call);
}

// The text is cut to kMaxLine and ended with kEol. The work copy takes n+1 bytes so it keeps the
// terminator. Clearing have_line keeps location trailers and the editor form out of reports.
bool run_predefine(AsmContext& ctx, const std::string& text) {
  std::size_t n = std::min(text.size(), kMaxLine);
  std::memcpy(ctx.line, text.data(), n);
  ctx.line[n] = kEol;
  ctx.line_len = n;
  std::memcpy(ctx.work, ctx.line, n + 1);
  ctx.have_line = false;
  bool saved_quiet = ctx.diag.quiet;
  // Quiet mode silences every report the directive makes; only whether an error occurred is kept.
  ctx.diag.quiet = true;
  ctx.diag.quiet_failed = false;
  ctx.in_predefine = true;
  // A label in column 1, then a directive.
  const char* p = ctx.work;
  LineLabel label;
  bool ok = true;
  // A line starting with a blank has no label. Otherwise the name must fill the first column and
  // be followed by a blank or the end of the line.
  if (!is_blank(*p) && *p != kEol) {
    std::string_view name;
    if (lex_name(p, name) && (is_blank(*p) || *p == kEol)) {
      label.kind = LineLabel::Kind::Name;
      label.name = name;
    } else {
      ok = false;
    }
  }
  const DirectiveDef* def = nullptr;
  if (ok) {
    p = skip_blanks(p);
    const char* w = p;
    while (*p != kEol && !is_blank(*p)) ++p;
    // Only directives are accepted, and never dot forms, so an instruction or unknown word fails
    // the line.
    def = find_directive(std::string_view(w, std::size_t(p - w)), false);
    ok = def != nullptr;
  }
  if (ok) {
    run_directive(ctx, *def, label, p);
    // Warnings in quiet mode do not set quiet_failed, so only an error fails the line.
    ok = !ctx.diag.quiet_failed;
  }
  ctx.in_predefine = false;
  ctx.diag.quiet = saved_quiet;
  if (!ok) {
    plain(ctx, msg::kBadPredefine, text.c_str());
    // Plain reports are not counted by vreport, so the failure is counted here.
    ++ctx.diag.errors;
  }
  return ok;
}

}  // namespace zel::as
