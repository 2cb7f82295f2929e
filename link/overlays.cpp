// Overlay segments and partitions, area placement, entries, and the tables
// and files of an overlaid image.
#include "link/overlays.h"

#include <algorithm>
#include <sys/stat.h>

#include "link/areas.h"
#include "link/output.h"
#include "link/overlay_desc.h"
#include "support/byte_order.h"
#include "support/file_io.h"
#include "support/fname.h"

namespace zel::link {
namespace {

// Filler for every table slot, and for a segment file's branch words whose entry gets no target.
constexpr uint32_t kStoreLinkWord = 0xE50FE008;  // STR lr, [pc, #-8]
// Branch words receive their word offset in the low 24 bits, masked and ORed in.
constexpr uint32_t kBlWord = 0xEB000000;
constexpr uint32_t kBranchWord = 0xEA000000;
// STR + BL + entry byte count + base + limit + 12-byte name + other-segment byte count =
// 4+4+4+4+4+12+4 = 36.
constexpr uint32_t kSegmentHeaderBytes = 36;    // the first STR word and the 8-word header
// Marks library code whose segment is still undecided. It is distinct from 0 (root), from positive
// segment ids, and from the -1 that distribute_overlay_areas uses for "none seen yet".
constexpr int32_t kWaiting = -2;
// Stored in the top four bits of a relocation mark, above the byte offset of the marked word.
constexpr uint32_t kBranchTableCode = 7;  // runtime relocation code of a branch table word

const char* const kOverlayData = "Overlay$$Data";
constexpr uint32_t kOverlayDataSize = 1024;
const char* const kLoadSegment = "Image$$load_seg";
const char* const kOverlayInit = "Image$$overlay_init";

// Joins with '/' unless the directory already ends in a separator: "out" and "out/" both give
// "out/seg". Requires settings.output to be set.
std::string in_output_dir(const LinkContext& ctx, const std::string& leaf) {
  const std::string& dir = *ctx.settings.output;
  if (dir.empty()) return leaf;
  char last = dir.back();
  return (last == '/' || last == '\\') ? dir + leaf : dir + "/" + leaf;
}

bool same_folded(const std::string& a, const std::string& b) { return fold_case(a) == fold_case(b); }

// The segment a name selects: its partition is the first whose first
// segment shares the name's characters before its first `_`.
int32_t select_segment(LinkContext& ctx, const std::string& name) {
  // The result is a positive id for an existing segment; root is id 0 and belongs to no partition,
  // so found ids are positive. A new segment of partition p gives -(p+1), and a new partition
  // gives 0. With a first segment "ov_a", the name "ov_b" compares "ov" and joins it, while "ovb"
  // compares three characters and does not.
  std::size_t n = std::min(name.find('_'), name.size());
  for (std::size_t p = 0; p < ctx.partitions.size(); ++p) {
    Partition& part = ctx.partitions[p];
    const std::string& first = ctx.segments[std::size_t(part.segments.front())].name;
    if (first.compare(0, n, name, 0, n) != 0 || (first.size() < n)) continue;
    for (int32_t id : part.segments)
      if (ctx.segments[std::size_t(id)].name == name) return id;
    return -int32_t(p) - 1;  // this partition, a new segment
  }
  return 0;  // a new partition
}

int32_t add_segment(LinkContext& ctx, const std::string& name) {
  int32_t found = select_segment(ctx, name);
  if (found > 0) return found;
  // A new partition takes the next index, and this segment becomes its first, the one later names
  // are matched against.
  std::size_t partition = found < 0 ? std::size_t(-found - 1) : ctx.partitions.size();
  if (found == 0) ctx.partitions.emplace_back();
  Segment seg;
  seg.name = name;
  seg.file_name = in_output_dir(ctx, name);
  seg.partition = int32_t(partition);
  int32_t id = int32_t(ctx.segments.size());
  ctx.segments.push_back(std::move(seg));
  // Segment ids index ctx.segments. A partition lists its segments in creation order, which is
  // also their table order.
  ctx.partitions[partition].segments.push_back(id);
  return id;
}

// Object names match case-insensitively, area names exactly. Without a list, each code area of
// every matching object goes to the segment; with a list, the named areas of any kind do. A later
// line overwrites an earlier assignment.
void assign_module(LinkContext& ctx, int32_t segment, const OverlayModule& m) {
  std::vector<bool> area_found(m.areas.size(), false);
  bool any = false, object_found = false;
  for (const LoadedObject& obj : ctx.objects) {
    if (!same_folded(obj.name, m.name)) continue;
    object_found = true;
    for (int32_t id : obj.areas) {
      if (id < 0) continue;
      InputArea& a = ctx.areas[std::size_t(id)];
      if (!m.has_list) {
        if (!a.is(kAreaCode)) continue;
        a.overlay_assigned = segment;
        any = true;
        continue;
      }
      for (std::size_t k = 0; k < m.areas.size(); ++k) {
        if (a.name != m.areas[k]) continue;
        a.overlay_assigned = segment;
        area_found[k] = true;
      }
    }
  }
  // Without a list, "not found" also covers an object that has no code areas. With a list, the
  // module is reported only when no object matched; otherwise each area name never seen is
  // reported.
  if (!m.has_list || !object_found) {
    if (!any && (!m.has_list || !object_found)) ctx.diag.msg("2Overlay module %s not found.", m.name.c_str());
    return;
  }
  for (std::size_t k = 0; k < m.areas.size(); ++k)
    if (!area_found[k]) ctx.diag.msg("2Overlay AREA %s(%s) not found.", m.name.c_str(), m.areas[k].c_str());
}

// Must agree with the addresses lay_out_overlays hands out and the words write_overlay_tables
// writes. A partition of n segments needs 36 + 4*entries per segment plus n-1 link words each. For
// segments with 2, 0 and 5 entries: 4*3*2 + 3*36 + 4*7 = 24 + 108 + 28 = 160 bytes.
uint32_t tables_size(const LinkContext& ctx) {
  uint32_t size = 0;
  for (const Partition& p : ctx.partitions) {
    uint32_t n = uint32_t(p.segments.size());
    size += 4 * n * (n - 1);
    for (int32_t id : p.segments) size += kSegmentHeaderBytes + 4 * ctx.segments[std::size_t(id)].entries;
  }
  return size;
}

const Symbol* global_symbol(const LinkContext& ctx, const char* name) {
  SymbolId id = ctx.symbols.find_global(name, ctx.settings.ignore_case);
  return id == kNoSymbol ? nullptr : &ctx.symbols[id];
}

}  // namespace

void add_overlay_references(LinkContext& ctx) {
  // The overlay manager's working space: a common area that an object may
  // define or ask to be larger.
  NewArea data;
  data.name = kOverlayData;
  data.attributes = kAreaCommonRef | kAreaZeroInit | 2;
  data.size = kOverlayDataSize;
  enter_area(ctx, std::move(data));
  for (const char* name : {kLoadSegment, kOverlayInit}) {
    // A name already present globally is left alone, so no second symbol is made; the others
    // become external references with search set.
    if (ctx.symbols.find_global(name, ctx.settings.ignore_case) != kNoSymbol) continue;
    Symbol s;
    s.name = name;
    s.attributes = kSymExternal;
    s.search = true;
    ctx.symbols.add(std::move(s));
  }
}

// Modules are matched against ctx.objects, so objects and their areas must already be loaded.
// Symbols made later, at layout, get no entry.
Status read_overlay_description(LinkContext& ctx) {
  const std::string& file = *ctx.settings.overlay_file;
  std::vector<uint8_t> bytes;
  switch (read_whole_file(host_file_name(file), bytes)) {
    case ReadStatus::Ok: break;
    case ReadStatus::CannotOpen: return ctx.diag.fatal("3Can't open %s.", file.c_str());
    case ReadStatus::ReadFailed: return ctx.diag.fatal("3Error reading file %s.", file.c_str());
  }
  std::vector<OverlayLine> lines;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!ok(parse_overlay_description(text, file, ctx.diag, lines))) return Status::Fatal;

