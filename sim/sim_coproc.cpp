// The coprocessor table, the modelled coprocessors 4, 5 and 15, and register
// access for the debugger.
#include "sim/sim_coproc.h"

#include "sim/sim_fpe.h"
#include "sim/sim_memory.h"

namespace zel {

namespace {

// Answers kCpCannot to every call; cp_detach puts it in all five instruction slots, so an
// unattached coprocessor refuses instead of leaving a null handler.
uint32_t refuse(SimState&, uint32_t, uint32_t, uint32_t*) { return kCpCannot; }

// ---- Coprocessor 15: system control ----

constexpr uint8_t kCp15Sizes[] = {8, 1, 1, 1, 1, 1, 1, 1, 1};

// Register numbers are taken modulo 8. Register 1 also holds the configuration: bits 4, 5, 6 and 7
// go to sim_set_config in that order, the same packing cp15_init uses. For example, 0x30 sets the
// first two settings and clears the other two.
void cp15_write_register(SimState& st, uint32_t reg, uint32_t value) {
  st.cp15_reg[reg & 7] = value;
  if ((reg & 7) == 1)
    sim_set_config(st, (value >> 4) & 1, (value >> 5) & 1, (value >> 6) & 1, (value >> 7) & 1);
}

// Seeds register 1 from the current configuration so that a read returns what is in force.
// Returning 1 lets cp_init_all go on to the next coprocessor.
int cp15_init(SimState& st) {
  st.cp15_reg[1] = st.code32 * 16 + st.data32 * 32 + st.late_abort * 64 + st.big_endian * 128;
  sim_banner(st, ", MMU present");
  return 1;
}

// CRn keeps only bits 16-18, so CRn 8 reads as register 0. Register 0 always reads as
// kCp15Identity, whatever was stored there.
uint32_t cp15_mrc(SimState& st, uint32_t, uint32_t instr, uint32_t* data) {
  uint32_t crn = (instr >> 16) & 7;
  *data = crn == 0 ? kCp15Identity : st.cp15_reg[crn];
  return kCpDone;
}

// A write to register 0 lands in cp15_reg[0], but reads of register 0 still return the identity.
uint32_t cp15_mcr(SimState& st, uint32_t, uint32_t instr, uint32_t* data) {
  cp15_write_register(st, (instr >> 16) & 7, *data);
  return kCpDone;
}

void cp15_read(SimState& st, uint32_t reg, uint32_t* value) {
  *value = reg == 0 ? kCp15Identity : st.cp15_reg[reg & 7];
}

// kCp15Sizes describes eight one-word registers, so the debugger path only asks for 0-7. Higher
// numbers are ignored here rather than wrapped as in cp15_write_register.
void cp15_write(SimState& st, uint32_t reg, const uint32_t* value) {
  if (reg < 8) cp15_write_register(st, reg, *value);
}

// ---- Coprocessors 4 and 5: test coprocessors sharing sixteen registers ----

uint32_t test_mrc(SimState& st, uint32_t, uint32_t instr, uint32_t* data) {
  *data = st.test_reg[(instr >> 16) & 15];
  // Coprocessors 4 and 5 both attach test_mrc and test_mcr, so they read and write the same
  // sixteen registers.
  return kCpDone;
}

uint32_t test_mcr(SimState& st, uint32_t, uint32_t instr, uint32_t* data) {
  st.test_reg[(instr >> 16) & 15] = *data;
  return kCpDone;
}

// A long transfer (bit 22) moves five words, each into (or from) CRd.
uint32_t test_transfer(uint32_t type, uint32_t instr, uint32_t& counter) {
  // Any call that is not a data transfer resets the counter. With bit 22 set, data calls return
  // kCpMore while counter goes 0 to 4, then kCpDone on the fifth call: five words in all.
  if (type != kCpData) {
    counter = 0;
    return kCpDone;
  }
  if (!((instr >> 22) & 1) || counter >= 4) return kCpDone;
  counter += 1;
  return kCpMore;
}

uint32_t cp4_ldc(SimState& st, uint32_t type, uint32_t instr, uint32_t* data) {
  // Each word overwrites CRd, so after a long transfer only the last word remains.
  if (type == kCpData) st.test_reg[(instr >> 12) & 15] = *data;
  return test_transfer(type, instr, st.test_ldc_count);
}

uint32_t cp4_stc(SimState& st, uint32_t type, uint32_t instr, uint32_t* data) {
  if (type == kCpData) *data = st.test_reg[(instr >> 12) & 15];
  return test_transfer(type, instr, st.test_stc_count);
}

// The cycle total in 64 bits, so that a wait of 2^31 cycles or more is not
// mistaken for one already over.
uint64_t total_cycles64(const SimState& st) {
  // The first term is widened before the additions, so the whole sum is done in 64 bits.
  return uint64_t(st.s_cycles) + st.n_cycles + st.i_cycles + st.c_cycles + st.f_cycles;
}

// Waits test_reg[CRm] cycles: busy until the total reaches the mark.
uint32_t test_wait(SimState& st, uint32_t type, uint32_t instr, uint64_t& mark) {
  // On the first call the mark is set and a zero delay finishes at once. Retries stay busy until
  // the total reaches the mark; any other call type is refused.
  uint32_t delay = st.test_reg[instr & 15];
  if (type == kCpFirst) {
    mark = delay + total_cycles64(st);
    return delay ? kCpBusy : kCpDone;
  }
  if (type == kCpBusyRetry) return total_cycles64(st) < mark ? kCpBusy : kCpDone;
  return kCpCannot;
}

uint32_t cp4_cdp(SimState& st, uint32_t type, uint32_t instr, uint32_t*) {
  // Coprocessor 4 accepts only CDP opcode 0, the wait.
  if ((instr >> 20) & 15) return kCpCannot;
  return test_wait(st, type, instr, st.test_mark4);
}

void assert_fiq(SimState& st) {
  // The line is asserted only while its field is nonzero, so an event firing on a line already at
  // zero does nothing.
  if (st.nfiq) sim_assert_line(st, &SimState::nfiq);
}
void assert_irq(SimState& st) {
  if (st.nirq) sim_assert_line(st, &SimState::nirq);
}

uint32_t cp5_cdp(SimState& st, uint32_t type, uint32_t instr, uint32_t*) {
  uint32_t opcode = (instr >> 20) & 15;
  uint32_t crm = instr & 15;
  uint32_t value = st.test_reg[crm];
  // Opcode 0 waits, as on coprocessor 4. Every other opcode acts only on the first call, and a
  // retry of it is refused.
  if (opcode == 0) return test_wait(st, type, instr, st.test_mark5);
  if (type != kCpFirst) return kCpCannot;
  switch (opcode) {
    case 1:
      // A nonzero CRm value schedules the FIQ that many cycles later; zero takes the exception at
      // once.
      if (value)
        sim_schedule_event(st, value, assert_fiq);
      else
        sim_exception(st, kVectorFIQ);
      return kCpDone;
    case 2:
      if (value)
        sim_schedule_event(st, value, assert_irq);
      else
        sim_exception(st, kVectorIRQ);
      return kCpDone;
    case 3:
      // Lines count once however often they were raised, so a withdrawal
      // never leaves the count behind.
      if (!st.nfiq) sim_withdraw_line(st, &SimState::nfiq);
      return kCpDone;
    case 4:
      if (!st.nirq) sim_withdraw_line(st, &SimState::nirq);
      return kCpDone;
    case 5:
      // Stores the cycle total into CRm so that later code can read it back with MRC.
      st.test_reg[crm] = sim_total_cycles(st);
      return kCpDone;
    default:
      return kCpCannot;
  }
}

// ---- Floating-point registers in the emulator's workspace ----

uint32_t fp_read_word(const SimState& st, uint32_t offset) { return mem_peek_word(st, st.fpe_workspace + offset); }

// Each register selected by mask bits 0-7 reads the four words at 16 * i and yields four values.
// Bit 8 yields the word at offset 128, and bit 9 yields a zero. For example, mask 0x103 yields 9
// values.
int32_t fp_read(SimState& st, uint32_t mask, uint32_t* values, uint32_t* count) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!((mask >> i) & 1)) continue;
    uint32_t w[4];
    for (uint32_t j = 0; j < 4; ++j) w[j] = fp_read_word(st, 16 * i + 4 * j);
    if (st.fpe_format == 0) {
      fp_raw_to_rdi(w, values + k);
    } else {
      // The fourth workspace word is not passed on in this layout.
      values[k] = 4;  // a workspace of another layout: the words as they are
      values[k + 1] = w[0];
      values[k + 2] = w[1];
      values[k + 3] = w[2];
    }
    k += 4;
  }
  if ((mask >> 8) & 1) values[k++] = fp_read_word(st, 128);
  if ((mask >> 9) & 1) values[k++] = 0;
  *count = k;
  return RDI_Err_None;
}

