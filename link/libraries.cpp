// Scanning ZLF libraries (format in objfmt/zlf.h). A library is a chunk
// file whose LIB_DIRY lists its members (each a whole ZOF object stored as
// one chunk) and whose OFL_SYMT indexes the globals they define. A scan
// makes passes over the symbols that existed when the pass began, loading the member that defines
// each unresolved one, until a pass loads nothing. Every directory walk
// checks entry lengths, NULs and member indices.
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "link/inputs.h"
#include "objfmt/zlf.h"

namespace zel::link {
namespace {

struct DirEntry {
  uint32_t chunk;  // index in the library's chunk directory
  std::string name;
};

class LibraryScan {
 public:
  LibraryScan(LinkContext& ctx, int32_t file) : ctx_(ctx), file_(file), f_(ctx.files[std::size_t(file)]) {}

  Status run() {
    if (ChunkFile::open(f_.bytes, chunks_) != ChunkStatus::Ok) return corrupt();
    bool used_ok = walk_library_entries(
        chunks_.chunk("LIB_DIRY"),
        [&](uint32_t index, std::string_view name) {
          if (!used_chunk(index)) return false;
          dir_.push_back({index, std::string(name)});
          return true;
        },
        &positions_);
    if (!used_ok) return corrupt();
    Qualifier q = f_.qualifier != Qualifier::None ? f_.qualifier : f_.library_mode ? Qualifier::Scan : Qualifier::None;
    bool current = chunks_.has("LIB_VRSN");
    if (q == Qualifier::All || (!current && q != Qualifier::Scan)) return load_whole();
    Status s = build_index(current);
    if (!ok(s)) return s;
    return scan();
  }

 private:
  Status corrupt() { return ctx_.diag.fatal("3Input file %s corrupt.", f_.name.c_str()); }

  bool used_chunk(uint32_t index) const {
    return index < chunks_.entries().size() && chunks_.entries()[index].offset != 0;
  }

  const std::string& member_name(uint32_t chunk) const {
    for (const DirEntry& d : dir_)
      if (d.chunk == chunk) return d.name;
    return f_.name;
  }

  Status load_member(uint32_t chunk, int list_level) {
    if (!loaded_.insert(chunk).second) return Status::Ok;
    return load_object(ctx_, file_, chunks_.chunk(int(chunk)), member_name(chunk), true, list_level);
  }

  Status load_whole() {
    if (ctx_.settings.verbosity >= 1) ctx_.diag.msg("0  Loading whole library %s.", f_.name.c_str());
    for (const DirEntry& d : dir_) {
      Status s = load_member(d.chunk, 3);
      if (!ok(s)) return s;
    }
    return Status::Ok;
  }

  Status build_index(bool current) {
    int symt_time = chunks_.find("OFL_TIME");
    int lib_time = chunks_.find("LIB_TIME");
    bool rebuild = false;
    if (symt_time < 0) {
      ctx_.diag.msg("1Library %s has no symbol table.", f_.name.c_str());
      rebuild = true;
    } else if (lib_time >= 0 && library_stamp(chunks_.chunk(lib_time)) > library_stamp(chunks_.chunk(symt_time))) {
      ctx_.diag.msg("1Out of date symbol table in library %s.", f_.name.c_str());
      rebuild = true;
    }
    if (rebuild) return index_members();
    bool good = walk_library_entries(chunks_.chunk("OFL_SYMT"), [&](uint32_t member, std::string_view name) {
      uint32_t chunk = member;
      if (!current) {
        // The 1-based position of the member's LIB_DIRY entry, unused
        // entries counted.
        if (member > positions_.size() || positions_[member - 1] == 0) return false;
        chunk = positions_[member - 1];
      } else if (!used_chunk(chunk)) {
        return false;
      }
      index_.emplace(std::string(name), chunk);
      return true;
    });
    return good ? Status::Ok : corrupt();
  }

  Status index_members() {
    for (const DirEntry& d : dir_) {
      ByteView bytes = chunks_.chunk(int(d.chunk));
      ZofView v;
      if (ZofView::open({bytes.data, bytes.size}, v) != ZofView::Status::Ok || v.order() != ctx_.order) return corrupt();
      for (uint32_t i = 0; i < v.header().num_symbols; ++i) {
        auto e = v.symbol(i);
        if (!e) return corrupt();
        if ((e->attributes & kSymScopeMask) != kSymGlobal) continue;
        auto name = v.strings().at(e->name);
        if (!name) return corrupt();
        index_.emplace(std::string(*name), d.chunk);
      }
    }
    return Status::Ok;
  }

  // Each pass walks, in creation order, the symbols that existed when it
  // began. A symbol looked at once need not be looked at again: the index
  // does not change, a symbol found loses its mark, and one not wanted
  // (defined, local, common, unmarked) stays so, unless its mark is set
  // again (search_renewed). So a pass looks only at the symbols created
  // since the previous pass and those renewed: a chain of members pulled in
  // one per pass costs in proportion to the symbols, not passes times them.
  Status scan() {
    SymbolId checked = 0;  // symbols below this were looked at by an earlier pass
    std::size_t renewals = ctx_.search_renewed.size();
    std::vector<SymbolId> walk;
    for (int pass = 0;; ++pass) {
      if (ctx_.settings.verbosity >= 1)
        ctx_.diag.msg(pass == 0 ? "0  Scanning library %s for referenced modules."
                                : "0  Re-scanning library %s for referenced modules.",
                      f_.name.c_str());
      bool loaded_any = false;
      SymbolId snapshot = ctx_.symbols.size();
      walk.clear();
      for (std::size_t i = renewals; i < ctx_.search_renewed.size(); ++i)
        if (ctx_.search_renewed[i] < checked) walk.push_back(ctx_.search_renewed[i]);
      renewals = ctx_.search_renewed.size();
      std::sort(walk.begin(), walk.end());
      walk.erase(std::unique(walk.begin(), walk.end()), walk.end());
      for (SymbolId id = checked; id < snapshot; ++id) walk.push_back(id);
      checked = snapshot;
      for (SymbolId id : walk) {
        Symbol& s = ctx_.symbols[id];
        if (s.local || !s.search || s.defined() || s.value != 0) continue;
        auto it = index_.find(s.name);
        if (it == index_.end()) continue;
        s.search = false;
        if (loaded_.count(it->second)) continue;
        std::string sym_name = s.name;
        if (ctx_.settings.verbosity >= 1)
          ctx_.diag.msg("0    Loading %s to resolve %s.", member_name(it->second).c_str(), sym_name.c_str());
        Status st = load_member(it->second, 3);
        if (!ok(st)) return st;
        loaded_any = true;
      }
      if (!loaded_any) return Status::Ok;
    }
  }

  LinkContext& ctx_;
  int32_t file_;
  const InputFile& f_;
  ChunkFile chunks_;
  std::vector<DirEntry> dir_;
  std::vector<uint32_t> positions_;  // chunk index of every LIB_DIRY entry (0: unused)
  std::unordered_map<std::string, uint32_t> index_;
  std::unordered_set<uint32_t> loaded_;
};

}  // namespace

Status scan_libraries(LinkContext& ctx) {
  for (std::size_t i = 0; i < ctx.files.size(); ++i) {
    if (ctx.files[i].kind != FileKind::Library) continue;
    Status s = LibraryScan(ctx, int32_t(i)).run();
    if (!ok(s)) return s;
  }
  return Status::Ok;
}

}  // namespace zel::link
