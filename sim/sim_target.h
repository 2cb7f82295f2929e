// The simulator as an RDI target: the procedure table a debugger front end
// drives (open, memory and register access, breakpoints, execute, step,
// information calls), with the RDI log texts. Each SimTarget owns one
// simulator; any number can exist in a process.
//
// Watchpoints and point enquiry are not supported (254).
#pragma once

#include "sim/kalmon_services.h"
#include "sim/rdi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {

struct SimState;

struct SimTargetOptions {
  // Floating-point emulator image (load address 0x1400, entry offset 0); empty
  // for none.
  std::vector<uint32_t> fpe_image;
  // Without an image: whether the host serves floating point (false: the
  // target has none, and the FP registers answer 135).
  bool host_fpe = true;
  // Host streams of the monitor's console handles.
  KalmonConsole console;
};

class SimTarget final : public RDI_ProcTable {
 public:
  explicit SimTarget(SimTargetOptions options = {});
  ~SimTarget() override;

  int32_t RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) override;
  int32_t RDI_close() override;
  int32_t RDI_read(uint32_t source, void* dest, uint32_t* nbytes) override;
  int32_t RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) override;
  int32_t RDI_CPUread(uint32_t mode, uint32_t mask, uint32_t* values) override;
  int32_t RDI_CPUwrite(uint32_t mode, uint32_t mask, const uint32_t* values) override;
  int32_t RDI_CPread(uint32_t cpnum, uint32_t mask, uint32_t* values) override;
  int32_t RDI_CPwrite(uint32_t cpnum, uint32_t mask, const uint32_t* values) override;
  int32_t RDI_setbreak(uint32_t address, uint32_t type, uint32_t bound, uint32_t* handle) override;
  int32_t RDI_clearbreak(uint32_t handle) override;
  int32_t RDI_setwatch(uint32_t address, uint32_t type, uint32_t datatype, uint32_t bound,
                       uint32_t* handle) override;
  int32_t RDI_clearwatch(uint32_t handle) override;
  int32_t RDI_execute(uint32_t* handle) override;
  int32_t RDI_step(uint32_t count, uint32_t* handle) override;
  int32_t RDI_info(uint32_t code, void* first, void* second) override;

  // Asks a running simulation to stop (as RDISignal_Stop, without the log
  // line). Safe to call from a signal handler; taken at the next host poll.
  void request_stop();

  // The simulator's state between RDI_open and RDI_close (null otherwise),
  // for tests and statistics.
  SimState* state() { return state_.get(); }
  // Set when a host failure ended the simulation: the message the front end
  // reports and the exit status it ends with (0: none).
  const std::string& fatal_message() const { return fatal_message_; }
  int fatal_status() const { return fatal_status_; }

 private:
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void log_values(const char* format, uint32_t mode, uint32_t mask, const uint32_t* values, uint32_t count);
  void log_fp_values(uint32_t mask, const uint32_t* values);
  void update_marks();
  int32_t fail_open(const char* interface, int exit_status);
  int32_t run(bool step, uint32_t* handle);

  SimTargetOptions options_;
  std::unique_ptr<SimState> state_;
  uint32_t log_level_ = 0;
  std::string fatal_message_;
  int fatal_status_ = 0;
};

std::unique_ptr<RDI_ProcTable> make_sim_target(SimTargetOptions options = {});

}  // namespace zel
