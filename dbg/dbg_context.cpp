// Contexts from text: '@' and an expression, or a path of scope names with
// an optional line specification and activation count.
#include "dbg/dbg_core.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_value.h"

namespace zel::dbg {

int DebugCore::parse_context(std::string_view text, const Context& from, Context& out) {
  if (!text.empty() && text[0] == '@') {
    Expr expr;
    size_t end = 0;
    std::string_view rest = text.substr(1);
    if (int e = compile_expression(*this, from, rest, 0, expr, end)) return e;
    while (end < rest.size() && rest[end] == ' ') ++end;
    if (end < rest.size()) return kBadTermination;
    Value v, s;
    int e = evaluate(*this, from, expr, v);
    if (e && !is_warning(e)) return e;
    if (int e2 = value_of(*this, v, s)) return e2;
    if (!is_integral_sort(s.sort)) return kTypeError;
    context_at(s.word, out);
    return kOk;
  }
  return kNameNotFound;
}

}  // namespace zel::dbg
