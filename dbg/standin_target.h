// A target with memory and registers but no processor: loads, memory and
// register commands, breakpoints and watch requests behave as on a real
// target, while running the program reports that it cannot run. zelsd uses
// it when the build has no simulator, and the tests drive the core through
// it (with scripted stops layered on top).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/rdi.h"

namespace zel::dbg {

class StandinTarget : public RDI_ProcTable {
 public:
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
  int32_t RDI_setwatch(uint32_t address, uint32_t type, uint32_t datatype, uint32_t bound, uint32_t* handle) override;
  int32_t RDI_clearwatch(uint32_t handle) override;
  int32_t RDI_execute(uint32_t* handle) override;
  int32_t RDI_step(uint32_t count, uint32_t* handle) override;
  int32_t RDI_info(uint32_t code, void* first, void* second) override;

  // State the tests inspect.
  bool big_endian = false;
  uint32_t memory_limit = 0x1000000;  // bytes of addressable memory
  uint32_t regs[16] = {};
  uint32_t cpsr = 0xD3;
  uint32_t spsr = 0;
  uint32_t vector_catch = 0;
  uint32_t log_level = 0;
  std::string command_line;
  std::map<uint32_t, uint32_t> breakpoints;  // handle -> address
  int open_count = 0;
  int close_count = 0;

 private:
  uint8_t* byte_at(uint32_t address, bool create);
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const HostInterface* host_ = nullptr;
  std::map<uint32_t, std::unique_ptr<uint8_t[]>> pages_;  // 64 KB pages
  uint32_t next_handle_ = 1;
};

}  // namespace zel::dbg
