// Breakpoints and their RDI points, and the parts of image loading that
// concern them.
#include "dbg/dbg_core.h"

namespace zel::dbg {

bool DebugCore::has_point_at(uint32_t) const { return false; }

void DebugCore::delete_all_breakpoints() {}

void DebugCore::suspend_breakpoints() { ++suspend_count_; }

void DebugCore::resume_breakpoints() {
  if (suspend_count_ > 0) --suspend_count_;
}

void DebugCore::before_image_load() { suspend_breakpoints(); }

void DebugCore::after_failed_load() { resume_breakpoints(); }

void DebugCore::clear_section(Section& section) {
  std::string name = section.name;
  section = Section{};
  section.name = std::move(name);
}

int DebugCore::after_image_load(uint32_t pc, uint32_t cpsr) {
  RDI_ConfigBlock config;
  config.byte_order = options_.byte_sex;
  config.memory_size = options_.memory_size;
  config.serial_port = options_.port;
  config.line_speed = options_.line_speed;
  rdi(target_->RDI_open(RDIOpen_ResetOnly, &config, nullptr));
  uint32_t zero = 0;
  rdi(target_->RDI_CPUwrite(RDIMode_Curr, 0x800, &zero));
  uint32_t pc_cpsr[2] = {pc, cpsr};
  rdi(target_->RDI_CPUwrite(RDIMode_Curr, RDIReg_PC | RDIReg_CPSR, pc_cpsr));
  forget_fp_cache();
  refresh_registers();
  refresh_execution_context();
  call_return_address_ = image_ ? image_->code_start : 0;
  stop_state_ = kStopNotStarted;
  resume_breakpoints();
  return kOk;
}

}  // namespace zel::dbg
