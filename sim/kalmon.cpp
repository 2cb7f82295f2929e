// The monitor environment on the simulator: low-memory set-up, the emulator
// loader, and the SWI dispatcher with the exception glue's host half.
#include "sim/kalmon.h"

#include "sim/sim_exec.h"
#include "sim/sim_fpe.h"
#include "sim/sim_memory.h"
#include "support/byte_order.h"

#include <bit>
#include <cstdio>
#include <new>

namespace zel {

namespace {

// Instruction words of the glue.
constexpr uint32_t kVectorWord = 0xE59FFA38;  // LDR pc, [pc, #0xA38]
constexpr uint32_t kMovLrPc = 0xE1A0E00F;
constexpr uint32_t kLdmiaFpFpPc = 0xE89B8800;
constexpr uint32_t kMovPcLr = 0xE1A0F00E;
constexpr uint32_t kSwi = 0xEF000000;
constexpr uint32_t kVectorCount = 9;  // eight exception vectors and the error vector

void write_low_memory(SimState& st) {
  for (uint32_t v = 0; v < 8; ++v) mem_poke_word(st, 4 * v, kVectorWord);
  for (uint32_t n = 0; n < kVectorCount; ++n) {
    mem_poke_word(st, kKalmonHandlerTable + 4 * n, kKalmonGlue + 16 * n);
    mem_poke_word(st, kKalmonHandlerPairs + 8 * n + 4, kKalmonDefaultHandler);
    uint32_t glue = kKalmonGlue + 16 * n;
    mem_poke_word(st, glue, kSwi | (KSWI_VECTOR_ENTRY + n));
    mem_poke_word(st, glue + 4, kMovLrPc);
    mem_poke_word(st, glue + 8, kLdmiaFpFpPc);
    mem_poke_word(st, glue + 12, kSwi | (KSWI_HANDLER_RETURN + n));
  }
  mem_poke_word(st, kKalmonDefaultHandler, kMovPcLr);
}

}  // namespace

bool kalmon_load_fpe(SimState& st, std::span<const uint32_t> image) {
  for (size_t i = 0; i < image.size(); ++i) mem_poke_word(st, kFpeLoadAddress + 4 * uint32_t(i), image[i]);
  long i = long(image.size()) - 1;
  // The error texts (words below 0x80000000) and numbers, back to the marker.
  for (; i >= 0 && image[size_t(i)] != 0xFFFFFFFFu; --i) {
    uint32_t word = image[size_t(i)];
    if (st.big_endian && word < 0x80000000u)
      mem_poke_word(st, kFpeLoadAddress + 4 * uint32_t(i), byte_swap32(word));
  }
  if (i < 2) return false;
  st.fpe_workspace = image[size_t(i - 1)];
  st.fpe_format = image[size_t(i - 2)];
  if (st.fpe_format > 1) {
    for (long j = i - 3; j >= 1 && image[size_t(j)] != 0xFFFFFFFFu; j -= 2) {
      uint32_t end = image[size_t(j)], start = image[size_t(j - 1)];
      if (!st.big_endian) continue;
      if (start < kFpeLoadAddress) start = kFpeLoadAddress;
      if (end > kFpeLimit) end = kFpeLimit;
      for (uint32_t a = start & ~3u; a < end; a += 4) mem_poke_word(st, a, byte_swap32(mem_peek_word(st, a)));
    }
  }
  return true;
}

namespace {

uint32_t stop_status_for_vector(uint32_t n) { return n == 0 ? uint32_t(RDI_Err_BranchThroughZero) : n + 1; }

// Back to the program at the instruction named by r14: the PC from r14
// (with its PSR bits in a 26-bit mode) and the CPSR from the exception
// mode's SPSR. The SPSR is taken first: in the 26-bit configuration the PC
// write already switches to the program's mode, whose own SPSR is not the
// one saved on entry.
void return_to_program(SimState& st, uint32_t r14) {
  uint32_t saved_psr = sim_get_spsr(st, st.mode);
  sim_set_r15_psr(st, r14 + 8);
  sim_set_cpsr(st, saved_psr);
}

// Step 3 and 4 of a vector entry: stop if the vector is caught, else call the
// installed handler through the glue with R10-R12 and R14 saved below R13.
void catch_or_call(SimState& st, uint32_t n) {
  uint32_t* R = st.R;
  if ((st.vector_catch >> n) & 1) {
    return_to_program(st, R[14]);
    st.stop_reason = stop_status_for_vector(n);
    st.run_state = kRunStop;
    return;
  }
  uint32_t sp = R[13];
  mem_poke_word(st, sp - 4, R[14]);
  mem_poke_word(st, sp - 8, R[12]);
  mem_poke_word(st, sp - 12, R[11]);
  mem_poke_word(st, sp - 16, R[10]);
  R[13] = sp - 16;
  R[11] = kKalmonHandlerPairs + 8 * n;
}

// Takes back the base writeback of a block or coprocessor transfer that
// aborted: the core wrote it back before the abort was entered.
void undo_writeback(SimState& st, uint32_t address) {
  uint32_t w = mem_peek_word(st, address);
  uint32_t rn = (w >> 16) & 15;
  if (rn == 15) return;
  uint32_t group = (w >> 24) & 15;
  bool writeback = (w >> 21) & 1;
  uint32_t count;
  if ((group == 8 || group == 9) && writeback) {
    count = uint32_t(std::popcount(w & 0xFFFF));
    if (count == 0) count = 16;
  } else if ((group == 12 || group == 13) && writeback) {
    // The core writes back a coprocessor transfer's base only with W.
    count = w & 0xFF;
  } else {
    return;
  }
  uint32_t delta = 4 * count;
  st.R[rn] = (w >> 23) & 1 ? st.R[rn] - delta : st.R[rn] + delta;
}

struct FpeFrame {
  uint32_t return_word;  // frame word 15
  uint32_t program_psr;
};

// An abort inside the emulator belongs to the instruction it was emulating:
// restore the program's registers from the emulator's frame.
FpeFrame reattribute_fpe_abort(SimState& st) {
  uint32_t frame;
  if (st.fpe_format == 0) {
    frame = st.R[13];
    st.R[13] += 64;
  } else {
    frame = st.R[12];
    st.R[13] = st.R[12] + 64;
  }
  uint32_t word15 = mem_peek_word(st, frame + 60);
  st.R[14] = word15;
  uint32_t program_psr = sim_get_spsr(st, st.mode);
  uint32_t program_mode = program_psr & 0x1F;
  for (uint32_t i = 0; i < 15; ++i) sim_set_reg(st, program_mode, i, mem_peek_word(st, frame + 4 * i));
  return {word15, program_psr};
}

void data_abort_entry(SimState& st) {
  uint32_t abort_cpsr = sim_get_cpsr(st);
  uint32_t r14 = st.R[14];
  uint32_t instruction = (st.code32 ? r14 : r14 & kPcBits26) - 8;
  // Back to the aborted mode to repair its registers.
  sim_set_cpsr(st, sim_get_spsr(st, st.mode));
  undo_writeback(st, instruction);
  bool in_fpe = st.fpe_workspace && instruction >= st.fpe_base && instruction < kFpeLimit;
  FpeFrame frame{};
  if (in_fpe) frame = reattribute_fpe_abort(st);
  sim_set_cpsr(st, abort_cpsr);
  if (in_fpe) {
    r14 = frame.return_word + 4;
    sim_set_spsr(st, st.mode, frame.program_psr);
  }
  st.R[14] = r14 - 8;
}

void error_entry(SimState& st, KalmonBlock& k) {
  uint32_t block = st.R[0], dump = st.R[1];
  uint32_t dumped_psr = mem_peek_word(st, dump + 64);
  uint32_t dumped_mode = dumped_psr & 0x1F;
  for (uint32_t i = 0; i < 15; ++i) sim_set_reg(st, dumped_mode, i, mem_peek_word(st, dump + 4 * i));
  st.R[14] = mem_peek_word(st, dump + 60);
  st.R[10] = block;
  sim_set_spsr(st, st.mode, dumped_psr);
  k.last_error = block;
}

void vector_entry(SimState& st, KalmonBlock& k, uint32_t n) {
  switch (n) {
    case 0: {
      uint32_t old = sim_get_cpsr(st);
      sim_set_cpsr(st, (old & ~0x1Fu) | kModeSVC32);
      sim_set_spsr(st, st.mode, old);
      st.R[14] = 0;
      break;
    }
    case 4:
      data_abort_entry(st);
      break;
    case 5:
      st.R[14] -= 8;
      break;
    case 8:
      error_entry(st, k);
      break;
    default:
      st.R[14] -= 4;
      break;
  }
  catch_or_call(st, n);
}

void handler_return(SimState& st, uint32_t n) {
  uint32_t* R = st.R;
  uint32_t sp = R[13];
  R[10] = mem_peek_word(st, sp);
  R[11] = mem_peek_word(st, sp + 4);
  R[12] = mem_peek_word(st, sp + 8);
  R[14] = mem_peek_word(st, sp + 12);
  R[13] = sp + 16;
  return_to_program(st, R[14]);
  st.stop_reason = stop_status_for_vector(n);
  st.run_state = kRunStop;
}

void environment(SimState& st) {
  std::string text = st.command_line_set ? st.command_line : std::string();
  // The line lives between 0xF00 and the emulator; RDI_Set_Cmdline refuses
  // a longer one, so this bound only keeps the copy inside the area.
  if (text.size() > kKalmonCommandLineLimit - 1) text.clear();
  for (size_t i = 0; i < text.size(); ++i)
    mem_poke_byte(st, kKalmonCommandLine + uint32_t(i), static_cast<unsigned char>(text[i]));
  mem_poke_byte(st, kKalmonCommandLine + uint32_t(text.size()), 0);
  st.R[0] = kKalmonCommandLine;
  st.R[1] = st.memory_size ? st.memory_size : 0x80000;
}

void set_handler(SimState& st) {
  uint32_t n = st.R[0];
  if (n >= kVectorCount) {
    st.R[0] = 0xFFFFFFFFu;
    return;
  }
  uint32_t pair = kKalmonHandlerPairs + 8 * n;
  uint32_t old_workspace = mem_peek_word(st, pair), old_handler = mem_peek_word(st, pair + 4);
  mem_poke_word(st, pair, st.R[1]);
  mem_poke_word(st, pair + 4, st.R[2]);
  st.R[1] = old_workspace;
  st.R[2] = old_handler;
}

void raise_error(SimState& st) {
  sim_exception(st, kVectorSWI);
  // A jump, not a PSR load: the glue address carries no PSR bits.
  if (st.run_state != kRunStop) sim_set_pc(st, mem_peek_word(st, kKalmonHandlerTable + 4 * 8));
}

}  // namespace

void kalmon_raise_error(SimState& st, uint32_t block, uint32_t dump) {
  st.R[0] = block;
  st.R[1] = dump;
  raise_error(st);
}

bool SimTargetMemory::read(uint32_t address, void* buffer, uint32_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i < size; ++i) out[i] = uint8_t(mem_peek_byte(st_, address + i));
  return true;
}

