// The link's symbol table: one record per global name, one per object and
// name for locals, all kept in creation order (the library scan, matching
// and the listings walk that order). Globals are found through hash maps:
// by exact name, and by lower-cased name for -Case and No-case references.
// How definitions and references meet is decided by the loader, not here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objfmt/zof.h"

namespace zel::link {

using SymbolId = int32_t;
constexpr SymbolId kNoSymbol = -1;

struct Symbol {
  std::string name;
  uint32_t attributes = 0;  // ZOF symbol attribute word
  uint32_t value = 0;       // area offset, absolute value, or common size
  int32_t area = -1;        // defining input area (defined, non-absolute)
  int32_t object = -1;      // defining object, else the first referring one
  bool local = false;
  bool linker_made = false; // defined (or reserved) by the linker itself
  bool search = false;      // an unresolved reference libraries should resolve
  bool image_relative = false;  // a linker-made address: moves with the image
  uint32_t final_value = 0;

  uint32_t scope() const { return attributes & kSymScopeMask; }
  bool defined() const { return scope() == kSymLocal || scope() == kSymGlobal; }
  bool absolute() const { return (attributes & kSymAbsolute) != 0; }
  bool no_case() const { return (attributes & kSymNoCase) != 0; }
  bool weak() const { return (attributes & kSymWeak) != 0; }
  bool common() const { return (attributes & kSymCommon) != 0; }
  bool leaf() const { return (attributes & kSymLeaf) != 0; }
};

std::string fold_case(std::string_view s);

class SymbolTable {
 public:
  std::vector<Symbol> all;  // creation order

  Symbol& operator[](SymbolId id) { return all[std::size_t(id)]; }
  const Symbol& operator[](SymbolId id) const { return all[std::size_t(id)]; }
  SymbolId size() const { return SymbolId(all.size()); }

  // The global of this name. With ignore_case, any global whose name differs
  // only in letter case; without it, an exact match, else an earlier No-case
  // reference that this name meets.
  SymbolId find_global(std::string_view name, bool ignore_case) const;
  SymbolId add(Symbol s);

 private:
  // Looked up by string_view without building a string for each lookup.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, SymbolId, NameHash, std::equal_to<>> exact_;
  std::unordered_map<std::string, std::vector<SymbolId>, NameHash, std::equal_to<>> folded_;
};

}  // namespace zel::link
