// Encoders that address memory through the core registers: single data
// transfers with their address forms and literal loads, block transfers,
// and ADR/ADRL.
#include <bit>

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/encoder_parts.h"
#include "asm/messages.h"
#include "asm/operands.h"
#include "support/isa.h"

namespace zel::as {
namespace {

// These are the opcode fields (bits 21 to 24) of MOV (13), MVN (15), ADD (4) and SUB (2), without
// condition, registers or immediate bit. literal_load, split_adrl and encode_adr OR them together
// with those parts.
constexpr uint32_t kMovBits = 0x01A00000;
constexpr uint32_t kMvnBits = 0x01E00000;
constexpr uint32_t kAddBits = 0x00800000;
constexpr uint32_t kSubBits = 0x00400000;

// Immediate offset of a single transfer: -4095..4095, U for 0 and up.
bool put_transfer_offset(AsmContext& ctx, int64_t offset, uint32_t& w) {
  // The 12-bit field holds the magnitude and U the sign, so -4 clears U and stores 4. Out-of-range
  // values pass in pass 1 with w unchanged and fail in pass 2.
  if (offset < -4095 || offset > 4095) {
    if (ctx.pass == 2) {
      error(ctx, "%s", msg::kDataTransferOffset);
      return false;
    }
    return true;
  }
  w = isa::kUp.put(w, offset >= 0);
  w = isa::kOffset12.put(w, uint32_t(offset < 0 ? -offset : offset));
  return true;
}

// "#expr" or "{+|-}Rm{, shift}" after "[Rn]," or "[Rn,".
bool parse_transfer_offset(AsmContext& ctx, const char*& p, uint32_t& w, uint32_t& rm, bool& reg) {
  p = skip_blanks(p);
  reg = false;
  // "#expr" is a byte offset. An undefined value in pass 1 leaves the offset zero, and the cast
  // sign-extends, so "#-4" is -4.
  if (*p == '#') {
    ++p;
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), r)) return false;
    if (!r.defined) return true;
    return put_transfer_offset(ctx, int32_t(r.value.word), w);
  }
  bool down = false;
  // A leading "-" clears U; "+" or no sign sets it. The register may take only an immediate shift;
  // its bits are ORed in with the immediate bit, which marks a register offset in single
  // transfers. rm is returned for the Rm-equals-Rn check.
  if (*p == '+' || *p == '-') down = *p++ == '-';
  uint32_t bits;
  if (!parse_shifted_register(ctx, p, false, bits)) return false;
  reg = true;
  rm = bits & 15;
  w |= isa::kImmBit.mask() | bits;
  w = isa::kUp.put(w, !down);
  return true;
}

// LDR Rd, =expr: MOV or MVN when the value allows, else a literal.
bool literal_load(AsmContext& ctx, const Mnemonic& m, uint32_t rd, const char*& p, Encoded& out) {
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::ConstOrAddr, operand_options(ctx, true), r)) return false;
  const Value& v = r.value;
  // Only the condition is kept from the mnemonic. A known constant that fits a rotated immediate
  // becomes MOV, and one whose complement fits becomes MVN: 0xFFFFFF00 gives MVN Rd, #0xFF.
  uint32_t cond = m.word & 0xF0000000u;
  if (r.defined && v.type == VType::Constant) {
    if (auto imm = isa::encode_rotated_imm(v.word)) {
      out.words[0] = cond | kMovBits | isa::kImmBit.mask() | rd << 12 | *imm;
      return true;
    }
    if (auto imm = isa::encode_rotated_imm(~v.word)) {
      out.words[0] = cond | kMvnBits | isa::kImmBit.mask() | rd << 12 | *imm;
      return true;
    }
  }
  // Otherwise a pool word is requested. Addresses and externals carry their kind, an external
  // names its symbol or, when it has none, its area, and an unknown value is marked as not known.
  LiteralRequest req;
  req.known = r.defined;
  req.value = v.word;
  if (r.defined) {
    if (v.type == VType::Address) {
      req.kind = LiteralEntry::Kind::Address;
    } else if (v.type == VType::External) {
      // A literal word may hold an import or another area's address in
      // either output form (a.out has word relocations for both).
      req.kind = LiteralEntry::Kind::Symbol;
      req.symbol = v.symbol;
      req.ref_area = v.symbol == kNoSymbol ? v.area : 0;
    }
  }
  // The writeback bit is cleared because the T suffix shares it. The load is then pre-indexed from
  // the pc.
  uint32_t w = (m.word & ~(isa::kWriteBack.mask())) | isa::kPreIndex.mask();
  w = isa::kRd.put(w, rd);
  w = isa::kRn.put(w, 15);
  // Outside a trial the literal is placed now and its offset filled in.
  if (ctx.trial_encoding) {
    // The entry is the pass's to place.
    out.literal = true;
    out.literal_request = req;
  } else if (!place_literal_load(ctx, req, w)) {
    return false;
  }
  out.words[0] = w;
  return true;
}

}  // namespace

