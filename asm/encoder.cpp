// Mnemonic recognition (condition, suffixes, classes) over the shared
// opcode table, dispatch to the class encoders, emission with relocations,
// the readers shared by several classes, and the banked-register check.
#include "asm/encoder.h"

#include <cstring>

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/encoder_parts.h"
#include "asm/line.h"
#include "asm/messages.h"
#include "asm/operands.h"
#include "support/isa.h"

namespace zel::as {
namespace {

// The condition table: 64 slots keyed by the two upper-case letters.
struct CondSlot {
  // key holds the two letters so a lookup can reject other pairs that land in the same slot; code
  // is -1 in an empty slot.
  char key[2];
  int8_t code;
};

// The table is an open hash with no probing, so each name needs its own slot. A collision in the
// constructor is recorded in clash and clash_at (the later name) and reported by
// opcode_table_sorted.
struct CondTable {
  CondSlot slots[64] = {};
  bool clash = false;
  char clash_at[3] = {};
  static unsigned slot_of(char first, char second) {
    // For "EQ": 81 / 4 + 8 * 69 - 16 = 20 + 552 - 16 = 556, and 556 & 63 = 44.
    return unsigned((second / 4) + 8 * first - 16) & 63u;
  }
  CondTable() {
    static const char* const names[18] = {"EQ", "NE", "CS", "HS", "CC", "LO", "MI", "PL", "VS",
                                          "VC", "HI", "LS", "GE", "LT", "GT", "LE", "AL", "NV"};
    // HS and LO are aliases that share the codes of CS and CC; AL is 14 and NV is 15.
    static const int8_t codes[18] = {0, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (auto& s : slots) s.code = -1;
    for (int i = 0; i < 18; ++i) {
      CondSlot& s = slots[slot_of(names[i][0], names[i][1])];
      if (s.code >= 0 && !clash) {
        clash = true;
        std::memcpy(clash_at, names[i], 2);
      }
      s.key[0] = names[i][0];
      s.key[1] = names[i][1];
      s.code = codes[i];
    }
  }
  int find(char first, char second) const {
    const CondSlot& s = slots[slot_of(first, second)];
    // A slot filled by another pair answers -1, so letters such as "FD" are not mistaken for a
    // condition.
    return s.code >= 0 && s.key[0] == first && s.key[1] == second ? s.code : -1;
  }
};

// The table is built once, on first use, and shared.
const CondTable& cond_table() {
  static const CondTable t;
  return t;
}

// The opcode table indexed by its three letters (5 bits each).
struct OpcodeIndex {
  // There are 32768 entries, one per three-letter key, with -1 where no opcode has that key.
  int16_t entry[1 << 15];
  OpcodeIndex() {
    for (auto& e : entry) e = -1;
    // A later entry with the same three letters would overwrite an earlier one.
    // opcode_table_sorted checks that the table is strictly ascending on them, which rules that
    // out.
    for (std::size_t i = 0; i < isa::kOpcodeCount; ++i) entry[key(isa::kOpcodes[i].name)] = int16_t(i);
  }
  static unsigned key(const char* n) {
    // Each letter minus 'A' takes five bits: "ADD" is 0 << 10 | 3 << 5 | 3 = 99.
    return unsigned(n[0] - 'A') << 10 | unsigned(n[1] - 'A') << 5 | unsigned(n[2] - 'A');
  }
  const isa::Opcode* find(const char* n) const {
    // The mask keeps the index inside the table whatever the characters.
    int e = entry[key(n) & 0x7FFF];
    return e < 0 ? nullptr : &isa::kOpcodes[e];
  }
};

const OpcodeIndex& opcode_index() {
  static const OpcodeIndex index;
  return index;
}

bool is_long_multiply_name(const char* n) {
  // The long multiplies are the only names whose condition comes after five letters.
  return (n[0] == 'U' || n[0] == 'S') && ((n[1] == 'M' && n[2] == 'U') || (n[1] == 'M' && n[2] == 'L'));
}

// Applies the suffix text left after the name and condition. False when the
// class does not accept it.
bool apply_suffix(Mnemonic& m, const isa::Opcode& op, const char* s, std::size_t n) {
  std::string_view sx(s, n);
  uint32_t& w = m.word;
  switch (op.asm_class) {
    case kClsDataProc: {
      // The compares have bit 24 set, bit 23 clear and bit 20 (S) already set in their base. P
      // puts 15 in Rd, which encode_data_processing and mode_change look for.
      bool compare = (op.base & 0x01900000) == 0x01100000;  // TST TEQ CMP CMN
      if (sx.empty()) return true;
      if (sx == "S") return w |= 1u << 20, true;
      if (compare && sx == "P") return w |= 0xF000, true;
      return false;
    }
    case kClsTransfer:
      if (sx.empty()) return true;
      if (sx == "B") return w |= 1u << 22, true;
      if (sx == "T") return w |= 1u << 21, true;
      if (sx == "BT") return w |= 1u << 22 | 1u << 21, true;
      return false;
    case kClsBlock: {
      bool load = op.base & (1u << 20);
      const char* mode = nullptr;
      if (sx == "IA" || sx == "IB" || sx == "DA" || sx == "DB") mode = s;
      else if (sx == "FD") mode = load ? "IA" : "DB", m.stack_form = true;
      else if (sx == "FA") mode = load ? "DA" : "IB", m.stack_form = true;
      else if (sx == "ED") mode = load ? "IB" : "DA", m.stack_form = true;
      else if (sx == "EA") mode = load ? "DB" : "IA", m.stack_form = true;
      if (!mode) return false;
      if (mode[0] == 'I') w |= 1u << 23;
      if (mode[1] == 'B') w |= 1u << 24;
      return true;
    }
    case kClsAdr:
      if (sx.empty()) return true;
      if (sx == "L") return m.cls = kClsAdrl, true;
      return false;
    case kClsFpTransfer:
      // FP transfers need a precision letter: S sets no bit, D bit 15, E bit 22, P both.
      if (sx == "S") return true;
      if (sx == "D") return w |= 1u << 15, true;
      if (sx == "E") return w |= 1u << 22, true;
      if (sx == "P") return w |= 1u << 22 | 1u << 15, true;
      return false;
    case kClsFpDyadic:
    case kClsFpMonadic:
    case kClsFpMonadic2:
    case kClsFlt:
    case kClsFix:
    case kClsFpStatus: {
      // WFS, RFS, WFC and RFC also take the letters the disassembler shows
      // for their precision and rounding bits (WFSS is WFS).
      bool optional = op.asm_class == kClsFlt || op.asm_class == kClsFix || op.asm_class == kClsFpStatus;
      std::size_t i = 0;
      if (i < n && (s[i] == 'S' || s[i] == 'D' || s[i] == 'E')) {
        if (op.asm_class != kClsFix) {
          if (s[i] == 'D') w |= 1u << 7;
          if (s[i] == 'E') w |= 1u << 19;
        }
        m.has_precision = true;
        ++i;
      } else if (!optional) {
        return false;
      }
      if (i < n) {
        if (s[i] == 'P') w |= 1u << 5;
        else if (s[i] == 'M') w |= 2u << 5;
        else if (s[i] == 'Z') w |= 3u << 5;
        else return false;
        ++i;
      }
      return i == n;
    }
    case kClsFpCompare:
      if (sx.empty()) return true;
      if (sx == "E") return w |= 1u << 22, true;
      return false;
    case kClsFpMultiple: {
      if (sx.empty()) return true;
      bool load = op.base & (1u << 20);
      // LFM/SFM without a suffix keep their class and take an ordinary address. With IA, DB, FD or
      // EA they become the stack class, and FD and EA map by direction.
      if (sx == "IA") w |= 1u << 23;
      else if (sx == "DB") w |= 1u << 24;
      else if (sx == "FD") w |= load ? 1u << 23 : 1u << 24;
      else if (sx == "EA") w |= load ? 1u << 24 : 1u << 23;
      else return false;
      m.cls = kClsFpMultipleStack;
      m.stack_form = true;
      return true;
    }
    case kClsCoproTransfer:
      if (sx.empty()) return true;
      if (sx == "L") return w |= 1u << 22, true;
      return false;
    case kClsMul:
    case kClsMla:
      if (sx.empty()) return true;
      if (sx == "S") return w |= 1u << 20, true;
      return false;
    case kClsSwp:
      if (sx.empty()) return true;
      if (sx == "B") return w |= 1u << 22, true;
      return false;
    case kClsUmull:
    case kClsSmull:
    case kClsUmlal:
    case kClsSmlal: {
      // The letters after the three-letter name must start with LL for the MULL classes and AL for
      // the MLAL ones, the classes up to kClsSmull being the former. An S may follow.
      const char* want = op.asm_class <= kClsSmull ? "LL" : "AL";
      if (n < 2 || s[0] != want[0] || s[1] != want[1]) return false;
      if (n == 2) return true;
      if (n == 3 && s[2] == 'S') return w |= 1u << 20, true;
      return false;
    }
    default:
      // Classes not listed take no suffix.
      return n == 0;
  }
}

}  // namespace

void emit_encoded(AsmContext& ctx, const Encoded& e) {
  Area* a = ctx.current_area();
  // In pass 1 the words are only emitted, which moves the location. Pass 2 also adds the single
  // relocation before the first word and, in code areas, checks each word against the area's
  // previous word.
  for (int i = 0; i < e.count; ++i) {
    if (ctx.pass == 2) {
      if (i == 0 && e.has_reloc) add_reloc(ctx, e.reloc_kind, e.reloc_symbol, e.reloc_area);
      if (a && a->is_code()) check_banked_registers(ctx, e.words[i]);
    }
    emit_instruction(ctx, e.words[i]);
  }
}

// Checks both lookup tables. Opcode names must be strictly ascending on their first three letters,
// so each OpcodeIndex key is unique, and no two condition names may share a slot. On failure,
// first and second name the offending pair for the message.
bool opcode_table_sorted(const char** first, const char** second) {
  for (std::size_t i = 1; i < isa::kOpcodeCount; ++i) {
    if (std::strncmp(isa::kOpcodes[i - 1].name, isa::kOpcodes[i].name, 3) >= 0) {
      *first = isa::kOpcodes[i - 1].name;
      *second = isa::kOpcodes[i].name;
      return false;
    }
  }
  if (cond_table().clash) {
    *first = "conditional clash at";
    *second = cond_table().clash_at;
    return false;
  }
  return true;
}

bool recognise_instruction(AsmContext& ctx, std::string_view word, Mnemonic& m) {
  std::size_t n = word.size();
  // A mnemonic has 1 to 8 letters, all in one case; digits or mixed case mean the word is not an
  // instruction.
  if (n < 1 || n > 8) return false;
  char up[9];
  bool lower = false, upper = false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') lower = true, up[i] = char(c - 32);
    else if (c >= 'A' && c <= 'Z') upper = true, up[i] = c;
    else return false;
  }
  if (lower && upper) return false;
  up[n] = '\0';
  m = Mnemonic{};
  const CondTable& conds = cond_table();
  // Branches.
  if (up[0] == 'B') {
    int cond = -1;
    bool link = false;
    // Branches are tried first: B, BL, B plus a condition or BL plus a condition. Three letters
    // always read as B with a condition, so BLT is B with LT and BLS is B with LS, while BLLT
    // branches with link. Names that match none, such as BIC, go on to the table.
    if (n == 1) cond = 14;
    else if (n == 2 && up[1] == 'L') cond = 14, link = true;
    else if (n == 3) cond = conds.find(up[1], up[2]);
    else if (n == 4 && up[1] == 'L') cond = conds.find(up[2], up[3]), link = true;
    if (cond >= 0) {
      m.cls = kClsBranch;
      m.cond = uint8_t(cond);
      m.word = uint32_t(cond) << 28 | (link ? isa::kBranchLinkBase : isa::kBranchBase);
      return true;
    }
  }
  if (n < 3) return false;
  // CMFE and CNFE with a condition are also read in the order in which they
  // are printed, name then condition (CMFELT as CMFLTE).
  if (n == 6 && up[0] == 'C' && (up[1] == 'M' || up[1] == 'N') && up[2] == 'F' && up[3] == 'E' &&
      conds.find(up[4], up[5]) >= 0) {
    // CMFELT becomes CMFLTE, so the condition sits in the usual place and E is left as the suffix.
    up[3] = up[4];
    up[4] = up[5];
    up[5] = 'E';
  }
  // The condition: letters 4-5, or 6-7 for the long multiplies.
  bool long_mul = is_long_multiply_name(up);
  std::size_t cpos = long_mul ? 5 : 3;
  int cond = -1;
  char rest[8];
  std::size_t rn = 0;
  // Two letters in the condition position are taken as a condition whenever they form one, so
  // ADDLS is ADD with LS rather than ADD with L and S. The letters after the name, minus the
  // condition, form the suffix.
  if (n >= cpos + 2) cond = conds.find(up[cpos], up[cpos + 1]);
  for (std::size_t i = 3; i < n; ++i) {
    if (cond >= 0 && (i == cpos || i == cpos + 1)) continue;
    rest[rn++] = up[i];
  }
  // With no condition the mnemonic gets AL (14).
  if (cond < 0) cond = 14;
  const isa::Opcode* op = opcode_index().find(up);
  if (!op) return false;
  m.cls = op->asm_class;
  m.cond = uint8_t(cond);
  m.word = uint32_t(cond) << 28 | op->base;
  if (!apply_suffix(m, *op, rest, rn)) return false;
  // FP classes can still be refused here.
  return admit_mnemonic(ctx, m.cls);
}

bool admit_mnemonic(AsmContext& ctx, uint8_t cls) {
  // The whole FP range is refused when FP is banned; only classes up to kClsFpStatus record that
  // FP was used.
  if (cls >= kClsFpTransfer && cls <= kClsFpMonadic2) {
    if (ctx.fp_banned) return false;
    if (cls <= kClsFpStatus) ctx.fp_used = true;
  }
  return true;
}

namespace {

// The operands through the class's encoder, then the end of the line.
bool encode_operands(AsmContext& ctx, const Mnemonic& m, const char* p, Encoded& e) {
  bool ok = false;
  // A class with no case here leaves ok false. The operand text must be used up to the end of the
  // line.
  switch (m.cls) {
    case kClsDataProc: ok = encode_data_processing(ctx, m, p, e); break;
    case kClsTransfer: ok = encode_single_transfer(ctx, m, p, e); break;
    case kClsSwi: ok = encode_swi(ctx, m, p, e); break;
    case kClsBlock: ok = encode_block_transfer(ctx, m, p, e); break;
    case kClsBranch: ok = encode_branch(ctx, m, p, e); break;
    case kClsAdr:
    case kClsAdrl: ok = encode_adr(ctx, m, p, e); break;
    case kClsFpTransfer: ok = encode_fp_transfer(ctx, m, p, e); break;
    case kClsFpDyadic:
    case kClsFpMonadic:
    case kClsFpMonadic2:
    case kClsFpCompare: ok = encode_fp_operation(ctx, m, p, e); break;
    case kClsFlt:
    case kClsFix:
    case kClsFpStatus: ok = encode_fp_register_transfer(ctx, m, p, e); break;
    case kClsFpMultiple:
    case kClsFpMultipleStack: ok = encode_fp_multiple(ctx, m, p, e); break;
    case kClsCoproTransfer: ok = encode_copro_transfer(ctx, m, p, e); break;
    case kClsCdp: ok = encode_cdp(ctx, m, p, e); break;
    case kClsMcr: ok = encode_mcr(ctx, m, p, e); break;
    case kClsMul:
    case kClsMla: ok = encode_multiply(ctx, m, p, e); break;
    case kClsSwp: ok = encode_swap(ctx, m, p, e); break;
    case kClsPsr: ok = encode_psr(ctx, m, p, e); break;
    case kClsUmull:
    case kClsSmull:
    case kClsUmlal:
    case kClsSmlal: ok = encode_long_multiply(ctx, m, p, e); break;
  }
  return ok && check_line_end(ctx, p);
}

}  // namespace

void assemble_instruction(AsmContext& ctx, const Mnemonic& m, const char* operands) {
  // The NV warning is given once, in pass 1, before the operands are read.
  if (ctx.pass == 1 && m.cond == 15) warning(ctx, "%s", msg::kReservedNv);
  Encoded e;
  if (encode_operands(ctx, m, operands, e)) {
    emit_encoded(ctx, e);
  } else {
    // The line is abandoned; the location still moves on so that the rest of
    // the pass keeps its places.
    emit_zeros(ctx, instruction_size(m));
  }
}

// Tries to finish a line in pass 1 by encoding it as pass 2 would, with diagnostics silenced and
// trial_encoding set so that literals travel in e. A false result means the line must go through
// both passes as usual.
bool finish_in_pass1(AsmContext& ctx, const Mnemonic& m, const char* operands, Encoded& e) {
  // Pass 1 warns of NV conditions before the operands are read.
  if (ctx.pass != 1 || m.cond == 15) return false;
  Diagnostics& d = ctx.diag;
  // The quiet flags are saved and restored, so the trial leaves the diagnostic state as it found
  // it. The pass is set back to 1 before the result is judged.
  const bool quiet = d.quiet, quiet_failed = d.quiet_failed, quiet_reported = d.quiet_reported;
  d.quiet = true;
  d.quiet_reported = false;
  ctx.pass = 2;
  ctx.trial_encoding = true;
  ctx.trial_depends = false;
  bool ok = encode_operands(ctx, m, operands, e);
  ctx.trial_encoding = false;
  ctx.pass = 1;
  // Anything reported at all (a range error, or a warning pass 1 would
  // give) sends the line the usual way, where it is reported as ever.
  ok = ok && !ctx.trial_depends && !d.quiet_reported && !ctx.diag.terminated;
  d.quiet = quiet;
  d.quiet_failed = quiet_failed;
  d.quiet_reported = quiet_reported;
  return ok;
}

// ---- Shared readers ----

ExprOptions operand_options(const AsmContext& ctx, bool external) {
  ExprOptions o;
  // Undefined symbols are allowed only in pass 1, and externals only where the caller asks for
  // them.
  o.allow_undefined = ctx.pass == 1;
  o.allow_external = external;
  return o;
}

// Encoder warnings that pass 1 can already decide go through here, so they appear once, in pass 1.
void warn_pass1(AsmContext& ctx, const char* message) {
  if (ctx.pass == 1) warning(ctx, "%s", message);
  else trial_gives_up(ctx);  // a trial stands in for pass 1, which would warn
}

bool core_reg(AsmContext& ctx, const char*& p, uint32_t& r) { return parse_register(ctx, p, RegClass::Core, r); }

bool comma(AsmContext& ctx, const char*& p) { return expect_comma(ctx, p); }

bool expect_hash(AsmContext& ctx, const char*& p) {
  p = skip_blanks(p);
  if (*p != '#') {
    error(ctx, "%s", msg::kMissingHash);
    return false;
  }
  ++p;
  return true;
}

bool encode_dp_immediate(uint32_t value, uint32_t& word) {
  // A value that fits a rotated immediate is used as it is. The low 12 bits are cleared first so
  // no register operand is left behind.
  if (auto imm = isa::encode_rotated_imm(value)) {
    word = (word & ~0xFFFu) | isa::kImmBit.mask() | *imm;
    return true;
  }
  // The complementary opcode with the complementary value.
  using isa::DpOp;
  // MOV/MVN, AND/BIC and ADC/SBC swap with the NOT of the value; ADD/SUB and CMP/CMN swap with its
  // negation. ADD r0, r0, #-1 becomes SUB r0, r0, #1, and MOV #0xFFFFFFFF becomes MVN #0. Other
  // opcodes fail.
  DpOp op = DpOp(isa::kOpcode.get(word));
  DpOp other;
  uint32_t v;
  switch (op) {
    case DpOp::MOV: other = DpOp::MVN, v = ~value; break;
    case DpOp::MVN: other = DpOp::MOV, v = ~value; break;
    case DpOp::AND: other = DpOp::BIC, v = ~value; break;
    case DpOp::BIC: other = DpOp::AND, v = ~value; break;
    case DpOp::ADD: other = DpOp::SUB, v = 0u - value; break;
    case DpOp::SUB: other = DpOp::ADD, v = 0u - value; break;
    case DpOp::ADC: other = DpOp::SBC, v = ~value; break;
    case DpOp::SBC: other = DpOp::ADC, v = ~value; break;
    case DpOp::CMP: other = DpOp::CMN, v = 0u - value; break;
    case DpOp::CMN: other = DpOp::CMP, v = 0u - value; break;
    default: return false;
  }
  auto imm = isa::encode_rotated_imm(v);
  if (!imm) return false;
  word = isa::kOpcode.put(word, uint32_t(other));
  word = (word & ~0xFFFu) | isa::kImmBit.mask() | *imm;
  return true;
}

namespace {

// A shift name: three letters, all upper or all lower case. -1 for RRX.
bool read_shift_name(AsmContext& ctx, const char*& p, int& type) {
  p = skip_blanks(p);
  if (!is_letter(p[0])) {
    error(ctx, "%s", msg::kBadShiftName);
    return false;
  }
  // Up to four letters are read, so a longer name fails the length test.
  char n[4] = {};
  int len = 0;
  const char* q = p;
  while (is_letter(*q) && len < 4) n[len++] = *q++;
  bool ok = len == 3 && !is_name_char(*q);
  if (ok) {
    bool all_lower = n[0] >= 'a' && n[1] >= 'a' && n[2] >= 'a';
    bool all_upper = n[0] < 'a' && n[1] < 'a' && n[2] < 'a';
    // Lower-case names are raised to upper case for the lookup, and mixed case is refused. ASL is
    // taken as LSL.
    if (all_lower)
      for (char& c : n) c = char(c - 32 * (c != 0));
    ok = all_lower || all_upper;
  }
  static const struct {
    const char* name;
    int type;
  } kShifts[] = {{"LSL", 0}, {"ASL", 0}, {"LSR", 1}, {"ASR", 2}, {"ROR", 3}, {"RRX", -1}};
  if (ok) {
    for (const auto& s : kShifts) {
      if (std::strncmp(n, s.name, 3) == 0) {
        type = s.type;
        p = q;
        return true;
      }
    }
  }
  error(ctx, "%s", msg::kUnknownShiftName);
  return false;
}

}  // namespace

bool parse_shifted_register(AsmContext& ctx, const char*& p, bool allow_register_shift, uint32_t& bits) {
  uint32_t rm;
  if (!core_reg(ctx, p, rm)) return false;
  bits = rm;
  const char* q = skip_blanks(p);
  if (*q != ',') return true;
  // A comma may start the next operand rather than a shift (LDR post-index
  // forms never have one); a shift name must follow.
  p = q + 1;
  int type;
  if (!read_shift_name(ctx, p, type)) return false;
  // RRX is encoded as ROR with amount 0.
  if (type < 0) {  // RRX: ROR by 0
    bits |= 3u << 5;
    return true;
  }
  p = skip_blanks(p);
  if (*p != '#') {
    if (!allow_register_shift) {
      error(ctx, "%s", msg::kMissingHash);
      return false;
    }
    uint32_t rs;
    if (!core_reg(ctx, p, rs)) return false;
    // A register shift puts Rs in bits 8 to 11, the type in bits 5 and 6, and sets bit 4.
    if (rs == 15) warn_pass1(ctx, msg::kReservedPcAsRs);
    bits |= rs << 8 | uint32_t(type) << 5 | 1u << 4;
    return true;
  }
  ++p;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), r)) return false;
  if (!r.defined) return true;
  uint32_t amount = r.value.word;
  bool ok;
  switch (type) {
    // LSL takes 0 to 31, ROR 1 to 31 (0 would be RRX), and LSR and ASR 1 to 32, with 32 stored as
    // 0: LSR #32 gives amount field 0 and type 1.
    case 0: ok = amount <= 31; break;
    case 3: ok = amount >= 1 && amount <= 31; break;
    default: ok = amount >= 1 && amount <= 32; break;
  }
  if (!ok) {
    if (ctx.pass == 2) {
      error(ctx, "%s", msg::kShiftOutOfRange);
      return false;
    }
    return true;
  }
  // The amount goes in bits 7 to 11. An undefined amount in pass 1 leaves it zero.
  bits |= (amount & 31) << 7 | uint32_t(type) << 5;
  return true;
}

