// Processor state operations: PSR packing, register banks, exception entry,
// reset, interrupt lines and the event wheel. None of these fail; illegal
// modes are accepted and use bank 6, whose R8-R14 read as zero on entry.
#include "sim/sim_state.h"

#include "sim/kalmon.h"
#include "sim/sim_block.h"
#include "sim/sim_decode.h"
#include "sim/sim_memory.h"

#include <cstdio>

namespace zel {

namespace {

// Keeps the processor's status, banked registers, exceptions, interrupt lines, timed events and
// configuration in SimState. The CPSR is held unpacked as flags, if_bits and mode. sim_get_cpsr
// packs them, and every CPSR write goes through st.cpsr and sim_unpack_cpsr, which swaps register
// banks through sim_switch_mode. Interrupt lines, pending events, held words and fatal errors feed
// st.attention through sim_update_attention, which is called after each change. This table maps
// the 5-bit mode to a bank: the 26- and 32-bit forms of a mode share banks 0 to 3, 0x17 uses 4,
// 0x1B uses 5 and every other mode uses 6.
constexpr uint8_t kBankOfMode[32] = {
    0, 1, 2, 3, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // 0x00-0x0F
    0, 1, 2, 3, 6, 6, 6, 4, 6, 6, 6, 5, 6, 6, 6, 6,  // 0x10-0x1F
};

constexpr const char* kModeNames[32] = {
    "User26", "FIQ26",  "IRQ26",  "SVC26",  "Ill_04", "Ill_05", "Ill_06", "Ill_07",
    "Ill_08", "Ill_09", "Ill_0a", "Ill_0b", "Ill_0c", "Ill_0d", "Ill_0e", "Ill_0f",
    "User32", "FIQ32",  "IRQ32",  "SVC32",  "Ill_14", "Ill_15", "Ill_16", "Abort32",
    "Ill_18", "Ill_19", "Ill_1a", "Undef32", "Ill_1c", "Ill_1d", "Ill_1e", "Ill_1f",
};

// Banks 0 and 6 have no SPSR. Reads there fall back to the CPSR and writes are dropped.
bool bank_has_spsr(uint32_t bank) { return bank != 0 && bank != 6; }

}  // namespace

uint32_t mode_bank(uint32_t mode) { return kBankOfMode[mode & 0x1F]; }
const char* mode_name(uint32_t mode) { return kModeNames[mode & 0x1F]; }

SimState::SimState() = default;
SimState::~SimState() {
  kalmon_exit(*this);
  mem_free(*this);
}

// ---- Program status registers ----

uint32_t sim_get_cpsr(const SimState& st) {
  // Bit 5 always packs as zero. For example n=1, c=1, if_bits=3 and mode 0x13 give 0xA00000D3.
  return st.n << 31 | st.z << 30 | st.c << 29 | st.v << 28 | st.if_bits << 6 | st.mode;
}

void sim_set_cpsr(SimState& st, uint32_t value) {
  // Keeps the flags, I, F and the mode bits and drops everything else.
  st.cpsr = value & 0xF00000DF;
  sim_unpack_cpsr(st);
}

void sim_unpack_cpsr(SimState& st) {
  // With 26-bit code only I, F and mode bits 1:0 survive, so writing mode 0x13 yields SVC26
  // (0x03).
  if (!st.code32) st.cpsr &= 0xF00000C3;
  uint32_t new_mode = st.cpsr & 0x1F;
  uint32_t old_mode = st.mode;
  if (new_mode != old_mode) {
    sim_switch_mode(st, old_mode, new_mode);
    st.mode = new_mode;
    // Only modes whose low two bits are zero count as unprivileged, such as User26 and User32.
    st.privileged = (new_mode & 3) != 0;
  }
  st.if_bits = (st.cpsr >> 6) & 3;
  sim_set_flags(st, st.cpsr);
  // Crossing between 26- and 32-bit modes flags the run loop through run_state.
  if ((old_mode ^ new_mode) & 0x10) st.run_state = kRunWidthChanged;
  // Modes 0 to 3 are 26-bit, so the PC is cut to its 26-bit field.
  if (st.mode <= 3) st.R[15] &= kPcBits26;
}

uint32_t sim_get_r15_psr(const SimState& st) {
  if (!mode_is_26bit(st.mode)) return st.R[15];
  return sim_pack_r15_psr(st, st.R[15]);
}

void sim_unpack_r15(SimState& st, uint32_t value) {
  uint32_t new_mode = value & 3;
  if (new_mode != st.mode) {
    sim_switch_mode(st, st.mode, new_mode);
    st.mode = new_mode;
    st.privileged = new_mode != 0;
  }
  st.if_bits = (value >> 26) & 3;
  sim_set_flags(st, value);
  st.R[15] = value & kPcBits26;
}

void sim_set_r15_psr(SimState& st, uint32_t value) {
  if (!mode_is_26bit(st.mode))
    st.R[15] = value & ~3u;
  else
    sim_unpack_r15(st, value);
  // Any PC write sets kNextRefill so the fetched words are refilled.
  st.next_instr |= kNextRefill;
}

uint32_t sim_get_pc(const SimState& st) {
  return mode_is_26bit(st.mode) ? st.R[15] & kPcBits26 : st.R[15];
}

void sim_set_pc(SimState& st, uint32_t value) {
  st.R[15] = mode_is_26bit(st.mode) ? value & kPcBits26 : value & ~3u;
  st.next_instr |= kNextRefill;
}

// A register of any mode. A mode that shares the current bank (User26 while
// in User32, say) reads the live registers: its banked copy is stale.
uint32_t sim_get_reg(const SimState& st, uint32_t mode, uint32_t n) {
  n &= 15;
  uint32_t b = mode_bank(mode);
  // R15 is never banked, and a mode in the current bank reads the live registers.
  if ((mode & 0x1F) == st.mode || b == st.bank || n == 15) return st.R[n];
  // R13 and R14 are banked per bank, and FIQ also banks R8 to R12. From SVC, FIQ's R9 comes from
  // banked[1][9].
  if (n >= 13 || (b == 1 && n >= 8)) return st.banked[b][n];
  // While FIQ is current, the R8 to R12 of every other mode live in banked[0].
  if (n >= 8 && st.bank == 1) return st.banked[0][n];
  return st.R[n];
}

void sim_set_reg(SimState& st, uint32_t mode, uint32_t n, uint32_t value) {
  n &= 15;
  uint32_t b = mode_bank(mode);
  if ((mode & 0x1F) == st.mode || b == st.bank || n == 15)
    st.R[n] = value;
  else if (n >= 13 || (b == 1 && n >= 8))
    st.banked[b][n] = value;
  else if (n >= 8 && st.bank == 1)
    st.banked[0][n] = value;
  else
    st.R[n] = value;
}

uint32_t sim_get_spsr(const SimState& st, uint32_t mode) {
  uint32_t b = mode_bank(mode);
  return bank_has_spsr(b) ? st.spsr[b] : sim_get_cpsr(st);
}

void sim_set_spsr(SimState& st, uint32_t mode, uint32_t value) {
  uint32_t b = mode_bank(mode);
  if (bank_has_spsr(b)) st.spsr[b] = value;
}

bool sim_has_spsr(const SimState& st) { return bank_has_spsr(st.bank); }

uint32_t sim_current_spsr(const SimState& st) {
  return bank_has_spsr(st.bank) ? st.spsr[st.bank] : sim_get_cpsr(st);
}

void sim_msr_cpsr(SimState& st, uint32_t instr, uint32_t value) {
  uint32_t f = (instr >> 16) & 15;
  uint32_t cur = sim_get_cpsr(st);
  // Field bit 0 (control) or the value 9 (control and flags) writes the mode, but only outside the
  // user bank. In User32, f=9 falls through to a flags-only write.
  if (st.bank != 0 && (f == 9 || (f & 1))) {
    st.cpsr = f == 9 ? value & 0xF00000DF : (cur & 0xF0000000) | (value & 0xDF);
  } else if (f & 8) {
    st.cpsr = (cur & 0xDF) | (value & 0xF0000000);
  } else {
    // With no usable field the CPSR is rewritten unchanged but still unpacked.
    st.cpsr = cur;
  }
  sim_unpack_cpsr(st);
}

void sim_msr_spsr(SimState& st, uint32_t instr, uint32_t value) {
  // Same field rules as the CPSR but with no user-bank limit, and no unpack because the live state
  // is untouched.
  if (!bank_has_spsr(st.bank)) return;
  uint32_t f = (instr >> 16) & 15;
  uint32_t& old = st.spsr[st.bank];
  if (f == 9)
    old = value & 0xF00000DF;
  else if (f & 1)
    old = (old & 0xF0000000) | (value & 0xDF);
  else if (f & 8)
    old = (old & 0xDF) | (value & 0xF0000000);
}

// ---- Modes and exceptions ----

uint32_t sim_switch_mode(SimState& st, uint32_t old_mode, uint32_t new_mode) {
  uint32_t ob = mode_bank(old_mode), nb = mode_bank(new_mode);
  // Same-bank changes, such as SVC26 to SVC32, move no registers.
  if (ob != nb) {
    // Save the outgoing bank.
    if (ob == 1) {
      for (int i = 8; i <= 14; ++i) st.banked[1][i] = st.R[i];
    } else if (ob == 6) {
      // Leaving the illegal bank discards its registers.
      for (int i = 8; i <= 14; ++i) st.banked[6][i] = 0;
    } else {
      // R8 to R12 of every non-FIQ bank share banked[0], so they are saved only when FIQ's own
      // copies are about to replace them.
      if (nb == 1)
        for (int i = 8; i <= 12; ++i) st.banked[0][i] = st.R[i];
      st.banked[ob][13] = st.R[13];
      st.banked[ob][14] = st.R[14];
    }
    // Load the incoming one.
    if (nb == 1) {
      for (int i = 8; i <= 14; ++i) st.R[i] = st.banked[1][i];
    } else if (nb == 6) {
      for (int i = 8; i <= 14; ++i) st.R[i] = 0;
    } else {
      // Returning from FIQ restores the shared R8 to R12.
      if (ob == 1)
        for (int i = 8; i <= 12; ++i) st.R[i] = st.banked[0][i];
      st.R[13] = st.banked[nb][13];
      st.R[14] = st.banked[nb][14];
    }
    st.bank = nb;
  }
  // The hook runs on every call, including same-bank switches.
  if (st.mode_change_hook) st.mode_change_hook(st, old_mode, new_mode);
  return new_mode;
}

namespace {

// Describes one vector: its target mode for 32- and 26-bit code, the interrupt masks it sets and
// the offset taken from the return address.
struct ExceptionEntry {
  uint32_t mode32, mode26;
  uint32_t set_bits;  // I = 0x80, F = 0x40
  uint32_t r14_less;  // subtracted from the return value
};

// Indexed by vector/4, so vectors 0x00 to 0x1C map in order. Only reset subtracts nothing.
constexpr ExceptionEntry kExceptions[8] = {
    {kModeSVC32, kModeSVC26, 0xC0, 0},    // reset
    {kModeUndef32, kModeSVC26, 0x80, 4},  // undefined instruction
    {kModeSVC32, kModeSVC26, 0x80, 4},    // SWI
    {kModeAbort32, kModeSVC26, 0x80, 4},  // prefetch abort
    {kModeAbort32, kModeSVC26, 0x80, 4},  // data abort
    {kModeSVC32, kModeSVC26, 0x80, 4},    // address exception
    {kModeIRQ32, kModeIRQ26, 0x80, 4},    // IRQ
    {kModeFIQ32, kModeFIQ26, 0xC0, 4},    // FIQ
};

}  // namespace

void sim_exception(SimState& st, uint32_t vector) {
  const ExceptionEntry& e = kExceptions[(vector >> 2) & 7];
  st.abort_kind = 0;
  st.mem_abort = 0;
  uint32_t ret;
  // 26-bit code returns through the combined PC and PSR, so the return restores flags and mode.
  if (!st.code32)
    ret = sim_get_r15_psr(st);
  else
    ret = sim_get_pc(st);
  uint32_t old = sim_get_cpsr(st);
  uint32_t new_mode = st.code32 ? e.mode32 : e.mode26;
  // The old CPSR is stored in the new mode's bank before the switch.
  st.spsr[mode_bank(new_mode)] = old;
  // Flags and the current masks are kept and the entry's masks are added. IRQ from CPSR 0x60000010
  // gives 0x60000092.
  st.cpsr = (old & 0xF00000C0) | e.set_bits | new_mode;
  sim_unpack_cpsr(st);
  // R14 is written after the unpack, so it lands in the new bank. A SWI with ret 0x8008 leaves
  // 0x8004.
  st.R[14] = ret - e.r14_less;
  if (vector == kVectorPrefetchAbort) st.abort_address = 1;
  // The PC is set after the mode change, so it is masked for the new mode's width.
  sim_set_pc(st, vector);
}

void sim_reset(SimState& st) {
  st.next_instr = kNextRefill;
  st.R[15] = 0;
  st.cpsr = st.code32 ? 0xD3 : 0xC3;
  sim_unpack_cpsr(st);
  // The unpack switches banks only when the mode changes, so the bank is set here even if the mode
  // was already SVC.
  st.bank = mode_bank(st.mode);
  st.stop_reason = 0;
  st.lines_asserted = 0;
  // The lines are active low, and 1 means not asserted.
  st.nreset = st.nfiq = st.nirq = 1;
  st.privileged = (st.mode & 3) != 0;
  st.mem_abort = 0;
  st.abort_address = 1;
  st.s_cycles = st.n_cycles = st.i_cycles = st.c_cycles = st.f_cycles = st.instructions = 0;
  sim_update_attention(st);
}

int sim_check_interrupts(SimState& st) {
  if (st.lines_asserted == 0) return 0;
  // Priority is reset, then FIQ, then IRQ. Bit 0 of if_bits masks FIQ and bit 1 masks IRQ. The
  // function returns 1 only when an exception was taken.
  if (st.nreset == 0) {
    sim_exception(st, kVectorReset);
  } else if (st.nfiq == 0 && !(st.if_bits & 1)) {
    sim_exception(st, kVectorFIQ);
  } else if (st.nirq == 0 && !(st.if_bits & 2)) {
    sim_exception(st, kVectorIRQ);
  } else {
    return 0;
  }
  return 1;
}

// Takes &SimState::nreset, nfiq or nirq. Each call adds one to the count whatever the line held,
// so every assert must pair with one withdraw.
void sim_assert_line(SimState& st, uint32_t SimState::*line) {
  st.*line = 0;
  st.lines_asserted += 1;
  sim_update_attention(st);
}

void sim_withdraw_line(SimState& st, uint32_t SimState::*line) {
  st.*line = 1;
  st.lines_asserted -= 1;
  sim_update_attention(st);
}

// ---- Event wheel ----
// Each slot's list is kept in scheduling order; the newest node is the front
// of the list, so a slot fires from its back.
//
// Modelled behaviour, kept on purpose: a processing fires the slots from the
// last one processed to the current one inclusive (so a delay of 0 fires at
// the next one); when more than 1024 cycles pass between two processings,
// an event may fire a turn of the wheel early or late; and events are not
// processed inside a coprocessor's busy wait, so an event due during a long
// wait raises its line only after the wait.

void sim_schedule_event(SimState& st, uint32_t delay, SimEventFn callback) {
  // event_now resynchronises to the cycle count only when the wheel is empty.
  if (st.events_pending == 0) st.event_now = sim_total_cycles(st) & 0x3FF;
  st.events_pending += 1;
  // With event_now 1000 and delay 50, the event lands in slot (1050 & 0x3FF) = 26.
  st.event_wheel[(st.event_now + delay) & 0x3FF].push_back(callback);
  sim_update_attention(st);
}

namespace {

void fire_slot(SimState& st, uint32_t slot) {
  if (st.event_wheel[slot].empty()) return;
  std::vector<SimEventFn> due;
  // The slot is emptied before any callback runs, so a callback that schedules into this slot
  // fills the fresh list for a later processing.
  due.swap(st.event_wheel[slot]);
  // Callbacks run from the last one pushed back to the first.
  for (auto it = due.rbegin(); it != due.rend(); ++it) {
    // The count drops before each call, so a callback sees an accurate pending count.
    st.events_pending -= 1;
    (*it)(st);
  }
}

}  // namespace

void sim_run_events(SimState& st) {
  uint32_t old_slot = st.event_now;
  uint32_t new_slot = sim_total_cycles(st) & 0x3FF;
  st.event_now = new_slot;
  // If the slot has not moved, nothing fires. Going from old slot 1020 to new slot 5 fires 1020 to
  // 1023, then 0 to 5.
  if (old_slot < new_slot) {
    for (uint32_t s = old_slot; s <= new_slot; ++s) fire_slot(st, s);
  } else if (old_slot > new_slot) {
    for (uint32_t s = old_slot; s < 1024; ++s) fire_slot(st, s);
    for (uint32_t s = 0; s <= new_slot; ++s) fire_slot(st, s);
  }
  sim_update_attention(st);
}

// ---- Configuration ----

void sim_set_big_endian(SimState& st, uint32_t big_endian) {
  st.big_endian = big_endian ? 1 : 0;
  // When the target and host byte orders differ, byte 0x1000 lives at page offset 0x1003.
  st.lane_xor = st.big_endian != uint32_t(kHostBigEndian) ? 3 : 0;
}

void sim_set_config(SimState& st, uint32_t code32, uint32_t data32, uint32_t late_abort, uint32_t big_endian) {
  st.code32 = code32 ? 1 : 0;
  st.data32 = data32 ? 1 : 0;
  st.late_abort = late_abort ? 1 : 0;
  sim_set_big_endian(st, big_endian);
  // A configuration change takes the same run-loop path as a mode-width change.
  st.run_state = kRunWidthChanged;
}

void sim_update_attention(SimState& st) {
  // Debug checks force attention unless marks_enough holds, tracing is off and the stop was not a
  // user interrupt.
  bool marks = st.marks_enough && st.trace == 0 && st.stop_reason != uint32_t(RDI_Err_UserInterrupt);
  st.attention = (st.events_pending != 0) | (st.lines_asserted != 0) | (st.held_count != 0) | st.stepping |
                 (st.debug_checks != 0 && !marks) | (st.fatal_status != 0);
}

void sim_log(const SimState& st, const char* format, ...) {
  if (!st.host.debug_print) return;
  va_list args;
  va_start(args, format);
  st.host.debug_print(st.host.debug_arg, format, args);
  va_end(args);
}

void sim_banner(SimState& st, const char* format, ...) {
  // Text beyond 255 characters is truncated before it is appended and echoed.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  st.banner += text;
  if (st.host.write_char)
    for (const char* p = text; *p; ++p) st.host.write_char(st.host.host_arg, static_cast<unsigned char>(*p));
}

void sim_fatal(SimState& st, const char* message, int exit_status) {
  // The first fatal error's message and status are kept. Later calls still stop the run.
  if (st.fatal_status == 0) {
    st.fatal_message = message;
    st.fatal_status = exit_status;
    if (st.host.fatal) st.host.fatal(st.host.host_arg, message, exit_status);
  }
  st.run_state = kRunStop;
  st.stop_reason = uint32_t(RDI_Err_DataAbort);
  sim_update_attention(st);
}

}  // namespace zel