bool SimTargetMemory::write(uint32_t address, const void* buffer, uint32_t size) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (uint32_t i = 0; i < size; ++i) mem_poke_byte(st_, address + i, in[i]);
  return st_.fatal_status == 0;
}

int kalmon_init(SimState& st, std::span<const uint32_t> fpe_image, KalmonConsole console, bool host_fpe) {
  if (!st.os_data) {
    st.os_data = new (std::nothrow) KalmonBlock(&st.host, console);
    if (!st.os_data) {
      sim_fatal(st, "OS Memory: Cannot allocate memory", 15);
      return 0;
    }
  }
  st.os_data->last_error = 0;
  st.R[13] = 0xA00;
  sim_set_reg(st, kModeSVC32, 13, 0xA00);
  sim_set_reg(st, kModeAbort32, 13, 0x800);
  sim_set_reg(st, kModeUndef32, 13, 0x700);
  sim_set_reg(st, kModeIRQ32, 13, 0x500);
  sim_set_reg(st, kModeFIQ32, 13, 0x400);
  write_low_memory(st);
  sim_banner(st, ", Kalmon 1.2");
  st.fpe_workspace = 0;
  st.fpe_base = kFpeLoadAddress;
  if (fpe_image.empty() && host_fpe) {
    fpe_install(st);
    sim_banner(st, ", FPE");
    return 1;
  }
  if (fpe_image.empty()) return 1;  // floating point left out: nothing to announce
  if (kFpeLoadAddress + 4 * fpe_image.size() + 4 > kFpeLimit) {
    sim_banner(st, ", FPE too big to load");
    return 1;
  }
  if (!kalmon_load_fpe(st, fpe_image)) {
    st.fpe_workspace = 0;
    sim_banner(st, ", FPE initialisation failed");
    return 1;
  }
  sim_banner(st, ", FPE");
  sim_set_pc(st, kFpeLoadAddress);
  st.stop_reason = 0;
  sim_run(st);
  if (st.stop_reason != 0) {
    sim_banner(st, " initialisation failed");
    st.fpe_workspace = 0;
  }
  return 1;
}

