// Shared libraries: the description's EFT and data selection, the veneer
// object, the split of the two pieces and the library image.
#include "link/shared_library.h"

#include <algorithm>
#include <sys/stat.h>

#include "link/areas.h"
#include "link/inputs.h"
#include "link/instr_fields.h"
#include "link/output.h"
#include "link/shl_desc.h"
#include "support/byte_order.h"
#include "support/file_io.h"
#include "support/fname.h"

namespace zel::link {
namespace {

constexpr const char* kDynlink = "__rt_dynlink";
constexpr const char* kVeneerData = "sb$$interLUdata";
constexpr const char* kVeneerCode = "sb$$interLUcode";
constexpr const char* kLimitName = "sb$$interLUdata$$Limit";
constexpr const char* kZeroBase = "$$0$$Base";
constexpr const char* kCopyBase = "SHL$$data$$Base";
constexpr const char* kCopySize = "SHL$$data$$Size";
constexpr const char* kEftOffset = "EFT$$Offset";
constexpr const char* kEftParams = "EFT$$Params";

constexpr uint32_t kVeneerDataAttributes = kAreaReadOnly | kAreaBased | 9u << kAreaBaseRegShift;  // 0x09102000
constexpr uint32_t kVeneerCodeAttributes = kAreaCode | kAreaReadOnly | kAreaReentrant;             // 0x00022000

// The veneer words.
constexpr uint32_t kAddIpPc = 0xE28FC000;      // ADD ip, pc, #0
constexpr uint32_t kLdmIpPc = 0xE89C9000;      // LDMIA ip, {ip, pc}
constexpr uint32_t kStmArgs = 0xE92D407F;      // STMFD sp!, {r0-r6, lr}
constexpr uint32_t kLoadTail = 0xE51F0010;     // LDR r0, [pc, #-16]
constexpr uint32_t kBranch = 0xEA000000;       // B
constexpr uint32_t kAddIpSb = 0xE289C000;      // ADD ip, sb, #
constexpr uint32_t kAddIpIp = 0xE28CC000;      // ADD ip, ip, #

// Directive flags of the veneers (new form).
constexpr uint32_t kWordArea0 = 0x82000000;    // word, area 0
constexpr uint32_t kWordArea1 = 0x82000001;    // word, area 1
constexpr uint32_t kCallDynlink = 0x8F000000;  // PC-relative instruction, symbol 0
constexpr uint32_t kWordLimit = 0x8A000001;    // word, symbol 1
constexpr uint32_t kWordZeroBase = 0x8A000002; // word, symbol 2
constexpr uint32_t kBasedToData = 0x93000001;  // based instruction sequence, area 1

// Looks up a global, ignoring case only when the link does.
SymbolId global(const LinkContext& ctx, const char* name) { return ctx.symbols.find_global(name, ctx.settings.ignore_case); }

const std::string& object_file(const LinkContext& ctx, int32_t object) {
  return ctx.files[std::size_t(ctx.objects[std::size_t(object)].file)].name;
}

// Object names in the description match after case folding.
bool same_folded(const std::string& a, const std::string& b) { return fold_case(a) == fold_case(b); }

// Plain initialised data that may be shared through the SHL$$data copy.
bool eligible_data(const InputArea& a) {
  return !a.is(kAreaCode | kAreaCommonDef | kAreaCommonRef | kAreaZeroInit | kAreaPic | kAreaDebug | kAreaBased |
               kAreaStubData);
}

// An entry with an empty object name applies to every object. Without an area list every eligible
// area of the object is marked; with one, only areas whose names match exactly, case included.
void mark_data(LinkContext& ctx, const std::vector<ShlDataItem>& items) {
  for (const ShlDataItem& item : items) {
    for (const LoadedObject& obj : ctx.objects) {
      if (!item.object.empty() && !same_folded(obj.name, item.object)) continue;
      for (int32_t id : obj.areas) {
        if (id < 0) continue;
        InputArea& a = ctx.areas[std::size_t(id)];
        // Skips areas listed under this object that belong to another.
        if (a.object < 0 || &ctx.objects[std::size_t(a.object)] != &obj || !eligible_data(a)) continue;
        bool named = !item.has_list;
        for (const std::string& n : item.areas) named |= n == a.name;
        if (named) a.marks |= kMarkSharedData;
      }
    }
  }
}

// The symbol an entry line names, or kNoSymbol after reporting it.
SymbolId find_entry_symbol(LinkContext& ctx, const ShlEntry& e) {
  // An unqualified entry may name any global, but it must be defined.
  if (!e.qualified) {
    SymbolId id = global(ctx, e.name.c_str());
    if (id == kNoSymbol || !ctx.symbols[id].defined()) {
      ctx.diag.msg("2External symbol %s not found.", e.name.c_str());
      return kNoSymbol;
    }
    return id;
  }
  bool object_found = false;
  for (std::size_t o = 0; o < ctx.objects.size(); ++o) {
    const LoadedObject& obj = ctx.objects[o];
    if (!same_folded(obj.name, e.object)) continue;
    object_found = true;
    // A qualified entry needs the name exactly, defined by that very object rather than merely
    // referred to from it. The first such symbol in any object of that name is taken.
    for (SymbolId id : obj.symbols) {
      const Symbol& s = ctx.symbols[id];
      if (s.name == e.name && s.defined() && s.object == int32_t(o)) return id;
    }
  }
  // The message shows just the name when the object exists, otherwise the whole entry text.
  ctx.diag.msg("2External symbol %s not found.", object_found ? e.name.c_str() : e.text.c_str());
  return kNoSymbol;
}

void enter_eft(LinkContext& ctx, const std::vector<ShlEntry>& entries) {
  SharedLibrary& shl = ctx.shl;
  // Both tables are indexed by symbol id. An index of -1 means not in the EFT.
  shl.eft_index.assign(std::size_t(ctx.symbols.size()), -1);
  shl.eft_marks.assign(std::size_t(ctx.symbols.size()), 0);
  for (const ShlEntry& e : entries) {
    SymbolId id = find_entry_symbol(ctx, e);
    if (id == kNoSymbol) continue;
    const Symbol& s = ctx.symbols[id];
    uint8_t& marks = shl.eft_marks[std::size_t(id)];
    // An EFT function must sit in a code area, not be absolute and not be marked as a datum.
    bool code = !s.absolute() && s.area >= 0 && ctx.areas[std::size_t(s.area)].is(kAreaCode) && !(s.attributes & kSymDatum);
    if (code) {
      // Naming a function twice the same way, plain or qualified, only warns. Naming it once each
      // way enters it once, silently, with the size class of its first entry: 16 if qualified, 8
      // if plain.
      bool again = marks & (e.qualified ? kEftQualified : kEftPlain);
      if (again) {
        if (e.qualified) ctx.diag.msg("1Duplicate EFT entry %s(%s) ignored.", e.name.c_str(), e.object.c_str());
        else ctx.diag.msg("1Duplicate EFT entry %s ignored.", e.name.c_str());
      } else if (shl.eft_index[std::size_t(id)] < 0) {
        shl.eft_index[std::size_t(id)] = int32_t(shl.eft.size());
        shl.eft.push_back({id, e.qualified ? 16u : 8u});
      }
    } else if (e.qualified) {
      ctx.diag.msg("2EFT name %s(%s) is non-code symbol.", e.name.c_str(), e.object.c_str());
    }
    // Every symbol found is marked as named, non-code ones included. This is what makes
    // shared_library_stub_symbol keep them in the stub.
    marks |= kEftNamed | (e.qualified ? kEftQualified : kEftPlain);
  }
}

void put_words(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words, ByteOrder order) {
  for (uint32_t w : words) append32(out, w, order);
}

RelocDirective directive(uint32_t offset, uint32_t flags) { return decode_reloc(offset, flags); }

// The common tail at `at` (STMFD, LDR, B __rt_dynlink, the limit), the
// SHL$$data words and the parameter block.
void put_tail(const LinkContext& ctx, AreaDef& area, uint32_t at) {
  const SharedLibrary& shl = ctx.shl;
  // The B field starts as the word offset from the branch at at+8 back to the area's start, since
  // pc reads 8 ahead. For at = 32: 0 - 8 - 4 = -12 words, from 48 back to 0. The PC-relative
  // directive at at+8 then adds __rt_dynlink. The limit word at at+12 gets its value from symbol
  // 1.
  put_words(area.contents, {kStmArgs, kLoadTail, kBranch | ((0 - at / 4 - 4) & 0xFFFFFF), 0}, ctx.order);
  area.relocs.push_back(directive(at + 8, kCallDynlink));
  area.relocs.push_back(directive(at + 12, kWordLimit));
  if (shl.data_words) {
    put_words(area.contents, {0, 0}, ctx.order);  // SHL$$data$$Size, then $$0$$Base
    // Only the $$0$$Base word at at+20 is relocated. The size word at at+16 stays 0 here.
    area.relocs.push_back(directive(at + 20, kWordZeroBase));
  }
  area.contents.insert(area.contents.end(), shl.params.begin(), shl.params.end());
}

// Where entry i's word pair lies in the reentrant data area, and where
// its code words (size-16 entries only) begin.
uint32_t reentrant_offset(const SharedLibrary& shl, std::size_t i) {
  // Sums the size classes of the earlier entries. For classes 8, 16, 8, entry 2 starts at 24 and
  // entry 1 at 8, with entry 1's word pair at 16.
  uint32_t o = 0;
  for (std::size_t k = 0; k < i; ++k) o += shl.eft[k].size_class;
  return o;
}

Status build_veneers(LinkContext& ctx, ZofBuilder& b) {
  const SharedLibrary& shl = ctx.shl;
  uint32_t e = uint32_t(shl.eft.size());
  if (!ctx.settings.reentrant) {
    AreaDef data;
    data.name = kVeneerData;
    data.attributes = kVeneerDataAttributes;
    for (uint32_t i = 0; i < e; ++i) {
      // Each entry is 16 bytes: the two veneer instructions, its index, and 16 * e, the tail's
      // offset. The area-0 directive on that word (area 0 is this sole area) turns it into the
      // tail's address.
      put_words(data.contents, {kAddIpPc, kLdmIpPc, i, 16 * e}, ctx.order);
      data.relocs.push_back(directive(16 * i + 12, kWordArea0));
    }
    put_tail(ctx, data, 16 * e);
    b.add_area(std::move(data));
    return Status::Ok;
  }
  uint32_t t = 0, q = 0;
  // t is the byte size of all data entries and so the tail's offset. q counts the size-16 entries,
  // which carry an extra 8 bytes of instructions.
  for (const EftEntry& x : shl.eft) t += x.size_class, q += x.size_class == 16;
  AreaDef code;
  code.name = kVeneerCode;
  code.attributes = kVeneerCodeAttributes;
  AreaDef data;
  data.name = kVeneerData;
  data.attributes = kVeneerDataAttributes;
  for (uint32_t i = 0; i < e; ++i) {
    // A size-16 entry begins with its own ADD/LDMIA pair (for callers that
    // hold its address rather than the static base); the code veneer skips
    // that pair and loads the word pair itself.
    bool with_code = shl.eft[i].size_class == 16;
    uint32_t pair = reentrant_offset(shl, i) + (with_code ? 8 : 0);
    uint32_t hi = largest_chunk(pair), lo = pair - hi;
    // Each code veneer is 12 bytes: two ADDs that together add the word pair's offset to sb, then
    // LDMIA. The offset is split by largest_chunk and encode_rotated into two rotated immediates.
    // The based directive at 12 * i relocates the sequence against the data area, area 1.
    put_words(code.contents, {kAddIpSb | encode_rotated(hi), kAddIpIp | encode_rotated(lo), kLdmIpPc}, ctx.order);
    code.relocs.push_back(directive(12 * i, kBasedToData));
    if (with_code) put_words(data.contents, {kAddIpPc, kLdmIpPc}, ctx.order);
    // The word pair is the index and the tail's offset t. The directive at pair + 4 makes t the
    // tail's address in the data area.
    put_words(data.contents, {i, t}, ctx.order);
    data.relocs.push_back(directive(pair + 4, kWordArea1));
  }
  // Every entry adds 8 bytes and each size-16 entry 8 more. So with e = 3 and q = 1 the area must
  // be 32 bytes.
  if (data.contents.size() != 8 * (e + q))
    return ctx.diag.fatal("3EFT map botch: len = %lu, should be %lu.", (unsigned long)data.contents.size(),
                          (unsigned long)t);
  put_tail(ctx, data, t);
  b.add_area(std::move(code));
  b.add_area(std::move(data));
  return Status::Ok;
}

// Makes the veneer object "<anon>" and loads it like any other object.
Status load_veneer_object(LinkContext& ctx) {
  ZofBuilder b;
  Status st = build_veneers(ctx, b);
  if (!ok(st)) return st;
  // The symbol order must stay as it is: the directives use index 0 for __rt_dynlink, 1 for the
  // limit and 2 for $$0$$Base.
  b.add_symbol({kDynlink, kSymExternal, 0, ""});
  b.add_symbol({kLimitName, kSymLocal | kSymAbsolute, 0, ""});
  b.add_symbol({kZeroBase, kSymExternal, 0, ""});
  InputFile file;
  file.name = "<anon>";
  file.kind = FileKind::Object;
  file.bytes = b.build(ctx.order);
  ctx.files.push_back(std::move(file));
  int32_t index = int32_t(ctx.files.size() - 1);
  const std::vector<uint8_t>& bytes = ctx.files.back().bytes;
  st = load_object(ctx, index, ByteView{bytes.data(), bytes.size(), ctx.order}, "<anon>", false, 2);
  if (!ok(st)) return st;
  SharedLibrary& shl = ctx.shl;
  // The veneer object is the one just loaded. With reentrant code its first area is the code
  // veneer and its last the data. Without, the one area is both first and last.
  shl.veneer_object = int32_t(ctx.objects.size() - 1);
  const LoadedObject& obj = ctx.objects.back();
  if (ctx.settings.reentrant) shl.veneer_code = obj.areas[0];
  shl.veneer_data = obj.areas.back();
  shl.limit_symbol = obj.symbols[1];
  ctx.symbols[shl.limit_symbol].linker_made = true;
  // Marking every veneer symbol linker-made lets define() overwrite them and report_undefined skip
  // them in the stub.
  for (SymbolId id : obj.symbols) ctx.symbols[id].linker_made = true;
  // The veneer's symbols came after the EFT marks were sized.
  shl.eft_index.resize(std::size_t(ctx.symbols.size()), -1);
  shl.eft_marks.resize(std::size_t(ctx.symbols.size()), 0);
  return Status::Ok;
}

// Does nothing when the symbol is missing, or when an object defined it itself. A negative area
// makes the value absolute; otherwise the value is an offset in that area.
void define(LinkContext& ctx, const char* name, uint32_t value, int32_t area) {
  SymbolId id = global(ctx, name);
  if (id == kNoSymbol) return;
  Symbol& s = ctx.symbols[id];
  if (!s.linker_made) return;  // an object's own definition stays
  s.attributes = area < 0 ? uint32_t(kSymGlobal | kSymAbsolute) : uint32_t(kSymGlobal);
  s.value = value;
  s.area = area;
}

}  // namespace

void add_shared_library_symbols(LinkContext& ctx) {
  reserve_linker_symbol(ctx, kDynlink);
  for (const char* name : {kEftOffset, kEftParams, kCopySize, kZeroBase, kCopyBase}) reserve_linker_symbol(ctx, name);
}

Status read_shared_library_description(LinkContext& ctx) {
  const std::string& file = *ctx.settings.shl_file;
  std::vector<uint8_t> bytes;
  // The description is read whole, through the host form of its name. Either read failure is
  // fatal.
  switch (read_whole_file(host_file_name(file), bytes)) {
    case ReadStatus::Ok: break;
    case ReadStatus::CannotOpen: return ctx.diag.fatal("3Can't open %s.", file.c_str());
    case ReadStatus::ReadFailed: return ctx.diag.fatal("3Error reading file %s.", file.c_str());
  }
  ShlDescription d;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!ok(parse_shl_description(text, file, ctx.order, ctx.diag, d))) return Status::Fatal;
  SharedLibrary& shl = ctx.shl;
  shl.library = d.library;
  shl.image_file = d.image_file;
  shl.params = std::move(d.params);
  shl.data_words = d.data_lines;
  // enter_eft must run before load_veneer_object, since the veneers are generated from the EFT it
  // fills.
  mark_data(ctx, d.data);
  enter_eft(ctx, d.entries);
  return load_veneer_object(ctx);
}

