// Macro definitions, calls and expansions.
#include "asm/macros.h"

#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/messages.h"

namespace zel::as {

bool call_macro(AsmContext&, std::string_view, const LineLabel&, const char*) { return false; }

void end_macro_expansion(AsmContext&) {}

bool dir_macro(AsmContext& ctx, DirectiveCall&) {
  if (!ctx.assembling) return true;
  error(ctx, "%s", msg::kMacroDefinitionsUnsupported);
  return false;
}

bool dir_mend(AsmContext& ctx, DirectiveCall&) {
  if (!ctx.assembling) return true;
  error(ctx, "%s", msg::kMacroDefinitionsUnsupported);
  return false;
}

}  // namespace zel::as
