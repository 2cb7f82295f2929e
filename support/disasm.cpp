// Instruction words to text (see disasm.h). One printer per instruction form
// of support/isa.h; every character goes through a bounded writer that keeps
// the last byte of the buffer for the NUL, so nothing here can write past the
// caller's buffer, however long the register names, hex prefix or callback
// text are.
#include "support/disasm.h"

#include "support/isa.h"

#include <cstring>

namespace zel {
namespace {

using namespace isa;

// mnemonic() pads up to this column, counted from the buffer start. A mnemonic text of 4
// characters gets 5 spaces; one of 9 or more gets none, so its operands follow it directly.
constexpr std::size_t kMnemonicWidth = 9;  // operands start in column 9

// Writes one instruction word as text. print() writes the text through a cursor kept inside the
// buffer, and finish() then adds the NUL and reports the result, so print() must run before
// finish().
class Printer {
 public:
  // limit_ is the last byte of the buffer, kept for the NUL. When size is 0, limit_ equals buffer,
  // so put() and puts() write nothing. has_room_ is then false, which stops finish() and the
  // callback from touching the buffer.
  Printer(const DisasmSettings& settings, uint32_t word, uint32_t address, char* buffer, std::size_t size,
          void* arg, disasm_symbol_fn callback, bool full_address)
      : settings_(settings), word_(word), address_(address), begin_(buffer), pos_(buffer),
        limit_(size ? buffer + size - 1 : buffer), arg_(arg), callback_(callback),
        full_address_(full_address), has_room_(size > 0) {}

  // pos_ never passes limit_, so the NUL always lands inside the buffer. symbol_start falls back
  // to length when no callback text was kept.
  DisasmText finish() {
    if (has_room_) *pos_ = '\0';
    DisasmText text;
    text.length = std::size_t(pos_ - begin_);
    text.symbol_start = symbol_start_ ? std::size_t(symbol_start_ - begin_) : text.length;
    text.truncated = truncated_;
    return text;
  }

  void print();

 private:
  // --- bounded output
  void put(char c) {
    // A character that does not fit is dropped and marks truncation. Later calls keep dropping
    // characters, so the text ends cleanly at limit_.
    if (pos_ < limit_) *pos_++ = c;
    else truncated_ = true;
  }
  void puts(const char* s) {
    for (; *s; ++s) {
      // Checks for equality, not less-than, because pos_ never moves past limit_.
      if (pos_ == limit_) {
        truncated_ = true;
        return;
      }
      *pos_++ = *s;
    }
  }
  void dec(uint32_t v) {
    if (v < 10) return put(char('0' + v));
    char digits[10];
    int n = 0;
    // Digits are collected lowest first and emitted in reverse. Ten places hold the largest 32-bit
    // value, 4294967295.
    do digits[n++] = char('0' + v % 10); while ((v /= 10) != 0);
    while (n) put(digits[--n]);
  }
  void hex(uint32_t v) {  // hex prefix and lower-case digits, no leading zeros
    // A null prefix prints nothing here, because puts() cannot take a null pointer.
    puts(settings_.hex_prefix ? settings_.hex_prefix : "");
    int shift = 28;
    while (shift > 0 && (v >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 0xF]);
  }
  // Offers the callback a symbol; true when it wrote something.
  bool symbol(int kind, int32_t value, uint32_t address, int size) {
    if (!callback_ || !has_room_) return false;
    char* start = pos_;
    // The callback gets limit_ as its end, so it cannot claim the NUL byte. An end at or before
    // start (or null) means it declined. An end past limit_ is cut back to limit_ and marks
    // truncation. Only the first accepted text sets symbol_start_.
    char* end = callback_(kind, value, address, size, arg_, pos_, limit_);
    if (end == nullptr || end <= start) return false;
    if (end > limit_) {
      end = limit_;
      truncated_ = true;
    }
    if (!symbol_start_) symbol_start_ = start;
    pos_ = end;
    return true;
  }