// request_literal gives the pool address. Pass 1 stops there, while pass 2 stores the distance
// from location + 8 as a transfer offset and fails if the pool is more than 4095 bytes away.
bool place_literal_load(AsmContext& ctx, const LiteralRequest& request, uint32_t& w) {
  uint32_t address;
  if (!request_literal(ctx, request, address)) return false;
  return ctx.pass == 1 || put_transfer_offset(ctx, int64_t(address) - (int64_t(ctx.location) + 8), w);
}

bool transfer_address_offset(AsmContext& ctx, const ExprResult& r, Encoded& out, uint32_t& base, int64_t& offset) {
  const Value& v = r.value;
  // The pc is the base unless the expression is register-relative. Externals get a pc-relative
  // relocation and are refused for a.out output; register-relative values in a based area get a
  // BasedArea relocation; anything else is pc-relative, with the difference taken modulo 2^32 and
  // sign-extended.
  base = 15;
  if (v.type == VType::External) {
    if (ctx.output == OutputStyle::Aout) {
      error(ctx, "%s", msg::kAoutExternal);
      return false;
    }
    if (v.symbol != kNoSymbol) out.relocate(Reloc::Kind::PcRelSymbol, v.symbol, 0);
    else out.relocate(Reloc::Kind::PcRelArea, kNoSymbol, v.area);
    offset = int64_t(int32_t(v.word)) - (int64_t(ctx.location) + 8);
  } else if (v.type == VType::RegRel) {
    base = r.base_reg;
    offset = int32_t(v.word);
    if (v.based) out.relocate(Reloc::Kind::BasedArea, kNoSymbol, v.area);
  } else {
    offset = int32_t(v.word - (ctx.location + 8));
  }
  return true;
}

