// Reading and writing the values carried by relocatable instructions.
#include "link/instr_fields.h"

#include "support/isa.h"

namespace zel::link {
namespace {

using isa::kRd;
using isa::kRn;

// Bits 27-25 equal to 101 mark B or BL.
bool is_branch(uint32_t w) { return (w & 0x0E000000u) == 0x0A000000u; }
// Bits 27-25 equal to 010 mark a load or store with an immediate offset.
bool is_load_store_imm(uint32_t w) { return (w & 0x0E000000u) == 0x04000000u; }
uint32_t op_bits(uint32_t w) { return (w >> 20) & 0xFF; }
// The whole byte of bits 27-20 is compared, so only ADD (0x28) and SUB (0x24) with S clear match.
bool is_add_sub_imm(uint32_t w) { return op_bits(w) == 0x28 || op_bits(w) == 0x24; }

// The word with its offset set to v (|v| fits in 12 bits: callers check).
uint32_t set_load_store_offset(uint32_t w, int64_t v) {
  // The sign goes into the U bit and the magnitude into the 12-bit offset.
  return isa::kOffset12.put(isa::kUp.put(w, v >= 0), uint32_t(v < 0 ? -v : v));
}

}  // namespace

// Takes the 8 bits below the highest even-aligned bit pair holding a 1. For example, m = 0x12345
// has its high bit at 16, so top = 17 and shift = 10, giving (0x12345 >> 10) & 0xFF = 0x48. The
// chunk is then 0x48 << 10 = 0x12000. Values below 0x100 are returned whole.
uint32_t largest_chunk(uint32_t m) {
  if (m < 0x100) return m;
  unsigned high = 31 - unsigned(__builtin_clz(m));
  unsigned top = high | 1;  // upper bit of the even-aligned pair
  unsigned shift = top - 7;
  return ((m >> shift) & 0xFF) << shift;
}

// Uses the same shift as largest_chunk, expressed as a right rotation. For chunk 0x12000, shift is
// 10, so rot = (32 - 10) / 2 = 11 and the field is 0xB48; rotating 0x48 right by 22 equals
// shifting it left by 10. Chunks below 0x100 encode with rotation 0.
uint32_t encode_rotated(uint32_t chunk) {
  if (chunk < 0x100) return chunk;
  unsigned high = 31 - unsigned(__builtin_clz(chunk));
  unsigned shift = (high | 1) - 7;
  return (((32 - shift) / 2) & 15) << 8 | (chunk >> shift);
}

// Branches are recognised even without an instruction count; every other kind needs ii !=
// kNoInstrCount. For ADD/SUB, ii = 0 allows up to three instructions, while a positive ii limits
// the whole sequence, trailing load/store included. Each following instruction must use the same
// opcode, with Rd and Rn equal to the first instruction's Rd. A trailing load/store must use that
// register as its base.
InstrSeq recognise_instr(const uint8_t* p, std::size_t words, ByteOrder order, int ii) {
  InstrSeq seq;
  if (words == 0) return seq;
  uint32_t w0 = load32(p, order);
  if (is_branch(w0)) {
    seq.kind = InstrKind::Branch;
    return seq;
  }
  if (ii == kNoInstrCount) return seq;
  if (is_load_store_imm(w0)) {
    seq.kind = InstrKind::LoadStore;
    seq.load_store = true;
    return seq;
  }
  if (!is_add_sub_imm(w0)) return seq;
  seq.kind = InstrKind::AddSub;
  unsigned limit = ii == 0 ? 3 : unsigned(ii);
  uint32_t reg = kRd.get(w0);
  seq.add_count = 1;
  while (seq.add_count < limit && seq.add_count < words) {
    uint32_t w = load32(p + 4 * seq.add_count, order);
    if (op_bits(w) != op_bits(w0) || kRd.get(w) != reg || kRn.get(w) != reg) break;
    ++seq.add_count;
  }
  bool room = ii == 0 || seq.add_count < unsigned(ii);
  if (room && seq.add_count < words) {
    uint32_t w = load32(p + 4 * seq.add_count, order);
    seq.load_store = is_load_store_imm(w) && kRn.get(w) == reg;
  }
  return seq;
}

// An ADD/SUB sequence carries the sum of its rotated immediates, negated for SUB, plus any
// trailing load/store's signed offset. For example, ADD #0x1000, ADD #0x24, then LDR [r, #8] gives
// 0x102C.
int32_t instr_value(const uint8_t* p, const InstrSeq& seq, ByteOrder order) {
  uint32_t w0 = load32(p, order);
  switch (seq.kind) {
    case InstrKind::Branch: return isa::branch_offset(w0);
    case InstrKind::LoadStore: return isa::transfer_offset(w0);
    case InstrKind::None: return 0;
    case InstrKind::AddSub: break;
  }
  uint32_t sum = 0;
  for (unsigned i = 0; i < seq.add_count; ++i) sum += isa::rotated_imm(load32(p + 4 * i, order));
  if (op_bits(w0) == 0x24) sum = 0u - sum;
  if (seq.load_store) sum += uint32_t(isa::transfer_offset(load32(p + 4 * seq.add_count, order)));
  return int32_t(sum);
}

// None accepts only 0. A branch always stores v >> 2 in 24 bits and reports any low bits as
// Unaligned. A lone load/store accepts a magnitude up to 0xFFF. For ADD/SUB, an existing trailing
// offset is kept when the remaining difference fits in 8 bits per instruction. The value is then
// split greedily into rotated chunks, with ADD for positive values and SUB for negative ones, and
// the rest goes to the load/store or into `left`.
InsertResult insert_instr_value(uint8_t* p, const InstrSeq& seq, ByteOrder order, int32_t v, uint32_t& left) {
  left = 0;
  uint32_t w0 = load32(p, order);
  switch (seq.kind) {
    case InstrKind::None:
      left = uint32_t(v);
      return v == 0 ? InsertResult::Ok : InsertResult::TooBig;
    case InstrKind::Branch:
      store32(p, (w0 & 0xFF000000u) | ((uint32_t(v) >> 2) & 0xFFFFFF), order);
      if (!(v & 3)) return InsertResult::Ok;
      left = uint32_t(v);
      return InsertResult::Unaligned;
    case InstrKind::LoadStore: {
      int64_t mag = v < 0 ? -int64_t(v) : v;
      if (mag > 0xFFF) {
        left = uint32_t(mag);
        return InsertResult::TooBig;
      }
      store32(p, set_load_store_offset(w0, v), order);
      return InsertResult::Ok;
    }
    case InstrKind::AddSub: break;
  }
  uint8_t* ls = p + 4 * seq.add_count;
  int64_t carried = v;
  bool load_store_keeps = false;
  if (seq.load_store) {
    int64_t d = int64_t(v) - isa::transfer_offset(load32(ls, order));
    uint64_t mag = uint64_t(d < 0 ? -d : d);
    if (mag < (uint64_t(1) << (8 * seq.add_count))) carried = d, load_store_keeps = true;
  }
  bool positive = carried >= 0;
  uint64_t m64 = uint64_t(positive ? carried : -carried);
  uint32_t m = uint32_t(m64);
  uint32_t opcode = positive ? 0x28u : 0x24u;
  for (unsigned i = 0; i < seq.add_count; ++i) {
    uint32_t chunk = largest_chunk(m);
    m -= chunk;
    uint32_t w = load32(p + 4 * i, order);
    // The mask keeps the condition, Rn and Rd fields, and clears the opcode byte and the operand
    // before the new ones are written.
    w = (w & 0xF00FF000u) | opcode << 20 | encode_rotated(chunk);
    store32(p + 4 * i, w, order);
  }
  if (seq.load_store && !load_store_keeps) {
    if (m > 0xFFF) {
      left = m;
      return InsertResult::TooBig;
    }
    store32(ls, set_load_store_offset(load32(ls, order), positive ? int64_t(m) : -int64_t(m)), order);
    return InsertResult::Ok;
  }
  left = m;
  return m == 0 ? InsertResult::Ok : InsertResult::TooBig;
}

}  // namespace zel::link
