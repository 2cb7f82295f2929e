// Grouping, ordering and placing areas; the linker-defined symbols.
#include "link/layout.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "link/areas.h"
#include "link/overlays.h"
#include "link/resolve.h"

namespace zel::link {
namespace {

// Output files are built in memory; an image this large (usually from
// absurd alignments or zero-initialised sizes in a damaged object) is refused
// rather than allocated.
constexpr uint64_t kMaxImageFileBytes = 128u << 20;

// The code attributes that must agree across a segment's code areas. Each conflict is reported
// once by CodeAttributeCheck.
constexpr uint32_t kCodeCompared[3] = {kArea32Bit, kAreaReentrant, kAreaNoSwStackCheck};

// Areas with the same name share an output area only if these bits match. Zero-initialised, debug
// and based areas are keyed on those bits plus the base register; all other areas on read-only and
// code.
uint32_t class_bits(uint32_t at) {
  if (at & (kAreaZeroInit | kAreaDebug | kAreaBased))
    return at & (kAreaZeroInit | kAreaDebug | kAreaBased | kAreaBaseRegMask);
  return at & (kAreaReadOnly | kAreaCode);
}


// FIRST is tested first, so an area marked both FIRST and LAST sorts as first.
int placement_rank(const InputArea& a) {
  if (a.marks & kMarkFirst) return 0;
  if (a.marks & kMarkLast) return 2;
  return 1;
}

// For each compared attribute, records whether code with it and code without it has been seen. The
// first area that brings both into play is reported, and only once per attribute. group creates a
// fresh checker, so the tracking is per segment. The revision-3 FP warning depends on bit 32 of
// the match setting.
class CodeAttributeCheck {
 public:
  void check(LinkContext& ctx, int32_t id) {
    const InputArea& a = ctx.areas[std::size_t(id)];
    if (!a.is(kAreaCode)) return;
    if ((ctx.settings.match & 32) && a.is(kAreaFpis3))
      ctx.diag.msg("1AREA %s(%s) uses revision-3 FP instructions.", area_object_name(ctx, id), a.name.c_str());
    uint32_t fresh = 0;
    for (int k = 0; k < 3; ++k) {
      bool has = a.is(kCodeCompared[k]);
      bool conflict = has ? without_[k] : with_[k];
      if (conflict && !reported_[k]) fresh |= kCodeCompared[k], reported_[k] = true;
      (has ? with_[k] : without_[k]) = true;
    }
    if (!fresh) return;
    ctx.diag.msg("1Attribute conflict between AREA %s(%s) and image code.", area_object_name(ctx, id), a.name.c_str());
    ctx.diag.msg("0(attribute difference = {%s}).", attribute_names(fresh).c_str());
  }

 private:
  bool with_[3] = {}, without_[3] = {}, reported_[3] = {};
};

// Assigns every area in the segment to an output area, keyed by out_name or else name. If the
// output area under that key has different class bits, the key gets a hex prefix of this area's
// class bits. The two output areas then share a name but stay separate. Other attribute
// differences are merged: FP revision 3 is OR'd in, alignment takes the maximum, and anything else
// is reported once per output area.
void group(LinkContext& ctx, Segment& seg) {
  CodeAttributeCheck code_check;
  for (int32_t id : seg.areas) {
    InputArea& a = ctx.areas[std::size_t(id)];
    code_check.check(ctx, id);
    std::string key = a.out_name.empty() ? a.name : a.out_name;
    auto it = seg.out_by_key.find(key);
    if (it != seg.out_by_key.end() &&
        class_bits(ctx.out_areas[std::size_t(it->second)].attributes) != class_bits(a.attributes)) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "%x", unsigned(class_bits(a.attributes)));
      key = prefix + key;
      it = seg.out_by_key.find(key);
    }
    int32_t out;
    if (it == seg.out_by_key.end()) {
      OutputArea o;
      o.name = a.out_name.empty() ? a.name : a.out_name;
      // The segment index comes from seg's address, so seg must be an element of ctx.segments.
      o.segment = int32_t(&seg - ctx.segments.data());
      o.attributes = a.attributes;
      out = int32_t(ctx.out_areas.size());
      ctx.out_areas.push_back(std::move(o));
      seg.out_by_key.emplace(key, out);
    } else {
      out = it->second;
      OutputArea& o = ctx.out_areas[std::size_t(out)];
      uint32_t diff = (o.attributes ^ a.attributes) & ~kAreaAlignMask;
      if (diff) {
        o.attributes |= a.attributes & kAreaFpis3;
        diff &= ~kAreaFpis3;
        if (diff && !o.conflict_reported) {
          o.conflict_reported = true;
          ctx.diag.msg("1Attribute conflict within AREA %s\n    (conflict first found with %s(%s)).", o.name.c_str(),
                       area_object_name(ctx, id), a.name.c_str());
          ctx.diag.msg("0(attribute difference = {%s}).", attribute_names(diff).c_str());
        }
      }
      // The output area keeps the strictest alignment of its members.
      if ((a.attributes & kAreaAlignMask) > (o.attributes & kAreaAlignMask))
        o.attributes = (o.attributes & ~kAreaAlignMask) | (a.attributes & kAreaAlignMask);
    }
    a.out_area = out;
  }
}