bool parse_operand2(AsmContext& ctx, const char*& p, bool complement, uint32_t& word) {
  p = skip_blanks(p);
  if (*p != '#') {
    uint32_t bits;
    if (!parse_shifted_register(ctx, p, true, bits)) return false;
    word |= bits;
    return true;
  }
  ++p;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), r)) return false;
  const char* q = skip_blanks(p);
  if (*q == ',') {
    // "#value, rot": an explicit rotation.
    p = q + 1;
    ExprResult rot;
    if (!read_expression(ctx, p, ExprKind::Constant, operand_options(ctx), rot)) return false;
    // Ranges are checked in pass 2, when every value is final.
    if (!r.defined || !rot.defined || ctx.pass == 1) {
      word |= isa::kImmBit.mask();
      return true;
    }
    // The value must be at most 255 and the rotation even, at most 30, stored halved: "#1, 2"
    // gives rotation field 1 and value 1.
    if (r.value.word > 255) {
      error(ctx, msg::kImmediateOutOfRange, r.value.word);
      return false;
    }
    if (rot.value.word > 30 || (rot.value.word & 1)) {
      error(ctx, "%s", msg::kBadRotator);
      return false;
    }
    word |= isa::kImmBit.mask() | (rot.value.word / 2) << 8 | r.value.word;
    return true;
  }
  // In pass 1, or with an unknown value, only the immediate bit is set; the rest comes in pass 2.
  if (!r.defined || ctx.pass == 1) {
    word |= isa::kImmBit.mask();
    return true;
  }
  uint32_t w = word;
  // The encoding is built in a copy and committed only on success. Without complement (MSR) only a
  // direct rotated immediate is accepted.
  bool ok = complement ? encode_dp_immediate(r.value.word, w) : false;
  if (!complement) {
    if (auto imm = isa::encode_rotated_imm(r.value.word)) {
      w = (w & ~0xFFFu) | isa::kImmBit.mask() | *imm;
      ok = true;
    }
  }
  if (!ok) {
    error(ctx, msg::kImmediateOutOfRange, r.value.word);
    return false;
  }
  word = w;
  return true;
}

