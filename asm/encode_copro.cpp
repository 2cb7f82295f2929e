// Encoders of the coprocessor instructions: the generic LDC/STC, CDP,
// MCR/MRC, and the floating-point coprocessor's transfers (LDF/STF, LFM/SFM),
// data operations, compares and register transfers.
#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/encoder_parts.h"
#include "asm/messages.h"
#include "asm/operands.h"
#include "support/isa.h"

namespace zel::as {
namespace {

// Reads an FP register through the register parser's Fp class, so every Fd, Fn and Fm operand in
// this file shares one syntax and one set of errors.
bool fp_reg(AsmContext& ctx, const char*& p, uint32_t& r) { return parse_register(ctx, p, RegClass::Fp, r); }

// Word offset of a coprocessor transfer: a multiple of 4 within +-1020.
bool put_cp_offset(AsmContext& ctx, int64_t offset, uint32_t& w) {
  // The 8-bit field counts words, so it reaches at most 255 * 4 = 1020 bytes. A value that is not
  // a multiple of 4, or lies past 1020, is let through in pass 1 with w untouched, because the
  // offset may still change; in pass 2 it is an error.
  if (offset % 4 != 0 || offset < -1020 || offset > 1020) {
    if (ctx.pass == 2) {
      error(ctx, "%s", msg::kDataTransferOffset);
      return false;
    }
    return true;
  }
  // U holds the sign and is set for 0 and up; the field holds the magnitude in words. An offset of
  // -12 clears U and stores 3.
  w = isa::kUp.put(w, offset >= 0);
  w = isa::kCpOffset8.put(w, uint32_t((offset < 0 ? -offset : offset) / 4));
  return true;
}

// A constant operand with an optional "#".
bool small_constant(AsmContext& ctx, const char*& p, uint32_t& value, bool& defined) {
  // The "#" is skipped when present. defined tells the caller whether the value is known, since
  // pass 1 lets undefined symbols through and each caller picks its own placeholder.
  p = skip_blanks(p);
  if (*p == '#') ++p;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), r)) return false;
  value = r.value.word;
  defined = r.defined;
  return true;
}

struct CpAddressRules {
  bool fp = false;          // LDF, STF, LFM, SFM: "Undefined effect" for pc writeback
  bool literal = false;     // LDF/STF: "=value" allowed
  bool stack = false;       // LFM/SFM stack forms: [Rn] or [Rn]! only
  uint32_t stack_words = 0; // the implied offset of a stack form
};

// The FP literal of LDF/STF: single for S precision, double for D.
bool fp_literal(AsmContext& ctx, const char*& p, uint32_t& w, Encoded& out) {
  // The pool entry's kind follows the precision that the mnemonic's suffix already put in the
  // word. Precision 0 asks for a single-precision word and 1 for a double as two words; any other
  // precision has no literal form and is an error.
  double d;
  if (!read_fp_literal(ctx, p, d)) return false;
  uint32_t precision = isa::fp_transfer_precision(w);
  LiteralRequest req;
  if (precision == 0) {
    req.kind = LiteralEntry::Kind::Single;
    if (!single_bits(ctx, d, req.value)) return false;
  } else if (precision == 1) {
    req.kind = LiteralEntry::Kind::Double;
    double_words(d, req.value, req.value2);
  } else {
    error(ctx, "%s", msg::kFpLiteralPrecision);
    return false;
  }
  uint32_t address;
  if (!request_literal(ctx, req, address)) return false;
  // The load becomes pre-indexed from the pc, measured from location + 8. In pass 1 the offset is
  // left unset because the pool's address is not final.
  w = isa::kPreIndex.put(w, true);
  w = isa::kRn.put(w, 15);
  if (ctx.pass == 2 && !put_cp_offset(ctx, int64_t(address) - (int64_t(ctx.location) + 8), w)) return false;
  out.words[0] = w;
  return true;
}