  // --- common pieces
  void mnemonic(const char* name, const char* suffix = "", const char* suffix2 = "") {
    puts(name);
    puts(kCondNames[kCond.get(word_)]);
    puts(suffix);
    puts(suffix2);
    const auto column = std::size_t(pos_ - begin_);
    if (column < kMnemonicWidth) {
      std::size_t n = kMnemonicWidth - column;
      // The padding is clamped to the room left, so the memset never reaches limit_.
      const auto room = std::size_t(limit_ - pos_);
      if (n > room) n = room;
      std::memset(pos_, ' ', n);
      pos_ += n;
    }
  }
  void reg(uint32_t n) {
    // A names table is indexed with n & 15, so it needs 16 entries. Without a table, register 15
    // is written as "pc" and the others as r0 to r14.
    if (settings_.core_names) return puts(settings_.core_names[n & 15]);
    if (n == kPc) return puts("pc");
    put('r');
    dec(n);
  }
  void freg(uint32_t n) {
    if (settings_.fp_names) return puts(settings_.fp_names[n & 7]);
    put('f');
    dec(n);
  }
  void imm(uint32_t magnitude, bool negative) {
    put('#');
    if (negative) put('-');
    // Magnitudes below 10 print in decimal and larger ones in hex. With the default prefix, 5
    // gives "#5" and 16 gives "#-0x10" when negative.
    if (magnitude < 10) dec(magnitude);
    else hex(magnitude);
  }
  void cp_number() {
    put('P');
    dec(kCpNum.get(word_));
    put(',');
  }
  void cp_reg(uint32_t n) {
    put('C');
    dec(n);
    put(',');
  }
  void shifted_register() {
    reg(kRm.get(word_));
    const uint32_t type = kShiftType.get(word_);
    if (kShiftByReg.get(word_)) {
      put(',');
      puts(kShiftNames[type]);
      put(' ');
      reg(kRs.get(word_));
      return;
    }
    uint32_t amount = kShiftAmount.get(word_);
    // An immediate shift of 0 has special meanings. LSL #0 prints nothing, ROR #0 prints RRX, and
    // LSR or ASR #0 print an amount of 32.
    if (amount == 0 && type == uint32_t(Shift::LSL)) return;
    if (amount == 0 && type == uint32_t(Shift::ROR)) return puts(",RRX");
    if (amount == 0) amount = 32;  // LSR #0 and ASR #0
    put(',');
    puts(kShiftNames[type]);
    puts(" #");
    dec(amount);
  }
  void operand2(bool offer_pc_symbol, int kind) {
    if (!kImmBit.get(word_)) return shifted_register();
    const uint32_t value = rotated_imm(word_);
    // The value offered is the rotated immediate, with address_ + 8 as the base. Only ADD or SUB
    // with pc as Rn ask for this; if the callback declines, the value prints as #imm.
    if (offer_pc_symbol && symbol(kind, int32_t(value), address_ + 8, 0)) return;
    imm(value, false);
  }
  // Address operand of a transfer; register_offset is the I bit of single
  // transfers (never set for coprocessor transfers).
  void address_operand(uint32_t offset, int size, bool register_offset) {
    // up selects the sign of the offset. The callback is only offered pre-indexed immediate forms.
    // With pc as base, the text becomes just the target or the symbol: at address 0x8000 with an
    // up offset of 0x10, the target is 0x8018.
    const bool pre = kPreIndex.get(word_), up = kUp.get(word_);
    const uint32_t base = kRn.get(word_);
    const int32_t signed_offset = up ? int32_t(offset) : -int32_t(offset);
    if (pre && !register_offset) {
      const bool load = kLoad.get(word_);
      if (base == kPc) {
        const uint32_t target = address_ + 8 + uint32_t(signed_offset);
        if (!symbol(load ? DK_PCLOAD : DK_PCSTORE, signed_offset, target, size)) hex(target);
        return;
      }
      if (symbol(load ? DK_REGLOAD : DK_REGSTORE, signed_offset, base, size)) return;
    }
    put('[');
    reg(base);
    // A post-indexed operand closes the bracket before the offset, giving "[r1],#4". A pre-indexed
    // one closes it after, adding '!' for write-back.
    if (!pre) put(']');
    put(',');
    if (!register_offset) {
      imm(offset, !up);
    } else {
      if (!up) put('-');
      shifted_register();
    }
    if (pre) {
      put(']');
      if (kWriteBack.get(word_)) put('!');
    }
  }
  void register_list(uint32_t list) {
    put('{');
    bool first = true;
    // Walks runs of set bits. A run of three or more prints as a range, a pair as two entries, and
    // a single bit as one entry: 0x000F gives {r0-r3}, 0x0003 gives {r0,r1} and 0x0005 gives
    // {r0,r2}.
    for (uint32_t r = 0; r < 16;) {
      if (!(list >> r & 1)) {
        ++r;
        continue;
      }
      uint32_t last = r;
      while (last + 1 < 16 && (list >> (last + 1) & 1)) ++last;
      if (!first) put(',');
      first = false;
      reg(r);
      if (last - r >= 2) {
        put('-');
        reg(last);
      } else if (last == r + 1) {
        put(',');
        reg(last);
      }
      r = last + 1;
    }
    put('}');
  }
  void fp_last_operand() {
    if (kFpConstant.get(word_)) puts(kFpConstantNames[kFm.get(word_)]);
    else freg(kFm.get(word_));
  }
  void mark_questionable() {
    if (questionable(word_, form_)) puts(" ; (?)");
  }