  // Root is rebuilt as segment 0, so overlay ids start at 1 and overlay_assigned > 0 means
  // "described".
  ctx.segments.clear();
  ctx.partitions.clear();
  Segment root;
  root.name = "root";
  root.file_name = in_output_dir(ctx, "root");
  ctx.segments.push_back(std::move(root));
  for (const OverlayLine& line : lines) {
    int32_t seg = add_segment(ctx, line.segment);
    for (const OverlayModule& m : line.modules) assign_module(ctx, seg, m);
  }
  // Entries: the symbols of the described code areas, in creation order.
  ctx.overlay_entry.assign(std::size_t(ctx.symbols.size()), -1);
  // Each defined, non-absolute symbol in an overlay code area takes its segment's next index. For
  // example, two functions in segment 2 get entries 0 and 1, leaving entries at 2.
  for (SymbolId id = 0; id < ctx.symbols.size(); ++id) {
    const Symbol& s = ctx.symbols[id];
    if (!s.defined() || s.absolute() || s.area < 0) continue;
    const InputArea& a = ctx.areas[std::size_t(s.area)];
    if (a.overlay_assigned <= 0 || !a.is(kAreaCode)) continue;
    ctx.overlay_entry[std::size_t(id)] = int32_t(ctx.segments[std::size_t(a.overlay_assigned)].entries++);
  }
  // Root's RW reserves room for every segment's table.
  ctx.segments.front().extra_rw = tables_size(ctx);
  return Status::Ok;
}

