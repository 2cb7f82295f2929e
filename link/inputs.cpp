// Identifying input files and loading objects: areas into the area table,
// the entry point, and symbols into the symbol table, where a global
// definition meets earlier references (and linker reservations) and a
// second, different definition is "multiply defined".
#include "link/inputs.h"

#include <cstring>

#include "link/areas.h"
#include "support/file_io.h"
#include "support/fname.h"

namespace zel::link {
namespace {

// Upper bound on entries in ctx.objects. load_object checks it before appending a new object, and
// reaching it is fatal.
constexpr std::size_t kMaxObjects = 3364;

// Reports the file at index `file` as corrupt through diag.fatal. Callers return the resulting
// Status unchanged, which stops loading.
Status corrupt(LinkContext& ctx, int32_t file) {
  return ctx.diag.fatal("3Input file %s corrupt.", ctx.files[std::size_t(file)].name.c_str());
}

// These area names mark an object as the special template object. load_object asks this only for
// the first object that is not a library member.
bool is_special_name(std::string_view name) {
  return name == "ZIF_HDR" || name == "ZIF_RELOC" || name == "ZMF_RELOC";
}

// The object's areas and symbols, checked against their chunks.
struct CheckedObject {
  ZofView view;
  std::vector<std::string_view> area_names;
};

// Every name, size and index used later is checked here first, so load_object can index areas and
// symbols without further bounds checks. area_names is filled in area order, so area_names[i]
// belongs to areas()[i]. Any failure returns false, and the caller reports the file as corrupt.
bool check_object(std::span<const uint8_t> bytes, CheckedObject& out) {
  if (ZofView::open(bytes, out.view) != ZofView::Status::Ok) return false;
  const ZofView& v = out.view;
  if (v.areas_clipped()) return false;
  for (const AreaView& a : v.areas()) {
    auto name = v.strings().at(a.header.name);
    if (!name) return false;
    out.area_names.push_back(*name);
    // Zero-initialised areas carry no bytes or relocations in the file, so their contents and
    // relocation views are not checked. load_object replaces them with empty views.
    if (a.header.is(kAreaZeroInit)) continue;
    if (a.header.size != 0 && !v.has_area_chunk()) return false;
    // The relocation byte count is computed in 64 bits, so a huge num_relocs cannot wrap to a
    // small product that happens to equal relocs.size.
    if (a.contents.size != a.header.size || a.relocs.size != uint64_t(a.header.num_relocs) * kRelocSize) return false;
  }
  // The whole symbol table must lie inside the symbol chunk before v.symbol(i) is used. The
  // product is taken in 64 bits for the same reason as above.
  if (v.header().num_symbols > 0 &&
      uint64_t(v.header().num_symbols) * kSymbolEntrySize > v.symbol_chunk().size)
    return false;
  // entry_area is 1-based, with 0 meaning no entry point; load_object reads areas[entry_area - 1].
  // So a value equal to area_count names the last area.
  if (v.header().entry_area > v.area_count()) return false;
  return true;
}

// Copies each area into ctx.templates according to its name. The templates own their bytes, since
// each one is a fresh vector. A ZIF_HDR area is taken only when it is exactly 128 bytes. An
// unknown area name, or a header of another size, only triggers a warning. The object is never
// entered into ctx.objects, so its symbols and entry point are ignored.
Status load_special(LinkContext& ctx, int32_t file, const CheckedObject& obj) {
  const std::string& name = ctx.files[std::size_t(file)].name;
  bool well_formed = true;
  for (std::size_t i = 0; i < obj.view.areas().size(); ++i) {
    const AreaView& a = obj.view.areas()[i];
    std::vector<uint8_t> bytes(a.contents.data, a.contents.data + a.contents.size);
    std::string_view area_name = obj.area_names[i];
    if (area_name == "ZIF_HDR" && a.header.size == 128 && bytes.size() == 128) ctx.templates.zif_header = bytes;
    else if (area_name == "ZIF_RELOC") ctx.templates.zif_reloc = bytes;
    else if (area_name == "ZMF_RELOC") ctx.templates.module_reloc = bytes;
    else well_formed = false;
  }
  // Even out of specification the file still succeeds, and any templates already recognised are
  // kept.
  if (!well_formed) ctx.diag.msg("2Special ZOF file %s out of specification.", name.c_str());
  return Status::Ok;
}

// Enters one symbol entry of an object; returns its record.
SymbolId enter_symbol(LinkContext& ctx, int32_t object, Symbol s, bool& new_definition) {
  // new_definition tells load_object whether this entry put a new definition into the table; it
  // decides whether a "def:" line is listed.
  new_definition = false;
  // Local symbols never merge with anything: each one gets its own record.
  if (s.local) {
    new_definition = true;
    return ctx.symbols.add(std::move(s));
  }
  // The lookup ignores case if either the link-wide setting or the symbol's own attribute asks for
  // it.
  bool nocase = ctx.settings.ignore_case || (s.attributes & kSymNoCase);
  SymbolId id = ctx.symbols.find_global(s.name, nocase);
  if (id == kNoSymbol) {
    // A weak reference alone does not pull a library member in; a strong
    // reference to the same name, wherever it comes from, does (below).
    if (!s.defined() && !s.weak()) s.search = true;
    new_definition = s.defined();
    return ctx.symbols.add(std::move(s));
  }
  // The name already exists. A definition replaces an undefined record or a linker reservation,
  // but keeps the stored name, so the first spelling seen survives a case-insensitive match. A
  // second definition is accepted silently only if its value, area and low 24 attribute bits are
  // identical. Otherwise it is reported, at a level chosen by dupok, and the first definition is
  // kept.
  Symbol& e = ctx.symbols[id];
  if (s.defined()) {
    if (!e.defined() || e.linker_made) {
      std::string name = std::move(e.name);
      e = std::move(s);
      e.name = std::move(name);
      new_definition = true;
    } else if (!(e.value == s.value && e.area == s.area && ((e.attributes ^ s.attributes) & 0xFFFFFF) == 0)) {
      const char* first = ctx.objects[std::size_t(e.object)].name.c_str();
      const char* second = ctx.objects[std::size_t(object)].name.c_str();
      if (ctx.settings.dupok)
        ctx.diag.msg("1Global %s multiply defined (in %s and %s).", e.name.c_str(), first, second);
      else
        ctx.diag.msg("2Global %s multiply defined (in %s and %s).", e.name.c_str(), first, second);
    }
    return id;
  }
  // A reference to a name that is already defined changes nothing.
  if (e.defined()) return id;
  // A record with no owning object adopts the first object that references it.
  if (e.object < 0) e.object = object;
  // A strong reference upgrades an earlier weak one. The symbol is queued in search_renewed at
  // most once, and only if it was not already being searched for.
  if (e.weak() && !s.weak()) {
    e.attributes &= ~kSymWeak;
    // A weak import's value means nothing (the assembler writes 1); the
    // strong reference's value stands, so that the library search takes it.
    if (!e.common()) e.value = s.value;
    if (!e.search) ctx.search_renewed.push_back(id);
    e.search = true;
  }
  // A common reference makes the record common and keeps the largest value seen. For example,
  // common 8 followed by common 16 gives 16, while 16 followed by 8 stays 16.
  if (s.common() && (!e.common() || s.value > e.value)) {
    e.attributes |= kSymCommon;
    e.value = s.value;
  }
  return id;
}

}  // namespace

// For example, "dir/sub/foo.o" becomes "foo.o". A name with no separator is returned whole, and a
// name ending in a separator gives an empty string.
std::string object_name_of(const std::string& file_name) {
  std::size_t cut = file_name.find_last_of(":\\/");
  return cut == std::string::npos ? file_name : file_name.substr(cut + 1);
}

// Returns the name of the input file the object came from, so a library member gives its library's
// name.
std::string file_label(const LinkContext& ctx, int32_t object) {
  const LoadedObject& o = ctx.objects[std::size_t(object)];
  return ctx.files[std::size_t(o.file)].name;
}

Status identify_files(LinkContext& ctx) {
  for (std::size_t i = 0; i < ctx.files.size(); ++i) {
    InputFile& f = ctx.files[i];
    const char* name = f.name.c_str();
    // Files whose bytes are already present are not read again.
    if (f.bytes.empty()) {
      switch (read_whole_file(host_file_name(f.name), f.bytes)) {
        case ReadStatus::CannotOpen: return ctx.diag.fatal("3File %s not found.", name);
        case ReadStatus::ReadFailed: return ctx.diag.fatal("3Error reading file %s.", name);
        case ReadStatus::Ok: break;
      }
    }
    if (f.bytes.size() < kChunkHeaderSize) return ctx.diag.fatal("3%s is not an object or library file.", name);
    // The first word is always read little-endian. It is only compared bit for bit with the first
    // file's word, so the byte order chosen does not matter here.
    uint32_t first = load32(f.bytes.data(), ByteOrder::Little);
    // The first file fixes the link's byte order. cf_byte_order returns a negative value for a
    // file that is not a chunk file, nonzero for big-endian and zero for little-endian.
    if (!ctx.order_fixed) {
      int order = cf_byte_order(f.bytes.data(), f.bytes.size());
      if (order < 0) return ctx.diag.fatal("3%s is not an object or library file.", name);
      ctx.order_fixed = true;
      ctx.first_word = first;
      ctx.order = order ? ByteOrder::Big : ByteOrder::Little;
    } else if (first != ctx.first_word) {
      if (cf_byte_order(f.bytes.data(), f.bytes.size()) >= 0)
        return ctx.diag.fatal("3%s has the opposite byte order to the preceding objects.", name);
      return ctx.diag.fatal("3%s is not an object or library file.", name);
    }
    ChunkFile chunks;
    if (ChunkFile::open(f.bytes, chunks) != ChunkStatus::Ok) return corrupt(ctx, int32_t(i));
    // The object test comes first, so a file with both chunks counts as an object.
    if (chunks.has(kObjHead)) f.kind = FileKind::Object;
    else if (chunks.has("LIB_DIRY")) f.kind = FileKind::Library;
    else return ctx.diag.fatal("3%s is not an object or library file.", name);
    // A qualifier on an object is fatal, but on a library it only produces a warning.
    if (f.qualifier != Qualifier::None) {
      if (f.kind == FileKind::Object) return ctx.diag.fatal("3/a or /l qualifier on ZOF, a.out or .ar file %s.", name);
      ctx.diag.msg("1Old style /a or /l qualifier on library %s.", name);
    }
  }
  return Status::Ok;
}

Status load_object(LinkContext& ctx, int32_t file, ByteView bytes, const std::string& name, bool member,
                   int list_level) {
  CheckedObject obj;
  // The object must also match the byte order fixed by identify_files.
  if (!check_object({bytes.data, bytes.size}, obj) || obj.view.order() != ctx.order) return corrupt(ctx, file);
  const ZofView& v = obj.view;
  // Only the first top-level object loaded is tested for being special. special_seen is set even
  // when the test fails, so no later object can become the special one.
  if (!ctx.special_seen && !member) {
    ctx.special_seen = true;
    bool special = false;
    for (std::string_view n : obj.area_names) special |= is_special_name(n);
    if (special) return load_special(ctx, file, obj);
  }
  if (ctx.objects.size() >= kMaxObjects)
    return ctx.diag.fatal("3Can't link more than %d object files.", int(kMaxObjects));

  // The object's index is its position in ctx.objects. Areas and symbols refer to their object by
  // this number.
  int32_t object = int32_t(ctx.objects.size());
  ctx.objects.push_back({name, file, member, v.header().version, {}, {}});
  bool old_rules = v.header().version < kZofInstructionCountVersion;

  // areas[i] maps the area's index within this object to its id in the area table. Negative ids
  // are kept so that the positions stay aligned, but they get no further processing.
  std::vector<int32_t> areas;
  areas.reserve(v.area_count());
  for (uint32_t i = 0; i < v.area_count(); ++i) {
    const AreaView& a = v.areas()[i];
    NewArea n;
    n.name = std::string(obj.area_names[i]);
    n.object = object;
    n.contents = a.header.is(kAreaZeroInit) ? ByteView{} : a.contents;
    n.relocs = a.header.is(kAreaZeroInit) ? ByteView{} : a.relocs;
    n.attributes = a.header.attributes;
    n.size = a.header.size;
    n.index_in_object = i;
    n.base = a.header.base;
    int32_t id = enter_area(ctx, std::move(n));
    areas.push_back(id);
    if (id < 0) continue;
    InputArea& rec = ctx.areas[std::size_t(id)];
    // rec.object == object holds only when the record belongs to this object. enter_area may
    // instead return an area that another object owns.
    if (old_rules && rec.object == object) rec.marks |= kMarkOldRules;
    // The first absolute area in the whole link fixes the image base. A different base given
    // earlier is fatal. place later requires every absolute area to land exactly at its base.
    if (rec.is(kAreaAbsolute) && rec.object == object && !ctx.absolute_base_seen) {
      ctx.absolute_base_seen = true;
      if (ctx.settings.base_given && ctx.settings.image_base != rec.base)
        return ctx.diag.fatal("3Multiple base addresses specified.");
      ctx.settings.image_base = rec.base;
      ctx.settings.base_given = true;
    }
  }
  ctx.objects[std::size_t(object)].areas = areas;

  // Only the first entry point is kept; later ones are warned about and ignored. Its area id may
  // be negative if enter_area rejected that area.
  if (v.header().entry_area != 0) {
    if (ctx.entry_area >= 0 || ctx.entry_object >= 0) {
      ctx.diag.msg("2Multiple entry points.");
    } else {
      ctx.entry_area = areas[v.header().entry_area - 1];
      ctx.entry_offset = v.header().entry_offset;
      ctx.entry_object = object;
    }
  }

  // load_objects passes a list_level of 2, so top-level objects list their symbols from verbosity
  // 2 upwards.
  bool list = ctx.settings.verbosity >= list_level;
  std::vector<SymbolId> symbols;
  symbols.reserve(v.header().num_symbols);
  for (uint32_t i = 0; i < v.header().num_symbols; ++i) {
    SymbolEntry e = *v.symbol(i);
    auto sym_name = v.strings().at(e.name);
    if (!sym_name) return corrupt(ctx, file);
    Symbol s;
    s.name = std::string(*sym_name);
    // Only the low 24 attribute bits are kept, the same bits that enter_symbol compares between
    // definitions.
    s.attributes = e.attributes & 0xFFFFFF;
    s.value = e.value;
    s.object = object;
    s.local = (e.attributes & kSymScopeMask) == kSymLocal;
    // Zero scope bits make the entry corrupt. This check comes after `local` is computed but
    // before the symbol is used.
    if ((e.attributes & kSymScopeMask) == 0) return corrupt(ctx, file);
    // A defined, non-absolute symbol names its area by string. The first area with that name in
    // this object is used, and no match means the file is corrupt.
    if (s.defined() && !s.absolute()) {
      auto area_name = v.strings().at(e.area_name);
      if (!area_name) return corrupt(ctx, file);
      uint32_t a = 0;
      while (a < v.area_count() && obj.area_names[a] != *area_name) ++a;
      if (a == v.area_count()) return corrupt(ctx, file);
      s.area = areas[a];
    }
    bool new_definition;
    SymbolId id = enter_symbol(ctx, object, std::move(s), new_definition);
    symbols.push_back(id);
    if (!list) continue;
    const Symbol& r = ctx.symbols[id];
    // "def:" is listed only for global definitions this entry introduced. "ref:" is listed only
    // for names still undefined afterwards, so a reference to something already defined is not
    // listed.
    if (new_definition && !r.local) ctx.diag.msg("0              def:  %s", r.name.c_str());
    else if (!r.defined()) ctx.diag.msg(r.weak() ? "0              ref:  %s (weak)" : "0              ref:  %s", r.name.c_str());
  }
  ctx.objects[std::size_t(object)].symbols = std::move(symbols);
  return Status::Ok;
}

// Loads object files in command-line order, skipping libraries, and stops at the first failure.
// The loading line appears from verbosity 1 and per-symbol lines from verbosity 2.
Status load_objects(LinkContext& ctx) {
  for (std::size_t i = 0; i < ctx.files.size(); ++i) {
    InputFile& f = ctx.files[i];
    if (f.kind != FileKind::Object) continue;
    if (ctx.settings.verbosity >= 1) ctx.diag.msg("0  Loading object file %s.", f.name.c_str());
    ByteView bytes{f.bytes.data(), f.bytes.size(), ctx.order};
    Status s = load_object(ctx, int32_t(i), bytes, object_name_of(f.name), false, 2);
    if (!ok(s)) return s;
  }
  return Status::Ok;
}

}  // namespace zel::link
