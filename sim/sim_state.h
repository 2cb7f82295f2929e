// The simulator's one state record and the operations on processor state:
// register banking by mode, the program status registers in 32-bit form and
// in the 26-bit form that shares R15, exception entry, reset, the interrupt
// lines and the cycle-driven event queue.
//
// Every simulator owns its own SimState; nothing here is process-wide, so a
// test, the debugger and a test peer can each run one. Memory accesses live
// in sim_memory.h, instruction execution in sim_exec.h, coprocessors in
// sim_coproc.h and the monitor environment in kalmon.h.
#pragma once

#include "sim/fp_arith.h"
#include "sim/rdi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace zel {

struct Decoded;
struct BlockCache;
struct SimState;
struct KalmonBlock;

// Mode numbers (low five bits of the CPSR).
enum : uint32_t {
  kModeUser26 = 0x00, kModeFIQ26 = 0x01, kModeIRQ26 = 0x02, kModeSVC26 = 0x03,
  kModeUser32 = 0x10, kModeFIQ32 = 0x11, kModeIRQ32 = 0x12, kModeSVC32 = 0x13,
  kModeAbort32 = 0x17, kModeUndef32 = 0x1B,
};

// Register bank of a mode: 0 user, 1 FIQ, 2 IRQ, 3 SVC, 4 abort, 5 undefined,
// 6 any illegal mode.
uint32_t mode_bank(uint32_t mode);
// The name the debugger shows: "User26" ... "Undef32", or "Ill_xx" for an
// illegal mode. Never null.
const char* mode_name(uint32_t mode);
inline bool mode_is_26bit(uint32_t mode) { return (mode & 0x1F) <= 3; }

// Exception vectors.
enum : uint32_t {
  kVectorReset = 0x00, kVectorUndefined = 0x04, kVectorSWI = 0x08, kVectorPrefetchAbort = 0x0C,
  kVectorDataAbort = 0x10, kVectorAddressException = 0x14, kVectorIRQ = 0x18, kVectorFIQ = 0x1C,
};

// Pipeline refill codes of next_instr.
enum : uint32_t {
  kNextSequential = 0, kNextNonSequential = 1, kNextAdvancedSeq = 2, kNextAdvancedNonSeq = 3,
  kNextRefill = 4, kNextResume = 8,
};

// run_state values.
enum : uint32_t { kRunStop = 0, kRunWidthChanged = 1, kRunStep = 2, kRunRun = 3 };

using SimEventFn = void (*)(SimState&);

// Coprocessor handshake types and answers.
enum : uint32_t { kCpFirst = 0, kCpTransferStarts = 1, kCpBusyRetry = 2, kCpData = 3, kCpInterrupted = 4 };
enum : uint32_t { kCpDone = 0, kCpCannot = 1, kCpBusy = 2, kCpMore = 3 };

using CpInitFn = int (*)(SimState&);
using CpExitFn = void (*)(SimState&);
// (state, type, instruction, data): data is the word moved by LDC/MCR (in)
// or STC/MRC (out).
using CpInstrFn = uint32_t (*)(SimState&, uint32_t type, uint32_t instr, uint32_t* data);
using CpRegReadFn = void (*)(SimState&, uint32_t reg, uint32_t* value);
using CpRegWriteFn = void (*)(SimState&, uint32_t reg, const uint32_t* value);

struct Coprocessor {
  CpInitFn init = nullptr;
  CpExitFn exit = nullptr;
  CpInstrFn ldc = nullptr, stc = nullptr, mrc = nullptr, mcr = nullptr, cdp = nullptr;
  CpRegReadFn read = nullptr;
  CpRegWriteFn write = nullptr;
  // Register sizes: count n, then n sizes in words. Null: none.
  const uint8_t* sizes = nullptr;
};

// One RDI breakpoint. The list is searched front (most recent) first.
struct SimPoint {
  uint32_t handle;
  uint32_t address;
  uint32_t type;
  uint32_t bound;
  uint32_t saved_word;  // the word that was at address before any point there
};

// A word written into the two instructions already fetched behind the one
// executing: the pipeline still holds the old word, which runs instead.
struct HeldWord {
  uint32_t address;
  uint32_t word;
};

// One floating-point register of the host-served emulator (sim_fpe.h): the
// value in the coprocessor's extended form and the precision it was last
// written with (kept for the debugger's view).
struct FpRegister {
  FpBits value;
  uint32_t precision = 2;
};