// Orders the areas by FIRST/LAST rank, then class_rank, output-area name, output-area id and
// finally input sequence. It then fills each output area's inputs in that order and lists the
// segment's output areas by first appearance. Each output area's number is its position in that
// list.
void sort_areas(LinkContext& ctx, Segment& seg) {
  auto before = [&](int32_t x, int32_t y) {
    const InputArea& a = ctx.areas[std::size_t(x)];
    const InputArea& b = ctx.areas[std::size_t(y)];
    int pa = placement_rank(a), pb = placement_rank(b);
    if (pa != pb) return pa < pb;
    int ra = class_rank(a.attributes), rb = class_rank(b.attributes);
    if (ra != rb) return ra < rb;
    const std::string& na = ctx.out_areas[std::size_t(a.out_area)].name;
    const std::string& nb = ctx.out_areas[std::size_t(b.out_area)].name;
    if (int c = na.compare(nb)) return c < 0;
    if (a.out_area != b.out_area) return a.out_area < b.out_area;
    return a.seq < b.seq;
  };
  std::sort(seg.areas.begin(), seg.areas.end(), before);
  seg.out_areas.clear();
  for (int32_t id : seg.areas) {
    OutputArea& o = ctx.out_areas[std::size_t(ctx.areas[std::size_t(id)].out_area)];
    if (o.inputs.empty()) seg.out_areas.push_back(ctx.areas[std::size_t(id)].out_area);
    o.inputs.push_back(id);
  }
  for (std::size_t i = 0; i < seg.out_areas.size(); ++i) ctx.out_areas[std::size_t(seg.out_areas[i])].number = uint32_t(i);
}

