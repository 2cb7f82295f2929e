// Resolving what loading left open: area options, matching rules, common
// blocks, -Unresolved, unused areas, final values and undefined symbols.
#include "link/overlays.h"
#include "link/resolve.h"

#include <cctype>
#include <cstring>
#include <deque>

#include "link/areas.h"
#include "link/inputs.h"
#include "link/relocate.h"

namespace zel::link {
namespace {

// Names the layout defines itself. A still-undefined symbol with one of these exact,
// case-sensitive names is passed over by last-gasp matching, common blocks and -Unresolved.
const char* const kLinkerDefined[] = {
    "Image$$RO$$Base",   "Image$$RO$$Limit",   "Image$$RW$$Base",  "Image$$RW$$Limit",
    "Image$$ZI$$Base",   "Image$$ZI$$Limit",   "_estext",          "_etext",
    "_edata",            "_end",               "__RelocCode",      "Image$$CodeBase",
    "Image$$CodeLimit",  "Image$$DataBase",    "Image$$DataLimit",
};

// Compares byte by byte after std::tolower. The unsigned char cast keeps bytes above 0x7F out of
// tolower's undefined negative range. Strings of different lengths never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Finds obj(area) for -FIRST, -LAST or -Entry; -1 (after its message) when
// it names nothing usable.
int32_t find_area_option(LinkContext& ctx, const char* option, const std::string& desc) {
  // Text before '(' is the object name. With no '(' the whole text is the object and the area
  // stays empty, so the object must hold a single area. Anything after ')' is ignored.
  std::size_t open = desc.find('(');
  std::string object = desc.substr(0, open);
  std::string area;
  if (open != std::string::npos) {
    std::size_t close = desc.find(')', open);
    area = desc.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    // A '(' without ')' is rejected. The message still shows the area text as far as the string's
    // end.
    if (close == std::string::npos) {
      ctx.diag.msg("2(%s) bad object(area) name %s(%s) ignored.", option, object.c_str(), area.c_str());
      return -1;
    }
  }
  int32_t found_object = -1;
  // The first object whose name matches, ignoring case, wins; later objects of the same name are
  // not searched.
  for (std::size_t i = 0; i < ctx.objects.size() && found_object < 0; ++i)
    if (equal_ignoring_case(ctx.objects[i].name, object)) found_object = int32_t(i);
  if (found_object < 0) {
    ctx.diag.msg("2(%s) object %s not found.", option, object.c_str());
    return -1;
  }
  int32_t chosen = -1;
  // Slots of -1 are areas that no longer exist and are skipped. The first matching area is kept.
  // Each further match reports a message but does not replace it.
  for (int32_t id : ctx.objects[std::size_t(found_object)].areas) {
    if (id < 0) continue;
    if (!area.empty() && !equal_ignoring_case(ctx.areas[std::size_t(id)].name, area)) continue;
    if (chosen < 0) chosen = id;
    else ctx.diag.msg("2(%s) object %s contains more than one AREA.", option, object.c_str());
  }
  if (chosen < 0) ctx.diag.msg("2(%s) AREA %s not found in object %s.", option, area.c_str(), object.c_str());
  return chosen;
}

// Makes s an alias of def: same area, value, object and image-relative flag. The scope bits are
// replaced by global, and search is cleared so the symbol is no longer looked up.
void take_definition(Symbol& s, const Symbol& def) {
  s.area = def.area;
  s.value = def.value;
  s.attributes = (def.attributes & ~uint32_t(kSymScopeMask)) | kSymGlobal;
  s.image_relative = def.image_relative;
  s.object = def.object;
  s.search = false;
}

bool reservation_only(const Symbol& s) { return s.linker_made && s.object < 0; }

// Still undefined, but the layout defines it (an area's base or limit).
bool layout_defines(const Symbol& s) { return s.linker_made && !s.defined(); }

// Derives the one name a still-undefined reference may be matched to; the bits of `match` select
// the rules. Traced: "foo__bar" with bit 8 gives "foo"; "foo_bar" with bit 4 gives "foo.bar";
// "foo" with bit 2 gives "_foo"; "_foo" with bit 1 gives "foo". A name that does not qualify, or
// whose rule bit is clear, gives an empty string, meaning no candidate.
std::string candidate_name(const std::string& name, uint32_t match) {
  if (name.empty()) return {};
  std::size_t us = name.find('_');
  // Only names that do not start with '_' but contain one reach the double/single underscore
  // rules. Only the first underscore is looked at.
  if (name[0] != '_' && us != std::string::npos) {
    bool doubled = us + 1 < name.size() && name[us + 1] == '_';
    if (doubled && (match & 8)) return name.substr(0, us);
    if (!doubled && (match & 4)) {
      std::string c = name;
      c[us] = '.';
      return c;
    }
    return {};
  }
  if (us == std::string::npos) return (match & 2) ? "_" + name : std::string();
  return (match & 1) ? name.substr(1) : std::string();
}

}  // namespace

bool is_linker_defined_name(std::string_view name) {
  for (const char* n : kLinkerDefined)
    if (name == n) return true;
  return false;
}

// -First and -Last only mark the area found; a name that finds nothing leaves no mark after its
// message.
void apply_area_options(LinkContext& ctx) {
  const LinkSettings& s = ctx.settings;
  if (!s.first_area_name.empty()) {
    int32_t a = find_area_option(ctx, "-First", s.first_area_name);
    if (a >= 0) ctx.areas[std::size_t(a)].marks |= kMarkFirst;
  }
  if (!s.last_area_name.empty()) {
    int32_t a = find_area_option(ctx, "-Last", s.last_area_name);
    if (a >= 0) ctx.areas[std::size_t(a)].marks |= kMarkLast;
  }
  if (!s.entry_area_name.empty()) {
    int32_t a = find_area_option(ctx, "-Entry", s.entry_area_name);
    // An -Entry that names nothing leaves any implicit entry point in place.
    if (a < 0) return;
    if (ctx.entry_area >= 0)
      ctx.diag.msg("1Implicit entry point in %s(%s) redefined to %s.", area_object_name(ctx, ctx.entry_area),
                   ctx.areas[std::size_t(ctx.entry_area)].name.c_str(), s.entry_text.c_str());
    ctx.entry_area = a;
    // Assumes s.entry holds a value whenever an entry area name was given.
    ctx.entry_offset = *s.entry;
    ctx.entry_from_option = true;
  }
}

void match_and_commons(LinkContext& ctx) {
  // A partial link leaves undefined symbols for the final link, so nothing is matched or made
  // common here.
  if (ctx.settings.partial()) return;
  uint32_t match = ctx.settings.match;
  for (SymbolId id = 0; id < ctx.symbols.size(); ++id) {
    // Skips locals, defined symbols and symbols the layout will define as a base or limit.
    if (ctx.symbols[id].local || ctx.symbols[id].defined() || layout_defines(ctx.symbols[id])) continue;
    if (is_linker_defined_name(ctx.symbols[id].name)) continue;
    std::string name = ctx.symbols[id].name;
    std::string candidate = candidate_name(name, match);
    if (!candidate.empty()) {
      SymbolId def = ctx.symbols.find_global(candidate, ctx.settings.ignore_case);
      if (def != kNoSymbol && ctx.symbols[def].defined()) {
        ctx.diag.msg("1Reference to symbol %s matched to definition of %s.", name.c_str(),
                     ctx.symbols[def].name.c_str());
        take_definition(ctx.symbols[id], ctx.symbols[def]);
        continue;
      }
    }
    auto common = ctx.common_areas.find(name);
    Symbol& s = ctx.symbols[id];
    if (common != ctx.common_areas.end()) {
      InputArea& area = ctx.areas[std::size_t(common->second)];
      // A common reference larger than its existing common area grows the area only if it is
      // zero-initialised, rounded up to a word: 5 becomes 8. An initialised area keeps its size
      // and only draws a warning.
      if (s.common() && area.size < s.value) {
        if (area.is(kAreaZeroInit)) area.size = (s.value + 3) & ~3u;
        else ctx.diag.msg("1COMMON symbol %s is larger than COMMON AREA %s (in object %s).", name.c_str(),
                          area.name.c_str(), area_object_name(ctx, common->second));
      }
    } else if (s.common() && !s.weak()) {
      // A common block nothing defines: made here as a zero-initialised
      // common area of that size, so the reference has somewhere to point.
      NewArea n;
      n.name = name;
      n.attributes = kAreaCommonRef | kAreaZeroInit | 2;
      n.size = (s.value + 3) & ~3u;
      int32_t area = enter_area(ctx, n);
      ctx.common_areas.emplace(name, area);
      common = ctx.common_areas.find(name);
    } else {
      // A weak common reference with no common area, or a plain undefined symbol, stays undefined.
      continue;
    }
    Symbol& r = ctx.symbols[id];
    r.area = common->second;
    r.value = 0;
    // The symbol now names offset 0 of the common area. The common and absolute bits go, so
    // final_values adds the area's address.
    r.attributes = (r.attributes & ~(uint32_t(kSymScopeMask) | kSymCommon | kSymAbsolute)) | kSymGlobal;
    r.search = false;
  }
}

void apply_unresolved(LinkContext& ctx) {
  // Skipped in a partial link. Also skipped when the -Unresolved target is missing or itself
  // undefined, which leaves every reference undefined.
  if (!ctx.settings.unresolved || ctx.settings.partial()) return;
  SymbolId target = ctx.symbols.find_global(*ctx.settings.unresolved, ctx.settings.ignore_case);
  if (target == kNoSymbol || !ctx.symbols[target].defined()) return;
  for (SymbolId id = 0; id < ctx.symbols.size(); ++id) {
    Symbol& s = ctx.symbols[id];
    // Weak references are left alone. An unresolved weak reference later relocates as 0 rather
    // than to the -Unresolved target.
    if (s.local || s.defined() || s.weak() || layout_defines(s) || is_linker_defined_name(s.name)) continue;
    take_definition(s, ctx.symbols[target]);
  }
}

Status remove_unused_areas(LinkContext& ctx) {
  const LinkSettings& s = ctx.settings;
  // Areas are dropped only from a full image with a known entry area, when unused areas are not
  // kept and no debug output is wanted. The graph is still built for -Xref or an overlay
  // description.
  bool remove = !s.keep_unused && s.zif_image() && ctx.entry_area >= 0 && !s.debug;
  if (!remove && !s.xref && !s.overlay_file) return Status::Ok;
  if (s.xref) std::fputs("\nInter-AREA References\n\n", ctx.listing);

  // last_source[t] == i means area i already recorded target t. Since all of one area's directives
  // are read together, each target appears at most once in its refs.
  std::vector<int32_t> last_source(ctx.areas.size(), -1);
  for (std::size_t i = 0; i < ctx.areas.size(); ++i) {
    InputArea& a = ctx.areas[i];
    if (a.object < 0) continue;
    const LoadedObject& obj = ctx.objects[std::size_t(a.object)];
    bool old_rules = a.marks & kMarkOldRules;
    for (uint32_t r = 0; r < a.reloc_count(); ++r) {
      LinkReloc d = read_link_reloc(a, r, old_rules);
      int32_t target = -1;
      if (d.symbol) {
        if (d.sid >= obj.symbols.size()) return ctx.diag.fatal("3Input file %s corrupt.", file_label(ctx, a.object).c_str());
        const Symbol& sym = ctx.symbols[obj.symbols[d.sid]];
        if (sym.defined() && !sym.absolute()) target = sym.area;
      } else if (!d.new_form) {
        target = int32_t(i);
      } else {
        if (d.sid >= obj.areas.size()) return ctx.diag.fatal("3Input file %s corrupt.", file_label(ctx, a.object).c_str());
        target = obj.areas[d.sid];
      }
      if (target < 0 || target == int32_t(i) || last_source[std::size_t(target)] == int32_t(i)) continue;
      last_source[std::size_t(target)] = int32_t(i);
      a.refs.push_back(target);
      if (s.xref) {
        const InputArea& t = ctx.areas[std::size_t(target)];
        std::fprintf(ctx.listing, "%s(%s) refers to %s(%s)\n", area_object_name(ctx, int32_t(i)), a.name.c_str(),
                     area_object_name(ctx, target), t.name.c_str());
      }
    }
  }
  // Added after the graph is built, so the traversal below reaches the overlay manager from the
  // entry area.
  if (s.overlay_file) add_overlay_manager_reference(ctx);
  if (!remove) return Status::Ok;

  std::deque<int32_t> work;
  auto reach = [&](int32_t id) {
    if (id < 0 || (ctx.areas[std::size_t(id)].marks & kMarkReached)) return;
    ctx.areas[std::size_t(id)].marks |= kMarkReached;
    work.push_back(id);
  };
  // Breadth-first from the entry area and from every debug area. An area is queued at most once,
  // guarded by kMarkReached.
  reach(ctx.entry_area);
  for (std::size_t i = 0; i < ctx.areas.size(); ++i)
    if (ctx.areas[i].is(kAreaDebug)) reach(int32_t(i));
  while (!work.empty()) {
    int32_t id = work.front();
    work.pop_front();
    for (int32_t t : ctx.areas[std::size_t(id)].refs) reach(t);
  }
  bool tell = s.xref || s.verbosity > 0;
  for (std::size_t i = 0; i < ctx.areas.size(); ++i) {
    InputArea& a = ctx.areas[i];
    if (a.marks & kMarkReached) continue;
    a.marks |= kMarkOmitted;
    if (!tell) continue;
    if (a.object < 0)
      ctx.diag.msg("0Unreferenced AREA (%s) omitted from output.", a.name.c_str());
    else
      ctx.diag.msg("0Unreferenced AREA %s(%s) (file %s) omitted from output.", area_object_name(ctx, int32_t(i)),
                   a.name.c_str(), file_label(ctx, a.object).c_str());
  }
  return Status::Ok;
}

// Undefined symbols end as 0. An area-relative symbol ends as its area's laid-out address plus its
// offset. Absolute symbols and symbols without an area keep their value unchanged.
void final_values(LinkContext& ctx) {
  for (Symbol& s : ctx.symbols.all) {
    if (!s.defined()) {
      s.final_value = 0;
    } else if (s.area >= 0 && !s.absolute()) {
      s.final_value = ctx.areas[std::size_t(s.area)].address + s.value;
    } else {
      s.final_value = s.value;
    }
  }
}

void report_undefined(LinkContext& ctx) {
  // A shared library's stub leaves only the linker-made references open.
  bool shl = ctx.settings.kind == OutputKind::Shl;
  // A partial link reports nothing unless it builds a shared library stub. There the linker-made
  // symbols may stay open but nothing else may.
  if (ctx.settings.partial() && !shl) return;
  bool first = true;
  for (const Symbol& s : ctx.symbols.all) {
    if (s.local || s.defined() || s.weak() || reservation_only(s) || (shl && s.linker_made)) continue;
    // The heading is printed once, before the first symbol listed.
    if (first) ctx.diag.msg("2Undefined symbol(s).");
    first = false;
    if (s.object < 0) {
      ctx.diag.msg("0    %s.", s.name.c_str());
      continue;
    }
    const LoadedObject& o = ctx.objects[std::size_t(s.object)];
    if (o.member)
      ctx.diag.msg("0    %s, referred to from %s(%s).", s.name.c_str(), ctx.files[std::size_t(o.file)].name.c_str(),
                   o.name.c_str());
    else
      ctx.diag.msg("0    %s, referred to from %s.", s.name.c_str(), ctx.files[std::size_t(o.file)].name.c_str());
  }
}

}  // namespace zel::link