void assign_shared_library_areas(LinkContext& ctx) {
  SharedLibrary& shl = ctx.shl;
  ctx.segments.clear();
  Segment stub, library;
  stub.file_name = *ctx.settings.output;
  library.name = shl.library;
  // An image name of "-" sends the library to the stub's own output file.
  library.file_name = shl.image_file == "-" ? *ctx.settings.output : shl.image_file;
  ctx.segments.push_back(std::move(stub));
  ctx.segments.push_back(std::move(library));
  std::size_t n = ctx.areas.size();
  // Sized to the areas present now. The SHL$$data copies appended below lie past its end, and
  // base_of treats them as having no base.
  shl.stub_data_base.assign(n, kNoSymbol);
  for (std::size_t i = 0; i < n; ++i) {
    InputArea& a = ctx.areas[i];
    if (a.omitted()) continue;
    bool veneer = a.object >= 0 && a.object == shl.veneer_object;
    // Another library's stub data is omitted and tied to a reserved name$$Base symbol. The symbol
    // is attached to the area's object when it has none yet.
    if (a.is(kAreaStubData)) {
      // Another library's stub data belongs to that library's stub: not
      // placed here, reached through the name$$Base that the client's link defines.
      a.marks |= kMarkOmitted;
      SymbolId base = reserve_linker_symbol(ctx, a.name + "$$Base");
      if (ctx.symbols[base].object < 0) ctx.symbols[base].object = a.object;
      shl.stub_data_base[i] = base;
      continue;
    }
    int32_t piece = 0;
    // Read-only code goes to the library, except the veneers. Non-reentrant code only warns.
    if (!veneer && a.is(kAreaCode) && a.is(kAreaReadOnly)) {
      piece = 1;
      if (!a.is(kAreaReentrant))
        ctx.diag.msg("1AREA %s from object %s(%s) is not REENTRANT.", a.name.c_str(), area_object_name(ctx, int32_t(i)),
                     object_file(ctx, a.object).c_str());
    } else if (a.marks & kMarkSharedData) {
      // Shared data with directives is reported and stays unsplit in the stub.
      if (a.reloc_count() > 0) {
        ctx.diag.msg("2Data in AREA %s(%s) need relocating - impossible in shared library.",
                     area_object_name(ctx, int32_t(i)), a.name.c_str());
      } else {
        // The initial values go to the library; the stub keeps the room
        // for them, which __rt_dynlink fills from the copy.
        InputArea copy;
        copy.name = "SHL$$data";
        copy.object = a.object;
        copy.contents = a.contents;
        copy.attributes = kAreaReadOnly | (a.attributes & kAreaAlignMask);
        copy.size = a.size;
        copy.index_in_object = a.index_in_object;
        copy.seq = uint32_t(ctx.areas.size() + 1);
        copy.segment = 1;
        // The stub reserves each shared area rounded up to a word, 5 bytes becoming 8. The total
        // is the size __rt_dynlink copies.
        shl.split_size += (a.size + 3) & ~3u;
        a.name = "$$0";
        a.attributes = kAreaZeroInit | (a.attributes & kAreaAlignMask);
        a.contents = {};
        // Only the first zeroed area and its copy are remembered; $$0$$Base and SHL$$data$$Base
        // name these.
        if (shl.first_zero < 0) shl.first_zero = int32_t(i), shl.first_copy = int32_t(ctx.areas.size());
        ctx.areas.push_back(std::move(copy));
        ctx.segments[1].areas.push_back(int32_t(ctx.areas.size() - 1));
      }
    }
    InputArea& placed = ctx.areas[i];  // the split may have moved the table
    placed.segment = piece;
    if (piece == 0) {
      // In the stub, based areas join the veneer data's output area. Other plain data, neither
      // veneer nor debug, is gathered into library$$data or library$$zidata and marked as stub
      // data.
      if (placed.is(kAreaBased)) {
        placed.out_name = kVeneerData;
      } else if (!placed.is(kAreaCode) && !veneer && !placed.is(kAreaDebug)) {
        placed.out_name = shl.library + (placed.is(kAreaZeroInit) ? "$$zidata" : "$$data");
        placed.attributes |= kAreaStubData;
      }
    }
    ctx.segments[std::size_t(piece)].areas.push_back(int32_t(i));
  }
  // Areas are kept in index order, so each copy follows the areas before it.
  for (Segment& seg : ctx.segments) std::sort(seg.areas.begin(), seg.areas.end());
  // reserve_linker_symbol may have added symbols above, so the EFT tables grow to match.
  shl.eft_index.resize(std::size_t(ctx.symbols.size()), -1);
  shl.eft_marks.resize(std::size_t(ctx.symbols.size()), 0);
  // The $$0 and SHL$$data symbols name the first split pair.
  if (shl.first_zero >= 0) {
    define(ctx, kZeroBase, 0, shl.first_zero);
    define(ctx, kCopyBase, 0, shl.first_copy);
  } else {
    // With no shared data both bases become absolute 0.
    define(ctx, kZeroBase, 0, -1);
    define(ctx, kCopyBase, 0, -1);
  }
}