  // --- forms
  void print_data_processing();
  void print_fp_register_transfer();

  const DisasmSettings& settings_;
  const uint32_t word_;
  // Must stay declared after word_. Members are initialised in declaration order, so classify()
  // has to read an already set word_.
  const Form form_ = classify(word_);
  const uint32_t address_;
  char* const begin_;
  char* pos_;
  char* const limit_;  // where the NUL goes: text stops before it
  char* symbol_start_ = nullptr;
  void* const arg_;
  const disasm_symbol_fn callback_;
  const bool full_address_;
  const bool has_room_;
  bool truncated_ = false;
};

void Printer::print_data_processing() {
  const auto op = DpOp(kOpcode.get(word_));
  // Relies on TST through CMN being contiguous in DpOp. Comparisons have no Rd. With the S bit set
  // and Rd equal to pc, they take the suffix "P"; otherwise they take no suffix.
  const bool compare = op >= DpOp::TST && op <= DpOp::CMN;
  const char* suffix = "";
  if (kSBit.get(word_)) suffix = compare ? (kRd.get(word_) == kPc ? "P" : "") : "S";
  mnemonic(kDpOpNames[int(op)], suffix);
  if (!compare) {
    reg(kRd.get(word_));
    put(',');
  }
  // MOV and MVN take no Rn, so only Rd and operand 2 are printed.
  if (op != DpOp::MOV && op != DpOp::MVN) {
    reg(kRn.get(word_));
    put(',');
  }
  const bool pc_arith = (op == DpOp::ADD || op == DpOp::SUB) && kRn.get(word_) == kPc;
  operand2(pc_arith, op == DpOp::ADD ? DK_PCADD : DK_PCSUB);
}

void Printer::print() {
  const Form form = form_;
  switch (form) {
    case Form::LongMul: {
      const bool acc = kAccumulate.get(word_), sgn = kSigned.get(word_);
      // Operands are printed in the order RdLo, RdHi, Rm, Rs.
      mnemonic(acc ? (sgn ? "SMLAL" : "UMLAL") : (sgn ? "SMULL" : "UMULL"), kSBit.get(word_) ? "S" : "");
      reg(kRdLo.get(word_)), put(','), reg(kRdHi.get(word_)), put(','), reg(kRm.get(word_)), put(',');
      reg(kRs.get(word_));
      break;
    }
    case Form::Mul: {
      const bool acc = kAccumulate.get(word_);
      mnemonic(acc ? "MLA" : "MUL", kSBit.get(word_) ? "S" : "");
      reg(kMulRd.get(word_)), put(','), reg(kRm.get(word_)), put(','), reg(kRs.get(word_));
      if (acc) put(','), reg(kMulRn.get(word_));
      break;
    }
    case Form::Swp:
      mnemonic("SWP", kByte.get(word_) ? "B" : "");
      reg(kRd.get(word_)), put(','), reg(kRm.get(word_)), puts(",["), reg(kRn.get(word_)), put(']');
      break;
    case Form::Mrs:
      mnemonic("MRS");
      reg(kRd.get(word_));
      puts(kSpsrBit.get(word_) ? ",spsr" : ",cpsr");
      mark_questionable();
      break;
    case Form::Msr: {
      mnemonic("MSR");
      puts(kSpsrBit.get(word_) ? "spsr_" : "cpsr_");
      const uint32_t fields = kPsrFields.get(word_);
      puts(fields == 1 ? "ctl" : fields == 8 ? "flg" : fields == 9 ? "all" : "?");
      put(',');
      operand2(false, 0);
      mark_questionable();
      break;
    }
    case Form::DataProc:
      print_data_processing();
      break;
    case Form::Undefined:
      puts("Undefined Instruction");
      break;
    case Form::SingleTransfer: {
      // A post-indexed transfer with the write-back bit set prints the T suffix.
      const bool translate = !kPreIndex.get(word_) && kWriteBack.get(word_);
      mnemonic(kLoad.get(word_) ? "LDR" : "STR", kByte.get(word_) ? "B" : "", translate ? "T" : "");
      reg(kRd.get(word_));
      put(',');
      // The callback gets size 1 for byte transfers and 4 for word transfers.
      address_operand(kOffset12.get(word_), kByte.get(word_) ? 1 : 4, kImmBit.get(word_));
      break;
    }
    case Form::BlockTransfer:
      mnemonic(kLoad.get(word_) ? "LDM" : "STM", kBlockModeNames[kBlockMode.get(word_)]);
      reg(kRn.get(word_));
      if (kWriteBack.get(word_)) put('!');
      put(',');
      register_list(kRegList.get(word_));
      if (kUserBank.get(word_)) put('^');
      break;
    case Form::Branch: {
      mnemonic(kLink.get(word_) ? "BL" : "B");
      const int32_t offset = branch_offset(word_);
      // The target is address + 8 + offset, cut to 26 bits unless full_address is set. For
      // example, at 0x8000 an offset of -8 targets 0x8000.
      uint32_t target = address_ + 8 + uint32_t(offset);
      if (!full_address_) target &= 0x03FFFFFF;
      if (!symbol(DK_BRANCH, offset, target, 0)) hex(target);
      break;
    }
    case Form::FpTransfer: {
      const char precision[2] = {kFpPrecisionLetters[fp_transfer_precision(word_)], 0};
      mnemonic(kLoad.get(word_) ? "LDF" : "STF", precision);
      freg(kFd.get(word_));
      put(',');
      // The 8-bit offset field counts words, so it is scaled by 4. Size 0 tells the callback the
      // width is not one or four bytes.
      address_operand(kCpOffset8.get(word_) * 4, 0, false);
      break;
    }
    case Form::FpMultiple:
      mnemonic(kLoad.get(word_) ? "LFM" : "SFM");
      freg(kFd.get(word_));
      put(',');
      dec(fp_multiple_count(word_));
      put(',');
      address_operand(kCpOffset8.get(word_) * 4, 0, false);
      break;
    case Form::CopTransfer:
      mnemonic(kLoad.get(word_) ? "LDC" : "STC", kCpLong.get(word_) ? "L" : "");
      cp_number();
      cp_reg(kCRd.get(word_));
      address_operand(kCpOffset8.get(word_) * 4, 0, false);
      break;
    case Form::FpDyadic:
    case Form::FpMonadic: {
      const bool monadic = form == Form::FpMonadic;
      const uint32_t op = kFpOp.get(word_);
      const char precision[2] = {kFpPrecisionLetters[fp_op_precision(word_)], 0};
      mnemonic(monadic ? kFpMonadicNames[op] : kFpDyadicNames[op], precision,
               kFpRoundingNames[kFpRounding.get(word_)]);
      freg(kFd.get(word_));
      put(',');
      if (!monadic) freg(kFn.get(word_)), put(',');
      fp_last_operand();
      mark_questionable();
      break;
    }
    case Form::CopData:
      mnemonic("CDP");
      cp_number();
      hex(kCdpOp.get(word_));
      put(',');
      cp_reg(kCRd.get(word_));
      cp_reg(kCRn.get(word_));
      cp_reg(kCRm.get(word_));
      imm(kCpInfo.get(word_), false);
      break;
    case Form::FpCompare: {
      const uint32_t op = kFpOp.get(word_);
      mnemonic((op & 9) == 9 ? kFpCompareNames[kFpCmpOp.get(word_)] : "???");
      freg(kFn.get(word_));
      put(',');
      fp_last_operand();
      break;
    }
    case Form::FpRegTransfer:
      print_fp_register_transfer();
      break;
    case Form::CopRegTransfer:
      mnemonic(kLoad.get(word_) ? "MRC" : "MCR");
      cp_number();
      hex(kCrtOp.get(word_));
      put(',');
      reg(kRd.get(word_));
      put(',');
      cp_reg(kCRn.get(word_));
      cp_reg(kCRm.get(word_));
      imm(kCpInfo.get(word_), false);
      break;
    case Form::Swi: {
      mnemonic("SWI");
      const uint32_t number = kSwiNumber.get(word_);
      if (!symbol(DK_SWI, int32_t(number), 0, 0)) hex(number);
      break;
    }
  }
}

void Printer::print_fp_register_transfer() {
  uint32_t op = kFpOp.get(word_);
  // op is capped at 7 before indexing kFpTransferNames. Op 0 prints the fp register and then the
  // core register, op 1 prints the reverse order, and the rest print only the core register.
  if (op > 7) op = 7;
  const char precision[2] = {kFpPrecisionLetters[fp_op_precision(word_)], 0};
  mnemonic(kFpTransferNames[op], precision, kFpRoundingNames[kFpRounding.get(word_)]);
  if (op == 0) {  // FLT
    freg(kFn.get(word_));
    put(',');
    reg(kRd.get(word_));
  } else if (op == 1) {  // FIX
    reg(kRd.get(word_));
    put(',');
    fp_last_operand();
  } else {
    reg(kRd.get(word_));
  }
}

}  // namespace

void disasm_set_register_names(DisasmSettings& settings, const char* const* core_names,
                               const char* const* fp_names) {
  settings.core_names = core_names;
  settings.fp_names = fp_names;
}

void disasm_set_hex_prefix(DisasmSettings& settings, const char* prefix) {
  // A null prefix becomes the empty string. The pointer itself is stored, so the caller's text
  // must outlive the settings.
  settings.hex_prefix = prefix ? prefix : "";
}

DisasmText disasm_word_mode(const DisasmSettings& settings, uint32_t word, uint32_t address, char* buffer,
                            std::size_t size, void* arg, disasm_symbol_fn callback, bool full_address) {
  // A null buffer is treated as size 0. Nothing is written, and the result comes back with length
  // 0.
  if (buffer == nullptr) size = 0;
  Printer printer(settings, word, address, buffer, size, arg, callback, full_address);
  printer.print();
  return printer.finish();
}

DisasmText disasm_word_mode(uint32_t word, uint32_t address, char* buffer, std::size_t size, void* arg,
                            disasm_symbol_fn callback, bool full_address) {
  // A function-local static, built once on first use and shared by every call.
  static const DisasmSettings defaults;
  return disasm_word_mode(defaults, word, address, buffer, size, arg, callback, full_address);
}

DisasmText disasm_word(uint32_t word, uint32_t address, char* buffer, std::size_t size, void* arg,
                       disasm_symbol_fn callback) {
  // Passes false for full_address, so branch targets are cut to 26 bits.
  return disasm_word_mode(word, address, buffer, size, arg, callback, false);
}

}  // namespace zel