// The emulator's registers. Between runs they live in the emulator's
// workspace in target memory (the layout the debugger reads); while a run
// uses them they are held here (cached) and written back when it stops.
struct FpeRegisters {
  bool installed = false;
  bool cached = false;
  FpRegister f[8];
  uint32_t fpsr = 0, fpcr = 0;
};

struct SimState {
  SimState();
  ~SimState();
  SimState(const SimState&) = delete;
  SimState& operator=(const SimState&) = delete;

  uint32_t properties = 0x20;
  uint32_t run_state = kRunRun;
  uint32_t stop_reason = 0;
  uint32_t R[16] = {};
  uint32_t banked[7][16] = {};
  uint32_t cpsr = 0;
  uint32_t spsr[7] = {};
  uint32_t n = 0, z = 0, c = 0, v = 0;
  uint32_t if_bits = 0;
  uint32_t bank = 0;
  uint32_t mode = 0;
  uint32_t saved_pc = 0, saved_loaded = 0, saved_decoded = 0;
  uint32_t s_cycles = 0, n_cycles = 0, i_cycles = 0, c_cycles = 0, f_cycles = 0, instructions = 0;
  uint32_t next_instr = kNextRefill;
  uint32_t vector_catch = 0;
  uint32_t debug_checks = 0;
  uint32_t watch_capable = 0, read_watches = 0, write_watches = 0;
  uint32_t hit_point = 0xFFFFFFFFu;

  // Memory (sim_memory.h). page_table entries point at blank_page until the
  // first store; code_pages holds the decoded form of pages that have run.
  uint8_t** page_table = nullptr;
  uint8_t* blank_page = nullptr;
  Decoded** code_pages = nullptr;
  // The storage of each page a store may write directly: null while the page
  // is blank or holds decoded code, so the store path tests one pointer.
  uint8_t** write_pages = nullptr;
  uint32_t memory_size = 0;
  uint32_t lane_xor = 0;  // 3 when the target and host byte orders differ

  KalmonBlock* os_data = nullptr;
  // Optional: offered every SWI before the monitor serves it (a board that
  // forwards its services to a debugger). Nonzero: the SWI was served.
  int (*swi_hook)(void* arg, SimState& st, uint32_t number) = nullptr;
  void* swi_hook_arg = nullptr;
  std::string command_line;
  bool command_line_set = false;

  std::array<Coprocessor, 16> coproc{};

  uint32_t events_pending = 0;
  uint32_t event_now = 0;
  std::array<std::vector<SimEventFn>, 1024> event_wheel;

  uint32_t lines_asserted = 0;
  uint32_t trace = 0;
  uint32_t nreset = 1, nfiq = 1, nirq = 1;
  uint32_t mem_abort = 0;
  uint32_t privileged = 0;
  uint32_t big_endian = 0, code32 = 1, data32 = 1, late_abort = 0;
  uint32_t abort_kind = 0;
  uint32_t ldc_writeback = 0;
  uint32_t abort_address = 1;
  HostInterface host{};
  void (*mode_change_hook)(SimState&, uint32_t old_mode, uint32_t new_mode) = nullptr;

  // Coprocessor registers of the modelled coprocessors.
  uint32_t cp15_reg[8] = {};
  uint32_t test_reg[16] = {};
  uint32_t test_ldc_count = 0, test_stc_count = 0;
  uint64_t test_mark4 = 0, test_mark5 = 0;  // cycle totals that end the waits

  // Floating-point emulator placement (0 workspace: none).
  uint32_t fpe_base = 0x1400, fpe_workspace = 0, fpe_format = 0;
  FpeRegisters fpe;

  // RDI bookkeeping kept here because the execution loop uses it.
  uint32_t log_level = 0;
  std::vector<SimPoint> points;  // back() is the front of the list
  uint32_t breakpoint_count = 0;
  uint32_t next_handle = 1;

