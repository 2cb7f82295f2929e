// The simulator's implementation of the RDI procedures.
#include "sim/sim_target.h"

#include "sim/kalmon.h"
#include "sim/sim_block.h"
#include "sim/sim_coproc.h"
#include "sim/sim_decode.h"
#include "sim/sim_exec.h"
#include "sim/sim_memory.h"
#include "sim/sim_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace zel {

namespace {

constexpr uint32_t kBreakpointWord = 0xEE000000;

}  // namespace

// Only keeps the options; the simulator state is created by the first RDI_open and stays null
// until then, so every RDI call that needs it checks state_ first.
SimTarget::SimTarget(SimTargetOptions options) : options_(std::move(options)) {}
SimTarget::~SimTarget() = default;

std::unique_ptr<RDI_ProcTable> make_sim_target(SimTargetOptions options) {
  return std::make_unique<SimTarget>(std::move(options));
}

// Prints only when call logging is on, a state exists and the host gave a debug_print, so nothing
// is logged before the first open creates the state.
void SimTarget::log(const char* format, ...) {
  if (!(log_level_ & RDILog_Calls) || !state_ || !state_->host.debug_print) return;
  va_list args;
  va_start(args, format);
  state_->host.debug_print(state_->host.debug_arg, format, args);
  va_end(args);
}

// "<header>" then each value as "%c%.8lx", a newline before every fourth
// value starting with the first, then a newline.
void SimTarget::log_values(const char* format, uint32_t mode, uint32_t mask, const uint32_t* values,
                           uint32_t count) {
  // Returns early so the values are not formatted at all when call logging is off. With count 5
  // the log is the header, then "\n" and four words separated by spaces, then "\n" and the fifth
  // word, then a final newline.
  if (!(log_level_ & RDILog_Calls)) return;
  log(format, unsigned(mode), (unsigned long)mask);
  for (uint32_t i = 0; i < count; ++i) log("%c%.8lx", i % 4 == 0 ? '\n' : ' ', (unsigned long)values[i]);
  log("\n");
}

void SimTarget::request_stop() {
  if (state_) state_->stop_request.store(true);
}

// Keeps the message and status for the front end, passes them to the host's fatal handler if there
// is one, and drops the whole state, so the next RDI_open starts again as a first open. snprintf
// cuts the text off at the 96-byte buffer.
int32_t SimTarget::fail_open(const char* interface, int exit_status) {
  char text[96];
  std::snprintf(text, sizeof text, "%s interface failed to initialise. Exiting\n", interface);
  fatal_message_ = text;
  fatal_status_ = exit_status;
  if (state_->host.fatal) state_->host.fatal(state_->host.host_arg, text, exit_status);
  state_.reset();
  return RDI_Err_Unimplemented;
}

int32_t SimTarget::RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) {
  if (state_) log("RDI_open: type = %d\n", int(type));
  // A reset-only open resets an existing state and leaves its memory, coprocessors, host and
  // points as they are; without a state there is nothing to reset.
  if (type & RDIOpen_ResetOnly) {
    if (!state_) return RDI_Err_Unimplemented;
    sim_reset(*state_);
    return RDI_Err_None;
  }
  RDI_ConfigBlock defaults;
  if (!config) config = &defaults;
  // Only the first open builds memory, coprocessors and the monitor; a later open replaces just
  // the host interface, and only when one is given.
  bool first = !state_;
  if (first) {
    state_ = std::make_unique<SimState>();
    SimState& st = *state_;
    // The host is copied in before the first log call, because log needs its debug_print.
    if (host) st.host = *host;
    st.log_level = log_level_;
    log("RDI_open: type = %d\n", int(type));
    sim_reset(st);
    sim_banner(st, "VIRadezav V1.30");
    // Each start-up step that fails ends the open through fail_open with its own exit status: 1
    // memory, 2 coprocessors, 3 monitor.
    if (!mem_init(st, config->memory_size)) return fail_open("Memory", 1);
    // Byte order 2 leaves the simulator's own order in place, and the return value then tells the
    // caller which order that is.
    if (config->byte_order != 2) sim_set_big_endian(st, config->byte_order);
    if (!cp_init_all(st)) return fail_open("Co-Processor", 2);
    if (!kalmon_init(st, options_.fpe_image, options_.console, options_.host_fpe)) return fail_open("Operating System", 3);
  } else if (host) {
    state_->host = *host;
  }
  SimState& st = *state_;
  // Every open, first or not, resets the processor and clears the debug-check, watch and
  // breakpoint counters, and then recomputes attention from the new counts.
  sim_reset(st);
  st.debug_checks = 0;
  st.read_watches = st.write_watches = 0;
  st.breakpoint_count = 0;
  sim_update_attention(st);
  // The banner is finished here, after the byte order has been set, so it names the order actually
  // in use.
  if (first) sim_banner(st, ", %s endian.\n", st.big_endian ? "Big" : "Little");
  if (st.fatal_status) {
    fatal_message_ = st.fatal_message;
    fatal_status_ = st.fatal_status;
  }
  // For byte order 2 the result is RDI_Err_LittleEndian plus big_endian, so a big-endian target
  // gives the next code after RDI_Err_LittleEndian; any other order gives RDI_Err_None.
  return config->byte_order == 2 ? RDI_Err_LittleEndian + int32_t(st.big_endian) : RDI_Err_None;
}

