// The host-served floating-point emulator: instruction decoding, register
// traffic with the workspace, status flags and traps.
#include "sim/sim_fpe.h"

#include "sim/fp_arith.h"
#include "sim/kalmon.h"
#include "sim/sim_memory.h"
#include "support/isa.h"

namespace zel {

namespace {

// Texts of the error blocks, by exception bit.
constexpr const char* kTrapTexts[5] = {
    "Floating point exception: invalid operation",
    "Floating point exception: division by zero",
    "Floating point exception: overflow",
    "Floating point exception: underflow",
    "Floating point exception: inexact result",
};

// ---- Workspace records: the value in its precision's stored form and the
// precision code in bits 31-29 of the last word as (2 * code + 1) ----

FpRegister read_record(const SimState& st, uint32_t address) {
  // Reads all four words of the record; word 3 carries the precision tag in its top three bits.
  uint32_t w[4];
  for (uint32_t j = 0; j < 4; ++j) w[j] = mem_peek_word(st, address + 4 * j);
  // write_record stores the tag as (2 * precision + 1), so tags 1, 3 and 5 rebuild a single,
  // double or extended register in its own precision, and tag 7 is decoded as packed and held as
  // extended.
  switch (w[3] >> 29) {
    case 1: return {fp_bits(fp_from_single(w[0])), kFpSingle};
    case 3: return {fp_bits(fp_from_double(w[0], w[1])), kFpDouble};
    case 5: return {fp_bits(fp_from_extended(w)), kFpExtended};
    case 7: return {fp_bits(fp_from_packed(w).value), kFpExtended};
    // Any even tag, which write_record never stores: the sign comes from bit 31 of word 0 and the
    // exponent from the low 15 bits of word 3, and words 1 and 2 are added to form an extended
    // value.
    default: {
      uint32_t e[3] = {(w[0] & 0x80000000u) | (w[3] & 0x7FFF), w[1], w[2]};
      return {fp_bits(fp_from_extended(e)), kFpExtended};
    }
  }
}

// Zeroed so that words the precision does not fill are stored as 0. Conversion flags go to
// ignored, so a flush never traps or changes the status register.
void write_record(SimState& st, uint32_t address, const FpRegister& r) {
  uint32_t w[4] = {};
  uint32_t ignored = 0;
  switch (r.precision) {
    case kFpSingle: w[0] = fp_to_single(fp_value(r.value), ignored); break;
    case kFpDouble: fp_to_double(fp_value(r.value), w[0], w[1], ignored); break;
    default: fp_to_extended(fp_value(r.value), w); break;
  }
  // Replaces all of word 3, including any bits the conversion put there. For example, precision
  // code 1 gives 3 << 29 = 0x60000000.
  w[3] = (2 * r.precision + 1) << 29;
  for (uint32_t j = 0; j < 4; ++j) mem_poke_word(st, address + 4 * j, w[j]);
}

// Fills the cache from the workspace: eight 16-byte records, then FPSR and FPCR. After this,
// cached is true and the workspace is stale until fpe_flush writes it back.
void load_registers(SimState& st) {
  FpeRegisters& fp = st.fpe;
  for (uint32_t i = 0; i < 8; ++i) fp.f[i] = read_record(st, st.fpe_workspace + 16 * i);
  fp.fpsr = mem_peek_word(st, st.fpe_workspace + kFpeFpsrOffset);
  fp.fpcr = mem_peek_word(st, st.fpe_workspace + kFpeFpcrOffset);
  fp.cached = true;
}

// ---- Exceptions ----

// Raises the error of the lowest trapped exception with the program's
// registers as they were before the instruction (pc: its address).
template <bool Is26>
void trap(SimState& st, uint32_t trapped, uint32_t pc) {
  // trapped must be nonzero, as accept_flags ensures, or this scan never stops. For example,
  // trapped = 0b00110 stops at bit 1 (division by zero), whose block is at kFpeErrorBlocks + 64.
  uint32_t bit = 0;
  while (!((trapped >> bit) & 1)) ++bit;
  // The dump holds R0-R14, then at +60 the pc (with the PSR packed in for 26-bit code), then the
  // CPSR at +64.
  for (uint32_t i = 0; i < 15; ++i) mem_poke_word(st, kFpeRegisterDump + 4 * i, st.R[i]);
  mem_poke_word(st, kFpeRegisterDump + 60, Is26 ? sim_pack_r15_psr(st, pc) : pc);
  mem_poke_word(st, kFpeRegisterDump + 64, sim_get_cpsr(st));
  kalmon_raise_error(st, kFpeErrorBlocks + 64 * bit, kFpeRegisterDump);
}

// Accepts the exceptions an operation raised: false (after trapping) when
// one of them has its trap enabled, else they join the cumulative flags.
template <bool Is26>
bool accept_flags(SimState& st, uint32_t flags, uint32_t pc) {
  // Shifting FPSR right by 16 lines the trap enables (bits 16-20) up with the flags (bits 0-4).
  // For example, overflow (0x4) with FPSR 0x01070000 gives trapped = 0x4.
  uint32_t trapped = flags & (st.fpe.fpsr >> 16) & kFpAllExceptions;
  if (trapped) {
    trap<Is26>(st, trapped, pc);
    return false;
  }
  // Reached only without a trap, so a trapping instruction leaves the cumulative flags unchanged.
  st.fpe.fpsr |= flags;
  return true;
}

// The & 7 keeps the index within F0-F7, so fd + r in LFM/SFM wraps.
long double register_value(const SimState& st, uint32_t n) { return fp_value(st.fpe.f[n & 7].value); }

// Field by field: a result just written field by field and read back as one
// 16-byte block would stall the host's store forwarding.
void set_register(SimState& st, uint32_t n, const FpBits& value, uint32_t precision) {
  FpRegister& r = st.fpe.f[n & 7];
  r.value.mantissa = value.mantissa;
  r.value.sign_exponent = value.sign_exponent;
  r.precision = precision;
}

// The constants #0 ... #10 in register form.
const FpBits kConstantBits[8] = {
    fp_bits(isa::kFpConstantValues[0]), fp_bits(isa::kFpConstantValues[1]), fp_bits(isa::kFpConstantValues[2]),
    fp_bits(isa::kFpConstantValues[3]), fp_bits(isa::kFpConstantValues[4]), fp_bits(isa::kFpConstantValues[5]),
    fp_bits(isa::kFpConstantValues[6]), fp_bits(isa::kFpConstantValues[7]),
};

// With the constant bit set, Fm indexes the constant table rather than the register file.
FpBits last_operand_bits(const SimState& st, uint32_t instr) {
  uint32_t m = isa::kFm.get(instr);
  return isa::kFpConstant.get(instr) ? kConstantBits[m] : st.fpe.f[m].value;
}

long double last_operand(const SimState& st, uint32_t instr) { return fp_value(last_operand_bits(st, instr)); }

// The pipeline and cycles of a transfer to or from a core register: as an
// accepted MCR (toward the coprocessor) or MRC.
void register_transfer_done(SimState& st, bool to_core) {
  // On entry R15 = pc + 8. This advances it a word and marks the next fetch as advanced
  // non-sequential. The transfer costs one coprocessor cycle, plus one idle cycle when the value
  // goes to the core.
  st.R[15] += 4;
  st.next_instr |= kNextAdvancedNonSeq;
  mem_coproc(st, 1);
  if (to_core) mem_idle(st, 1);
}

// ---- Instruction classes ----

// The result of a data operation, its flags and its precision; false when
// the word is not one (packed precision, dyadic operations 13-15).
bool data_result(const SimState& st, uint32_t instr, FpBits& value, uint32_t& flags, uint32_t& precision) {
  bool monadic = isa::kFpMonadic.get(instr);
  precision = isa::fp_op_precision(instr);
  uint32_t op = isa::kFpOp.get(instr);
  // False here means the caller offers the word to the coprocessors.
  if (precision == kFpPacked || (!monadic && !fp_dyadic_defined(op))) return false;
  // These three dyadic operations always produce a single-precision result, whatever the precision
  // field says.
  if (!monadic && (op == kFpFml || op == kFpFdv || op == kFpFrd)) precision = kFpSingle;
  uint32_t rounding = isa::kFpRounding.get(instr);
  FpBits m = last_operand_bits(st, instr);
  // Fast helpers are tried only with round-to-nearest. When they decline, the general
  // fp_monadic/fp_dyadic path below computes the result. flags is cleared first because a fast
  // move reports none.
  if (rounding == kRoundNearest) {
    flags = 0;
    if (monadic ? fp_move_fast(op, m, precision, value)
                : fp_dyadic_fast(op, st.fpe.f[isa::kFn.get(instr)].value, m, precision, value, flags))
      return true;
  }
  FpResult r = monadic ? fp_monadic(op, fp_value(m), precision, rounding)
                       : fp_dyadic(op, register_value(st, isa::kFn.get(instr)), fp_value(m), precision, rounding);
  value = fp_bits(r.value);
  flags = r.flags;
  return true;
}

template <bool Is26>
bool data_operation(SimState& st, uint32_t instr, uint32_t pc) {
  FpBits value;
  uint32_t flags, precision;
  if (!data_result(st, instr, value, flags, precision)) return false;
  // A trap still returns true (handled) with Fd unwritten.
  if (!accept_flags<Is26>(st, flags, pc)) return true;
  set_register(st, isa::kFd.get(instr), value, precision);
  // Asks the loop for a non-sequential advance after the operation.
  st.next_instr |= kNextNonSequential;
  return true;
}

template <bool Is26>
bool register_transfer(SimState& st, uint32_t instr, uint32_t pc) {
  FpeRegisters& fp = st.fpe;
  uint32_t rd = isa::kRd.get(instr);
  uint32_t precision = isa::fp_op_precision(instr);
  uint32_t rounding = isa::kFpRounding.get(instr);
  switch (isa::kFpOp.get(instr)) {
    case 0: {  // FLT Fn, Rd
      if (precision == kFpPacked) return false;
      // Rd is read as a signed 32-bit integer.
      FpResult r = fp_from_int(int32_t(st.R[rd]), precision, rounding);
      if (!accept_flags<Is26>(st, r.flags, pc)) return true;
      fp.f[isa::kFn.get(instr)] = {fp_bits(r.value), precision};
      register_transfer_done(st, false);
      return true;
    }
    case 1: {  // FIX Rd, Fm
      FpFixResult r = fp_to_int(last_operand(st, instr), rounding);
      if (!accept_flags<Is26>(st, r.flags, pc)) return true;
      // The pipeline step comes before the write, so that with Rd = R15 the result is not advanced
      // by the +4.
      register_transfer_done(st, true);
      st.R[rd] = r.value;
      return true;
    }
    case 2:  // WFS
      // Only bits 0-23 come from Rd; the top byte is forced to the system identity. For example,
      // Rd = 0xFF070005 writes 0x01070005.
      fp.fpsr = kFpsrSystemId | (st.R[rd] & 0x00FFFFFF);
      register_transfer_done(st, false);
      return true;
    case 3:  // RFS
      register_transfer_done(st, true);
      st.R[rd] = fp.fpsr;
      return true;
    case 4:  // WFC
      fp.fpcr = st.R[rd];
      register_transfer_done(st, false);
      return true;
    case 5:  // RFC
      register_transfer_done(st, true);
      st.R[rd] = fp.fpcr;
      return true;
    default: return false;
  }
}

template <bool Is26>
bool compare(SimState& st, uint32_t instr, uint32_t pc) {
  // CMF, CNF, CMFE, CNFE are bits 23-20 = 1001, 1011, 1101, 1111.
  if (((instr >> 20) & 9) != 9) return false;
  // Odd kinds compare against the negated Fm; kinds 2 and up pass true as fp_compare's third
  // argument.
  uint32_t kind = isa::kFpCmpOp.get(instr);
  long double m = last_operand(st, instr);
  if (kind & 1) m = -m;
  FpCompareResult r = fp_compare(register_value(st, isa::kFn.get(instr)), m, kind >= 2);
  if (!accept_flags<Is26>(st, r.flags, pc)) return true;
  register_transfer_done(st, true);
  // The comparison's NZCV becomes the core's condition flags, after the transfer step.
  sim_set_flags(st, r.nzcv);
  return true;
}

// LDF/STF (one register in its precision's memory form) and LFM/SFM (count
// registers of three words each, in the extended form).
template <bool Is26>
bool memory_transfer(SimState& st, uint32_t instr, uint32_t pc, bool multiple) {
  FpeRegisters& fp = st.fpe;
  bool pre = isa::kPreIndex.get(instr), up = isa::kUp.get(instr), writeback = isa::kWriteBack.get(instr);
  bool load = isa::kLoad.get(instr);
  uint32_t rn = isa::kRn.get(instr);
  // The 8-bit offset field counts words: for example, a field of 3 moves the address 12 bytes.
  uint32_t offset = isa::kCpOffset8.get(instr) * 4;
  uint32_t base = st.R[rn];
  uint32_t offset_address = up ? base + offset : base - offset;
  // Post-indexed forms use the unmodified base; the offset address is kept for writeback.
  uint32_t address = pre ? offset_address : base;
  uint32_t fd = isa::kFd.get(instr);
  uint32_t precision = multiple ? kFpExtended : isa::fp_transfer_precision(instr);
  uint32_t count = multiple ? isa::fp_multiple_count(instr) : 1;
  // Packed and extended both take three words per register.
  uint32_t words_each = precision == kFpSingle ? 1 : precision == kFpDouble ? 2 : 3;

  uint32_t w[12];
  if (load) {
    // Every word is read before any register changes, so a trap on a packed load leaves F0-F7 as
    // they were.
    for (uint32_t k = 0; k < count * words_each; ++k) w[k] = mem_load_word(st, address + 4 * k);
    FpRegister loaded[4];
    uint32_t flags = 0;
    for (uint32_t r = 0; r < count; ++r) {
      // Registers are spaced three words apart in w; a single transfer uses only the first.
      const uint32_t* x = w + 3 * r;
      switch (precision) {
        case kFpSingle: loaded[r] = {fp_bits(fp_from_single(x[0])), kFpSingle}; break;
        case kFpDouble: loaded[r] = {fp_bits(fp_from_double(x[0], x[1])), kFpDouble}; break;
        case kFpExtended: loaded[r] = {fp_bits(fp_from_extended(x)), kFpExtended}; break;
        default: {
          FpResult p = fp_from_packed(x);
          flags |= p.flags;
          loaded[r] = {fp_bits(p.value), kFpExtended};
          break;
        }
      }
    }
    if (!accept_flags<Is26>(st, flags, pc)) return true;
    // Wraps at F7. For example, LFM from F6 with count 4 loads F6, F7, F0 and F1.
    for (uint32_t r = 0; r < count; ++r) fp.f[(fd + r) & 7] = loaded[r];
  } else {
    uint32_t flags = 0;
    for (uint32_t r = 0; r < count; ++r) {
      long double value = register_value(st, fd + r);
      uint32_t* x = w + 3 * r;
      switch (precision) {
        case kFpSingle: x[0] = fp_to_single(value, flags); break;
        case kFpDouble: fp_to_double(value, x[0], x[1], flags); break;
        case kFpExtended: fp_to_extended(value, x); break;
        default: fp_to_packed(value, x, flags); break;
      }
    }
    // On a trap nothing has been stored, since the words are written only after the flags are
    // accepted.
    if (!accept_flags<Is26>(st, flags, pc)) return true;
    for (uint32_t k = 0; k < count * words_each; ++k) mem_store_word(st, address + 4 * k, w[k]);
  }
  // R15 advances here as for an accepted transfer.
  st.R[15] += 4;
  st.next_instr |= kNextAdvancedNonSeq;
  // The program counter is never written back.
  if (writeback && rn != 15) st.R[rn] = offset_address;
  return true;
}

}  // namespace

void fpe_install(SimState& st) {
  st.fpe_base = kFpeLoadAddress;
  st.fpe_workspace = kFpeWorkspace;
  st.fpe_format = 0;
  // Each of the five 64-byte blocks holds the error number followed at +4 by its NUL-terminated
  // text. The longest text (43 characters) ends well within the block.
  for (uint32_t bit = 0; bit < 5; ++bit) {
    uint32_t block = kFpeErrorBlocks + 64 * bit;
    mem_poke_word(st, block, kFpeErrorBase + bit);
    const char* text = kTrapTexts[bit];
    uint32_t i = 0;
    for (; text[i]; ++i) mem_poke_byte(st, block + 4 + i, uint8_t(text[i]));
    mem_poke_byte(st, block + 4 + i, 0);
  }
  FpeRegisters& fp = st.fpe;
  // All eight registers start as +0 in extended precision.
  for (FpRegister& r : fp.f) r = {FpBits{}, kFpExtended};
  fp.fpsr = kFpsrSystemId | kFpsrDefaultTraps;
  fp.fpcr = 0;
  fp.installed = true;
  // Marked cached so that the fpe_flush below writes this initial state into the workspace and
  // then clears the flag.
  fp.cached = true;
  fpe_flush(st);
}

void fpe_flush(SimState& st) {
  FpeRegisters& fp = st.fpe;
  // Nothing is written unless instructions loaded the cache. Clearing cached makes the next
  // instruction reload the workspace, so edits made by the debugger take effect.
  if (!fp.cached) return;
  for (uint32_t i = 0; i < 8; ++i) write_record(st, st.fpe_workspace + 16 * i, fp.f[i]);
  mem_poke_word(st, st.fpe_workspace + kFpeFpsrOffset, fp.fpsr);
  mem_poke_word(st, st.fpe_workspace + kFpeFpcrOffset, fp.fpcr);
  fp.cached = false;
}

bool fpe_data_fast(SimState& st, uint32_t instr) {
  FpeRegisters& fp = st.fpe;
  // Without an installed emulator, the plain executor decides what the word is.
  if (!fp.installed) return false;
  if (!fp.cached) load_registers(st);
  FpBits value;
  uint32_t flags, precision;
  // Refuses before changing anything when the word is not a data operation or a trap would fire;
  // the plain executor then recomputes and raises the trap.
  if (!data_result(st, instr, value, flags, precision) || (flags & (fp.fpsr >> 16) & kFpAllExceptions)) return false;
  fp.fpsr |= flags;
  // R15 is left alone: the loop's L_FpData makes the non-sequential advance itself.
  set_register(st, isa::kFd.get(instr), value, precision);
  return true;
}

template <bool Is26>
bool fpe_execute(SimState& st, uint32_t instr, uint32_t pc) {
  using isa::Form;
  // Words of any other form return false before the cache is loaded.
  Form form = isa::classify(instr);
  switch (form) {
    case Form::FpDyadic:
    case Form::FpMonadic:
    case Form::FpRegTransfer:
    case Form::FpCompare:
    case Form::FpTransfer:
    case Form::FpMultiple: break;
    default: return false;
  }
  if (!st.fpe.cached) load_registers(st);
  switch (form) {
    case Form::FpDyadic:
    case Form::FpMonadic: return data_operation<Is26>(st, instr, pc);
    case Form::FpRegTransfer: return register_transfer<Is26>(st, instr, pc);
    case Form::FpCompare: return compare<Is26>(st, instr, pc);
    case Form::FpTransfer: return memory_transfer<Is26>(st, instr, pc, false);
    // The only form left here is FpMultiple (LFM/SFM).
    default: return memory_transfer<Is26>(st, instr, pc, true);
  }
}

// Explicit instantiations matching the extern declarations in sim_fpe.h.
template bool fpe_execute<false>(SimState&, uint32_t, uint32_t);
template bool fpe_execute<true>(SimState&, uint32_t, uint32_t);

}  // namespace zel