// ---- Banked registers ----

namespace {

// The registers a word names as Rn, Rd, Rm or Rs, as far as its form has them.
uint32_t named_registers(uint32_t w) {
  using isa::Form;
  // Sets bit n for each register n that appears in one of the register fields the word's form has.
  uint32_t regs = 0;
  auto add = [&](isa::Field f) { regs |= 1u << f.get(w); };
  switch (isa::classify(w)) {
    case Form::DataProc: {
      uint32_t op = isa::kOpcode.get(w);
      // Moves have no Rn and compares no Rd. A register operand 2 adds Rm and, with a register
      // shift, Rs.
      if (op != 13 && op != 15) add(isa::kRn);
      if (op < 8 || op > 11) add(isa::kRd);
      if (!isa::kImmBit.get(w)) {
        add(isa::kRm);
        if (isa::kShiftByReg.get(w)) add(isa::kRs);
      }
      break;
    }
    case Form::Mrs: add(isa::kRd); break;
    case Form::Msr:
      if (!isa::kImmBit.get(w)) add(isa::kRm);
      break;
    case Form::Mul:
      add(isa::kMulRd), add(isa::kRm), add(isa::kRs);
      if (isa::kAccumulate.get(w)) add(isa::kMulRn);
      break;
    case Form::LongMul: add(isa::kRdHi), add(isa::kRdLo), add(isa::kRm), add(isa::kRs); break;
    case Form::Swp: add(isa::kRn), add(isa::kRd), add(isa::kRm); break;
    case Form::SingleTransfer:
      add(isa::kRn), add(isa::kRd);
      // In single transfers the immediate bit marks a register offset, so it adds Rm.
      if (isa::kImmBit.get(w)) add(isa::kRm);
      break;
    case Form::BlockTransfer:
    case Form::FpTransfer:
    case Form::FpMultiple:
    // Transfers of FP or coprocessor registers name only their core base.
    case Form::CopTransfer: add(isa::kRn); break;
    case Form::FpRegTransfer:
    case Form::CopRegTransfer: add(isa::kRd); break;
    default: break;
  }
  return regs;
}

}  // namespace

