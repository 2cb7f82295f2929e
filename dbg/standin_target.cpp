// Memory, registers and point records without a processor.
#include "dbg/standin_target.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>

namespace zel::dbg {

void StandinTarget::log(const char* format, ...) {
  // Logs only when the RDILog_Calls bit is set in log_level and the host supplies debug_print.
  if (!(log_level & RDILog_Calls) || !host_ || !host_->debug_print) return;
  va_list args;
  va_start(args, format);
  host_->debug_print(host_->debug_arg, format, args);
  va_end(args);
}

int32_t StandinTarget::RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) {
  // A null host keeps the host from an earlier open.
  if (host) host_ = host;
  log("RDI_open: type = %d\n", int(type));
  ++open_count;
  std::memset(regs, 0, sizeof regs);
  cpsr = 0xD3;
  // A reset-only open clears the registers but leaves the memory limit and byte order as they
  // were.
  if (type & RDIOpen_ResetOnly) return RDI_Err_None;
  // A memory size of 0 keeps the current limit.
  if (config && config->memory_size) memory_limit = config->memory_size;
  // Any byte_order other than 2 fixes the order (1 big, anything else little) and succeeds. A
  // value of 2 changes nothing, and the result code reports the current order.
  if (config && config->byte_order != 2) {
    big_endian = config->byte_order == 1;
    return RDI_Err_None;
  }
  return big_endian ? RDI_Err_BigEndian : RDI_Err_LittleEndian;
}

int32_t StandinTarget::RDI_close() {
  log("RDI_close\n");
  ++close_count;
  return RDI_Err_None;
}

// Memory is sparse, in 64 KiB pages keyed by address >> 16: for example, 0x12345 is page 1 at
// offset 0x2345. Without create, an absent page gives null.
uint8_t* StandinTarget::byte_at(uint32_t address, bool create) {
  if (address >= memory_limit) return nullptr;
  auto it = pages_.find(address >> 16);
  if (it == pages_.end()) {
    if (!create) return nullptr;
    auto page = std::make_unique<uint8_t[]>(0x10000);
    std::memset(page.get(), 0, 0x10000);
    it = pages_.emplace(address >> 16, std::move(page)).first;
  }
  return it->second.get() + (address & 0xFFFF);
}

int32_t StandinTarget::RDI_read(uint32_t source, void* dest, uint32_t* nbytes) {
  log("RDI_read: source=%.8lx nbytes=%.8x\n", (unsigned long)source, unsigned(*nbytes));
  auto* out = static_cast<uint8_t*>(dest);
  // A 64-bit end avoids wrap-around: source 0xFFFFFFFF with 2 bytes gives end 0x100000001, which
  // fails the limit check.
  uint64_t end = uint64_t(source) + *nbytes;
  if (end > memory_limit) return RDI_Err_DataAbort;
  // A page at a time: unwritten pages read as zeros.
  for (uint64_t a = source; a < end;) {
    // Each chunk stops at a page boundary: a = 0x1FFF0 with 0x100 bytes left gives a first chunk
    // of 0x10.
    uint64_t chunk = std::min<uint64_t>(end - a, 0x10000 - (a & 0xFFFF));
    const uint8_t* b = byte_at(uint32_t(a), false);
    if (b) std::memcpy(out + (a - source), b, size_t(chunk));
    else std::memset(out + (a - source), 0, size_t(chunk));
    a += chunk;
  }
  return RDI_Err_None;
}

int32_t StandinTarget::RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) {
  log("RDI_write: dest=%.8lx nbytes=%.8x\n", (unsigned long)dest, unsigned(*nbytes));
  const auto* in = static_cast<const uint8_t*>(source);
  uint64_t end = uint64_t(dest) + *nbytes;
  // The limit is checked before anything is copied, so a write past the limit changes no memory;
  // pages are created on demand.
  if (end > memory_limit) return RDI_Err_DataAbort;
  for (uint64_t a = dest; a < end;) {
    uint64_t chunk = std::min<uint64_t>(end - a, 0x10000 - (a & 0xFFFF));
    uint8_t* b = byte_at(uint32_t(a), true);
    if (!b) return RDI_Err_DataAbort;
    std::memcpy(b, in + (a - dest), size_t(chunk));
    a += chunk;
  }
  return RDI_Err_None;
}