void add_overlay_manager_reference(LinkContext& ctx) {
  const Symbol* init = global_symbol(ctx, kOverlayInit);
  // Nothing is added when the symbol is missing, undefined or absolute (area < 0), when there is
  // no entry area, or when both are the same area. The find keeps refs free of duplicates.
  if (!init || !init->defined() || init->area < 0 || ctx.entry_area < 0 || init->area == ctx.entry_area) return;
  std::vector<int32_t>& refs = ctx.areas[std::size_t(ctx.entry_area)].refs;
  if (std::find(refs.begin(), refs.end(), init->area) == refs.end()) refs.push_back(init->area);
}

void distribute_overlay_areas(LinkContext& ctx) {
  std::size_t n = ctx.areas.size();
  // where holds 0 for root, a segment id, or kWaiting. Linker-made areas (no object) stay in root,
  // and so does library code that refers to nothing.
  std::vector<int32_t> where(n, 0);
  std::vector<std::vector<int32_t>> referrers(n);
  for (std::size_t i = 0; i < n; ++i) {
    const InputArea& a = ctx.areas[i];
    if (a.omitted()) continue;
    // Omitted areas are never recorded as referrers.
    for (int32_t t : a.refs) referrers[std::size_t(t)].push_back(int32_t(i));
    if (a.object < 0) continue;
    if (a.overlay_assigned > 0) {
      where[i] = a.overlay_assigned;
    } else if (a.is(kAreaCode) && ctx.objects[std::size_t(a.object)].member && !a.refs.empty()) {
      where[i] = kWaiting;
    }
  }
  // Library code waits for what it refers to. It joins a segment only when
  // everything it refers to and everything that refers to it is there: its
  // symbols have no table entries, so a call from elsewhere could not reach
  // it through the tables.
  for (bool placed = true; placed;) {
    // Passes repeat until one places nothing. Each pass either settles some waiting area or ends
    // the loop. A library routine called only from segment 3 code, and calling only segment 3
    // code, lands in segment 3; if root code also calls it, it lands in root.
    placed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (where[i] != kWaiting || ctx.areas[i].omitted()) continue;
      int32_t common = -1;
      bool ready = true, mixed = false;
      // Any referred area still waiting makes this area not ready. common takes the first settled
      // target, and mixed is set if another target differs.
      auto consider = [&](int32_t other) {
        int32_t w = where[std::size_t(other)];
        if (w == kWaiting) ready = false;
        else if (common < 0) common = w;
        else if (common != w) mixed = true;
      };
      for (int32_t t : ctx.areas[i].refs) consider(t);
      if (!ready) continue;
      // Targets in more than one place, or only in root, send the area to root.
      int32_t target = mixed ? 0 : common < 0 ? 0 : common;
      if (target > 0) {
        for (int32_t r : referrers[i])
          if (where[std::size_t(r)] != target && int32_t(i) != r) target = where[std::size_t(r)] == kWaiting ? kWaiting : 0;
        if (target == kWaiting) continue;
      }
      where[i] = target;
      placed = true;
    }
  }
  for (Segment& seg : ctx.segments) seg.areas.clear();
  for (std::size_t i = 0; i < n; ++i) {
    InputArea& a = ctx.areas[i];
    if (a.omitted()) continue;
    // Areas still waiting after the loop, such as two library areas that refer only to each other,
    // go to root, as does every debug area.
    int32_t seg = where[i] == kWaiting || a.is(kAreaDebug) ? 0 : where[i];
    a.segment = seg;
    ctx.segments[std::size_t(seg)].areas.push_back(int32_t(i));
  }
  if (ctx.entry_area >= 0 && ctx.areas[std::size_t(ctx.entry_area)].segment != 0)
    ctx.diag.msg("2Entry point is not in root segment.");
}