// Places the RO, RW, zero-init and debug parts in turn. Each area is aligned to 2^(low 5 attribute
// bits), but at least 4, and its size is rounded up to 4. For example, cursor 0x8004 with power 4
// aligns to 0x8010, giving padding 12; a size of 10 then moves the cursor to 0x801C. The sums are
// 64-bit and checked against the 32-bit limit once all parts are placed.
Status place(LinkContext& ctx, Segment& seg, bool root) {
  const LinkSettings& s = ctx.settings;
  uint64_t cursor = 0;
  bool too_large = false;
  auto place_part = [&](Part part) {
    uint64_t start = cursor;
    for (int32_t id : seg.areas) {
      InputArea& a = ctx.areas[std::size_t(id)];
      if (part_of(a.attributes) != part) continue;
      unsigned power = a.attributes & 31;
      uint64_t align = power < 2 ? 4 : uint64_t(1) << power;
      uint64_t at = (cursor + align - 1) & ~(align - 1);
      a.padding = uint32_t(at - cursor);
      a.address = uint32_t(at);
      cursor = at + ((uint64_t(a.size) + 3) & ~uint64_t(3));
    }
    too_large |= cursor > 0xFFFFFFFFu;
    return uint32_t(cursor - start);
  };
  if (root) seg.base = s.image_base;  // an overlay segment's base is its partition's
  // A partial link starts at 0. Otherwise the root segment leaves room for its header after the
  // base.
  seg.ro_start = s.partial() ? 0 : seg.base + (root ? root_header_size(s) : 0);
  cursor = seg.ro_start;
  seg.ro_size = place_part(kPartRo);
  seg.rw_start = (s.data_base && !s.partial()) ? *s.data_base : uint32_t(cursor);
  cursor = seg.rw_start;
  seg.rw_size = place_part(kPartRw);
  if (seg.extra_rw) {  // the overlay tables end the root's read-write part
    ctx.overlay_tables_address = uint32_t(cursor);
    cursor += seg.extra_rw;
    seg.rw_size += seg.extra_rw;
  }
  seg.zi_start = uint32_t(cursor);
  seg.zi_size = place_part(kPartZi);
  // Debug areas are addressed from the start of the zero-init part.
  seg.dbg_start = seg.zi_start;
  cursor = seg.dbg_start;
  seg.dbg_size = place_part(kPartDebug);
  if (too_large) return ctx.diag.fatal("3Image too large for the 32-bit address space.");
  // Zero-init bytes count towards the output file only for binary output.
  uint64_t file_bytes = uint64_t(seg.ro_size) + seg.rw_size + seg.dbg_size + (s.binary() ? seg.zi_size : 0);
  if (file_bytes > kMaxImageFileBytes)
    return ctx.diag.fatal("3Image too large for its output file (0x%llx bytes).", (unsigned long long)file_bytes);

  // Warns when the data base falls inside the RO range, or lies below the code base with RW plus
  // zero-init data reaching past it.
  if (s.data_base && !s.partial()) {
    uint64_t db = *s.data_base, base = seg.base, ro_end = uint64_t(seg.ro_start) + seg.ro_size;
    bool inside = db >= base && db < ro_end;
    bool below = db < base && db + seg.rw_size + seg.zi_size > base;
    if (inside || below)
      ctx.diag.msg("2Data based at %x overlaps code based at %x.", unsigned(db), unsigned(base));
  }

  // A FIRST area followed by an area from an earlier part, or a LAST area preceded by one from a
  // later part, is warned about.
  if (seg.areas.size() > 1) {
    auto neighbour = [&](int32_t marked, int32_t other) {
      const InputArea& n = ctx.areas[std::size_t(other)];
      uint32_t diff = (ctx.areas[std::size_t(marked)].attributes ^ n.attributes) &
                      (kAreaReadOnly | kAreaZeroInit | kAreaDebug);
      ctx.diag.msg("2Attributes of -FIRST/LAST AREA incompatible with neighbouring %s(%s)\n    (missing/extra "
                   "attributes are {%s}).",
                   area_object_name(ctx, other), n.name.c_str(), attribute_names(diff, 63).c_str());
    };
    int32_t first = seg.areas.front(), second = seg.areas[1];
    if ((ctx.areas[std::size_t(first)].marks & kMarkFirst) &&
        part_of(ctx.areas[std::size_t(second)].attributes) < part_of(ctx.areas[std::size_t(first)].attributes))
      neighbour(first, second);
    int32_t last = seg.areas.back(), previous = seg.areas[seg.areas.size() - 2];
    if ((ctx.areas[std::size_t(last)].marks & kMarkLast) &&
        part_of(ctx.areas[std::size_t(previous)].attributes) > part_of(ctx.areas[std::size_t(last)].attributes))
      neighbour(last, previous);
  }
  for (int32_t id : seg.areas) {
    const InputArea& a = ctx.areas[std::size_t(id)];
    if (a.is(kAreaAbsolute) && a.address != a.base)
      return ctx.diag.fatal("3Absolute AREA %s based at %x has been placed at %x.", a.name.c_str(), unsigned(a.base),
                            unsigned(a.address));
  }
  // An output area starts at its first input's address. Its size adds the padding of every later
  // input to each input's size rounded up to 4.
  for (int32_t out : seg.out_areas) {
    OutputArea& o = ctx.out_areas[std::size_t(out)];
    o.address = ctx.areas[std::size_t(o.inputs.front())].address;
    uint32_t size = 0;
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
      const InputArea& a = ctx.areas[std::size_t(o.inputs[i])];
      size += (i ? a.padding : 0) + ((a.size + 3) & ~3u);
    }
    o.size = size;
  }
  return Status::Ok;
}

// Overwrites any existing record completely, making it a global, image-relative, linker-made
// symbol with no library search. A new record is made only when create is set; otherwise an
// unreferenced name is left undefined.
void define_linker_symbol(LinkContext& ctx, const std::string& name, uint32_t value, bool create) {
  SymbolId id = ctx.symbols.find_global(name, ctx.settings.ignore_case);
  if (id == kNoSymbol) {
    if (!create) return;
    Symbol s;
    s.name = name;
    id = ctx.symbols.add(std::move(s));
  }
  Symbol& s = ctx.symbols[id];
  s.attributes = kSymGlobal;
  s.value = value;
  s.area = -1;
  s.object = -1;
  s.linker_made = true;
  s.image_relative = true;
  s.search = false;
}

// Each name's range spans all output areas with that name across every segment, from the lowest
// address to the highest end. Only $$Base and $$Limit symbols already reserved as linker-made are
// updated; none are created here. suffix[2] tells "$$Base" from "$$Limit".
void define_area_symbols(LinkContext& ctx) {
  std::map<std::string, std::pair<uint32_t, uint32_t>> ranges;
  for (const OutputArea& o : ctx.out_areas) {
    auto [it, fresh] = ranges.emplace(o.name, std::make_pair(o.address, o.address + o.size));
    if (fresh) continue;
    it->second.first = std::min(it->second.first, o.address);
    it->second.second = std::max(it->second.second, o.address + o.size);
  }
  for (const auto& [name, range] : ranges) {
    for (const char* suffix : {"$$Base", "$$Limit"}) {
      SymbolId id = ctx.symbols.find_global(name + suffix, ctx.settings.ignore_case);
      if (id == kNoSymbol || !ctx.symbols[id].linker_made) continue;
      define_linker_symbol(ctx, ctx.symbols[id].name, suffix[2] == 'B' ? range.first : range.second, false);
    }
  }
}

