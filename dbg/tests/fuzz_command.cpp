// Fuzz target: a command line as the debugger reads it. Each input line goes
// through alias expansion and the splitter, then every piece is compiled and
// evaluated as an expression, parsed as a context and as a print format, and
// its values printed. No command that touches files or the shell runs.
#include <string>

#include "dbg/dbg_core.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_print.h"
#include "dbg/sd_shell.h"
#include "dbg/standin_target.h"

namespace {

class QuietClient : public zel::dbg::CoreClient {
 public:
  void write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::dbg;
  StandinTarget target;
  target.memory_limit = 1u << 20;
  QuietClient client;
  std::unique_ptr<DebugCore> core;
  if (DebugCore::create(CoreOptions{}, nullptr, &target, &client, core)) return 0;
  std::vector<Alias> aliases = {{"pp", "print"}, {"s", "print 1; print `pp"}, {"\x01", "go"}};
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t nl = input.find('\n', start);
    std::string line = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? input.size() + 1 : nl + 1;
    std::string expanded;
    if (!expand_alias_line(line, aliases, expanded)) continue;
    for (const std::string& piece : split_commands(expanded)) {
      Context context = core->execution_context();
      Value value;
      std::string text;
      int e = evaluate_text(*core, context, piece, value);
      if (e == 0 || is_warning(e)) print_value(*core, value, nullptr, text);
      Expr expr;
      size_t end = 0;
      compile_expression(*core, context, piece, kAllowAssignTarget, expr, end);
      Context parsed;
      core->parse_context(piece, context, parsed);
      std::string canonical;
      if (resolve_format(piece, FormatSource::Print, canonical) == 0 && canonical != "PSR") {
        UserFormat format;
        if (parse_user_format(canonical, format) && (e == 0 || is_warning(e))) print_value(*core, value, &format, text);
      }
      core->set_format(piece);
    }
  }
  return 0;
}