// place must set the segment's ro, rw and zi sizes from seg.base. A partition's segments share one
// base and overlap, and partitions follow root's ZI one after another. Table addresses are handed
// out in the same partition and segment order that tables_size and write_overlay_tables use.
Status lay_out_overlays(LinkContext& ctx, const std::function<Status(Segment&)>& place) {
  const Segment& root = ctx.segments.front();
  uint32_t start = root.zi_start + root.zi_size;
  uint32_t table = ctx.overlay_tables_address;
  uint64_t total = 0;
  // A relocatable image's segments are laid out at 0: the overlay manager
  // places them, and relocates them by their lists.
  bool at_zero = ctx.settings.relocatable && ctx.settings.zif_image();
  for (Partition& p : ctx.partitions) {
    if (at_zero) start = 0;
    p.start = start;
    p.size = 0;
    uint32_t count = uint32_t(p.segments.size()) - 1;
    for (int32_t id : p.segments) {
      Segment& seg = ctx.segments[std::size_t(id)];
      seg.base = start;
      Status s = place(seg);
      if (!ok(s)) return s;
      uint32_t areas = seg.ro_size + seg.rw_size + seg.zi_size;
      seg.limit = seg.base + areas;
      seg.table_address = table;
      table += kSegmentHeaderBytes + 4 * seg.entries + 4 * count;
      // The extra room holds the branch words build_overlay_segments appends, one per entry.
      // Segments of 0x300 bytes with 2 entries and 0x200 bytes with 10 give max(0x308, 0x228) =
      // 0x308.
      p.size = std::max(p.size, areas + 4 * seg.entries);
    }
    // Computed in 64 bits so the check itself cannot wrap.
    if (uint64_t(start) + p.size > 0xFFFFFFFFu) return ctx.diag.fatal("3Image too large for the 32-bit address space.");
    start += p.size;
    total += p.size;
  }
  ctx.partitions_size = uint32_t(total);
  return Status::Ok;
}

bool overlay_table_target(const LinkContext& ctx, SymbolId symbol, const InputArea& from, bool pc_relative,
                          uint32_t& address) {
  // Symbols made after the description lie beyond overlay_entry, so they have no entry.
  if (ctx.overlay_entry.empty() || symbol < 0 || std::size_t(symbol) >= ctx.overlay_entry.size()) return false;
  int32_t entry = ctx.overlay_entry[std::size_t(symbol)];
  if (entry < 0) return false;
  const Symbol& s = ctx.symbols[symbol];
  int32_t seg = ctx.areas[std::size_t(s.area)].segment;
  // Only a pc-relative reference within the symbol's own segment goes straight to it. Every other
  // reference to an entry symbol is sent to the entry's table slot.
  if (pc_relative && from.segment == seg) return false;
  address = ctx.segments[std::size_t(seg)].table_address + 4 + 4 * uint32_t(entry);
  return true;
}

