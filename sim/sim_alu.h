// Arithmetic shared by the plain executor and the fast handlers of the
// execution loop: condition tests, the barrel shifter with its carry-out, and
// the sixteen data-processing operations with their flag rules. Written once
// so that the two paths cannot disagree.
#pragma once

#include "sim/sim_state.h"
#include "support/isa.h"

#include <cstdint>

#ifndef ZEL_SIM_INLINE
#define ZEL_SIM_INLINE [[gnu::always_inline]] inline
#endif

namespace zel {

// The flags come from anything with c and v members and N and Z read and
// set through flag_n, flag_z and set_nz: the state (n and z members), or the
// copy a run of blocks keeps in registers (BlockFlags).
template <typename Flags>
ZEL_SIM_INLINE uint32_t flag_n(const Flags& f) {
  return f.n;
}
template <typename Flags>
ZEL_SIM_INLINE uint32_t flag_z(const Flags& f) {
  return f.z;
}
template <typename Flags>
ZEL_SIM_INLINE void set_nz(Flags& f, uint32_t result) {
  f.n = result >> 31;
  f.z = result == 0;
}

// N and Z as one 64-bit word, N its top bit and Z set when its low half is
// zero: an instruction that sets them writes one register, a test reads one.
struct BlockFlags {
  uint64_t nz;
  uint32_t c, v;
  static uint64_t pack_nz(uint32_t n, uint32_t z) { return uint64_t(n) << 63 | uint64_t(z ? 0 : 1); }
};
ZEL_SIM_INLINE uint32_t flag_n(const BlockFlags& f) { return uint32_t(f.nz >> 63); }
ZEL_SIM_INLINE uint32_t flag_z(const BlockFlags& f) { return uint32_t(f.nz) == 0; }
ZEL_SIM_INLINE void set_nz(BlockFlags& f, uint32_t result) { f.nz = uint64_t(result) << 32 | result; }

template <typename Flags>
ZEL_SIM_INLINE bool condition_passes(uint32_t cond, const Flags& st) {
  switch (cond & 15) {
    case 0: return flag_z(st);
    case 1: return !flag_z(st);
    case 2: return st.c;
    case 3: return !st.c;
    case 4: return flag_n(st);
    case 5: return !flag_n(st);
    case 6: return st.v;
    case 7: return !st.v;
    case 8: return st.c && !flag_z(st);
    case 9: return !st.c || flag_z(st);
    case 10: return flag_n(st) == st.v;
    case 11: return flag_n(st) != st.v;
    case 12: return !flag_z(st) && flag_n(st) == st.v;
    case 13: return flag_z(st) || flag_n(st) != st.v;
    case 14: return true;
    default: return false;
  }
}

// Rm shifted by an immediate amount (0-31) of type LSL, LSR, ASR, ROR, with
// the #0 forms meaning no shift, LSR #32, ASR #32 and RRX.
ZEL_SIM_INLINE uint32_t shift_by_immediate(uint32_t rm, uint32_t type, uint32_t amount, uint32_t carry_in,
                                   uint32_t& carry_out) {
  switch (type & 3) {
    case 0:
      if (amount == 0) {
        carry_out = carry_in;
        return rm;
      }
      carry_out = (rm >> (32 - amount)) & 1;
      return rm << amount;
    case 1:
      if (amount == 0) {
        carry_out = rm >> 31;
        return 0;
      }
      carry_out = (rm >> (amount - 1)) & 1;
      return rm >> amount;
    case 2:
      if (amount == 0) {
        carry_out = rm >> 31;
        return uint32_t(int32_t(rm) >> 31);
      }
      carry_out = (rm >> (amount - 1)) & 1;
      return uint32_t(int32_t(rm) >> amount);
    default:
      if (amount == 0) {
        carry_out = rm & 1;
        return (carry_in << 31) | (rm >> 1);
      }
      carry_out = (rm >> (amount - 1)) & 1;
      return isa::rotate_right(rm, amount);
  }
}

// Rm shifted by the low byte of a register.
ZEL_SIM_INLINE uint32_t shift_by_register(uint32_t rm, uint32_t type, uint32_t amount, uint32_t carry_in,
                                  uint32_t& carry_out) {
  amount &= 0xFF;
  if (amount == 0) {
    carry_out = carry_in;
    return rm;
  }
  switch (type & 3) {
    case 0:
      if (amount < 32) {
        carry_out = (rm >> (32 - amount)) & 1;
        return rm << amount;
      }
      carry_out = amount == 32 ? rm & 1 : 0;
      return 0;
    case 1:
      if (amount < 32) {
        carry_out = (rm >> (amount - 1)) & 1;
        return rm >> amount;
      }
      carry_out = amount == 32 ? rm >> 31 : 0;
      return 0;
    case 2:
      if (amount < 32) {
        carry_out = (rm >> (amount - 1)) & 1;
        return uint32_t(int32_t(rm) >> amount);
      }
      carry_out = rm >> 31;
      return uint32_t(int32_t(rm) >> 31);
    default: {
      uint32_t result = isa::rotate_right(rm, amount & 31);
      carry_out = result >> 31;
      return result;
    }
  }
}

// a + b + carry_in with carry and signed overflow.
ZEL_SIM_INLINE uint32_t add_with_carry(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t& carry_out,
                               uint32_t& overflow) {
  uint64_t wide = uint64_t(a) + uint64_t(b) + carry_in;
  uint32_t result = uint32_t(wide);
  carry_out = uint32_t(wide >> 32);
  overflow = ((a ^ result) & (b ^ result)) >> 31;
  return result;
}

// Signed overflow of a - b and of a + b.
ZEL_SIM_INLINE uint32_t sub_overflows(uint32_t a, uint32_t b) {
  int32_t unused;
  return __builtin_sub_overflow(int32_t(a), int32_t(b), &unused);
}
ZEL_SIM_INLINE uint32_t add_overflows(uint32_t a, uint32_t b) {
  int32_t unused;
  return __builtin_add_overflow(int32_t(a), int32_t(b), &unused);
}

// Performs data-processing operation `opcode` on a (Rn) and b (operand 2).
// With set_flags, logical operations set N, Z and C (from shifter_carry) and
// keep V; arithmetic ones set all four.
template <typename Flags>
ZEL_SIM_INLINE uint32_t alu_operate(Flags& st, uint32_t opcode, uint32_t a, uint32_t b, uint32_t shifter_carry,
                            bool set_flags) {
  uint32_t result, carry = st.c, overflow = st.v;
  switch (opcode & 15) {
    case 0: case 8: result = a & b; carry = shifter_carry; break;     // AND, TST
    case 1: case 9: result = a ^ b; carry = shifter_carry; break;     // EOR, TEQ
    // With no carry in, the host's own flags give C and V.
    case 2: case 10: result = a - b; carry = a >= b; overflow = sub_overflows(a, b); break;  // SUB, CMP
    case 3: result = b - a; carry = b >= a; overflow = sub_overflows(b, a); break;           // RSB
    case 4: case 11: result = a + b; carry = result < a; overflow = add_overflows(a, b); break;  // ADD, CMN
    case 5: result = add_with_carry(a, b, st.c, carry, overflow); break;         // ADC
    case 6: result = add_with_carry(a, ~b, st.c, carry, overflow); break;        // SBC
    case 7: result = add_with_carry(b, ~a, st.c, carry, overflow); break;        // RSC
    case 12: result = a | b; carry = shifter_carry; break;            // ORR
    case 13: result = b; carry = shifter_carry; break;                // MOV
    case 14: result = a & ~b; carry = shifter_carry; break;           // BIC
    default: result = ~b; carry = shifter_carry; break;               // MVN
  }
  if (set_flags) {
    set_nz(st, result);
    st.c = carry;
    st.v = overflow;
  }
  return result;
}

// The lowest address a block transfer of `bytes` bytes reaches from base:
// increment after or before (up), decrement after or before.
constexpr uint32_t block_start(uint32_t base, uint32_t bytes, bool pre, bool up) {
  return up ? (pre ? base + 4 : base) : (pre ? base - bytes : base - bytes + 4);
}

constexpr bool dp_writes_rd(uint32_t opcode) { return opcode < 8 || opcode > 11; }
constexpr bool dp_reads_rn(uint32_t opcode) { return opcode != 13 && opcode != 15; }

// SUBS, RSBS, ADDS, ADCS, SBCS, RSCS, CMP and CMN read Rn before forming a
// register-shifted operand 2, so R15 as Rn reads pc + 8 there.
inline bool dp_reads_rn_first(uint32_t opcode, bool set_flags) {
  return set_flags && ((opcode >= 2 && opcode <= 7) || opcode == 10 || opcode == 11);
}

}  // namespace zel
