// Hash-indexed symbol storage and the predefined register names.
#include "asm/symbols.h"

#include <cstdio>
#include <cstring>

#include "asm/options.h"

namespace zel::as {

namespace {

// Both slot tables are powers of two, so `& mask` wraps a probe, and grow keeps that by doubling.
constexpr std::size_t kInitialSlots = 4096;
constexpr std::size_t kInitialShortSlots = 256;
// Names of this length or shorter are found by one integer compare in their own table, with no
// string compare and no hash.
constexpr std::size_t kShortName = 3;

// Length in the low byte, the characters above it: never 0, and equal only
// for equal names.
uint32_t pack_short(std::string_view name) {
  // For example, "pc" packs to 2 | 0x70 << 8 | 0x63 << 16 = 0x00637002; three characters and the
  // length fill at most the four bytes.
  uint32_t key = uint32_t(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) key |= uint32_t(static_cast<unsigned char>(name[i])) << (8 * (i + 1));
  return key;
}

// A long name's stored key is already its mixed hash, so it picks the slot unchanged.
uint32_t identity_slot(uint32_t h) { return h; }
// Packed names differ mostly in their high bytes: spread them.
uint32_t short_slot(uint32_t key) { return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32); }

}  // namespace

SymbolTable::SymbolTable() { clear(); }

// A slot holds the hash or packed key in its high 32 bits and the symbol id plus one in its low
// 32, so 0 marks an empty slot.
void SymbolTable::clear() {
  symbols_.clear();
  slots_.assign(kInitialSlots, 0);
  short_slots_.assign(kInitialShortSlots, 0);
  short_count_ = 0;
}

// Eight bytes at a time (the last group read overlapping the one before):
// a name costs a multiply per group rather than one per character.
uint32_t SymbolTable::hash(std::string_view name) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = name.data();
  std::size_t n = name.size();
  uint64_t h = uint64_t(n) * kMul;
  auto mix = [&](uint64_t w) { h = (h ^ w) * kMul; };
  // The loop leaves 1 to 8 bytes for the tail; for an 11-character name, one group of 8 is mixed
  // and then the 3-byte branch below.
  for (; n > 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    mix(w);
  }
  // 4 to 8 bytes left: the first four and the last four, which overlap when fewer than eight are
  // left.
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    mix(uint64_t(a) | uint64_t(b) << 32);
  } else if (n > 0) {
    mix(uint64_t(static_cast<unsigned char>(p[0])) | uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
        uint64_t(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  // Every bit of the name reaches the low bits, which pick the slot.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return uint32_t(h);
}

SymbolId SymbolTable::find(std::string_view name) const {
  if (name.size() <= kShortName) {
    uint32_t key = pack_short(name);
    std::size_t mask = short_slots_.size() - 1;
    for (std::size_t i = short_slot(key) & mask;; i = (i + 1) & mask) {
      uint64_t s = short_slots_[i];
      // Slots are emptied only by clear, so the first empty slot ends the chain.
      if (!s) return kNoSymbol;
      if (uint32_t(s >> 32) == key) return uint32_t(s) - 1;
    }
  }
  uint32_t h = hash(name);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    uint64_t s = slots_[i];
    if (!s) return kNoSymbol;
    // Different names can share a hash, so a match also needs the stored name to be equal.
    if (uint32_t(s >> 32) == h && symbols_[uint32_t(s) - 1].name == name) return uint32_t(s) - 1;
  }
}

void SymbolTable::grow(std::vector<uint64_t>& slots, uint32_t (*slot_of)(uint32_t)) {
  // Entries are placed again from their stored keys, without reading the names.
  std::vector<uint64_t> bigger(slots.size() * 2, 0);
  std::size_t mask = bigger.size() - 1;
  for (uint64_t s : slots) {
    if (!s) continue;
    std::size_t i = slot_of(uint32_t(s >> 32)) & mask;
    while (bigger[i]) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots.swap(bigger);
}

SymbolId SymbolTable::find_or_create(std::string_view name) {
  if (name.size() <= kShortName) {
    uint32_t key = pack_short(name);
    std::size_t mask = short_slots_.size() - 1;
    std::size_t i = short_slot(key) & mask;
    for (;; i = (i + 1) & mask) {
      uint64_t s = short_slots_[i];
      if (!s) break;
      if (uint32_t(s >> 32) == key) return uint32_t(s) - 1;
    }
    // Ids are indices into symbols_, given in creation order, so an id stays valid when the slot
    // tables grow.
    SymbolId id = SymbolId(symbols_.size());
    symbols_.emplace_back();
    symbols_.back().name.assign(name.data(), name.size());
    short_slots_[i] = uint64_t(key) << 32 | (id + 1);
    // The table grows once it is more than half full, which keeps an empty slot for probing to
    // stop at; with 256 slots, the 129th short name doubles it to 512.
    if (++short_count_ * 2 > short_slots_.size()) grow(short_slots_, short_slot);
    return id;
  }
  uint32_t h = hash(name);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  for (;; i = (i + 1) & mask) {
    uint64_t s = slots_[i];
    if (!s) break;
    if (uint32_t(s >> 32) == h && symbols_[uint32_t(s) - 1].name == name) return uint32_t(s) - 1;
  }
  SymbolId id = SymbolId(symbols_.size());
  symbols_.emplace_back();
  symbols_.back().name.assign(name.data(), name.size());
  slots_[i] = uint64_t(h) << 32 | (id + 1);
  // Long names count as all symbols minus short ones; with 4096 slots, the 2049th long name
  // triggers growth.
  if ((symbols_.size() - short_count_) * 2 > slots_.size()) grow(slots_, identity_slot);
  return id;
}

namespace {

void define_register(SymbolTable& t, const char* name, RegClass rclass, uint32_t number) {
  // find_or_create returns an existing entry, so defining a name again overwrites that symbol in
  // place.
  Symbol& s = t[t.find_or_create(name)];
  s.kind = SymKind::Register;
  s.rclass = rclass;
  s.value = number;
  s.defined = true;
  s.final_value = true;
}

void define_numbered(SymbolTable& t, char letter, int count, RegClass rclass) {
  char name[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "%c%d", letter, i);
    define_register(t, name, rclass, uint32_t(i));
  }
}

}  // namespace

void define_predefined_registers(SymbolTable& t, const AsmSettings& s) {
  define_numbered(t, 'r', 16, RegClass::Core);
  define_numbered(t, 'R', 16, RegClass::Core);
  define_register(t, "lr", RegClass::Core, 14);
  define_register(t, "LR", RegClass::Core, 14);
  define_register(t, "pc", RegClass::Core, 15);
  define_register(t, "PC", RegClass::Core, 15);
  define_numbered(t, 'f', 8, RegClass::Fp);
  define_numbered(t, 'F', 8, RegClass::Fp);
  define_numbered(t, 'p', 16, RegClass::CoproNum);
  define_numbered(t, 'c', 16, RegClass::CoproReg);
  if (!s.zpcs_names) return;
  // Each name's index is its register number; reentrant renames 9 to "sb", and without swst 10
  // becomes "v7", or "v6" when reentrant, where 9 is already "sb".
  const char* names[14] = {"a1", "a2", "a3", "a4", "v1", "v2", "v3", "v4", "v5", "v6", "sl", "fp", "ip", "sp"};
  if (s.reentrant) names[9] = "sb";
  if (!s.swst) names[10] = s.reentrant ? "v6" : "v7";
  for (uint32_t i = 0; i < 14; ++i) define_register(t, names[i], RegClass::Core, i);
}

}  // namespace zel::as