// Consumes values in the order fp_read produces them: a code then three words per register. In
// format 0 the fourth word is rebuilt from the code as in fp_rdi_to_raw. Bit 9 consumes one value
// and writes nothing.
int32_t fp_write(SimState& st, uint32_t mask, const uint32_t* values, uint32_t* count) {
  uint32_t k = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!((mask >> i) & 1)) continue;
    uint32_t code = values[k++];
    uint32_t base = st.fpe_workspace + 16 * i;
    for (uint32_t j = 0; j < 3; ++j) mem_poke_word(st, base + 4 * j, values[k++]);
    if (st.fpe_format == 0) mem_poke_word(st, base + 12, (2 * code + 1) << 29);
  }
  if ((mask >> 8) & 1) mem_poke_word(st, st.fpe_workspace + 128, values[k++]);
  if ((mask >> 9) & 1) k++;
  *count = k;
  return RDI_Err_None;
}

}  // namespace

// A null handler argument keeps the handler already in place, but sizes is always replaced, even
// by null.
void cp_attach(SimState& st, uint32_t number, CpInitFn init, CpExitFn exit, CpInstrFn ldc, CpInstrFn stc,
               CpInstrFn mrc, CpInstrFn mcr, CpInstrFn cdp, CpRegReadFn read, CpRegWriteFn write,
               const uint8_t* sizes) {
  Coprocessor& cp = st.coproc[number & 15];
  if (init) cp.init = init;
  if (exit) cp.exit = exit;
  if (ldc) cp.ldc = ldc;
  if (stc) cp.stc = stc;
  if (mrc) cp.mrc = mrc;
  if (mcr) cp.mcr = mcr;
  if (cdp) cp.cdp = cdp;
  if (read) cp.read = read;
  if (write) cp.write = write;
  cp.sizes = sizes;
}