void define_shared_library_symbols(LinkContext& ctx) {
  SharedLibrary& shl = ctx.shl;
  const Segment& library = ctx.segments[1];
  // The EFT follows the library's RO, RW and ZI parts. build_library_image writes it at the same
  // offset.
  uint32_t eft_offset = library.ro_size + library.rw_size + library.zi_size;
  define(ctx, kEftOffset, eft_offset, -1);
  // The parameter block follows the entries and, with a `+` line, the two
  // SHL$$data words.
  uint32_t data_words = shl.data_words ? 8 : 0;
  // The block follows the count word, four bytes per entry and the optional two words. With 3
  // entries and a '+' line it lies 24 bytes past the EFT.
  define(ctx, kEftParams, eft_offset + 4 * uint32_t(shl.eft.size()) + 4 + data_words, -1);
  define(ctx, kCopySize, shl.split_size, -1);
  uint32_t veneer_size = 0;
  int32_t out = ctx.areas[std::size_t(shl.veneer_data)].out_area;
  if (out >= 0) veneer_size = ctx.out_areas[std::size_t(out)].size;
  // The veneer data's output area size less the parameter block. This is where the block begins
  // when it ends that output area.
  ctx.symbols[shl.limit_symbol].value = veneer_size - uint32_t(shl.params.size());
}