namespace {

// An LDM with "^" and no pc in its list loads the user-bank registers.
bool forced_user_ldm(uint32_t prev) {
  return isa::classify(prev) == isa::Form::BlockTransfer && isa::kLoad.get(prev) && isa::kUserBank.get(prev) &&
         !(prev & (1u << 15));
}

// Applies only with a 26-bit pc: a compare with S and Rd 15 (the P form).
bool mode_change(const AsmContext& ctx, uint32_t prev) {
  uint32_t op = isa::kOpcode.get(prev);
  return !ctx.settings.pc32 && isa::classify(prev) == isa::Form::DataProc && isa::kSBit.get(prev) && op >= 8 &&
         op <= 11 && isa::kRd.get(prev) == 15;
}

}  // namespace

// A cheap test of whether the next word may need check_banked_registers. False positives are
// settled by the full tests.
bool may_bank_next(const AsmContext& ctx, uint32_t prev) {
  // Both need bit 20 (L of a block transfer, S of a data operation), and
  // then the user-bank bit or a destination of r15: most words have
  // neither, and need not be classified.
  static_assert(isa::kLoad.pos == isa::kSBit.pos);
  if (!isa::kLoad.get(prev) || (!isa::kUserBank.get(prev) && isa::kRd.get(prev) != 15)) return false;
  return forced_user_ldm(prev) || mode_change(ctx, prev);
}

void check_banked_registers(AsmContext& ctx, uint32_t word) {
  Area* a = ctx.current_area();
  // The first word of an area has no earlier word to check against.
  if (!a || !a->have_previous) return;
  uint32_t prev = a->previous_word;
  // With complementary conditions the two words never both run, so nothing is checked.
  if (isa::cond_complementary(isa::kCond.get(prev), isa::kCond.get(word))) return;
  const bool forced = forced_user_ldm(prev);
  if (!forced && !mode_change(ctx, prev)) return;
  // Only words naming r8 to r14 (mask 0x7F00) are affected. After a forced user-bank LDM this is
  // an error, and after a mode change a warning.
  if (!(named_registers(word) & 0x7F00u)) return;
  if (forced) error(ctx, "%s", msg::kBankedAfterLdm);
  else warning(ctx, "%s", msg::kBankedAfterModeChange);
}

}  // namespace zel::as