void CoresidentCheck::check(LinkContext& ctx, int32_t from, int32_t target) {
  // Code targets are reached through tables, and root data or data in the referrer's own segment
  // is always present. Data in another segment of the same partition cannot be loaded at the same
  // time: that is an error, and failed stops further checks. Any other case warns once, through
  // warned.
  if (failed || target < 0 || ctx.partitions.empty()) return;
  const InputArea& a = ctx.areas[std::size_t(from)];
  const InputArea& t = ctx.areas[std::size_t(target)];
  if (t.is(kAreaCode) || t.segment == 0 || t.segment == a.segment) return;
  bool same_partition =
      a.segment != 0 && ctx.segments[std::size_t(a.segment)].partition == ctx.segments[std::size_t(t.segment)].partition;
  if (same_partition) {
    failed = true;
    ctx.diag.msg("2%s(%s) refers to non-coresident data.", area_object_name(ctx, from), a.name.c_str());
  } else if (!warned) {
    warned = true;
    ctx.diag.msg("1%s(%s) refers to non-coresident data.", area_object_name(ctx, from), a.name.c_str());
  }
}

void write_overlay_tables(const LinkContext& ctx, std::vector<uint8_t>& root_rw) {
  const Segment& root = ctx.segments.front();
  const Symbol* load = global_symbol(ctx, kLoadSegment);
  uint32_t load_seg = load ? load->final_value : 0;
  // Bit 0 of q, or a relocatable ZIF image, makes the header links offsets between headers.
  // Otherwise each link is the other header's address plus 8.
  bool relative = (ctx.settings.q & 1) || (ctx.settings.relocatable && ctx.settings.zif_image());
  // root_rw must reach the tables, whose size extra_rw reserved in root's RW.
  uint8_t* out = root_rw.data() + (ctx.overlay_tables_address - root.rw_start);
  auto put = [&](uint32_t w) {
    store32(out, w, ctx.order);
    out += 4;
  };
  for (const Partition& p : ctx.partitions) {
    uint32_t count = uint32_t(p.segments.size()) - 1;
    for (int32_t id : p.segments) {
      const Segment& seg = ctx.segments[std::size_t(id)];
      // entries + 1 filler words: the slots, then the header's first word at table_address +
      // 4*entries.
      for (uint32_t i = 0; i <= seg.entries; ++i) put(kStoreLinkWord);
      uint32_t header = seg.table_address + 4 * seg.entries;
      // The BL sits at header + 4, and its offset is taken from header + 12, eight bytes past its
      // own address. Without Image$$load_seg, the target is 0.
      put(kBlWord | (((load_seg - (header + 12)) / 4) & 0xFFFFFF));
      put(4 * seg.entries);
      put(seg.base);
      put(seg.limit);
      // The name field holds the last path component, cut to 12 bytes and zero-padded, with no
      // terminator when all 12 bytes are used.
      char name[12] = {};
      std::size_t leaf = seg.file_name.find_last_of("/\\");
      std::string shown = leaf == std::string::npos ? seg.file_name : seg.file_name.substr(leaf + 1);
      std::copy_n(shown.data(), std::min(shown.size(), sizeof name), name);
      std::copy_n(name, sizeof name, out);
      out += sizeof name;
      // Byte count of the links that follow, one per other segment of the partition.
      put(4 * count);
      for (int32_t other_id : p.segments) {
        if (other_id == id) continue;
        const Segment& other = ctx.segments[std::size_t(other_id)];
        uint32_t other_header = other.table_address + 4 * other.entries;
        put(relative ? other_header - header : other_header + 8);
      }
    }
  }
}

