// Hand encoders for the instruction words the simulator tests run, so that a
// test reads as the program it runs. Only the forms the tests need; each
// asserts what it cannot encode.
#pragma once

#include "support/isa.h"

#include <cassert>
#include <cstdint>
#include <initializer_list>

namespace zel::test {

// Condition codes in the order of their four-bit field, EQ = 0 to NV = 15, so cond() can shift one
// straight into bits 31-28.
enum : uint32_t { EQ, NE, CS, CC, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL, NV };
// Data-processing opcodes in the order of their field in bits 24-21, from AND = 0 to MVN = 15.
enum : uint32_t { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };
// Shift types in the order of their two-bit field in bits 6-5.
enum : uint32_t { LSL, LSR, ASR, ROR };

// Every encoder here builds its word with condition AL (0xE); cond swaps in another. For example,
// cond(NE, kNop) keeps 0x01A00000 and adds 1 << 28, giving 0x11A00000.
constexpr uint32_t cond(uint32_t c, uint32_t word) { return (word & 0x0FFFFFFF) | c << 28; }

// encode_rotated_imm gives the twelve-bit rotate-and-byte field, or nothing when value has no such
// form. The 0x02000000 inside 0xE2000000 is the immediate-operand bit.
inline uint32_t dp_imm(uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t value) {
  auto field = isa::encode_rotated_imm(value);
  assert(field && "immediate not encodable");
  return 0xE2000000 | op << 21 | uint32_t(s) << 20 | rn << 16 | rd << 12 | *field;
}
constexpr uint32_t dp_reg(uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t shift = LSL,
                          uint32_t amount = 0) {
  // The shift amount goes in bits 11-7, masked to five bits, so an amount of 32 encodes as 0. For
  // example, dp_reg(ADD, false, 0, 1, 2, LSL, 3) gives 0xE0810182.
  return 0xE0000000 | op << 21 | uint32_t(s) << 20 | rn << 16 | rd << 12 | (amount & 31) << 7 | shift << 5 | rm;
}
constexpr uint32_t dp_regreg(uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t shift,
                             uint32_t rs) {
  // Bit 4 (the 0x10) selects a shift by the register rs, which sits in bits 11-8 instead of an
  // amount.
  return 0xE0000010 | op << 21 | uint32_t(s) << 20 | rn << 16 | rd << 12 | rs << 8 | shift << 5 | rm;
}
// Rn is 0 because MOV takes no first operand.
inline uint32_t mov_imm(uint32_t rd, uint32_t value) { return dp_imm(MOV, false, rd, 0, value); }
constexpr uint32_t mov_reg(uint32_t rd, uint32_t rm) { return dp_reg(MOV, false, rd, 0, rm); }
constexpr uint32_t kNop = 0xE1A00000;  // MOV r0, r0

// LDR/STR with an immediate offset (negative: subtract).
constexpr uint32_t transfer_imm(bool load, bool byte, uint32_t rd, uint32_t rn, int32_t offset, bool pre = true,
                                bool writeback = false) {
  // The sign goes into the U bit (23) and only the magnitude is stored. Bits of the magnitude
  // above the twelfth are masked away.
  uint32_t magnitude = uint32_t(offset < 0 ? -offset : offset);
  // For example, ldr(0, 1, -4) sets P and L with U clear, and gives 0xE5110004.
  return 0xE4000000 | uint32_t(pre) << 24 | uint32_t(offset >= 0) << 23 | uint32_t(byte) << 22 |
         uint32_t(writeback) << 21 | uint32_t(load) << 20 | rn << 16 | rd << 12 | (magnitude & 0xFFF);
}
constexpr uint32_t ldr(uint32_t rd, uint32_t rn, int32_t offset = 0) { return transfer_imm(true, false, rd, rn, offset); }
constexpr uint32_t str(uint32_t rd, uint32_t rn, int32_t offset = 0) { return transfer_imm(false, false, rd, rn, offset); }
constexpr uint32_t transfer_reg(bool load, bool byte, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t shift,
                                uint32_t amount, bool up = true, bool pre = true, bool writeback = false) {
  // Bit 25, set by 0xE6000000, marks the offset as a shifted register rather than an immediate.
  return 0xE6000000 | uint32_t(pre) << 24 | uint32_t(up) << 23 | uint32_t(byte) << 22 | uint32_t(writeback) << 21 |
         uint32_t(load) << 20 | rn << 16 | rd << 12 | (amount & 31) << 7 | shift << 5 | rm;
}

// LDM/STM: mode by (pre, up); user_bank is the ^.
constexpr uint32_t block(bool load, uint32_t rn, uint32_t list, bool pre, bool up, bool writeback,
                         bool user_bank = false) {
  // Only the low sixteen bits of list are kept, one bit per register r0-r15.
  return 0xE8000000 | uint32_t(pre) << 24 | uint32_t(up) << 23 | uint32_t(user_bank) << 22 |
         uint32_t(writeback) << 21 | uint32_t(load) << 20 | rn << 16 | (list & 0xFFFF);
}
constexpr uint32_t ldmia(uint32_t rn, uint32_t list, bool wb = false) { return block(true, rn, list, false, true, wb); }
constexpr uint32_t stmia(uint32_t rn, uint32_t list, bool wb = false) { return block(false, rn, list, false, true, wb); }
// stmfd is pre-decrement with writeback (push). ldmfd is its matching pop: post-increment with
// writeback.
constexpr uint32_t stmfd(uint32_t rn, uint32_t list) { return block(false, rn, list, true, false, true); }
constexpr uint32_t ldmfd(uint32_t rn, uint32_t list) { return block(true, rn, list, false, true, true); }

constexpr uint32_t branch(uint32_t from, uint32_t to, bool link = false) {
  // The offset counts words from from + 8, and unsigned wrap-around gives backward branches. For
  // example, branch(0x8000, 0x8000) computes -8 >> 2, which is 0xFFFFFE, giving 0xEAFFFFFE. link
  // sets bit 24 for BL.
  return 0xEA000000 | uint32_t(link) << 24 | (((to - from - 8) >> 2) & 0xFFFFFF);
}
constexpr uint32_t swi(uint32_t n) { return 0xEF000000 | (n & 0xFFFFFF); }

// The multiply layout differs from data processing: rd sits in bits 19-16, rs in 11-8 and rm in
// 3-0, with 0x90 marking the form.
constexpr uint32_t mul(uint32_t rd, uint32_t rm, uint32_t rs, bool s = false) {
  return 0xE0000090 | uint32_t(s) << 20 | rd << 16 | rs << 8 | rm;
}
constexpr uint32_t mla(uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, bool s = false) {
  // Bit 21 (the 0x00200000) selects accumulate, and the added register rn goes in bits 15-12.
  return 0xE0200090 | uint32_t(s) << 20 | rd << 16 | rn << 12 | rs << 8 | rm;
}
constexpr uint32_t swp(uint32_t rd, uint32_t rm, uint32_t rn, bool byte = false) {
  // Bit 22 selects a byte swap; rn holds the address.
  return 0xE1000090 | uint32_t(byte) << 22 | rn << 16 | rd << 12 | rm;
}

// Bit 22 reads SPSR instead of CPSR into rd.
constexpr uint32_t mrs(uint32_t rd, bool spsr = false) { return 0xE10F0000 | uint32_t(spsr) << 22 | rd << 12; }
// fields: 1 control, 8 flags, 9 both.
constexpr uint32_t msr_reg(uint32_t fields, uint32_t rm, bool spsr = false) {
  // The field mask goes in bits 19-16, as listed above; the source register goes in bits 3-0.
  return 0xE120F000 | uint32_t(spsr) << 22 | fields << 16 | rm;
}
inline uint32_t msr_imm(uint32_t fields, uint32_t value, bool spsr = false) {
  auto field = isa::encode_rotated_imm(value);
  assert(field && "immediate not encodable");
  return 0xE320F000 | uint32_t(spsr) << 22 | fields << 16 | *field;
}

constexpr uint32_t mcr(uint32_t cp, uint32_t rd, uint32_t crn, uint32_t crm = 0, uint32_t op1 = 0, uint32_t op2 = 0) {
  return 0xEE000010 | op1 << 21 | crn << 16 | rd << 12 | cp << 8 | op2 << 5 | crm;
}
constexpr uint32_t mrc(uint32_t cp, uint32_t rd, uint32_t crn, uint32_t crm = 0, uint32_t op1 = 0, uint32_t op2 = 0) {
  // MRC is the MCR word with the load bit (20) set.
  return mcr(cp, rd, crn, crm, op1, op2) | 1u << 20;
}
constexpr uint32_t cdp(uint32_t cp, uint32_t op, uint32_t crd, uint32_t crn, uint32_t crm, uint32_t op2 = 0) {
  // op takes bits 23-20, and bit 4 stays clear, which separates CDP from MCR/MRC.
  return 0xEE000000 | op << 20 | crn << 16 | crd << 12 | cp << 8 | op2 << 5 | crm;
}
// LDC/STC with an offset in words; long sets bit 22.
constexpr uint32_t cp_transfer(bool load, uint32_t cp, uint32_t crd, uint32_t rn, int32_t words, bool pre = true,
                               bool writeback = false, bool long_form = false) {
  // As in transfer_imm, the sign becomes the U bit; only eight bits of the word count are kept.
  uint32_t magnitude = uint32_t(words < 0 ? -words : words);
  return 0xEC000000 | uint32_t(pre) << 24 | uint32_t(words >= 0) << 23 | uint32_t(long_form) << 22 |
         uint32_t(writeback) << 21 | uint32_t(load) << 20 | rn << 16 | crd << 12 | cp << 8 | (magnitude & 0xFF);
}

// Builds an LDM/STM list mask, so regs({0, 1, 14}) gives 0x4003. A repeated register sets the same
// bit twice, which changes nothing.
constexpr uint32_t regs(std::initializer_list<uint32_t> list) {
  uint32_t bits = 0;
  for (uint32_t r : list) bits |= 1u << r;
  return bits;
}

}  // namespace zel::test