int32_t StandinTarget::RDI_CPUread(uint32_t, uint32_t mask, uint32_t* values) {
  // Mask bits 0 to 18 select registers, and values are packed in bit order with one word per set
  // bit. For bit 15, when cpsr bit 0x10 is clear, the word merges pc bits 2–25 with cpsr bits
  // 28–31 and 0–1, and moves cpsr bits 6–7 to bits 26–27.
  for (int bit = 0; bit < 19; ++bit) {
    if (!(mask & (1u << bit))) continue;
    uint32_t v = 0;
    if (bit < 15) v = regs[bit];
    else if (bit == 15) v = (cpsr & 0x10) ? regs[15] : ((regs[15] & 0x03FFFFFCu) | (cpsr & 0xF0000003u) | ((cpsr & 0xC0) << 20));
    else if (bit == 16) v = regs[15];
    else if (bit == 17) v = cpsr;
    else v = spsr;
    *values++ = v;
  }
  return RDI_Err_None;
}

int32_t StandinTarget::RDI_CPUwrite(uint32_t, uint32_t mask, const uint32_t* values) {
  for (int bit = 0; bit < 19; ++bit) {
    if (!(mask & (1u << bit))) continue;
    uint32_t v = *values++;
    // Values are consumed in the same bit order as in RDI_CPUread. For bit 15 with cpsr bit 0x10
    // clear, the word is split back into pc and cpsr bits in the reverse of that read.
    if (bit < 15) regs[bit] = v;
    else if (bit == 15) {
      if (cpsr & 0x10) regs[15] = v;
      else {
        regs[15] = v & 0x03FFFFFCu;
        cpsr = (cpsr & ~0xF00000C3u) | (v & 0xF0000003u) | ((v >> 20) & 0xC0);
      }
    } else if (bit == 16) regs[15] = v;
    else if (bit == 17) cpsr = v;
    else spsr = v;
  }
  return RDI_Err_None;
}

int32_t StandinTarget::RDI_CPread(uint32_t, uint32_t, uint32_t*) { return RDI_Err_UnknownCoPro; }
int32_t StandinTarget::RDI_CPwrite(uint32_t, uint32_t, const uint32_t*) { return RDI_Err_UnknownCoPro; }

int32_t StandinTarget::RDI_setbreak(uint32_t address, uint32_t type, uint32_t bound, uint32_t* handle) {
  log("RDI_setbreak: address=%.8lx type=%d bound=%.8lx\n", (unsigned long)address, int(type), (unsigned long)bound);
  *handle = next_handle_++;
  breakpoints[*handle] = address;
  return RDI_Err_None;
}

int32_t StandinTarget::RDI_clearbreak(uint32_t handle) {
  log("RDI_clearbreak: address=%.8lx\n", (unsigned long)handle);
  // Succeeds only for a handle that is still set.
  return breakpoints.erase(handle) ? RDI_Err_None : RDI_Err_NoSuchPoint;
}

int32_t StandinTarget::RDI_setwatch(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return RDI_Err_Unimplemented; }
int32_t StandinTarget::RDI_clearwatch(uint32_t) { return RDI_Err_NoSuchPoint; }
int32_t StandinTarget::RDI_execute(uint32_t*) { return RDI_Err_Unimplemented; }
int32_t StandinTarget::RDI_step(uint32_t, uint32_t*) { return RDI_Err_Unimplemented; }

int32_t StandinTarget::RDI_info(uint32_t code, void* first, void*) {
  auto* word = static_cast<uint32_t*>(first);
  // Each listed code fills the word only when a pointer is given; any other code is unimplemented.
  // RDI_Set_Cmdline with a null pointer stores an empty command line.
  switch (code) {
    case RDI_Info_Target: if (word) word[0] = 5; return RDI_Err_None;
    case RDI_Info_Points: if (word) *word = 259; return RDI_Err_None;
    case RDI_Info_Step: if (word) *word = 0; return RDI_Err_None;
    case RDISignal_Stop: return RDI_Err_None;
    case RDIVector_Catch: if (word) vector_catch = *word; return RDI_Err_None;
    case RDI_Info_Cycles: if (word) std::memset(word, 0, 12 * sizeof(uint32_t)); return RDI_Err_None;
    case RDI_Set_Cmdline: command_line = first ? static_cast<const char*>(first) : ""; return RDI_Err_None;
    case RDI_Get_Log_Level: if (word) *word = log_level; return RDI_Err_None;
    case RDI_Set_Log_Level: if (word) log_level = *word; return RDI_Err_None;
    default: return RDI_Err_Unimplemented;
  }
}

}  // namespace zel::dbg