// The address operand of every coprocessor transfer.
bool parse_cp_address(AsmContext& ctx, const char*& p, const CpAddressRules& rules, uint32_t& w, Encoded& out) {
  p = skip_blanks(p);
  // "=value" is a literal only for the classes that allow it and only outside the Aout dialect.
  // Otherwise the "=" falls through to the expression reader below.
  if (*p == '=' && rules.literal && ctx.dialect != Dialect::Aout) {
    if (trial_gives_up(ctx)) return false;  // literals are placed anew in pass 2
    ++p;
    return fp_literal(ctx, p, w, out);
  }
  if (*p != '[') {
    // The LFM/SFM stack forms have no expression form; they need the bracketed base.
    if (rules.stack) {
      error(ctx, "%s", msg::kMissingOpenSquare);
      return false;
    }
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::RegRel, operand_options(ctx, true), r)) return false;
    w = isa::kPreIndex.put(w, true);
    w = isa::kUp.put(w, true);
    // An undefined address can only come up in pass 1. The word gets the pc as base and no offset,
    // a placeholder of the same size.
    if (!r.defined) {
      out.words[0] = isa::kRn.put(w, 15);
      return true;
    }
    int64_t offset;
    uint32_t base;
    // transfer_address_offset picks the base (the pc, the expression's register, or the pc with a
    // relocation for an external) and the signed byte offset, which must then fit the word-offset
    // field.
    if (!transfer_address_offset(ctx, r, out, base, offset)) return false;
    w = isa::kRn.put(w, base);
    if (!put_cp_offset(ctx, offset, w)) return false;
    out.words[0] = w;
    return true;
  }
  ++p;
  uint32_t rn;
  if (!core_reg(ctx, p, rn)) return false;
  w = isa::kRn.put(w, rn);
  p = skip_blanks(p);
  bool writeback = false;
  // The stack forms take P and U from the suffix and allow only optional writeback. The offset
  // field gets the implied word count rather than an operand.
  if (rules.stack) {
    if (*p != ']') {
      error(ctx, "%s", msg::kMissingCloseSquare);
      return false;
    }
    ++p;
    const char* q = skip_blanks(p);
    if (*q == '!') p = q + 1, writeback = true;
    w = isa::kWriteBack.put(w, writeback);
    w = isa::kCpOffset8.put(w, rules.stack_words);
  } else if (*p == ']') {
    ++p;
    const char* q = skip_blanks(p);
    if (*q == ',') {
      // Post-indexed: always written back.
      p = q + 1;
      if (!expect_hash(ctx, p)) return false;
      ExprResult r;
      if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), r)) return false;
      w = isa::kPreIndex.put(w, false);
      w = isa::kWriteBack.put(w, true);
      writeback = true;
      // The cast sign-extends the expression's 32-bit word, so "#-8" reaches put_cp_offset as -8
      // and clears U. An undefined offset stays zero in pass 1.
      if (r.defined && !put_cp_offset(ctx, int32_t(r.value.word), w)) return false;
    } else if (*q == '!') {
      // [Rn]! is post-indexed by 0, as for LDR.
      p = q + 1;
      writeback = true;
      w = isa::kPreIndex.put(w, false);
      w = isa::kUp.put(w, true);
      w = isa::kWriteBack.put(w, true);
    } else {
      // A plain [Rn] is pre-indexed with zero offset, U set and no writeback.
      w = isa::kPreIndex.put(w, true);
      w = isa::kUp.put(w, true);
    }
  } else if (*p == ',') {
    ++p;
    if (!expect_hash(ctx, p)) return false;
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), r)) return false;
    p = skip_blanks(p);
    if (*p != ']') {
      error(ctx, "%s", msg::kMissingCloseSquare);
      return false;
    }
    ++p;
    const char* q = skip_blanks(p);
    // "[Rn, #x]!" writes back; without "!" the pre-indexed form leaves Rn unchanged.
    if (*q == '!') p = q + 1, writeback = true;
    w = isa::kPreIndex.put(w, true);
    w = isa::kWriteBack.put(w, writeback);
    if (r.defined && !put_cp_offset(ctx, int32_t(r.value.word), w)) return false;
  } else {
    error(ctx, "%s", msg::kMissingCloseSquare);
    return false;
  }
  // Only writeback to the pc is flagged. The FP transfers get one message and the generic LDC/STC
  // another.
  if (writeback && rn == 15) warn_pass1(ctx, rules.fp ? msg::kPcWriteback : msg::kUselessPcWriteback);
  out.words[0] = w;
  return true;
}