bool encode_single_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  bool load = isa::kLoad.get(w);
  // The T suffix sets the writeback bit in the base word; in post-indexed forms that bit stays as
  // the T flag.
  bool translate = isa::kWriteBack.get(w);  // the T suffix
  uint32_t rd;
  if (!core_reg(ctx, p, rd) || !comma(ctx, p)) return false;
  w = isa::kRd.put(w, rd);
  p = skip_blanks(p);
  bool aout = ctx.dialect == Dialect::Aout;
  // In the Aout dialect "#" introduces the literal load in place of "=".
  if ((*p == '=' && !aout) || (*p == '#' && aout)) {
    ++p;
    return literal_load(ctx, m, rd, p, out);
  }
  if (*p != '[') {
    // An expression: pc-relative, register-relative or external.
    ExprResult r;
    if (!read_expression(ctx, p, ExprKind::RegRel, operand_options(ctx, true), r)) return false;
    w = isa::kPreIndex.put(w, true);
    w = isa::kUp.put(w, true);
    // The expression forms are pre-indexed, which T cannot use.
    if (translate) {
      error(ctx, "%s", msg::kTranslatePreIndexed);
      return false;
    }
    if (!r.defined) {
      out.words[0] = isa::kRn.put(w, 15);
      return true;
    }
    int64_t offset;
    uint32_t base;
    if (!transfer_address_offset(ctx, r, out, base, offset)) return false;
    w = isa::kRn.put(w, base);
    if (!put_transfer_offset(ctx, offset, w)) return false;
    out.words[0] = w;
    return true;
  }
  ++p;
  uint32_t rn;
  if (!core_reg(ctx, p, rn)) return false;
  w = isa::kRn.put(w, rn);
  p = skip_blanks(p);
  bool pre, writeback = false, reg = false;
  uint32_t rm = 0;
  if (*p == ']') {
    ++p;
    const char* q = skip_blanks(p);
    if (*q == ',') {
      p = q + 1;
      pre = false;
      if (!parse_transfer_offset(ctx, p, w, rm, reg)) return false;
    } else if (*q == '!') {
      p = q + 1;
      pre = false;  // [Rn]! is post-indexed by 0
      w = isa::kUp.put(w, true);
    } else {
      // A lone "[Rn]" is pre-indexed with no offset, except with T, which needs the post-indexed
      // form.
      pre = !translate;
      w = isa::kUp.put(w, true);
    }
  } else if (*p == ',') {
    ++p;
    pre = true;
    if (!parse_transfer_offset(ctx, p, w, rm, reg)) return false;
    p = skip_blanks(p);
    if (*p != ']') {
      error(ctx, "%s", msg::kMissingCloseSquare);
      return false;
    }
    ++p;
    const char* q = skip_blanks(p);
    if (*q == '!') {
      p = q + 1;
      writeback = true;
    }
    if (translate) {
      error(ctx, "%s", msg::kTranslatePreIndexed);
      return false;
    }
  } else {
    error(ctx, "%s", msg::kMissingCloseSquare);
    return false;
  }
  // The writeback bit is written only for pre-indexed forms. Post-indexed forms always write back
  // and keep the mnemonic's bit as T.
  w = isa::kPreIndex.put(w, pre);
  if (pre) w = isa::kWriteBack.put(w, writeback);
  // Writeback happens for every post-indexed form and for "!". It draws warnings for a pc base or
  // for a loaded register that is also the base; a post-indexed register offset equal to Rn is
  // warned about too.
  bool writes_back = !pre || writeback;
  if (!pre && reg && rm == rn) warn_pass1(ctx, msg::kReservedRmRnPost);
  if (writes_back && rn == 15) warn_pass1(ctx, msg::kPcWriteback);
  if (writes_back && load && rd == rn) warn_pass1(ctx, msg::kDestWrittenBack);
  out.words[0] = w;
  return true;
}

bool encode_block_transfer(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  uint32_t w = m.word;
  uint32_t rn;
  if (!core_reg(ctx, p, rn)) return false;
  p = skip_blanks(p);
  bool writeback = false;
  if (*p == '!') {
    ++p;
    writeback = true;
  }
  if (!comma(ctx, p)) return false;
  uint32_t mask;
  if (!parse_register_list(ctx, p, mask)) return false;
  p = skip_blanks(p);
  bool user = false;
  if (*p == '^') {
    ++p;
    user = true;
  }
  // "^" with writeback warns when the list lacks the pc (bit 0x8000 of the mask), and a pc base
  // always warns.
  if (user && writeback && !(mask & 0x8000)) warn_pass1(ctx, msg::kUnsafeUserWriteback);
  if (rn == 15) warn_pass1(ctx, msg::kUnsafePsrPc);
  w = isa::kRn.put(w, rn);
  w = isa::kWriteBack.put(w, writeback);
  w = isa::kUserBank.put(w, user);
  w = isa::kRegList.put(w, mask);
  out.words[0] = w;
  return true;
}