bool shared_library_veneer(const LinkContext& ctx, SymbolId symbol, const InputArea& from, bool instruction,
                           uint32_t& address, int32_t& out_area) {
  const SharedLibrary& shl = ctx.shl;
  // Only stub references are redirected, and only for symbols in the EFT.
  if (from.segment != 0 || symbol < 0 || std::size_t(symbol) >= shl.eft_index.size()) return false;
  int32_t index = shl.eft_index[std::size_t(symbol)];
  if (index < 0) return false;
  const InputArea& data = ctx.areas[std::size_t(shl.veneer_data)];
  if (!ctx.settings.reentrant) {
    // Without reentrant code each entry is 16 bytes of the data veneer.
    address = data.address + 16 * uint32_t(index);
    out_area = data.out_area;
  } else if (instruction || shl.eft[std::size_t(index)].size_class == 8) {
    // Calls reach the code veneer, which finds the word pair through sb.
    const InputArea& code = ctx.areas[std::size_t(shl.veneer_code)];
    // Instruction references, and every size-8 entry, go to that entry's 12-byte code veneer.
    address = code.address + 12 * uint32_t(index);
    out_area = code.out_area;
  } else {
    // The address of a size-16 entry: its own ADD/LDMIA pair, which needs
    // no static base.
    address = data.address + reentrant_offset(shl, std::size_t(index));
    out_area = data.out_area;
  }
  return true;
}

