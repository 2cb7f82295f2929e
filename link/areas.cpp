// Entering input areas and unifying common areas. Common areas (COMDEF,
// COMREF, SHL-data) meet by name across the link: a reference grows to the
// largest size asked for, a definition takes over a reference, and two
// definitions must agree or stay apart with a warning.
#include "link/areas.h"

#include <cstring>

namespace zel::link {
namespace {

constexpr uint32_t kCommonBits = kAreaCommonDef | kAreaCommonRef | kAreaStubData;

bool same_bytes(const InputArea& a, const NewArea& b) {
  if (a.data_size() != b.contents.size) return false;
  return a.data_size() == 0 || std::memcmp(a.data(), b.contents.data, b.contents.size) == 0;
}

int32_t new_record(LinkContext& ctx, const NewArea& n) {
  InputArea a;
  a.name = n.name;
  a.object = n.object;
  a.contents = n.contents;
  a.relocs = n.relocs;
  a.attributes = n.attributes;
  a.size = n.size;
  a.index_in_object = n.index_in_object;
  a.base = n.base;
  a.seq = uint32_t(ctx.areas.size() + 1);
  ctx.areas.push_back(std::move(a));
  if (!ctx.settings.partial()) {
    reserve_linker_symbol(ctx, n.name + "$$Base");
    reserve_linker_symbol(ctx, n.name + "$$Limit");
  }
  return int32_t(ctx.areas.size() - 1);
}

const char* object_of(const LinkContext& ctx, int32_t object) {
  return object >= 0 ? ctx.objects[std::size_t(object)].name.c_str() : "<anon>";
}

// A second copy of a common area: an identical one joins `id`, a different
// one stays apart with a warning.
int32_t join_if_identical(LinkContext& ctx, int32_t id, const NewArea& n, const std::string& old_obj,
                          const char* new_obj) {
  const InputArea& e = ctx.areas[std::size_t(id)];
  if (e.size == n.size && e.reloc_count() == n.relocs.size / kRelocSize && same_bytes(e, n)) return id;
  ctx.diag.msg("1AREA %s differs between object %s and object %s.", n.name.c_str(), old_obj.c_str(), new_obj);
  return new_record(ctx, n);
}

// Merges `n` into the existing common area `id`; returns the area `n`
// belongs to (id, or a new separate record).
int32_t merge_common(LinkContext& ctx, int32_t id, const NewArea& n) {
  InputArea& e = ctx.areas[std::size_t(id)];
  const char* new_obj = object_of(ctx, n.object);
  std::string old_obj = object_of(ctx, e.object);
  uint32_t diff = (e.attributes ^ n.attributes) & (kAreaStubData | kAreaZeroInit);
  bool new_shl = n.attributes & kAreaStubData;
  if ((diff & kAreaStubData) || (new_shl && (diff & kAreaZeroInit))) {
    ctx.diag.msg("1Attribute conflict between AREAS %s(%s) and %s(%s).", old_obj.c_str(), e.name.c_str(), new_obj,
                 n.name.c_str());
    ctx.diag.msg("0(attribute difference = {%s}).", attribute_names(diff).c_str());
    return new_record(ctx, n);
  }
  if (n.attributes & kAreaCommonRef) {
    if (e.size >= n.size) return id;
    if (e.is(kAreaCommonDef)) {
      ctx.diag.msg("1COMMON %s(%s) is larger than its definition %s(%s).", new_obj, n.name.c_str(), old_obj.c_str(),
                   e.name.c_str());
    }
    e.size = n.size;  // a definition keeps its contents, zero-padded
    return id;
  }
  if (new_shl) {
    if (n.attributes & kAreaZeroInit) {
      if (n.size > e.size) e.size = n.size;
      return id;
    }
    return join_if_identical(ctx, id, n, old_obj, new_obj);
  }
  // A definition.
  if (e.is(kAreaCommonRef)) {
    if (n.size < e.size) {
      ctx.diag.msg("1COMMON %s(%s) is larger than its definition %s(%s).", old_obj.c_str(), e.name.c_str(), new_obj,
                   n.name.c_str());
    }
    uint32_t larger = e.size > n.size ? e.size : n.size;
    e.contents = n.contents;
    e.relocs = n.relocs;
    e.attributes = n.attributes;
    e.object = n.object;
    e.index_in_object = n.index_in_object;
    e.base = n.base;
    e.size = larger;
    return id;
  }
  return join_if_identical(ctx, id, n, old_obj, new_obj);
}

}  // namespace

std::string attribute_names(uint32_t diff, std::size_t limit) {
  std::string out;
  auto add = [&](const char* name) {
    std::string piece = out.empty() ? name : std::string(", ") + name;
    if (out.size() + piece.size() <= limit) out += piece;
  };
  if (diff & kAreaAlignMask) add("area-alignment");
  for (const AreaAttrName& a : kAreaAttrNames)
    if (diff & a.bit) add(a.linker_name);
  if (diff & kAreaBaseRegMask) add("base-register");
  return out;
}

SymbolId reserve_linker_symbol(LinkContext& ctx, const std::string& name) {
  SymbolId id = ctx.symbols.find_global(name, ctx.settings.ignore_case);
  if (id != kNoSymbol) {
    // An earlier reference now names a symbol the layout defines; an
    // object's own definition stays.
    if (!ctx.symbols[id].defined()) ctx.symbols[id].linker_made = true;
    return id;
  }
  Symbol s;
  s.name = name;
  s.attributes = kSymExternal;
  s.linker_made = true;
  return ctx.symbols.add(std::move(s));
}

const char* area_object_name(const LinkContext& ctx, int32_t area) {
  return object_of(ctx, ctx.areas[std::size_t(area)].object);
}

int32_t enter_area(LinkContext& ctx, NewArea n) {
  if (n.attributes & kAreaDebug) {
    OutputKind k = ctx.settings.kind;
    if (k == OutputKind::Bin || k == OutputKind::Ihf || k == OutputKind::Aout) return -1;
    ctx.debug_areas_seen = true;
  }
  if (!(n.attributes & kCommonBits)) return new_record(ctx, n);

  uint32_t& at = n.attributes;
  if (at & kAreaCommonDef) at &= ~kAreaCommonRef;
  if ((at & kAreaCommonDef) && (at & kAreaZeroInit)) at = (at & ~kAreaCommonDef) | kAreaCommonRef;
  if (at & kAreaCommonRef) at |= kAreaZeroInit;
  if ((at & kAreaStubData) && (at & (kAreaCommonDef | kAreaCommonRef))) {
    ctx.diag.msg("1AREA %s(%s) has conflicting attributes COMMON,SHLDATA;    (COMMON ignored).",
                 object_of(ctx, n.object), n.name.c_str());
    at &= ~(kAreaCommonDef | kAreaCommonRef);
  }
  if (at & kAreaZeroInit) n.contents = {}, n.relocs = {};
  auto it = ctx.common_areas.find(n.name);
  if (it == ctx.common_areas.end()) {
    int32_t id = new_record(ctx, n);
    ctx.common_areas.emplace(n.name, id);
    return id;
  }
  return merge_common(ctx, it->second, n);
}

}  // namespace zel::link