int32_t SimTarget::RDI_close() {
  if (!state_) return RDI_Err_Unimplemented;
  log("RDI_close\n");
  SimState& st = *state_;
  // Takes things down in the reverse order of RDI_open (monitor, coprocessors, memory) and then
  // drops the state, so the next open is a first open.
  kalmon_exit(st);
  cp_exit_all(st);
  mem_free(st);
  state_.reset();
  return RDI_Err_None;
}

int32_t SimTarget::RDI_read(uint32_t source, void* dest, uint32_t* nbytes) {
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  log("RDI_read: source=%.8lx dest=%p nbytes=%.8x\n", (unsigned long)source, dest, unsigned(*nbytes));
  auto* out = static_cast<uint8_t*>(dest);
  // mem_abort is tested only after the loop, so every requested byte is still stored into dest and
  // *nbytes is left unchanged even when one of them aborts.
  for (uint32_t i = 0; i < *nbytes; ++i) out[i] = uint8_t(mem_peek_byte(st, source + i));
  if (st.mem_abort) {
    // The abort flag is cleared so the next access or run does not see this abort.
    st.mem_abort = 0;
    return RDI_Err_DataAbort;
  }
  return RDI_Err_None;
}

int32_t SimTarget::RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) {
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  log("RDI_write: source=%p dest=%.8lx nbytes=%.8x\n", source, (unsigned long)dest, unsigned(*nbytes));
  const auto* in = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < *nbytes; ++i) mem_poke_byte(st, dest + i, in[i]);
  // A page-allocation failure recorded in fatal_status is reported as a data abort as well, but
  // unlike mem_abort it stays set, and run() then refuses to execute.
  if (st.mem_abort || st.fatal_status) {
    st.mem_abort = 0;
    return RDI_Err_DataAbort;
  }
  return RDI_Err_None;
}

int32_t SimTarget::RDI_CPUread(uint32_t mode, uint32_t mask, uint32_t* values) {
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  // Values are packed in a fixed order whatever the mask's bit positions are: R0 to R14 for their
  // mask bits, then the 26-bit R15 with PSR, the PC, the CPSR and the SPSR. A mask of 0x3 fills
  // values[0] with R0 and values[1] with R1.
  if (mode == RDIMode_Curr) mode = st.mode;
  uint32_t k = 0;
  for (uint32_t n = 0; n < 15; ++n)
    if ((mask >> n) & 1) values[k++] = sim_get_reg(st, mode, n);
  if (mask & RDIReg_R15) values[k++] = sim_get_r15_psr(st);
  if (mask & RDIReg_PC) values[k++] = sim_get_pc(st);
  if (mask & RDIReg_CPSR) values[k++] = sim_get_cpsr(st);
  if (mask & RDIReg_SPSR) values[k++] = sim_get_spsr(st, mode);
  log_values("RDI_CPUread: mode=%.8x mask=%.8lx", mode, mask, values, k);
  return RDI_Err_None;
}

int32_t SimTarget::RDI_CPUwrite(uint32_t mode, uint32_t mask, const uint32_t* values) {
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  if (mode == RDIMode_Curr) mode = st.mode;
  uint32_t count = 0;
  // The count covers mask bits 0 to 18 and is used only to log the words the caller sent.
  for (uint32_t n = 0; n < 19; ++n) count += (mask >> n) & 1;
  log_values("RDI_CPUwrite: mode=%.8x mask=%.8lx", mode, mask, values, count);
  uint32_t k = 0;
  for (uint32_t n = 0; n < 15; ++n)
    if ((mask >> n) & 1) sim_set_reg(st, mode, n, values[k++]);
  // The values are used up in the same order in which RDI_CPUread produces them, so one array
  // layout serves both directions.
  if (mask & RDIReg_R15) sim_set_r15_psr(st, values[k++]);
  if (mask & RDIReg_PC) sim_set_pc(st, values[k++]);
  if (mask & RDIReg_CPSR) sim_set_cpsr(st, values[k++]);
  if (mask & RDIReg_SPSR) sim_set_spsr(st, mode, values[k++]);
  return RDI_Err_None;
}