// "Fm" or "#c" as the last operand of an FP operation.
bool fp_last_operand(AsmContext& ctx, const char*& p, uint32_t& w) {
  // "#" selects one of the FP unit's fixed constants. fp_constant_index maps the text to an index,
  // which goes in the Fm field with the constant bit set; unknown text gives a negative index and
  // an error.
  p = skip_blanks(p);
  if (*p == '#') {
    ++p;
    int index = fp_constant_index(p);
    if (index < 0) {
      error(ctx, "%s", msg::kBadFpConstant);
      return false;
    }
    w = isa::kFpConstant.put(w, true);
    w = isa::kFm.put(w, uint32_t(index));
    return true;
  }
  uint32_t fm;
  if (!fp_reg(ctx, p, fm)) return false;
  w = isa::kFm.put(w, fm);
  return true;
}

}  // namespace

// Fd comes first, then the address. The rules allow the "=value" literal and use the FP message
// for pc writeback.
bool encode_fp_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t fd;
  if (!fp_reg(ctx, p, fd) || !comma(ctx, p)) return false;
  w = isa::kFd.put(w, fd);
  CpAddressRules rules;
  rules.fp = true;
  rules.literal = true;
  return parse_cp_address(ctx, p, rules, w, out);
}

bool encode_fp_multiple(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t fd;
  if (!fp_reg(ctx, p, fd) || !comma(ctx, p)) return false;
  // Registers above 7 are rejected before the count is read.
  if (fd > 7) {
    error(ctx, "%s", msg::kFpRegOutOfRange);
    return false;
  }
  w = isa::kFd.put(w, fd);
  uint32_t count;
  bool defined;
  if (!small_constant(ctx, p, count, defined) || !comma(ctx, p)) return false;
  // The count must be 1 to 4. In pass 1 an out-of-range or undefined count becomes 4, so the word
  // is still built, and pass 2 reports the error.
  if (defined && (count < 1 || count > 4)) {
    if (ctx.pass == 2) {
      error(ctx, msg::kImmediateOutOfRange, count);
      return false;
    }
    defined = false;
  }
  if (!defined) count = 4;
  // The low two bits of the count go into bits 15 and 22, so a count of 4 leaves both clear.
  w = isa::Bit{15}.put(w, count & 1);
  w = isa::Bit{22}.put(w, count & 2);
  CpAddressRules rules;
  rules.fp = true;
  // Only the suffixed forms (kClsFpMultipleStack, set by apply_suffix) take the bracketed stack
  // syntax. stack_words is three words per register, so 4 registers imply an offset field of 12.
  rules.stack = m.cls == kClsFpMultipleStack;
  rules.stack_words = 3 * count;
  return parse_cp_address(ctx, p, rules, w, out);
}

// The coprocessor number comes first, then CRd, then an address with the default rules: no
// literal, no stack form, and the generic pc-writeback message.
bool encode_copro_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t cp, crd;
  if (!parse_register(ctx, p, RegClass::CoproNum, cp) || !comma(ctx, p) ||
      !parse_register(ctx, p, RegClass::CoproReg, crd) || !comma(ctx, p))
    return false;
  w = isa::kCpNum.put(w, cp);
  w = isa::kCRd.put(w, crd);
  return parse_cp_address(ctx, p, CpAddressRules{}, w, out);
}

bool encode_fp_operation(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t r;
  // Compares name Fn and the last operand only. Other operations start with Fd, and dyadic ones
  // add Fn before the last operand, which may be a register or a constant.
  if (m.cls == kClsFpCompare) {
    if (!fp_reg(ctx, p, r) || !comma(ctx, p)) return false;
    w = isa::kFn.put(w, r);
  } else {
    if (!fp_reg(ctx, p, r) || !comma(ctx, p)) return false;
    w = isa::kFd.put(w, r);
    if (m.cls == kClsFpDyadic) {
      if (!fp_reg(ctx, p, r) || !comma(ctx, p)) return false;
      w = isa::kFn.put(w, r);
    }
  }
  if (!fp_last_operand(ctx, p, w)) return false;
  out.words[0] = w;
  return true;
}