void cp_detach(SimState& st, uint32_t number) {
  Coprocessor& cp = st.coproc[number & 15];
  cp = Coprocessor{};
  cp.ldc = cp.stc = cp.mrc = cp.mcr = cp.cdp = refuse;
}

// Every slot is detached first, so only 4, 5 and 15 have handlers. The first init that returns 0
// stops the loop, and later inits are not run.
int cp_init_all(SimState& st) {
  for (uint32_t i = 0; i < 16; ++i) cp_detach(st, i);
  cp_attach(st, 4, nullptr, nullptr, cp4_ldc, cp4_stc, test_mrc, test_mcr, cp4_cdp, nullptr, nullptr, nullptr);
  cp_attach(st, 5, nullptr, nullptr, nullptr, nullptr, test_mrc, test_mcr, cp5_cdp, nullptr, nullptr, nullptr);
  cp_attach(st, 15, cp15_init, nullptr, nullptr, nullptr, cp15_mrc, cp15_mcr, nullptr, cp15_read, cp15_write,
            kCp15Sizes);
  for (uint32_t i = 0; i < 16; ++i)
    if (st.coproc[i].init && !st.coproc[i].init(st)) return 0;
  return 1;
}

// All exit hooks run before any slot is cleared.
void cp_exit_all(SimState& st) {
  for (uint32_t i = 0; i < 16; ++i)
    if (st.coproc[i].exit) st.coproc[i].exit(st);
  for (uint32_t i = 0; i < 16; ++i) cp_detach(st, i);
}