// Floating-point registers in the log: the four words of each of F0-F7 in
// the mask, then the status register.
void SimTarget::log_fp_values(uint32_t mask, const uint32_t* values) {
  // The mask 0x101 reads F0 from values[0..3] and the status register from values[4].
  uint32_t k = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if ((mask >> i) & 1) {
      log("%08lx %08lx %08lx %08lx\n", (unsigned long)values[k], (unsigned long)values[k + 1],
          (unsigned long)values[k + 2], (unsigned long)values[k + 3]);
      k += 4;
    }
  if ((mask >> 8) & 1) log("%08lx\n", (unsigned long)values[k]);
}

int32_t SimTarget::RDI_CPread(uint32_t cpnum, uint32_t mask, uint32_t* values) {
  if (!state_) return RDI_Err_Unimplemented;
  uint32_t count = 0;
  int32_t status = cp_read_registers(*state_, cpnum, mask, values, &count);
  // Nothing is logged when the read fails. Coprocessors 1 and 2 use the floating-point layout; for
  // the others k moves forward by each selected register's word count from the sizes table.
  if (status == RDI_Err_None && (log_level_ & RDILog_Calls)) {
    if (cpnum == 1 || cpnum == 2) {
      log("RDI_CPread: CPnum=%d mask=%.8lx\n", int(cpnum), (unsigned long)mask);
      log_fp_values(mask, values);
    } else {
      log("RDI_CPread: CPnum=%d mask=%.8lx", int(cpnum), (unsigned long)mask);
      const uint8_t* sizes = state_->coproc[cpnum & 15].sizes;
      uint32_t k = 0, shown = 0;
      for (uint32_t i = 0; i < sizes[0]; ++i) {
        if (!((mask >> i) & 1)) continue;
        log("%c%2d", shown++ % 4 == 0 ? '\n' : ' ', int(i));
        for (uint32_t w = 0; w < sizes[1 + i]; ++w) log(" %.8lx", (unsigned long)values[k++]);
      }
      log("\n");
    }
  }
  return status;
}

int32_t SimTarget::RDI_CPwrite(uint32_t cpnum, uint32_t mask, const uint32_t* values) {
  if (!state_) return RDI_Err_Unimplemented;
  // The values are logged before the write is tried, so they appear even when cp_write_registers
  // rejects them. With no sizes table only the header line is printed.
  if (log_level_ & RDILog_Calls) {
    if (cpnum == 1 || cpnum == 2) {
      log("RDI_CPwrite: CPnum=%d mask=%.8lx\n", int(cpnum), (unsigned long)mask);
      log_fp_values(mask, values);
    } else {
      log("RDI_CPwrite: CPnum=%d mask=%.8lx", int(cpnum), (unsigned long)mask);
      const uint8_t* sizes = cpnum < 16 ? state_->coproc[cpnum].sizes : nullptr;
      uint32_t k = 0, shown = 0;
      for (uint32_t i = 0; sizes && i < sizes[0]; ++i) {
        if (!((mask >> i) & 1)) continue;
        log("%c%2d", shown++ % 4 == 0 ? '\n' : ' ', int(i));
        for (uint32_t w = 0; w < sizes[1 + i]; ++w) log(" %.8lx", (unsigned long)values[k++]);
      }
      log("\n");
    }
  }
  uint32_t count = 0;
  return cp_write_registers(*state_, cpnum, mask, values, &count);
}

// Type-0 points are tested by marking their decoded entries; any other type
// needs the per-instruction check.
void SimTarget::update_marks() {
  // Collects the exact-match (type-0) addresses and notes whether every point is exact; with no
  // points marks_enough becomes true.
  SimState& st = *state_;
  std::unordered_set<uint32_t> marked;
  bool all_exact = true;
  for (const SimPoint& p : st.points) {
    if (p.type == RDIPoint_EQ)
      marked.insert(p.address);
    else
      all_exact = false;
  }
  auto invalidate = [&st](uint32_t address) {
    if (Decoded* page = st.code_pages[address >> 16]) page[(address & 0xFFFF) >> 2].op = kOpUndecoded;
  };
  // Only the addresses that are in the old set or the new set, but not in both, go back to
  // undecoded, so they are decoded again with or without their mark. Old {0x8000} against new
  // {0x8000, 0x8010} resets only 0x8010. Each code page covers 64 KiB with one entry per word.
  for (uint32_t a : st.marked_addresses)
    if (!marked.count(a)) invalidate(a);
  for (uint32_t a : marked)
    if (!st.marked_addresses.count(a)) invalidate(a);
  st.marked_addresses.swap(marked);
  st.marks_enough = all_exact;
  // Cached blocks and the attention flag both depend on the marks and on marks_enough, so both are
  // rebuilt after any change to the points.
  sim_blocks_flush(st);
  sim_update_attention(st);
}