void kalmon_exit(SimState& st) {
  delete st.os_data;
  st.os_data = nullptr;
}

int kalmon_swi(SimState& st, uint32_t number) {
  if (st.swi_hook && st.swi_hook(st.swi_hook_arg, st, number)) return 1;
  KalmonBlock* k = st.os_data;
  if (!k) return 0;
  SimTargetMemory mem(st);
  KalmonServices& s = k->services;
  uint32_t* R = st.R;
  switch (number) {
    case KSWI_PUTCHAR: s.put_char(R[0]); break;
    case KSWI_PUTSTRING: s.put_string(mem, R[0]); break;
    case KSWI_GETCHAR: R[0] = s.get_char(); break;
    case KSWI_SYSTEM: R[0] = s.run_command(mem, R[0]); break;
    case KSWI_ENVIRONMENT: environment(st); break;
    case KSWI_EXIT: st.run_state = kRunStop; break;
    case KSWI_SUPERVISOR: {
      uint32_t svc = mode_is_26bit(st.mode) ? kModeSVC26 : kModeSVC32;
      sim_set_cpsr(st, (sim_get_cpsr(st) & ~0x1Fu) | svc);
      break;
    }
    case KSWI_ERRNO: R[0] = s.error_number(); break;
    case KSWI_CLOCK: R[0] = s.clock_centiseconds(); break;
    case KSWI_TIME: R[0] = s.time_seconds(); break;
    case KSWI_REMOVE: R[0] = s.remove_file(mem, R[0]); break;
    case KSWI_RENAME: R[0] = s.rename_file(mem, R[0], R[1]); break;
    case KSWI_OPEN: R[0] = s.open(mem, R[0], R[1]); break;
    case KSWI_CLOSE: R[0] = s.close(R[0]); break;
    case KSWI_WRITE: R[0] = s.write(R[0], mem, R[1], R[2]); break;
    case KSWI_READ: R[0] = s.read(R[0], mem, R[1], R[2]); break;
    case KSWI_SEEK: R[0] = s.seek(R[0], R[1]); break;
    case KSWI_LENGTH: R[0] = s.length(R[0]); break;
    case KSWI_ISATTY: R[0] = s.is_terminal(R[0]); break;
    case KSWI_TMPNAME: R[0] = s.temp_name(mem, R[0], R[1], R[2], R[0]); break;
    case KSWI_SETHANDLER: set_handler(st); break;
    case KSWI_RAISEERROR: raise_error(st); break;
    default:
      if (number >= KSWI_HANDLER_RETURN && number < KSWI_HANDLER_RETURN + kVectorCount)
        handler_return(st, number - KSWI_HANDLER_RETURN);
      else if (number >= KSWI_VECTOR_ENTRY && number < KSWI_VECTOR_ENTRY + kVectorCount)
        vector_entry(st, *k, number - KSWI_VECTOR_ENTRY);
      else
        return 0;
  }
  return 1;
}

}  // namespace zel