  // --- Execution-loop bookkeeping (not part of the architectural state) ---
  // Nonzero while anything needs the per-instruction slow path: events,
  // interrupt lines, breakpoint checks that marks cannot do, held words,
  // single steps or a pending loop exit. Recomputed by sim_update_attention.
  uint32_t attention = 0;
  bool running = false;         // inside sim_run/sim_step
  bool stepping = false;        // the run is a single step
  bool step_executed = false;   // the stepped instruction has run
  bool step_interrupted = false;  // the step has entered an interrupt
  uint32_t cur_pc = 0;          // address of the executing instruction (for held words)
  HeldWord held[2] = {};
  uint32_t held_count = 0;
  // Type-0 breakpoints are tested by marking their decoded entries while no
  // other reason needs the per-instruction check.
  std::unordered_set<uint32_t> marked_addresses;
  bool marks_enough = false;
  // Decode every word to the plain executor (differential tests).
  bool force_general = false;
  // Runs straight code as blocks while nothing needs the per-instruction
  // path (sim_block.h); off, every instruction takes that path.
  bool block_dispatch = true;
  std::unique_ptr<BlockCache> blocks;
  // Set asynchronously (a signal handler may set it); taken at the next poll.
  std::atomic<bool> stop_request{false};
  // A host failure that the library cannot recover from (page allocation):
  // the run stops and the front end reports this text and exit status.
  std::string fatal_message;
  int fatal_status = 0;
  // Banner text assembled by the first open.
  std::string banner;
};

// ---- Program status registers ----

// The program counter bits of a 26-bit R15.
constexpr uint32_t kPcBits26 = 0x03FFFFFC;

// The 26-bit PC+PSR word for pc_value: flags, interrupt masks and mode with
// the address bits of pc_value.
inline uint32_t sim_pack_r15_psr(const SimState& st, uint32_t pc_value) {
  return st.n << 31 | st.z << 30 | st.c << 29 | st.v << 28 | st.if_bits << 26 | (pc_value & kPcBits26) | st.mode;
}
// N, Z, C and V from bits 31-28 of a PSR word.
inline void sim_set_flags(SimState& st, uint32_t psr) {
  st.n = psr >> 31, st.z = (psr >> 30) & 1, st.c = (psr >> 29) & 1, st.v = (psr >> 28) & 1;
}

uint32_t sim_get_cpsr(const SimState& st);
void sim_set_cpsr(SimState& st, uint32_t value);
void sim_unpack_cpsr(SimState& st);
uint32_t sim_get_r15_psr(const SimState& st);
void sim_unpack_r15(SimState& st, uint32_t value);
void sim_set_r15_psr(SimState& st, uint32_t value);
uint32_t sim_get_pc(const SimState& st);
void sim_set_pc(SimState& st, uint32_t value);
uint32_t sim_get_reg(const SimState& st, uint32_t mode, uint32_t n);
void sim_set_reg(SimState& st, uint32_t mode, uint32_t n, uint32_t value);
uint32_t sim_get_spsr(const SimState& st, uint32_t mode);
void sim_set_spsr(SimState& st, uint32_t mode, uint32_t value);
void sim_msr_cpsr(SimState& st, uint32_t instr, uint32_t value);
void sim_msr_spsr(SimState& st, uint32_t instr, uint32_t value);
// The SPSR of the current mode as the instructions see it: banks 0 and 6
// have none, so the CPSR stands in.
uint32_t sim_current_spsr(const SimState& st);
bool sim_has_spsr(const SimState& st);

// ---- Modes, exceptions, reset, interrupts ----
uint32_t sim_switch_mode(SimState& st, uint32_t old_mode, uint32_t new_mode);
void sim_exception(SimState& st, uint32_t vector);
void sim_reset(SimState& st);
int sim_check_interrupts(SimState& st);
// Raises or withdraws an active-low line (nfiq/nirq/nreset), keeping
// lines_asserted as the count of asserted lines.
void sim_assert_line(SimState& st, uint32_t SimState::*line);
void sim_withdraw_line(SimState& st, uint32_t SimState::*line);

// ---- Event queue ----
void sim_schedule_event(SimState& st, uint32_t delay, SimEventFn callback);
void sim_run_events(SimState& st);
inline uint32_t sim_total_cycles(const SimState& st) {
  return st.s_cycles + st.n_cycles + st.i_cycles + st.c_cycles + st.f_cycles;
}

// ---- Configuration ----
// Sets the configuration flags of coprocessor 15 register 1 and asks the
// execution loop to choose again.
void sim_set_config(SimState& st, uint32_t code32, uint32_t data32, uint32_t late_abort, uint32_t big_endian);
void sim_set_big_endian(SimState& st, uint32_t big_endian);

// Recomputes st.attention after any change to events, lines, points, trace,
// stop requests, held words or the run mode.
void sim_update_attention(SimState& st);

// Writes a log or trace line through the host's debug output.
void sim_log(const SimState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends a piece of the start-up banner: kept in st.banner and written
// through the host's character output.
void sim_banner(SimState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Records a failure of the host that ends the simulation, tells the host,
// and stops any run.
void sim_fatal(SimState& st, const char* message, int exit_status);

}  // namespace zel
