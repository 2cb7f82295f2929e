// The next-PC decoder, over the shared instruction-set description.
#include "dbg/dbg_nextpc.h"

#include "dbg/dbg_errors.h"
#include "support/isa.h"

namespace zel::dbg {
namespace {

// Keeps bits 2 to 25 of an address, so a PC in a 26-bit mode stays word-aligned and below 64 MB.
constexpr uint32_t kPcMask26 = 0x03FFFFFCu;

// What the barrel shifter produces: the shifted operand and the carry it would leave.
struct Shifted {
  uint32_t value;
  bool carry;
};

// Follows the ARM shifter rules. `type` is the two-bit shift field. An immediate amount of 0 has
// special meanings for LSR, ASR and ROR. A register amount uses only its low byte, and a register
// amount of 0 leaves both the value and the carry unchanged.
Shifted shift(uint32_t v, unsigned type, unsigned amount, bool by_register, bool carry_in) {
  if (by_register) {
    amount &= 0xFF;
    if (amount == 0) return {v, carry_in};
  }
  switch (type) {
    case 0:  // LSL
      if (amount == 0) return {v, carry_in};
      if (amount < 32) return {v << amount, ((v >> (32 - amount)) & 1) != 0};
      // LSL by exactly 32 gives 0 with bit 0 as the carry; a larger amount gives 0 with no carry.
      return {0, amount == 32 && (v & 1)};
    case 1:  // LSR; #0 means #32
      if (amount == 0 && !by_register) amount = 32;
      if (amount < 32) return {v >> amount, ((v >> (amount - 1)) & 1) != 0};
      // LSR by exactly 32 gives 0 with bit 31 as the carry; a larger amount clears both.
      return {0, amount == 32 && (v >> 31)};
    case 2:  // ASR; #0 means #32
      if (amount == 0 && !by_register) amount = 32;
      if (amount < 32) return {uint32_t(int32_t(v) >> amount), ((v >> (amount - 1)) & 1) != 0};
      // ASR by 32 or more copies the sign into every bit and the carry: 0x80000000 gives
      // 0xFFFFFFFF with carry set.
      return {(v >> 31) ? 0xFFFFFFFFu : 0, (v >> 31) != 0};
    default:  // ROR; #0 means RRX
      // RRX rotates one place through the carry: bit 0 becomes the carry out, and the incoming
      // carry becomes bit 31.
      if (amount == 0 && !by_register) return {(v >> 1) | (carry_in ? 0x80000000u : 0), (v & 1) != 0};
      amount &= 31;
      // A register rotation by a nonzero multiple of 32 keeps the value and takes bit 31 as the
      // carry.
      if (amount == 0) return {v, (v >> 31) != 0};
      return {isa::rotate_right(v, amount), ((v >> (amount - 1)) & 1) != 0};
  }
}

}  // namespace

// Codes 0 to 14 are the ARM conditions EQ to AL, tested on the N, Z, C and V flags in bits 31 to
// 28. Code 15 never passes here.
bool condition_passes(uint32_t cond, uint32_t psr) {
  bool n = (psr >> 31) & 1, z = (psr >> 30) & 1, c = (psr >> 29) & 1, v = (psr >> 28) & 1;
  switch (cond & 15) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;
  }
}

