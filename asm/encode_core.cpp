// Encoders of the integer core classes that do not touch memory: data
// processing, multiplies, PSR transfers, SWI and branches; and the swap.
#include "asm/diagnostics.h"
#include "asm/encoder_parts.h"
#include "asm/messages.h"
#include "support/isa.h"

namespace zel::as {

// The opcode in the base word decides the operand shape. Opcodes 8 to 11 are the compares (Rn
// only), 13 and 15 are the moves (Rd only), and the rest take Rd and Rn; operand 2 follows in
// every case.
bool encode_data_processing(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t op = isa::kOpcode.get(w);
  bool compare = op >= 8 && op <= 11;
  bool move = op == 13 || op == 15;
  uint32_t r;
  if (compare) {
    if (!core_reg(ctx, p, r) || !comma(ctx, p)) return false;
    w = isa::kRn.put(w, r);
    // A compare whose Rd field is 15 is the P form set by apply_suffix. With a 32-bit pc it draws
    // a pass-1 warning.
    if (isa::kRd.get(w) == 15 && ctx.settings.pc32) warn_pass1(ctx, msg::kTstpInadvisable);
  } else if (move) {
    if (!core_reg(ctx, p, r) || !comma(ctx, p)) return false;
    w = isa::kRd.put(w, r);
  } else {
    if (!core_reg(ctx, p, r) || !comma(ctx, p)) return false;
    w = isa::kRd.put(w, r);
    if (!core_reg(ctx, p, r) || !comma(ctx, p)) return false;
    w = isa::kRn.put(w, r);
  }
  // Passing complement lets an immediate that does not encode switch to the complementary opcode,
  // as encode_dp_immediate does.
  if (!parse_operand2(ctx, p, true, w)) return false;
  out.words[0] = w;
  return true;
}

bool encode_multiply(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t rd, rm, rs, rn = 0;
  // Only MLA reads a fourth register; otherwise rn stays 0 and is not encoded. Register clashes
  // and pc operands are warnings, not errors.
  bool accumulate = m.cls == kClsMla;
  if (!core_reg(ctx, p, rd) || !comma(ctx, p) || !core_reg(ctx, p, rm) || !comma(ctx, p) || !core_reg(ctx, p, rs))
    return false;
  if (accumulate && (!comma(ctx, p) || !core_reg(ctx, p, rn))) return false;
  if (rd == rm) warn_pass1(ctx, msg::kMulRdRm);
  if (rd == 15) warn_pass1(ctx, msg::kMulPsrDest);
  if (rm == 15 || rs == 15 || (accumulate && rn == 15)) warn_pass1(ctx, msg::kMulPcOperand);
  uint32_t w = m.word;
  w = isa::kMulRd.put(w, rd);
  w = isa::kRm.put(w, rm);
  w = isa::kRs.put(w, rs);
  if (accumulate) w = isa::kMulRn.put(w, rn);
  out.words[0] = w;
  return true;
}

bool encode_long_multiply(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t lo, hi, rm, rs;
  if (!core_reg(ctx, p, lo) || !comma(ctx, p) || !core_reg(ctx, p, hi) || !comma(ctx, p) || !core_reg(ctx, p, rm) ||
      !comma(ctx, p) || !core_reg(ctx, p, rs))
    return false;
  // Long multiplies are encoded for any CPU but warn unless the target is Zel7m. A pc operand is
  // an error, while RdHi equal to RdLo only warns.
  if (ctx.settings.cpu != Cpu::Zel7m) warn_pass1(ctx, msg::kNotOnTargetCpu);
  if (hi == lo) warn_pass1(ctx, msg::kRdHiRdLo);
  if (lo == 15 || hi == 15 || rm == 15 || rs == 15) {
    error(ctx, "%s", msg::kLongMulR15);
    return false;
  }
  uint32_t w = m.word;
  w = isa::kRdLo.put(w, lo);
  w = isa::kRdHi.put(w, hi);
  w = isa::kRm.put(w, rm);
  w = isa::kRs.put(w, rs);
  out.words[0] = w;
  return true;
}

bool encode_swap(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t rd, rm, rn;
  if (!core_reg(ctx, p, rd) || !comma(ctx, p) || !core_reg(ctx, p, rm) || !comma(ctx, p)) return false;
  p = skip_blanks(p);
  // The address must be a bare "[Rn]" with no offset and no writeback.
  if (*p != '[') {
    error(ctx, "%s", msg::kMissingOpenSquare);
    return false;
  }
  ++p;
  if (!core_reg(ctx, p, rn)) return false;
  p = skip_blanks(p);
  if (*p != ']') {
    error(ctx, "%s", msg::kMissingCloseSquare);
    return false;
  }
  ++p;
  if (rd == 15 || rm == 15) warn_pass1(ctx, msg::kSwpPc);
  if (rn == 15) warn_pass1(ctx, msg::kSwpPcBase);
  uint32_t w = m.word;
  w = isa::kRd.put(w, rd);
  w = isa::kRm.put(w, rm);
  w = isa::kRn.put(w, rn);
  out.words[0] = w;
  return true;
}

namespace {

// CPSR, cpsr, SPSR or spsr, optionally _ctl, _flg or _all (lower case).
// suffix: 0 none, 1 ctl, 8 flg, 9 all.
bool parse_psr(AsmContext& ctx, const char*& p, bool& spsr, uint32_t& suffix) {
  p = skip_blanks(p);
  // The name is compared as exactly four characters, all upper or all lower case, and a suffix
  // must be lower case. The suffix values are field masks: ctl 1 and flg 8 together make all 9.
  std::string_view name(p, 4);
  bool ok = true;
  if (name == "CPSR" || name == "cpsr") spsr = false;
  else if (name == "SPSR" || name == "spsr") spsr = true;
  else ok = false;
  const char* q = p + 4;
  suffix = 0;
  if (ok && *q == '_') {
    std::string_view s(q + 1, 3);
    if (s == "ctl") suffix = 1;
    else if (s == "flg") suffix = 8;
    else if (s == "all") suffix = 9;
    else ok = false;
    q += 4;
  }
  // A name character straight after the designator, as in "CPSRX" or "cpsr_allx", makes the whole
  // designator bad.
  if (ok && is_name_char(*q)) ok = false;
  if (!ok) {
    error(ctx, "%s", msg::kBadPsrDesignator);
    return false;
  }
  p = q;
  return true;
}

}  // namespace

bool encode_psr(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  // Bit 21 of the base word marks MSR. MRS takes Rd and a PSR, accepts only no suffix or _all, and
  // gets Rn 15.
  bool msr = w & (1u << 21);
  if (!ctx.settings.pc32) warn_pass1(ctx, msg::kMrsMsr26);
  bool spsr;
  uint32_t suffix;
  if (!msr) {
    uint32_t rd;
    if (!core_reg(ctx, p, rd) || !comma(ctx, p) || !parse_psr(ctx, p, spsr, suffix)) return false;
    if (suffix == 1 || suffix == 8) {
      error(ctx, "%s", msg::kMrsFlgCtl);
      return false;
    }
    w = isa::kRd.put(w, rd);
    w = isa::kRn.put(w, 15);
    w = isa::kSpsrBit.put(w, spsr);
    out.words[0] = w;
    return true;
  }
  if (!parse_psr(ctx, p, spsr, suffix) || !comma(ctx, p)) return false;
  // MSR without a suffix writes all fields (9). An immediate written to all fields warns, and
  // operand 2 is encoded without complementing, since no opcode can be swapped here.
  uint32_t fields = suffix ? suffix : 9;
  if (suffix == 1) warn_pass1(ctx, msg::kMsrCtl);
  w = isa::kRd.put(w, 15);
  w = isa::kPsrFields.put(w, fields);
  w = isa::kSpsrBit.put(w, spsr);
  const char* q = skip_blanks(p);
  if (*q == '#' && fields == 9) warn_pass1(ctx, msg::kMsrImmWhole);
  if (!parse_operand2(ctx, p, false, w)) return false;
  out.words[0] = w;
  return true;
}

bool encode_swi(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx, true), r)) return false;
  uint32_t w = m.word;
  // An external SWI number needs a symbol relocation, so a.out output and area-relative externals
  // are rejected. A known number must fit in 24 bits, which is checked only in pass 2.
  if (r.defined && r.value.type == VType::External) {
    if (ctx.output == OutputStyle::Aout) {
      error(ctx, "%s", msg::kAoutExternal);
      return false;
    }
    if (r.value.symbol == kNoSymbol) {
      error(ctx, "%s", msg::kExternalAreaSymbol);
      return false;
    }
    out.relocate(Reloc::Kind::WordSymbol, r.value.symbol, 0);
  } else if (r.defined && r.value.word >= 0x1000000) {
    if (ctx.pass == 2) {
      error(ctx, msg::kImmediateOutOfRange, r.value.word);
      return false;
    }
  }
  out.words[0] = isa::kSwiNumber.put(w, r.value.word);
  return true;
}