namespace {

uint32_t rotl(uint32_t v, unsigned n) { return isa::rotate_right(v, 32 - (n & 31)); }

// ADRL: the value split over two instructions (see the class's comment in
// encode_adr). `base` is the register added to, or -1 for the MOV forms.
bool split_adrl(uint32_t cond, uint32_t rd, int base, uint32_t v, Encoded& out) {
  uint32_t first_op, second_op;
  uint32_t b;
  // With 17 or more one bits the complement has at most 15, so the complement is split and
  // subtracted instead.
  bool inverted = std::popcount(v) >= 17;
  if (!inverted) {
    first_op = base < 0 ? kMovBits : kAddBits;
    second_op = kAddBits;
    b = v;
  } else {
    first_op = base < 0 ? kMvnBits : kSubBits;
    second_op = kSubBits;
    b = base < 0 ? v : v - 1;
  }
  // Each rotation j brings a different 8-bit window to the bottom. That window is the first
  // immediate at rotation j, and the rest must encode on its own; its rotation counts from the
  // window's, hence (j + q) & 15. For 0xFF01 at j = 0 this gives MOV Rd, #1, then ADD Rd, Rd,
  // #0xFF00.
  for (uint32_t j = 0; j < 16; ++j) {
    uint32_t bb = rotl(b, 2 * j);
    uint32_t piece;
    if (!inverted) {
      // A window whose lowest two bits are 0 (1s for the complement) is skipped, unless the value
      // is zero, which gives MOV Rd, #0 and ADD Rd, Rd, #0.
      if ((bb & 3) == 0 && bb != 0) continue;
      piece = bb;
    } else {
      if ((bb & 3) == 3) continue;
      piece = ~bb;
    }
    auto rest = isa::encode_rotated_imm(piece & ~0xFFu);
    if (!rest) continue;
    uint32_t q = *rest >> 8;
    uint32_t first = cond | first_op | isa::kImmBit.mask() | rd << 12 | j << 8 | (piece & 0xFF);
    if (base >= 0) first |= uint32_t(base) << 16;
    uint32_t second =
        cond | second_op | isa::kImmBit.mask() | rd << 16 | rd << 12 | ((j + q) & 15) << 8 | (*rest & 0xFF);
    out.words[0] = first;
    out.words[1] = second;
    out.count = 2;
    return true;
  }
  // No rotation left a rest that encodes, so the value cannot be split into two pieces.
  return false;
}

}  // namespace

// ADR Rd, expr: ADD/SUB Rd, base, #offset, or MOV/MVN Rd, #constant. ADRL
// splits the value over two instructions: with fewer than 17 one bits an
// 8-bit piece and the encodable rest are added; otherwise the complement's
// pieces are subtracted (for the ADD forms from value - 1, so that
// base - NOT(value - 1) = base + value).
bool encode_adr(AsmContext& ctx, const Mnemonic& m, const char*& p, Encoded& out) {
  bool long_form = m.cls == kClsAdrl;
  uint32_t cond = m.word & 0xF0000000u;
  uint32_t rd;
  if (!core_reg(ctx, p, rd) || !comma(ctx, p)) return false;
  // ADRL refuses the pc as its destination.
  if (long_form && rd == 15) {
    error(ctx, "%s", msg::kAdrlWithPc);
    return false;
  }
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Any, operand_options(ctx, true), r)) return false;
  const Value& v = r.value;
  if (r.defined && v.type == VType::External) {
    error(ctx, "%s", msg::kAdrExternal);
    return false;
  }
  // The size is fixed before any value is known, so both passes emit one word for ADR and two for
  // ADRL. Pass 1 and undefined values stop here with a placeholder.
  out.count = long_form ? 2 : 1;
  out.words[0] = m.word | rd << 12;
  if (!r.defined || ctx.pass == 1) return true;

  int base;
  uint32_t value;
  // Address values are pc-relative from location + 8, register-relative ones add to their
  // register, and plain constants (base -1) use MOV/MVN.
  switch (v.type) {
    case VType::Address: base = 15, value = v.word - (ctx.location + 8); break;
    case VType::RegRel: base = r.base_reg, value = v.word; break;
    default: base = -1, value = v.word; break;
  }
  if (long_form) {
    if (split_adrl(cond, rd, base, value, out)) return true;
    error(ctx, msg::kImmediateOutOfRange, value);
    return false;
  }
  // A constant in an absolute area becomes a pc-relative ADD/SUB when the difference from location
  // + 8, or its negation, encodes.
  if (base < 0 && !ctx.relocatable_area()) {
    // An absolute area: pc-relative when the difference fits.
    uint32_t diff = v.word - (ctx.location + 8);
    if (isa::encode_rotated_imm(diff) || isa::encode_rotated_imm(0u - diff)) base = 15, value = diff;
  }
  uint32_t w = cond | rd << 12;
  if (base < 0) w |= kMovBits;
  else w |= kAddBits | uint32_t(base) << 16;
  // encode_dp_immediate may switch ADD to SUB, or MOV to MVN, for a negative or inverted value.
  if (!encode_dp_immediate(value, w)) {
    error(ctx, msg::kImmediateOutOfRange, value);
    return false;
  }
  out.words[0] = w;
  return true;
}

}  // namespace zel::as