// Unless an instruction writes r15, the result is pc + 4. Every exit goes through `finish`, which
// clears the PSR bits of a 26-bit PC. `finish` flags a target equal to pc as an infinite loop, but
// out.pc is still set in that case.
int next_pc(const MachineView& m, uint32_t pc, uint32_t word, bool into_calls, NextPc& out) {
  out = NextPc{};
  out.pc = pc + 4;
  auto finish = [&](uint32_t next) {
    if (!m.mode32) next &= kPcMask26;
    out.pc = next;
    return next == pc ? int(kInfiniteLoop) : int(kOk);
  };
  // A failed condition makes any instruction, a BL included, fall through; out.is_call stays
  // false.
  if (!condition_passes(isa::kCond.get(word), m.cpsr)) return finish(pc + 4);
  // r15 as an operand: PC + 8 (PC + 12 when a register gives the shift),
  // with the PSR in 26-bit modes.
  auto r15 = [&](unsigned extra) {
    uint32_t v = pc + 8 + extra;
    // In 26-bit modes r15 reads as PC and PSR together. The cpsr flags (bits 28-31) and mode bits
    // (0-1) stay in place, and cpsr bits 6-7 move up to bits 26-27.
    if (!m.mode32) v = (v & kPcMask26) | (m.cpsr & 0xF0000003u) | ((m.cpsr & 0xC0) << 20);
    return v;
  };
  bool carry = (m.cpsr >> 29) & 1;
  switch (isa::exec_class(word)) {
    case isa::ExecClass::DataProcReg:
    case isa::ExecClass::DataProcImm: {
      // Only an instruction that writes r15 changes the flow. The compare operations write no
      // register, even when Rd is 15.
      if (isa::kRd.get(word) != isa::kPc) return finish(pc + 4);
      auto op = isa::DpOp(isa::kOpcode.get(word));
      if (op == isa::DpOp::TST || op == isa::DpOp::TEQ || op == isa::DpOp::CMP || op == isa::DpOp::CMN)
        return finish(pc + 4);
      // A register-given shift needs the immediate bit clear. Such a shift makes r15 read 4 bytes
      // further ahead.
      bool by_reg = !isa::kImmBit.get(word) && isa::kShiftByReg.get(word);
      unsigned extra = by_reg ? 4 : 0;
      uint32_t rn = isa::kRn.get(word) == isa::kPc ? r15(extra) : m.reg(isa::kRn.get(word));
      uint32_t op2;
      if (isa::kImmBit.get(word)) {
        op2 = isa::rotated_imm(word);
      } else {
        unsigned rm_no = isa::kRm.get(word);
        uint32_t rm = rm_no == isa::kPc ? r15(extra) : m.reg(rm_no);
        unsigned amount = by_reg ? (isa::kRs.get(word) == isa::kPc ? r15(extra) : m.reg(isa::kRs.get(word)))
                                 : isa::kShiftAmount.get(word);
        op2 = shift(rm, isa::kShiftType.get(word), amount, by_reg, carry).value;
      }
      uint32_t r;
      switch (op) {
        case isa::DpOp::AND: r = rn & op2; break;
        case isa::DpOp::EOR: r = rn ^ op2; break;
        case isa::DpOp::SUB: r = rn - op2; break;
        case isa::DpOp::RSB: r = op2 - rn; break;
        case isa::DpOp::ADD: r = rn + op2; break;
        // ADC, SBC and RSC use the carry flag from the cpsr, not the carry out of the shifter.
        case isa::DpOp::ADC: r = rn + op2 + carry; break;
        case isa::DpOp::SBC: r = rn - op2 - !carry; break;
        case isa::DpOp::RSC: r = op2 - rn - !carry; break;
        case isa::DpOp::ORR: r = rn | op2; break;
        case isa::DpOp::MOV: r = op2; break;
        case isa::DpOp::BIC: r = rn & ~op2; break;
        default: r = ~op2; break;  // MVN
      }
      // The low two bits are cleared. For example, MOV pc, lr with lr = 0x8003 continues at
      // 0x8000.
      return finish(r & ~3u);
    }
    case isa::ExecClass::Mul:
    case isa::ExecClass::LongMul:
      // A multiply that names r15 as its destination is reported as an update the debugger cannot
      // follow.
      if (isa::kMulRd.get(word) == isa::kPc) return kBadPcUpdate;
      return finish(pc + 4);
    case isa::ExecClass::TransferImm:
    case isa::ExecClass::TransferReg: {
      if (!isa::kLoad.get(word) || isa::kRd.get(word) != isa::kPc) return finish(pc + 4);
      if (isa::kByte.get(word)) return kBadPcUpdate;
      unsigned rn_no = isa::kRn.get(word);
      uint32_t base = rn_no == isa::kPc ? pc + 8 : m.reg(rn_no);
      uint32_t offset;
      // For single transfers, a set immediate bit means a shifted-register offset, which is the
      // reverse of the data-processing meaning.
      if (isa::kImmBit.get(word)) {
        unsigned rm_no = isa::kRm.get(word);
        offset = shift(rm_no == isa::kPc ? pc + 8 : m.reg(rm_no), isa::kShiftType.get(word),
                       isa::kShiftAmount.get(word), false, carry).value;
      } else {
        offset = isa::kOffset12.get(word);
      }
      uint32_t address = base;
      // A post-indexed load reads from the unmodified base; the offset only changes the
      // written-back Rn.
      if (isa::kPreIndex.get(word)) address = isa::kUp.get(word) ? base + offset : base - offset;
      uint32_t loaded;
      if (!m.read_word(address & ~3u, loaded)) return kReadFailed;
      return finish(loaded & ~3u);
    }
    case isa::ExecClass::Block: {
      uint32_t list = isa::kRegList.get(word);
      if (!isa::kLoad.get(word) || !(list & 0x8000)) return finish(pc + 4);
      uint32_t base = m.reg(isa::kRn.get(word));
      uint32_t n = uint32_t(__builtin_popcount(list));
      bool up = isa::kUp.get(word), pre = isa::kPreIndex.get(word);
      // r15 is the highest register in the list, so it loads from the highest address. With n = 3:
      // ascending pre-index reads base + 12, ascending post-index base + 8, descending pre-index
      // base - 4, and descending post-index base itself.
      uint32_t address = up ? (pre ? base + 4 * n : base + 4 * (n - 1)) : (pre ? base - 4 : base);
      uint32_t loaded;
      if (!m.read_word(address, loaded)) return kReadFailed;
      return finish(loaded & ~3u);
    }
    case isa::ExecClass::Branch: return finish(isa::branch_target(word, pc));
    case isa::ExecClass::BranchLink: {
      uint32_t target = isa::branch_target(word, pc);
      if (!m.mode32) target &= kPcMask26;
      out.is_call = true;
      out.call_target = target;
      // When stepping into calls, execution continues at the target, which may be the branch stub
      // itself.
      if (into_calls) return finish(target);
      // A call to a branch: follow the branch to see where the call really goes.
      uint32_t first;
      if (m.read_word(target, first) && isa::exec_class(first) == isa::ExecClass::Branch &&
          isa::kCond.get(first) == 14)
        target = isa::branch_target(first, target);
      // If the four words at the target match this table in order, the word at target + 32 decides
      // whether execution resumes 4 or 8 bytes beyond the normal return point. Any other word
      // there adds nothing.
      static const uint32_t kCounting[4] = {0xe3cee3ff, 0xe59ec000, 0xe28cc001, 0xe58ec000};
      bool counting = true;
      for (uint32_t i = 0; i < 4 && counting; ++i) {
        uint32_t w;
        counting = m.read_word(target + 4 * i, w) && w == kCounting[i];
      }
      uint32_t skip = 0, tail;
      if (counting && m.read_word(target + 32, tail)) skip = tail == 0xe28ef004 ? 4 : tail == 0xe28ef008 ? 8 : 0;
      // Stepping over a call resumes at the instruction after the BL, plus any skip found above.
      return finish(pc + 4 + skip);
    }
    case isa::ExecClass::Swi:
    case isa::ExecClass::CopTransfer:
    case isa::ExecClass::CopData:
    case isa::ExecClass::CopRegTransfer:
      // SWI and coprocessor instructions are reported as calls that return to the next
      // instruction.
      out.is_call = true;
      return finish(pc + 4);
    default: return finish(pc + 4);
  }
}

}  // namespace zel::dbg
