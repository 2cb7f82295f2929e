// The symbol report of -Xref: labels and constants grouped as relocatable
// (area by area), absolute, register-relative and external, each group in
// byte order of the names, every symbol with its value, the places where it
// was defined and used, and a remark when it was never defined, defined more
// than once, never used or used once. Registers and variables are not
// reported.
#include <algorithm>
#include <cstdio>

#include "asm/listing.h"

namespace zel::as {
namespace {

enum class Group : uint8_t { Relocatable, Absolute, RegisterRelative, External, None };

Group group_of(const Symbol& s, bool used) {
  if (s.kind == SymKind::Imported) return Group::External;
  if (s.kind != SymKind::Label) return Group::None;
  // An undefined label is reported (with its warning) only when it was used.
  if (!s.defined) return used ? Group::Absolute : Group::None;
  if (s.reglist) return Group::Absolute;
  switch (s.lclass) {
    case LabelClass::Relocatable: return Group::Relocatable;
    case LabelClass::Absolute: return Group::Absolute;
    case LabelClass::RegRelative: return Group::RegisterRelative;
  }
  return Group::None;
}

std::string count_text(std::size_t n, const char* tail) {
  std::string s = std::to_string(n) + (n == 1 ? " symbol" : " symbols");
  return s + tail;
}

void put_places(const Listing& l, const std::vector<uint32_t>& places, PageWriter& w) {
  if (places.empty()) {
    w.row("      None");
    return;
  }
  std::string row;
  for (uint32_t place : places) {
    auto [first, count] = l.places[place];
    for (uint32_t k = 0; k < count; ++k) {
      const PlaceLevel& level = l.levels[first + k];
      row = "      ";
      row += k == 0 ? "At line " : "at line ";
      row += std::to_string(level.line);
      row += level.macro ? " in macro " : " in file ";
      row += l.names[level.name];
      w.row(row, false);
    }
  }
}

void put_symbol(const AsmContext& ctx, const Listing& l, SymbolId id, PageWriter& w) {
  static const XrefLists kNone;
  const Symbol& s = ctx.symbols[id];
  const XrefLists& x = id < l.xref_lists.size() ? l.xref_lists[id] : kNone;
  char value[16];
  std::snprintf(value, sizeof value, " %08lX", static_cast<unsigned long>(uint32_t(s.value)));
  w.row(s.name + value, false);
  w.row("");
  w.row("Symbol: " + s.name, false);
  w.row("   Definitions");
  put_places(l, x.definitions, w);
  w.row("   Usages");
  put_places(l, x.uses, w);
  if (x.definitions.empty()) w.row("Warning: " + s.name + " undefined", false);
  else if (x.definitions.size() > 1) w.row("Warning: " + s.name + " multiply defined", false);
  if (x.uses.empty()) w.row("Comment: " + s.name + " unused", false);
  else if (x.uses.size() == 1) w.row("Comment: " + s.name + " usedonce", false);
  w.row("");
}

}  // namespace

void write_symbol_report(AsmContext& ctx, PageWriter& w) {
  const Listing& l = *ctx.lst;
  const std::size_t areas = ctx.areas.empty() ? 0 : ctx.areas.size() - 1;
  // Relocatable symbols by area, then the other three groups.
  std::vector<std::vector<SymbolId>> groups(areas + 3);
  for (SymbolId id = 0; id < ctx.symbols.size(); ++id) {
    const Symbol& s = ctx.symbols[id];
    bool used = id < l.xref_lists.size() && !l.xref_lists[id].uses.empty();
    switch (group_of(s, used)) {
      case Group::Relocatable:
        if (s.area >= 1 && s.area <= areas) groups[s.area - 1].push_back(id);
        else groups[areas].push_back(id);
        break;
      case Group::Absolute: groups[areas].push_back(id); break;
      case Group::RegisterRelative: groups[areas + 1].push_back(id); break;
      case Group::External: groups[areas + 2].push_back(id); break;
      case Group::None: break;
    }
  }
  std::size_t total = 0;
  for (const auto& g : groups) total += g.size();
  if (total == 0) {
    w.row("No symbols in table");
    return;
  }
  w.row("Alphabetic symbol ordering");
  w.row("");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<SymbolId>& ids = groups[g];
    if (ids.empty()) continue;
    std::sort(ids.begin(), ids.end(),
              [&](SymbolId a, SymbolId b) { return ctx.symbols[a].name < ctx.symbols[b].name; });
    const char* heading = g < areas ? "Relocatable symbols"
                          : g == areas ? "Absolute symbols"
                          : g == areas + 1 ? "Register relative symbols"
                                           : "External symbols";
    w.row(heading);
    w.row("");
    for (SymbolId id : ids) put_symbol(ctx, l, id, w);
    w.row(count_text(ids.size(), ""));
    w.row("");
  }
  w.row(count_text(total, " in table"));
}

}  // namespace zel::as
