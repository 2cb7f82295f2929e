// Listing low-level symbols by glob pattern, and the source search path of a
// section.
#include <sstream>

#include "dbg/dbg_core.h"
#include "support/fname.h"
#include "support/pattern.h"

namespace zel::dbg {

int DebugCore::list_symbols(std::string_view pattern, const std::function<int(const LowSymbol&)>& fn) {
  ReProgram program;
  bool all = pattern.empty();
  if (!all && re_compile_glob(pattern, program) != ReStatus::Ok) return kErrSyntax;
  for (auto& section : sections_) {
    for (const auto& bucket : section->lowsyms) {
      for (const LowSymbol& sym : bucket) {
        if (!all && !re_glob_matches(program, sym.name)) continue;
        if (int stop = fn(sym)) return stop;
      }
    }
  }
  return kOk;
}

void DebugCore::set_search_path(Section& section, std::string_view text) {
  section.search_path.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i == start) break;
    std::string dir = host_file_name(text.substr(start, i - start));
    if (!dir.empty() && dir.back() != '/') dir += '/';
    section.search_path.push_back(std::move(dir));
  }
}

}  // namespace zel::dbg
