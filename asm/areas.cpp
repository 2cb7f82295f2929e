// Areas, emission into them, relocations and literal pools.
#include "asm/areas.h"

#include <algorithm>
#include <cstring>

#include "asm/debug_tables.h"
#include "asm/diagnostics.h"
#include "asm/local_labels.h"
#include "asm/listing.h"
#include "asm/messages.h"
#include "support/byte_order.h"

namespace zel::as {
namespace {

constexpr const char* kPhaseErrorArea = "Phase error: area '%s' changed size between passes";

ByteOrder order(const AsmContext& ctx) { return ctx.settings.big_endian ? ByteOrder::Big : ByteOrder::Little; }

// Pass 2: stores bytes at the current location of the current area.
void put_bytes(AsmContext& ctx, const uint8_t* data, uint32_t n) {
  if (ctx.lst) listing_bytes(ctx, data, n);
  Area* a = ctx.current_area();
  if (ctx.pass == 2 && a) {
    if (a->is_noinit()) {
      bool nonzero = false;
      for (uint32_t i = 0; i < n; ++i) nonzero |= data[i] != 0;
      if (nonzero) error(ctx, "%s", msg::kNonZeroInNoinit);
    } else {
      uint32_t offset = ctx.location - a->origin;
      if (uint64_t(offset) + n <= a->bytes.size()) {
        if (n) std::memcpy(a->bytes.data() + offset, data, n);
      } else if (!a->outgrown) {
        // Reported once; what follows is not stored, and the error keeps
        // the object from being written.
        error(ctx, kPhaseErrorArea, a->name.c_str());
        a->outgrown = true;
      }
    }
  }
  ctx.location += n;
}

// a.out output has one segment of each kind: text (code), data and bss
// (zero-initialised). Pass 1, before another area of `attrs` is created.
void check_aout_segments(AsmContext& ctx, uint32_t attrs) {
  if (ctx.output != OutputStyle::Aout) return;
  auto kind = [](uint32_t a) { return (a & kAreaNoInit) ? 2 : (a & kAreaCode) ? 0 : 1; };
  static const char* const kTooMany[] = {msg::kTooManyCodeAreasAout, msg::kTooManyDataAreasAout,
                                         msg::kTooManyBssAreasAout};
  for (std::size_t i = 1; i < ctx.areas.size(); ++i) {
    if (kind(ctx.areas[i].attrs) == kind(attrs)) {
      error(ctx, "%s", kTooMany[kind(attrs)]);
      return;
    }
  }
}

}  // namespace

bool ensure_area(AsmContext& ctx) {
  if (ctx.area) return true;
  // Only an instruction can need an area while the dialect is undecided, and
  // code fixes ZOF output, which the a.out-style dialect could not use: the
  // area is the native one then, named alike in both passes.
  bool native = ctx.dialect != Dialect::Aout;
  if (native) {
    error(ctx, "%s", msg::kAreaDirectiveMissing);
    if (ctx.pass == 1) warning(ctx, "%s", msg::kFakingArea);
  }
  std::string name = native ? "$$$$$$$" : ".text";
  uint32_t attrs = kAreaCode;
  if (ctx.settings.pc32) attrs |= kArea32Bit;
  if (!ctx.settings.swst) attrs |= kAreaNoSwStackCheck;
  start_area(ctx, name, attrs, 2, 0);
  return !ctx.diag.terminated;
}

void start_area(AsmContext& ctx, const std::string& name, uint32_t attrs, uint32_t alignment, uint8_t base_reg) {
  if (ctx.area) end_area(ctx);
  if (ctx.pass == 1) {
    if (ctx.areas.empty()) ctx.areas.emplace_back();  // areas are numbered from 1
    check_aout_segments(ctx, attrs);
    Area a;
    a.name = name;
    a.attrs = attrs;
    a.alignment = alignment;
    a.base_reg = base_reg;
    a.absolute = attrs & kAreaAbs;
    if (ctx.origin_pending) {
      a.absolute = true;
      a.origin = ctx.pending_origin;
      ctx.origin_pending = false;
    }
    ctx.areas.push_back(std::move(a));
    enter_area_symbol(ctx, uint32_t(ctx.areas.size() - 1));
    ctx.area = uint32_t(ctx.areas.size() - 1);
    debug_area_started(ctx, ctx.area);
  } else {
    ctx.area = ++ctx.area_count_pass2;
    if (ctx.area >= ctx.areas.size()) {
      fatal(ctx, "%s", msg::kAreaNumberOutOfRange);
      ctx.area = 0;
      return;
    }
    Area& a = ctx.areas[ctx.area];
    a.bytes.assign(a.is_noinit() ? 0 : a.size, 0);
    a.relocs.clear();
    a.have_previous = false;
    a.pass2_started = true;
    a.outgrown = false;
  }
  ctx.location = ctx.areas[ctx.area].origin;
  add_local_record(ctx, LocalLabelRecord::Type::Routine);
  ctx.routine_name.clear();
}

void enter_section(AsmContext& ctx, const std::string& name, uint32_t attrs) {
  uint32_t target = 0;
  for (uint32_t i = 1; i < ctx.areas.size(); ++i)
    if (ctx.areas[i].name == name) target = i;
  if (target && target == ctx.area) return;
  if (!target && ctx.pass == 2) {
    fatal(ctx, "%s", msg::kAreaNumberOutOfRange);
    return;
  }
  if (ctx.area) {
    place_literal_pool(ctx);
    Area& cur = ctx.areas[ctx.area];
    uint32_t used = ctx.location - cur.origin;
    if (ctx.pass == 1 && ((used + 3) & ~3u) > cur.size) cur.size = (used + 3) & ~3u;
    cur.resume_location = ctx.location;
  }
  if (!target) {
    if (ctx.areas.empty()) ctx.areas.emplace_back();
    check_aout_segments(ctx, attrs);
    Area a;
    a.name = name;
    a.attrs = attrs;
    ctx.areas.push_back(std::move(a));
    target = uint32_t(ctx.areas.size() - 1);
    enter_area_symbol(ctx, target);
  }
  ctx.area = target;
  Area& a = ctx.areas[target];
  if (ctx.pass == 2 && !a.pass2_started) {
    a.bytes.assign(a.is_noinit() ? 0 : a.size, 0);
    a.relocs.clear();
    a.pass2_started = true;
    a.outgrown = false;
    a.resume_location = a.origin;
  }
  ctx.location = a.resume_location;
}

void end_area(AsmContext& ctx) {
  if (!ctx.area) return;
  place_literal_pool(ctx);
  Area& a = ctx.areas[ctx.area];
  uint32_t used = ctx.location - a.origin;
  a.resume_location = ctx.location;
  if (ctx.pass == 1) {
    if (((used + 3) & ~3u) > a.size) a.size = (used + 3) & ~3u;
    if (used > ctx.max_area_size && !a.is_noinit()) error(ctx, "%s", msg::kAreaTooLarge);
    debug_area_ended(ctx);
  } else if (used > a.size && !a.outgrown) {
    error(ctx, kPhaseErrorArea, a.name.c_str());
    a.outgrown = true;
  }
}

void align_location(AsmContext& ctx, uint32_t boundary, uint32_t offset) {
  if (boundary <= 1) return;
  uint32_t rem = (ctx.location - offset) & (boundary - 1);
  if (!rem) return;
  emit_zeros(ctx, boundary - rem);
}

void emit_zeros(AsmContext& ctx, uint32_t n) {
  Area* a = ctx.current_area();
  if (a) a->have_previous = false;
  if (ctx.pass == 1 || !a || a->is_noinit()) {
    ctx.location += n;
    return;
  }
  // Pass 2 starts each area's contents as zeros, and the location never
  // goes back over bytes already written: only the size needs checking.
  uint32_t offset = ctx.location - a->origin;
  if (uint64_t(offset) + n > a->bytes.size() && !a->outgrown) {
    error(ctx, kPhaseErrorArea, a->name.c_str());
    a->outgrown = true;
  }
  ctx.location += n;
}

void emit_byte(AsmContext& ctx, uint8_t value) {
  if (Area* a = ctx.current_area()) a->have_previous = false;
  put_bytes(ctx, &value, 1);
}

void emit_halfword(AsmContext& ctx, uint16_t value) {
  if (Area* a = ctx.current_area()) a->have_previous = false;
  uint8_t b[2];
  store16(b, value, order(ctx));
  put_bytes(ctx, b, 2);
}

void emit_word(AsmContext& ctx, uint32_t value) {
  if (Area* a = ctx.current_area()) a->have_previous = false;
  uint8_t b[4];
  store32(b, value, order(ctx));
  put_bytes(ctx, b, 4);
}

void emit_instruction(AsmContext& ctx, uint32_t word) {
  if (ctx.pass == 2 || ctx.lst) {
    uint8_t b[4];
    store32(b, word, order(ctx));
    put_bytes(ctx, b, 4);
  } else {
    ctx.location += 4;  // pass 1 only counts
  }
  if (Area* a = ctx.current_area()) {
    a->have_previous = true;
    a->previous_word = word;
    a->code_emitted = true;
  }
}

void add_reloc(AsmContext& ctx, Reloc::Kind kind, SymbolId symbol, uint32_t area) {
  Area* a = ctx.current_area();
  if (ctx.pass != 2 || !a) return;
  Reloc r;
  r.kind = kind;
  r.offset = ctx.location - a->origin;
  r.symbol = symbol;
  r.area = area;
  a->relocs.push_back(r);
}

// ---- Literal pools ----

namespace {

// How far a load can reach: LDR has a 12-bit byte offset, LDF an 8-bit word
// offset (FP literals are only ever loaded by LDF).
int64_t reach_of(LiteralEntry::Kind kind) {
  return kind == LiteralEntry::Kind::Single || kind == LiteralEntry::Kind::Double ? 1020 : 4095;
}

bool within_reach(uint32_t entry_address, uint32_t location, int64_t reach) {
  int64_t d = int64_t(entry_address) - (int64_t(location) + 8);
  return d >= -reach && d <= reach;
}

// Behind the location and beyond reach: as the location only grows within
// an area, such an entry is never in reach again.
bool left_behind(const LiteralRef& e, uint32_t location) {
  return e.placed && int64_t(e.address) < int64_t(location) + 8 - 4095;
}

LiteralKey key_of(const LiteralEntry& e) {
  return {uint8_t(e.kind), e.value, e.value2, e.symbol, e.ref_area, e.area};
}

LiteralPool& current_pool(AsmContext& ctx) {
  while (ctx.pools.size() <= ctx.current_pool) ctx.pools.emplace_back();
  return ctx.pools[ctx.current_pool];
}

// The first entry holding this value that a load here can reach (an entry
// of the pool still being filled counts in pass 1): its address (0 while
// it is not placed); false when there is none.
bool find_literal(AsmContext& ctx, LiteralRefs& r, int64_t reach, uint32_t& address) {
  while (r.front < r.size() && left_behind(r[r.front], ctx.location)) ++r.front;
  // The references are in pool order: those of pools still to come end the
  // search (there may be one per pool of the source).
  for (std::size_t i = r.front; i < r.size(); ++i) {
    const LiteralRef e = r[i];
    if (e.pool > ctx.current_pool) break;
    if (ctx.pass == 1 ? (!e.placed || within_reach(e.address, ctx.location, reach))
                      : (e.placed && within_reach(e.address, ctx.location, reach))) {
      address = e.address;
      return true;
    }
  }
  return false;
}

// Adds an entry to the references of its value, keeping them in (pool,
// entry) order: pass 1 adds in that order anyway; an entry claimed in pass 2
// may belong before references of later pools.
void index_literal(AsmContext& ctx, uint32_t pool, uint32_t entry) {
  const LiteralEntry& e = ctx.pools[pool].entries[entry];
  ctx.literal_index[key_of(e)].insert_in_order({pool, entry, e.address, e.placed});
}

}  // namespace

bool request_literal(AsmContext& ctx, const LiteralRequest& r, uint32_t& address) {
  address = 0;
  if (trial_gives_up(ctx)) return false;
  LiteralPool& pool = current_pool(ctx);
  LiteralEntry want;
  want.kind = r.kind;
  want.value = r.value;
  want.value2 = r.value2;
  want.symbol = r.symbol;
  want.ref_area = r.ref_area;
  want.area = ctx.area;
  if (ctx.pass == 1) {
    LiteralRefs* refs = nullptr;
    if (r.known) {
      // One look-up finds the value's references or makes room for them.
      refs = &ctx.literal_index.refs(key_of(want), want.refs);
      if (find_literal(ctx, *refs, reach_of(r.kind), address)) return true;
    }
    want.shareable = r.known;
    pool.area = ctx.area;
    pool.entries.push_back(want);
    if (refs) refs->push_back({uint32_t(ctx.current_pool), uint32_t(pool.entries.size() - 1)});
    return true;
  }
  // Pass 2: an entry holding this value within reach (one pass 1 shared, or
  // one claimed already, whose claim is kept), else the first unclaimed
  // entry of the current pool that pass 1 kept for a value it did not know.
  LiteralRefs* known = ctx.literal_index.find(key_of(want));
  if (known && find_literal(ctx, *known, reach_of(r.kind), address)) return true;
  while (pool.claim_cursor < pool.entries.size() &&
         (pool.entries[pool.claim_cursor].used || pool.entries[pool.claim_cursor].shareable))
    ++pool.claim_cursor;
  for (std::size_t i = pool.claim_cursor; i < pool.entries.size(); ++i) {
    LiteralEntry& e = pool.entries[i];
    if (e.used || e.shareable || e.area != ctx.area || !e.placed) continue;
    if (!within_reach(e.address, ctx.location, reach_of(r.kind))) continue;
    if (e.kind != r.kind && e.kind != LiteralEntry::Kind::Constant) continue;
    if (e.size() != want.size()) continue;
    e.kind = r.kind;
    e.value = r.value;
    e.value2 = r.value2;
    e.symbol = r.symbol;
    e.ref_area = r.ref_area;
    e.used = true;
    index_literal(ctx, uint32_t(ctx.current_pool), uint32_t(i));
    address = e.address;
    return true;
  }
  error(ctx, "%s", msg::kLiteralPoolTooDistant);
  return false;
}

void place_literal_pool(AsmContext& ctx) {
  // Every placement closes a pool, empty or not, so that both passes number
  // the pools alike and each literal is placed where pass 1 put it.
  if (ctx.pass == 1) current_pool(ctx);
  if (ctx.current_pool >= ctx.pools.size()) {
    ++ctx.current_pool;
    return;
  }
  LiteralPool& pool = ctx.pools[ctx.current_pool];
  if (pool.entries.empty()) {
    ++ctx.current_pool;
    return;
  }
  align_location(ctx, 4);
  if (ctx.pass == 1) {
    pool.address = ctx.location;
    pool.placed = true;
    uint32_t at = ctx.location;
    for (std::size_t i = 0; i < pool.entries.size(); ++i) {
      LiteralEntry& e = pool.entries[i];
      e.address = at;
      e.placed = true;
      at += e.size();
      // The value's references learn where it is (its own is the latest).
      if (!e.shareable) continue;
      LiteralRefs& refs = ctx.literal_index.record(e.refs);
      for (std::size_t k = refs.size(); k-- > 0;) {
        LiteralRef& x = refs.at(k);
        if (x.pool == ctx.current_pool && x.entry == i) {
          x.address = e.address;
          x.placed = true;
          break;
        }
      }
    }
    ctx.location = at;
  } else {
    for (LiteralEntry& e : pool.entries) {
      switch (e.kind) {
        case LiteralEntry::Kind::Constant:
        case LiteralEntry::Kind::Single: emit_word(ctx, e.value); break;
        case LiteralEntry::Kind::Double:
          emit_word(ctx, e.value);
          emit_word(ctx, e.value2);
          break;
        case LiteralEntry::Kind::Address:
          add_reloc(ctx, Reloc::Kind::WordArea, kNoSymbol, ctx.area);
          emit_word(ctx, e.value);
          break;
        case LiteralEntry::Kind::Symbol:
          if (e.symbol != kNoSymbol) add_reloc(ctx, Reloc::Kind::WordSymbol, e.symbol, 0);
          else add_reloc(ctx, Reloc::Kind::WordArea, kNoSymbol, e.ref_area);
          emit_word(ctx, e.value);
          break;
      }
    }
  }
  ++ctx.current_pool;
}

}  // namespace zel::as

namespace zel::as {

void enter_object_symbol(AsmContext& ctx, SymbolId id) {
  Symbol& s = ctx.symbols[id];
  if (s.obj_index != kNoObjectIndex) return;
  s.obj_index = uint32_t(ctx.object_symbols.size());
  ctx.object_symbols.push_back({false, id});
}

void enter_area_symbol(AsmContext& ctx, uint32_t area) {
  ctx.object_symbols.push_back({true, area});
}

}  // namespace zel::as