// Symbols are created only when the output is not Ihf. The RW and ZI limits include the overlay
// partitions. Old-style names are defined only if referenced and still undefined, with a warning;
// they take the same values as the new names, under the spelling that was referenced.
void define_image_symbols(LinkContext& ctx) {
  const Segment& root = ctx.segments.front();
  bool create = ctx.settings.kind != OutputKind::Ihf;
  uint32_t ro_limit = root.ro_start + root.ro_size;
  uint32_t zi_limit = root.zi_start + root.zi_size;
  // The overlay partitions follow the root's zero-initialised part.
  uint32_t overlay_limit = zi_limit + ctx.partitions_size;
  struct Row {
    const char* name;
    uint32_t value;
  };
  const Row rows[] = {
      {"Image$$RO$$Base", root.ro_start}, {"_estext", root.ro_start},
      {"Image$$RO$$Limit", ro_limit},     {"_etext", ro_limit},
      {"Image$$RW$$Base", root.rw_start}, {"_edata", root.rw_start + root.rw_size},
      {"Image$$ZI$$Base", root.zi_start}, {"_end", zi_limit},
      {"Image$$RW$$Limit", overlay_limit}, {"Image$$ZI$$Limit", overlay_limit},
  };
  for (const Row& r : rows) define_linker_symbol(ctx, r.name, r.value, create);
  if (ctx.settings.module()) {
    ctx.module_code_address = root.ro_start + root.ro_size + root.rw_size;
    define_linker_symbol(ctx, "__RelocCode", ctx.module_code_address, create);
  }
  const Row old_names[] = {
      {"Image$$CodeBase", root.ro_start},
      {"Image$$CodeLimit", ro_limit},
      {"Image$$DataBase", root.rw_start},
      {"Image$$DataLimit", overlay_limit},
  };
  const char* const new_names[] = {"Image$$RO$$Base", "Image$$RO$$Limit", "Image$$RW$$Base", "Image$$RW$$Limit"};
  for (std::size_t i = 0; i < 4; ++i) {
    SymbolId id = ctx.symbols.find_global(old_names[i].name, ctx.settings.ignore_case);
    if (id == kNoSymbol || ctx.symbols[id].defined()) continue;
    ctx.diag.msg("1Symbol %s referenced, %s used.", old_names[i].name, new_names[i]);
    define_linker_symbol(ctx, ctx.symbols[id].name, old_names[i].value, false);
  }
}

}  // namespace

// Placement order within a segment: RO code, RO based, other RO, then RW code, RW based, other RW,
// then zero-init and finally debug. Zero-init is tested before debug.
int class_rank(uint32_t at) {
  if (at & kAreaZeroInit) return 7;
  if (at & kAreaDebug) return 8;
  bool ro = at & kAreaReadOnly;
  if (at & kAreaCode) return ro ? 1 : 4;
  if (at & kAreaBased) return ro ? 2 : 5;
  return ro ? 3 : 6;
}

// The 128 bytes match the size load_special requires of the ZIF_HDR template.
uint32_t root_header_size(const LinkSettings& s) { return s.zif_image() ? 128 : 0; }

// The root segment starts with every area not omitted, in table order. settings.output must be
// set.
void build_root_segment(LinkContext& ctx) {
  ctx.segments.clear();
  Segment root;
  root.file_name = *ctx.settings.output;
  for (std::size_t i = 0; i < ctx.areas.size(); ++i)
    if (!ctx.areas[i].omitted()) root.areas.push_back(int32_t(i));
  ctx.segments.push_back(std::move(root));
}

// Groups and sorts every segment before placing any of them. The root is placed first, then a
// shared library's second segment, then the overlays through the callback. A partial link stops
// before any linker symbols are defined. Area symbols are defined before image symbols.
Status lay_out(LinkContext& ctx) {
  for (Segment& seg : ctx.segments) {
    group(ctx, seg);
    sort_areas(ctx, seg);
  }
  Status s = place(ctx, ctx.segments.front(), true);
  if (!ok(s)) return s;
  // A shared library is laid out from address 0, without header.
  if (ctx.settings.kind == OutputKind::Shl && ctx.segments.size() > 1) {
    s = place(ctx, ctx.segments[1], false);
    if (!ok(s)) return s;
  }
  if (!ctx.partitions.empty()) {
    s = lay_out_overlays(ctx, [&](Segment& seg) { return place(ctx, seg, false); });
    if (!ok(s)) return s;
  }
  if (ctx.settings.partial()) return Status::Ok;
  define_area_symbols(ctx);
  define_image_symbols(ctx);
  return Status::Ok;
}

}  // namespace zel::link
