// Listing low-level symbols by glob pattern, finding the one that covers an
// address, and the source search path of a section.
#include <algorithm>
#include <sstream>

#include "dbg/dbg_core.h"
#include "support/fname.h"
#include "support/pattern.h"

namespace zel::dbg {

// An empty pattern lists everything; otherwise the glob is compiled once. Symbols are visited
// section by section and bucket by bucket, and the first non-zero return from fn stops the listing
// and is passed back.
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

// The sorted list is built on the first call and then cached. It holds pointers into lowsyms, so
// it stays correct only while those vectors are unchanged, and it is rebuilt only when
// by_value_ready is false. Names that contain '$' are left out.
const LowSymbol* Section::plain_symbol_at_or_below(uint32_t address) const {
  if (!by_value_ready) {
    by_value.clear();
    for (const auto& bucket : lowsyms)
      for (const LowSymbol& sym : bucket)
        if (sym.name.find('$') == std::string::npos) by_value.push_back(&sym);
    // A stable sort keeps the bucket order among equal values, so "first" below always names the
    // same symbol.
    std::stable_sort(by_value.begin(), by_value.end(),
                     [](const LowSymbol* a, const LowSymbol* b) { return a->value < b->value; });
    by_value_ready = true;
  }
  // upper_bound finds the first symbol above the address; the one before it has the largest value
  // at or below it.
  auto above = std::upper_bound(by_value.begin(), by_value.end(), address,
                                [](uint32_t a, const LowSymbol* sym) { return a < sym->value; });
  // No symbol lies at or below the address, or the list is empty.
  if (above == by_value.begin()) return nullptr;
  // The first of the symbols sharing the largest value.
  auto first = std::lower_bound(by_value.begin(), above, (*(above - 1))->value,
                                [](const LowSymbol* sym, uint32_t v) { return sym->value < v; });
  return *first;
}

void DebugCore::set_search_path(Section& section, std::string_view text) {
  section.search_path.clear();
  size_t i = 0;
  // Entries are separated by spaces only, not tabs. Each entry becomes a host file name ending in
  // '/', so a file name can be appended to it directly.
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Only reached when trailing spaces remain at the end of the text.
    if (i == start) break;
    std::string dir = host_file_name(text.substr(start, i - start));
    if (!dir.empty() && dir.back() != '/') dir += '/';
    section.search_path.push_back(std::move(dir));
  }
}

}  // namespace zel::dbg