bool encode_branch(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::ConstOrAddr, operand_options(ctx, true), r)) return false;
  out.words[0] = m.word;
  if (!r.defined) return true;
  const Value& v = r.value;
  // The offset is measured from location + 8. Inside the area it wraps like the location does: at
  // location 0xFFFFFFF0 a target of 0x10 gives 0x10 - 0xFFFFFFF8 = 0x18, an offset of 24.
  int64_t offset = int64_t(v.word) - (int64_t(ctx.location) + 8);
  if (v.type == VType::External) {
    if (v.symbol != kNoSymbol) out.relocate(Reloc::Kind::PcRelSymbol, v.symbol, 0);
    else out.relocate(Reloc::Kind::PcRelArea, kNoSymbol, v.area);
    offset = int64_t(int32_t(v.word)) - (int64_t(ctx.location) + 8);
  } else if (v.type == VType::Constant && ctx.relocatable_area()) {
    out.relocate(Reloc::Kind::PcRelArea, kNoSymbol, ctx.area);
  } else if (v.type == VType::Constant || v.type == VType::Address) {
    // Within the area: the offset wraps like the location does.
    offset = int64_t(int32_t(v.word - (ctx.location + 8)));
  }
  // Pass 1 leaves the offset field zero; the word's size is fixed and targets may still move.
  if (ctx.pass == 1) return true;
  if (offset % 4 != 0) {
    error(ctx, "%s", msg::kBranchUnaligned);
    return false;
  }
  // With a 32-bit program counter the 24-bit word offset reaches +-32 MB;
  // with a 26-bit one the address wraps, so +-64 MB reaches everything.
  bool in_range = ctx.settings.pc32 ? (offset >= -0x2000000 && offset <= 0x1FFFFFC)
                                    : isa::encode_branch_offset(offset).has_value();
  if (!in_range) {
    error(ctx, "%s", msg::kBranchOutOfRange);
    return false;
  }
  // The byte offset is stored in words, so -8 becomes -2.
  out.words[0] = isa::kBranchOffset.put(m.word, uint32_t(offset / 4));
  return true;
}

}  // namespace zel::as