bool redirect_to_stub_data(const LinkContext& ctx, const LoadedObject& obj, bool symbol_directive, uint32_t sid,
                           int32_t own_area, uint32_t& value, SymbolId& symbol) {
  const std::vector<SymbolId>& bases = ctx.shl.stub_data_base;
  auto base_of = [&](int32_t area) {
    return area >= 0 && std::size_t(area) < bases.size() ? bases[std::size_t(area)] : kNoSymbol;
  };
  // A symbol in another library's stub data becomes its name$$Base plus the symbol's offset in the
  // area.
  if (symbol_directive) {
    if (sid >= obj.symbols.size()) return false;
    const Symbol& s = ctx.symbols[obj.symbols[sid]];
    if (!s.defined() || s.absolute() || base_of(s.area) == kNoSymbol) return false;
    value += s.value;
    symbol = base_of(s.area);
    return true;
  }
  int32_t area = own_area;
  // An area directive names the object's area sid when that is in range, else the referring area.
  // Value is left as the field holds it.
  if (sid < obj.areas.size()) area = obj.areas[sid];
  if (base_of(area) == kNoSymbol) return false;
  symbol = base_of(area);
  return true;
}

void check_cross_piece_reference(LinkContext& ctx, int32_t from, int32_t target, SymbolId symbol, bool via_veneer,
                                 uint32_t offset) {
  if (target < 0) return;
  const InputArea& a = ctx.areas[std::size_t(from)];
  const InputArea& t = ctx.areas[std::size_t(target)];
  if (a.segment == t.segment) return;
  // Library code may reach stub data, through sb. Library data addressing the stub, or a stub area
  // addressing the library directly rather than through a veneer, is an error.
  if (a.segment == 1) {
    if (a.is(kAreaCode)) return;  // code reaches its data in the stub through sb
    ctx.diag.msg("2Sharable AREA %s(%s) directly addresses\n              relocatable stub AREA %s(%s).",
                 a.name.c_str(), area_object_name(ctx, from), t.name.c_str(), area_object_name(ctx, target));
  } else {
    if (via_veneer) return;
    ctx.diag.msg("2Stub AREA %s(%s) directly addresses\n              sharable library AREA %s(%s).", a.name.c_str(),
                 area_object_name(ctx, from), t.name.c_str(), area_object_name(ctx, target));
  }
  // The detail line names the symbol and its offset. For an area directive it shows AREA-base+0.
  if (symbol != kNoSymbol) {
    const Symbol& s = ctx.symbols[symbol];
    ctx.diag.msg("0        (ref to |%s|+0x%lx at offset 0x%lx)", s.name.c_str(), (unsigned long)s.value,
                 (unsigned long)offset);
  } else {
    ctx.diag.msg("0        (ref to |%s|+0x%lx at offset 0x%lx)", "AREA-base", 0ul, (unsigned long)offset);
  }
}