int32_t SimTarget::RDI_setbreak(uint32_t address, uint32_t type, uint32_t bound, uint32_t* handle) {
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  log("RDI_setbreak: address=%.8lx type=%d bound=%.8lx\n", (unsigned long)address, int(type),
      (unsigned long)bound);
  // A new point with the same address and type replaces the old one, whose handle is cleared
  // first.
  for (const SimPoint& p : st.points)
    if (p.address == address && p.type == type) {
      RDI_clearbreak(p.handle);
      break;
    }
  // A word already patched by another point keeps that point's saved word.
  uint32_t word_address = address & ~3u;
  // If another point already covers the word, memory now holds kBreakpointWord, so that point's
  // saved word is taken instead; this way the real instruction can still be put back later.
  uint32_t saved = mem_peek_word(st, word_address);
  for (const SimPoint& p : st.points)
    if ((p.address & ~3u) == word_address) {
      saved = p.saved_word;
      break;
    }
  SimPoint point{st.next_handle++, address, type, bound, saved};
  // Handles run from 1 to 0xFFFFFFFE and then start again at 1, so neither 0 nor 0xFFFFFFFF (the
  // "no point hit" value in hit_point) is ever handed out.
  if (st.next_handle == 0xFFFFFFFFu) st.next_handle = 1;
  // push_back puts the newest point at the front of the list as the execution loop searches it.
  st.points.push_back(point);
  mem_poke_word(st, word_address, kBreakpointWord);
  st.breakpoint_count += 1;
  st.debug_checks += 1;
  update_marks();
  *handle = point.handle;
  log(" returns %.8lx\n", (unsigned long)point.handle);
  return RDI_Err_None;
}

int32_t SimTarget::RDI_clearbreak(uint32_t handle) {
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  log("RDI_clearbreak: address=%.8lx\n", (unsigned long)handle);
  for (auto it = st.points.begin(); it != st.points.end(); ++it) {
    if (it->handle != handle) continue;
    // The point is copied before erase, because erase invalidates it and its saved word is still
    // needed.
    SimPoint point = *it;
    st.points.erase(it);
    // The original word comes back when the last point on it goes.
    bool shared = false;
    // Points are matched by word, so points at 0x8002 and 0x8000 share one patched word, and that
    // word is restored only when the second of them goes.
    for (const SimPoint& p : st.points) shared |= (p.address & ~3u) == (point.address & ~3u);
    if (!shared) mem_poke_word(st, point.address & ~3u, point.saved_word);
    // The counters are never taken below zero, even if RDI_open has already reset them to 0.
    if (st.breakpoint_count) st.breakpoint_count -= 1;
    if (st.debug_checks) st.debug_checks -= 1;
    update_marks();
    return RDI_Err_None;
  }
  return RDI_Err_NoSuchPoint;
}

int32_t SimTarget::RDI_setwatch(uint32_t address, uint32_t type, uint32_t datatype, uint32_t bound,
                                uint32_t* handle) {
  (void)handle;
  if (!state_) return RDI_Err_Unimplemented;
  log("RDI_setwatch: address=%.8lx type=%d datatype=%d bound=%.8lx\n", (unsigned long)address, int(type),
      int(datatype), (unsigned long)bound);
  // No watchpoint is ever set: the call only logs and reports unimplemented, and *handle is left
  // untouched.
  return RDI_Err_Unimplemented;
}

int32_t SimTarget::RDI_clearwatch(uint32_t handle) {
  if (!state_) return RDI_Err_Unimplemented;
  log("RDI_clearwatch: address=%.8lx\n", (unsigned long)handle);
  // No watchpoints are kept, so no handle can be found.
  return RDI_Err_NoSuchPoint;
}