Status build_overlay_segments(LinkContext& ctx) {
  bool relocatable = ctx.settings.relocatable && ctx.settings.zif_image();
  // Segment 0 is root and is not built here.
  for (std::size_t i = 1; i < ctx.segments.size(); ++i) {
    const Segment& seg = ctx.segments[i];
    ImageParts parts;
    // The segment's own runtime relocation list, not the root's.
    std::vector<uint32_t> marks;
    // Swapping in an empty list makes build_parts record this segment's relocations into marks.
    // Swapping back before the status check keeps root's list intact even on failure.
    std::swap(marks, ctx.runtime_relocs);
    Status st = build_parts(ctx, seg, 0, parts);
    std::swap(marks, ctx.runtime_relocs);
    if (!ok(st)) return st;
    std::vector<uint8_t> file = std::move(parts.ro);
    file.insert(file.end(), parts.rw.begin(), parts.rw.end());
    file.resize(file.size() + seg.zi_size, 0);
    // Word k stands for entry k: a branch to the function as if placed at
    // entry k of the root table, copied there while the segment is loaded.
    std::vector<uint32_t> branches(seg.entries, kStoreLinkWord);
    // Symbols made after the description (at layout) have no entries.
    for (SymbolId id = 0; id < SymbolId(ctx.overlay_entry.size()); ++id) {
      int32_t k = ctx.overlay_entry[std::size_t(id)];
      const Symbol& s = ctx.symbols[id];
      if (k < 0 || ctx.areas[std::size_t(s.area)].overlay_assigned != int32_t(i)) continue;
      // Entries of omitted areas keep the STR filler.
      if (ctx.areas[std::size_t(s.area)].omitted()) continue;
      // The offset is measured from table_address + 12 + 4k, eight bytes past the slot that
      // overlay_table_target gives entry k. A relocatable image adds image_base.
      uint32_t at = seg.table_address + 12 + 4 * uint32_t(k);
      uint32_t offset = s.final_value - at + (relocatable ? ctx.settings.image_base : 0);
      branches[std::size_t(k)] = kBranchWord | ((offset / 4) & 0xFFFFFF);
    }
    // Each branch word is marked with its byte offset in the file and code 7. With 0x400 bytes
    // before the words, entry 0's mark is 0x400 | 7<<28 = 0x70000400.
    for (uint32_t k = 0; relocatable && k < seg.entries; ++k)
      marks.push_back((uint32_t(file.size()) + 4 * k) | kBranchTableCode << 28);
    for (uint32_t w : branches) append32(file, w, ctx.order);
    if (relocatable) {
      // The relocation list follows the branch words and ends with 0xFFFFFFFF.
      for (uint32_t m : marks) append32(file, m, ctx.order);
      append32(file, 0xFFFFFFFFu, ctx.order);
    }
    ctx.outputs.push_back({seg.file_name, std::move(file)});
  }
  return Status::Ok;
}

std::vector<std::string> overlay_output_names(const LinkContext& ctx) {
  std::vector<std::string> names;
  // Root comes first, then the overlay segments in id order.
  for (const Segment& seg : ctx.segments) names.push_back(seg.file_name);
  return names;
}

void check_overlay_outputs(LinkContext& ctx) {
  // The inputs: the objects and libraries, and the description itself.
  std::vector<std::string> inputs = {*ctx.settings.overlay_file};
  for (const InputFile& in : ctx.files) inputs.push_back(in.name);
  for (const OutputFile& out : ctx.outputs) {
    struct stat o;
    if (::stat(host_file_name(out.name).c_str(), &o) != 0) continue;
    for (const std::string& in : inputs) {
      struct stat i;
      if (::stat(host_file_name(in).c_str(), &i) != 0) continue;
      if (i.st_dev == o.st_dev && i.st_ino == o.st_ino)
        ctx.diag.msg("2Overlay output %s would overwrite input file %s.", out.name.c_str(), in.c_str());
    }
  }
}

}  // namespace zel::link
