// The monitor environment the simulated program sees: the vector table,
// exception glue and handler table written into low memory, the mode stacks,
// the optional floating-point emulator image, and the SWIs served on the host
// (console and files through KalmonServices, exit, environment, handler
// table, raised errors, and the glue's vector entry and handler return).
//
// Floating point is served by the host (sim_fpe.h) unless a front end hands
// kalmon_init an emulator image of target code, which is then loaded at
// 0x1400 and started; either way the banner says ", FPE".
#pragma once

#include "sim/kalmon_services.h"
#include "sim/sim_state.h"

#include <cstdint>
#include <memory>
#include <span>

namespace zel {

// Low-memory layout.
constexpr uint32_t kKalmonHandlerTable = 0xA40;   // nine glue addresses
constexpr uint32_t kKalmonHandlerPairs = 0xAD0;   // (workspace, handler) per vector
constexpr uint32_t kKalmonGlue = 0xB80;           // 16 bytes per vector
constexpr uint32_t kKalmonDefaultHandler = 0xC10; // MOV pc, lr
constexpr uint32_t kKalmonCommandLine = 0xF00;
constexpr uint32_t kKalmonCommandLineLimit = 0x1400 - 0xF00;  // bytes up to the emulator, with the zero
constexpr uint32_t kFpeLoadAddress = 0x1400;
constexpr uint32_t kFpeLimit = 0x8000;

// SWI numbers.
enum : uint32_t {
  KSWI_PUTCHAR = 0x00, KSWI_PUTSTRING = 0x02, KSWI_GETCHAR = 0x04, KSWI_SYSTEM = 0x05,
  KSWI_ENVIRONMENT = 0x10, KSWI_EXIT = 0x11, KSWI_SUPERVISOR = 0x16, KSWI_ERRNO = 0x60,
  KSWI_CLOCK = 0x61, KSWI_TIME = 0x63, KSWI_REMOVE = 0x64, KSWI_RENAME = 0x65, KSWI_OPEN = 0x66,
  KSWI_CLOSE = 0x68, KSWI_WRITE = 0x69, KSWI_READ = 0x6A, KSWI_SEEK = 0x6B, KSWI_LENGTH = 0x6C,
  KSWI_ISATTY = 0x6E, KSWI_TMPNAME = 0x6F, KSWI_SETHANDLER = 0x70, KSWI_RAISEERROR = 0x71,
  KSWI_HANDLER_RETURN = 0x80, KSWI_VECTOR_ENTRY = 0x90,
};

struct KalmonBlock {
  explicit KalmonBlock(const HostInterface* host, KalmonConsole console) : services(host, console) {}
  uint32_t last_error = 0;
  KalmonServices services;
};

// Sets up low memory, the stacks and the floating-point emulator: the image
// when one is given (started at once), else the host-served emulator unless
// host_fpe is false (no floating point). Returns 1; 0 when the block cannot
// be allocated (the failure has then been reported through sim_fatal with
// status 15).
int kalmon_init(SimState& st, std::span<const uint32_t> fpe_image = {}, KalmonConsole console = {},
                bool host_fpe = true);
void kalmon_exit(SimState& st);

// Places an emulator image at 0x1400 and interprets its trailer (workspace,
// format, byte-reversed texts and ranges for a big-endian target); false
// when the trailer is malformed.
bool kalmon_load_fpe(SimState& st, std::span<const uint32_t> image);

// Raises an error as KSWI_RAISEERROR does: block is the error block
// (number, then the text), dump the 16 registers and the CPSR to report.
void kalmon_raise_error(SimState& st, uint32_t block, uint32_t dump);

// Target memory of a simulator, uncounted.
class SimTargetMemory : public TargetMemory {
 public:
  explicit SimTargetMemory(SimState& st) : st_(st) {}
  bool read(uint32_t address, void* buffer, uint32_t size) override;
  bool write(uint32_t address, const void* buffer, uint32_t size) override;

 private:
  SimState& st_;
};

}  // namespace zel
