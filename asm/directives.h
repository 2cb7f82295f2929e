// The directive tables: the native names (upper case, matched exactly), the
// single-character directives and the a.out-style dot directives, each with
// its label rule, whether it is obeyed while skipping and whether it needs an
// area; and the dispatcher that applies those rules before calling the
// handler. Handlers live in the directives_*.cpp files.
#pragma once

#include <cstdint>
#include <string_view>

#include "asm/line.h"

namespace zel::as {

enum class LabelRule : uint8_t {
  None,              // no label
  NoneNoOperands,    // no label, no operands
  Optional,          // the directive defines it
  OptionalNoOperands,
  Required,
  Any,               // accepted; defined at the location like a label-only line
};

struct DirectiveCall {
  // The line's label, or none when the line defined it already. Referred
  // to, not copied: a copy of a label just built would wait for its stores.
  const LineLabel& label;
  const char* operands = nullptr;  // at the first character after the opcode
  uint8_t code = 0;
  uint8_t variant = 0;  // which of several names or dot forms was used
};

// No label.
inline constexpr LineLabel kNoLabel{};

using DirectiveFn = bool (*)(AsmContext&, DirectiveCall&);

struct DirectiveDef {
  uint8_t code;
  uint8_t variant;
  LabelRule rule;
  bool obey_skipping;
  bool needs_area;
  uint8_t dot_align;  // a.out forms aligned first (0 none)
  DirectiveFn fn;
};

// Looks up an opcode word: a single-character directive, a native name, or
// (when dot_forms) a dot directive. Null when it is none of them.
const DirectiveDef* find_directive(std::string_view word, bool dot_forms);
bool is_native_directive_name(std::string_view word);
bool is_dot_directive_name(std::string_view word);
// Start-up check of the name tables' order; names the first pair out of order.
bool directive_tables_sorted(const char** first, const char** second);

// Applies the label rule and area need, then runs the handler.
void run_directive(AsmContext& ctx, const DirectiveDef& def, const LineLabel& label, const char* operands);

// Runs one -PreDefine line through the directive processor of pass 1.
bool run_predefine(AsmContext& ctx, const std::string& text);

// End-of-pass-1 resolution of EQUs that were forward references.
void resolve_pending_equs(AsmContext& ctx);

// Directive codes used outside the directive files.
enum DirectiveCode : uint8_t {
  kDirIf = 0, kDirElse = 1, kDirEndif = 2, kDirBang = 3, kDirHash = 4, kDirEqu = 5, kDirDcb = 6, kDirPercent = 7,
  kDirDcd = 8, kDirMap = 9, kDirEnd = 10, kDirLnk = 11, kDirGet = 12, kDirOrg = 14, kDirOpt = 15, kDirTtl = 16,
  kDirSubt = 17, kDirRn = 18, kDirWhile = 19, kDirWend = 20, kDirMacro = 21, kDirMexit = 22, kDirMend = 23,
  kDirGbla = 24, kDirGbll = 25, kDirGbls = 26, kDirLcla = 27, kDirLcll = 28, kDirLcls = 29, kDirSeta = 30,
  kDirSetl = 31, kDirSets = 32, kDirAssert = 33, kDirRout = 34, kDirAlign = 35, kDirLtorg = 36, kDirDcw = 37,
  kDirFn = 39, kDirDcfs = 40, kDirDcfd = 41, kDirNofp = 42, kDirNop = 43, kDirCn = 44, kDirCp = 45, kDirArea = 46,
  kDirEntry = 47, kDirImport = 48, kDirExport = 49, kDirStrong = 50, kDirKeep = 51, kDirAout = 52, kDirZof = 53,
  kDirRlist = 54, kDirLeaf = 55,
  // a.out-only forms
  kDirDotText = 60, kDirDotNothing = 61, kDirDotAscii = 62, kDirDotList = 63, kDirDotPage = 64, kDirDotAlign = 65,
};

// Handlers (one per directive or group), defined in the directives_*.cpp files.
bool dir_if(AsmContext&, DirectiveCall&);
bool dir_else(AsmContext&, DirectiveCall&);
bool dir_endif(AsmContext&, DirectiveCall&);
bool dir_while(AsmContext&, DirectiveCall&);
bool dir_wend(AsmContext&, DirectiveCall&);
bool dir_end(AsmContext&, DirectiveCall&);
bool dir_lnk(AsmContext&, DirectiveCall&);
bool dir_get(AsmContext&, DirectiveCall&);
bool dir_assert(AsmContext&, DirectiveCall&);
bool dir_bang(AsmContext&, DirectiveCall&);
bool dir_opt(AsmContext&, DirectiveCall&);
bool dir_title(AsmContext&, DirectiveCall&);
bool dir_macro(AsmContext&, DirectiveCall&);
bool dir_mend(AsmContext&, DirectiveCall&);
bool dir_dcb(AsmContext&, DirectiveCall&);
bool dir_dcw(AsmContext&, DirectiveCall&);
bool dir_dcd(AsmContext&, DirectiveCall&);
bool dir_dcf(AsmContext&, DirectiveCall&);
bool dir_space(AsmContext&, DirectiveCall&);
bool dir_nop(AsmContext&, DirectiveCall&);
bool dir_ascii(AsmContext&, DirectiveCall&);
bool dir_equ(AsmContext&, DirectiveCall&);
bool dir_register(AsmContext&, DirectiveCall&);
bool dir_rlist(AsmContext&, DirectiveCall&);
bool dir_map(AsmContext&, DirectiveCall&);
bool dir_hash(AsmContext&, DirectiveCall&);
bool dir_gbl(AsmContext&, DirectiveCall&);
bool dir_lcl(AsmContext&, DirectiveCall&);
bool dir_set(AsmContext&, DirectiveCall&);
bool dir_area(AsmContext&, DirectiveCall&);
bool dir_org(AsmContext&, DirectiveCall&);
bool dir_align(AsmContext&, DirectiveCall&);
bool dir_ltorg(AsmContext&, DirectiveCall&);
bool dir_rout(AsmContext&, DirectiveCall&);
bool dir_entry(AsmContext&, DirectiveCall&);
bool dir_import(AsmContext&, DirectiveCall&);
bool dir_export(AsmContext&, DirectiveCall&);
bool dir_strong(AsmContext&, DirectiveCall&);
bool dir_keep(AsmContext&, DirectiveCall&);
bool dir_nofp(AsmContext&, DirectiveCall&);
bool dir_output_style(AsmContext&, DirectiveCall&);
bool dir_section(AsmContext&, DirectiveCall&);
bool dir_nothing(AsmContext&, DirectiveCall&);

}  // namespace zel::as