int32_t SimTarget::run(bool step, uint32_t* handle) {
  SimState& st = *state_;
  // After a fatal host failure no run is started again.
  if (st.fatal_status) return RDI_Err_DataAbort;
  bool tracing = log_level_ & RDILog_Trace;
  if (tracing) {
    // Tracing adds one debug check for this run only, which sends execution down the
    // per-instruction path; both changes are undone once the run ends.
    st.debug_checks += 1;
    st.trace = 1;
  }
  // A stop request made between runs is dropped here; only one made during this run takes effect.
  st.stop_request.store(false);
  st.stop_reason = 0;
  st.hit_point = 0xFFFFFFFFu;
  if (step)
    sim_step(st);
  else
    sim_run(st);
  if (handle) *handle = st.hit_point;
  // R15 is taken back by 8 after every run or step, before the counters and attention are
  // restored.
  st.R[15] -= 8;
  if (tracing) {
    if (st.debug_checks) st.debug_checks -= 1;
    st.trace = 0;
  }
  sim_update_attention(st);
  if (st.fatal_status) {
    fatal_message_ = st.fatal_message;
    fatal_status_ = st.fatal_status;
  }
  // The stop reason left by sim_run or sim_step is the RDI result of the call.
  return int32_t(st.stop_reason);
}

int32_t SimTarget::RDI_execute(uint32_t* handle) {
  if (!state_) return RDI_Err_Unimplemented;
  log("RDI_execute\n");
  return run(false, handle);
}

int32_t SimTarget::RDI_step(uint32_t count, uint32_t* handle) {
  if (!state_) return RDI_Err_Unimplemented;
  log("RDI_step\n");
  // Only single steps are served; any other count is refused without running.
  if (count != 1) return RDI_Err_Unimplemented;
  return run(true, handle);
}

int32_t SimTarget::RDI_info(uint32_t code, void* first, void* second) {
  auto* word1 = static_cast<uint32_t*>(first);
  auto* word2 = static_cast<uint32_t*>(second);
  // The log level can be read and set before any open, and setting it also copies it into the
  // state so the execution loop uses it.
  if (code == RDI_Get_Log_Level) {
    *word1 = log_level_;
    return RDI_Err_None;
  }
  if (code == RDI_Set_Log_Level) {
    log_level_ = *word1;
    if (state_) state_->log_level = log_level_;
    return RDI_Err_None;
  }
  if (!state_) return RDI_Err_Unimplemented;
  SimState& st = *state_;
  switch (code) {
    case RDI_Info_Target:
      log("RDI_Info_Target\n");
      *word1 = 5;
      *word2 = 0x4B7A5331;
      return RDI_Err_None;
    case RDI_Info_Points:
      log("RDI_Info_Points\n");
      *word1 = st.watch_capable ? 511 : 259;
      return RDI_Err_None;
    case RDI_Info_Step:
      log("RDI_Info_Step\n");
      *word1 = 4;
      return RDI_Err_None;
    case RDI_Info_MMU:
      log("RDI_Info_MMU\n");
      *word1 = 0x4E4F4E45;
      return RDI_Err_None;
    case RDISignal_Stop:
      log("RDISignal_Stop\n");
      // Taken at the next host poll of a run; a request between runs is
      // dropped when the next run starts.
      st.stop_request.store(true);
      return RDI_Err_None;
    case RDIVector_Catch:
      log("RDIVector_Catch %.8lx\n", (unsigned long)*word1);
      st.vector_catch = *word1;
      return RDI_Err_None;
    case RDI_Info_Cycles: {
      log("RDI_Info_Cycles\n");
      // Each counter fills two words, 0 first and then its value, so word1 must hold 12 words in
      // the order instructions, S, N, I, C and F cycles.
      const uint32_t counters[6] = {st.instructions, st.s_cycles, st.n_cycles,
                                    st.i_cycles,     st.c_cycles, st.f_cycles};
      for (int i = 0; i < 6; ++i) {
        word1[2 * i] = 0;
        word1[2 * i + 1] = counters[i];
      }
      return RDI_Err_None;
    }
    case RDIErrorP:
      *word1 = st.os_data ? st.os_data->last_error : 0;
      log("RDI_ErrorP returns %ld\n", long(int32_t(*word1)));
      return RDI_Err_None;
    case RDI_Set_Cmdline: {
      const char* text = static_cast<const char*>(first);
      log("RDI_Set_Cmdline %s\n", text ? text : "");
      // The line must fit the area the environment call copies it to;
      // a longer one is refused, never cut.
      if (text && std::strlen(text) + 1 > kKalmonCommandLineLimit) return RDI_Err_CommandLineTooLong;
      // A null text stores an empty command line but still marks it as set.
      st.command_line = text ? text : "";
      st.command_line_set = true;
      return RDI_Err_None;
    }
    case RDI_DescribeCoPro:
      return cp_check_description(st, *word1, *static_cast<const RDI_CoProDesc*>(second));
    default:
      return RDI_Err_Unimplemented;
  }
}

}  // namespace zel
