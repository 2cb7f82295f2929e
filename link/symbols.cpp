// Hashed lookup of global symbols.
#include "link/symbols.h"

#include <cctype>

namespace zel::link {

std::string fold_case(std::string_view s) {
  std::string out(s);
  // Bytes pass through unsigned char so those above 0x7F never reach tolower as negative values.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

SymbolId SymbolTable::find_global(std::string_view name, bool ignore_case) const {
  auto exact = exact_.find(name);
  if (exact != exact_.end()) return exact->second;
  // With no exact hit, the lower-cased bucket is walked in creation order and its first acceptable
  // symbol is returned. Without ignore_case, that symbol must be an undefined No-case one.
  auto folded = folded_.find(fold_case(name));
  if (folded == folded_.end()) return kNoSymbol;
  for (SymbolId id : folded->second) {
    const Symbol& s = all[std::size_t(id)];
    if (ignore_case || (!s.defined() && s.no_case())) return id;
  }
  return kNoSymbol;
}

SymbolId SymbolTable::add(Symbol s) {
  SymbolId id = SymbolId(all.size());
  if (!s.local) {
    exact_.emplace(s.name, id);
    folded_[fold_case(s.name)].push_back(id);
  }
  all.push_back(std::move(s));
  return id;
}

}  // namespace zel::link