bool encode_fp_register_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t rd, f;
  switch (m.cls) {
    case kClsFlt:
      // FLT takes the FP register first (into Fn) and the core register second. FIX takes the core
      // register first, then an Fm or a constant.
      if (!fp_reg(ctx, p, f) || !comma(ctx, p) || !core_reg(ctx, p, rd)) return false;
      w = isa::kFn.put(w, f);
      w = isa::kRd.put(w, rd);
      break;
    case kClsFix:
      if (!core_reg(ctx, p, rd) || !comma(ctx, p)) return false;
      w = isa::kRd.put(w, rd);
      if (!fp_last_operand(ctx, p, w)) return false;
      break;
    default:
      // The status transfers take one core register. The pc draws a pass-1 warning but is still
      // encoded.
      if (!core_reg(ctx, p, rd)) return false;
      if (rd == 15) warn_pass1(ctx, msg::kFpStatusPc);
      w = isa::kRd.put(w, rd);
      break;
  }
  out.words[0] = w;
  return true;
}

namespace {

// op1 and the optional op2 of CDP, MCR and MRC.
bool copro_operation(AsmContext& ctx, const char*& p, uint32_t limit, uint32_t& op) {
  // An undefined value becomes 0 in pass 1. The limit is 15 for the CDP opcode and 7 for the
  // MCR/MRC opcode and for op2, and it is checked only in pass 2.
  bool defined;
  if (!small_constant(ctx, p, op, defined)) return false;
  if (!defined) op = 0;
  if (op > limit && ctx.pass == 2) {
    error(ctx, "%s", msg::kCoproOperationOutOfRange);
    return false;
  }
  return true;
}

bool optional_op2(AsmContext& ctx, const char*& p, uint32_t& w) {
  // The comma is looked for without moving p. With none, p stays put for the line-end check, and
  // the op2 field keeps whatever the mnemonic's base word holds.
  const char* q = skip_blanks(p);
  if (*q != ',') return true;
  p = q + 1;
  uint32_t op2;
  if (!copro_operation(ctx, p, 7, op2)) return false;
  w = isa::kCpInfo.put(w, op2);
  return true;
}

}  // namespace

bool encode_cdp(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t cp, op1, crd, crn, crm;
  // The operands come in this order: coprocessor number, op1 (0..15), CRd, CRn, CRm and an
  // optional op2.
  if (!parse_register(ctx, p, RegClass::CoproNum, cp) || !comma(ctx, p) || !copro_operation(ctx, p, 15, op1) ||
      !comma(ctx, p) || !parse_register(ctx, p, RegClass::CoproReg, crd) || !comma(ctx, p) ||
      !parse_register(ctx, p, RegClass::CoproReg, crn) || !comma(ctx, p) ||
      !parse_register(ctx, p, RegClass::CoproReg, crm))
    return false;
  w = isa::kCpNum.put(w, cp);
  w = isa::kCdpOp.put(w, op1);
  w = isa::kCRd.put(w, crd);
  w = isa::kCRn.put(w, crn);
  w = isa::kCRm.put(w, crm);
  if (!optional_op2(ctx, p, w)) return false;
  out.words[0] = w;
  return true;
}

bool encode_mcr(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t cp, op1, rd, crn, crm;
  if (!parse_register(ctx, p, RegClass::CoproNum, cp) || !comma(ctx, p) || !copro_operation(ctx, p, 7, op1) ||
      !comma(ctx, p) || !core_reg(ctx, p, rd) || !comma(ctx, p) ||
      !parse_register(ctx, p, RegClass::CoproReg, crn) || !comma(ctx, p) ||
      !parse_register(ctx, p, RegClass::CoproReg, crm))
    return false;
  // MCR and MRC share this encoder, and the load bit from the mnemonic's base word tells them
  // apart. Only the form with the load bit clear warns about a pc Rd.
  bool mcr = !isa::kLoad.get(w);
  if (mcr && rd == 15) warn_pass1(ctx, msg::kMcrPc);
  w = isa::kCpNum.put(w, cp);
  w = isa::kCrtOp.put(w, op1);
  w = isa::kRd.put(w, rd);
  w = isa::kCRn.put(w, crn);
  w = isa::kCRm.put(w, crm);
  if (!optional_op2(ctx, p, w)) return false;
  out.words[0] = w;
  return true;
}

}  // namespace zel::as