bool shared_library_stub_symbol(const LinkContext& ctx, SymbolId id) {
  const Symbol& s = ctx.symbols[id];
  if (std::size_t(id) < ctx.shl.eft_marks.size() && (ctx.shl.eft_marks[std::size_t(id)] & kEftNamed)) return true;
  // Beyond EFT-named symbols, linker-made ones stay in the stub if they are defined or attached to
  // an object.
  return s.linker_made && (s.defined() || s.object >= 0);
}

SymbolDef stub_symbol_definition(const LinkContext& ctx, SymbolId id) {
  const Symbol& s = ctx.symbols[id];
  SymbolDef d;
  d.name = s.name;
  d.attributes = s.attributes;
  d.value = s.value;
  uint32_t veneer;
  int32_t out;
  // A dummy area of segment 0 passes the stub-only test in shared_library_veneer. With instruction
  // set, a reentrant EFT symbol resolves to its code veneer.
  InputArea stub_side;  // any area of the stub
  stub_side.segment = 0;
  if (shared_library_veneer(ctx, id, stub_side, true, veneer, out)) {
    const OutputArea& o = ctx.out_areas[std::size_t(out)];
    // An EFT function is exported as its veneer: global, relative to the veneer's output area.
    d.attributes = (s.attributes & ~uint32_t(kSymAbsolute | kSymScopeMask)) | kSymGlobal;
    d.value = veneer - o.address;
    d.area = o.name;
  } else if (s.defined() && s.area >= 0 && !s.absolute()) {
    const InputArea& a = ctx.areas[std::size_t(s.area)];
    if (a.out_area < 0) {
      // In another library's stub data: the client's link finds it there.
      d.attributes = kSymExternal;
      d.value = 0;
    } else if (a.segment == 0) {
      const OutputArea& o = ctx.out_areas[std::size_t(a.out_area)];
      d.value = s.final_value - o.address;
      d.area = o.name;
    } else {
      // In the library: its address there.
      d.attributes |= kSymAbsolute;
      d.value = s.final_value;
    }
  }
  return d;
}