int32_t cp_read_registers(SimState& st, uint32_t number, uint32_t mask, uint32_t* values, uint32_t* count) {
  *count = 0;
  // Numbers 1 and 2 come from the emulator's workspace, flushed first so that memory holds the
  // current values.
  if (number == 1 || number == 2) {
    if (!st.fpe_workspace) return RDI_Err_UnknownCoPro;
    fpe_flush(st);
    return fp_read(st, mask, values, count);
  }
  const Coprocessor& cp = st.coproc[number & 15];
  if (number > 15 || !cp.sizes || !cp.read) return RDI_Err_UnknownCoPro;
  uint32_t k = 0;
  // sizes[0] is the register count, capped at 32 mask bits, and each register advances the output
  // by its word count sizes[1 + i].
  for (uint32_t i = 0; i < cp.sizes[0] && i < 32; ++i) {
    if (!((mask >> i) & 1)) continue;
    cp.read(st, i, values + k);
    k += cp.sizes[1 + i];
  }
  *count = k;
  return RDI_Err_None;
}

int32_t cp_write_registers(SimState& st, uint32_t number, uint32_t mask, const uint32_t* values,
                           uint32_t* count) {
  *count = 0;
  if (number == 1 || number == 2) {
    if (!st.fpe_workspace) return RDI_Err_UnknownCoPro;
    fpe_flush(st);
    return fp_write(st, mask, values, count);
  }
  const Coprocessor& cp = st.coproc[number & 15];
  if (number > 15 || !cp.sizes || !cp.write) return RDI_Err_UnknownCoPro;
  uint32_t k = 0;
  for (uint32_t i = 0; i < cp.sizes[0] && i < 32; ++i) {
    if (!((mask >> i) & 1)) continue;
    cp.write(st, i, values + k);
    k += cp.sizes[1 + i];
  }
  *count = k;
  return RDI_Err_None;
}

int32_t cp_check_description(const SimState& st, uint32_t number, const RDI_CoProDesc& desc) {
  if (number > 15 || !st.coproc[number].sizes) return RDI_Err_UnknownCoPro;
  const uint8_t* sizes = st.coproc[number].sizes;
  for (uint32_t e = 0; e < desc.count; ++e) {
    const RDI_CoProRegDesc& entry = desc.entries[e];
    // A range with lowest above highest checks nothing, and an empty description passes.
    for (uint32_t r = entry.lowest; r <= entry.highest; ++r) {
      // A register the coprocessor does not have cannot match.
      if (r >= sizes[0] || sizes[1 + r] != entry.size_bytes / 4) return RDI_Err_BadCoProState;
    }
  }
  return RDI_Err_None;
}

void fp_raw_to_rdi(const uint32_t raw[4], uint32_t rdi[4]) {
  uint32_t code, data0 = raw[0];
  // Top bits 1, 3, 5 and 7 map back to codes 0-3, the inverse of (2 * code + 1) << 29. Any other
  // pattern gives code 2, with the first word rebuilt from raw[0]'s sign bit and raw[3]'s low 15
  // bits.
  switch (raw[3] >> 29) {
    case 1: code = 0; break;
    case 3: code = 1; break;
    case 5: code = 2; break;
    case 7: code = 3; break;
    default:
      code = 2;
      data0 = (raw[0] & 0x80000000u) | (raw[3] & 0x7FFF);
      break;
  }
  rdi[0] = code;
  rdi[1] = data0;
  rdi[2] = raw[1];
  rdi[3] = raw[2];
}

void fp_rdi_to_raw(const uint32_t rdi[4], uint32_t raw[4]) {
  raw[0] = rdi[1];
  raw[1] = rdi[2];
  raw[2] = rdi[3];
  // The code is masked to two bits: code 2, for example, gives 5 << 29, which is 0xA0000000.
  raw[3] = (2 * (rdi[0] & 3) + 1) << 29;
}

}  // namespace zel