Status build_library_image(LinkContext& ctx, std::vector<uint8_t>& image) {
  const SharedLibrary& shl = ctx.shl;
  const Segment& library = ctx.segments[1];
  ImageParts parts;
  Status st = build_parts(ctx, library, 0, parts);
  if (!ok(st)) return st;
  // The image is RO, then RW, then the ZI part written as zero bytes, so the EFT begins at the
  // image's size.
  image = std::move(parts.ro);
  image.insert(image.end(), parts.rw.begin(), parts.rw.end());
  image.resize(image.size() + library.zi_size, 0);
  uint32_t eft_offset = uint32_t(image.size());
  int verbose = ctx.settings.verbosity;
  if (verbose >= 1) {
    ctx.diag.msg("0Size of EFT parameter block = %u bytes", unsigned(shl.params.size()));
    ctx.diag.msg("0The EFT has %lu entries", (unsigned long)shl.eft.size());
  }
  append32(image, uint32_t(shl.eft.size()), ctx.order);
  for (std::size_t i = 0; i < shl.eft.size(); ++i) {
    const Symbol& s = ctx.symbols[shl.eft[i].symbol];
    // A call enters after the first instruction of a function that is not a leaf.
    uint32_t word = s.final_value - eft_offset + (s.leaf() ? 0 : 4);
    append32(image, word, ctx.order);
    if (verbose >= 1) ctx.diag.msg("0    eft[%3lu] = 0x%6lx %s", (unsigned long)i, (unsigned long)word, s.name.c_str());
  }
  if (shl.data_words) {
    SymbolId base = global(ctx, kCopyBase);
    append32(image, shl.split_size, ctx.order);
    // The second data word is SHL$$data$$Base's final value, 0 if the symbol is missing.
    append32(image, base == kNoSymbol ? 0 : ctx.symbols[base].final_value, ctx.order);
  }
  image.insert(image.end(), shl.params.begin(), shl.params.end());
  return Status::Ok;
}

void check_shared_library_outputs(LinkContext& ctx) {
  const std::string& stub = *ctx.settings.output;
  const std::string& image = ctx.shl.image_file;
  // With "-" the library goes into the stub's own file, so there is no second output to check.
  if (image == "-") return;
  struct stat i, o;
  bool image_exists = ::stat(host_file_name(image).c_str(), &i) == 0;
  // Same name in host form, or, when both files exist, the same device and inode.
  bool same_as_stub = host_file_name(image) == host_file_name(stub) ||
                      (image_exists && ::stat(host_file_name(stub).c_str(), &o) == 0 && i.st_dev == o.st_dev &&
                       i.st_ino == o.st_ino);
  if (same_as_stub) ctx.diag.msg("2Shared library image %s would overwrite the stub %s.", image.c_str(), stub.c_str());
  // The inputs: the objects and libraries, and the description itself.
  std::vector<std::string> inputs = {*ctx.settings.shl_file};
  for (const InputFile& in : ctx.files)
    if (&in - ctx.files.data() != ctx.objects[std::size_t(ctx.shl.veneer_object)].file) inputs.push_back(in.name);
  for (const std::string& name : {stub, image}) {
    struct stat out;
    // Outputs that do not exist yet cannot overwrite anything. Inputs that cannot be stat'ed are
    // skipped too.
    if (::stat(host_file_name(name).c_str(), &out) != 0) continue;
    for (const std::string& in : inputs) {
      struct stat f;
      if (::stat(host_file_name(in).c_str(), &f) != 0) continue;
      if (f.st_dev == out.st_dev && f.st_ino == out.st_ino)
        ctx.diag.msg("2Shared library output %s would overwrite input file %s.", name.c_str(), in.c_str());
    }
  }
}

}  // namespace zel::link
