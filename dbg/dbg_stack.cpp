// Walking the activations of the procedure calling standard: each frame's
// fp points at its save area, whose slots hold the caller's fp (fp - 12),
// its sp (fp - 8) and the return address (fp - 4). The walk insists that
// every caller's frame lies above its callee's, so a damaged or cyclic
// chain ends with "Stack corrupt" instead of looping.
#include "dbg/dbg_core.h"
#include "dbg/dbg_symbols.h"

namespace zel::dbg {
namespace {
constexpr int kMaxFrames = 4096;
}

int DebugCore::caller_of(const Context& in, Context& out) {
  uint32_t fp = in.frame_pointer;
  if (fp == 0) return kBaseOfStack;
  uint32_t saved_fp, return_address;
  if (fp < 12 || read_word(fp - 12, saved_fp) != kOk || read_word(fp - 4, return_address) != kOk)
    return kStackCorrupt;
  saved_fp &= ~1u;
  if (saved_fp != 0 && saved_fp <= fp) return kStackCorrupt;
  if (!mode32()) return_address &= 0x03FFFFFCu;
  context_at(return_address, out);
  out.frame_pointer = saved_fp;
  out.frame_base = saved_fp;
  out.active = true;
  out.level = in.level + 1;
  uint32_t slot;
  if (saved_fp && read_word(saved_fp - 12, slot) == kOk && (slot & 1)) {
    uint32_t base, save_code, stm;
    if (read_word(saved_fp - 8, base) == kOk) {
      uint32_t area = 0;
      if (read_word(saved_fp, save_code) == kOk && read_word(save_code - 12, stm) == kOk)
        area = 4 * uint32_t(__builtin_popcount(stm & 0xFFFF));
      out.frame_base = base + area;
    }
  }
  return kOk;
}

int DebugCore::callee_of(const Context& in, Context& out) {
  if (in.level <= 0) return kTopOfStack;
  Context c = exec_context_;
  for (int i = 0; i < in.level - 1; ++i) {
    Context next;
    if (int e = caller_of(c, next)) return e;
    c = next;
    if (interrupted()) return kInterrupted;
  }
  out = c;
  return kOk;
}

int DebugCore::activation_of(const Section& section, int scope, int count, Context& out) {
  std::vector<Context> found;
  Context c = exec_context_;
  for (int i = 0; i < kMaxFrames; ++i) {
    if (c.section == &section && c.scope == scope) found.push_back(c);
    if (c.frame_pointer == 0) break;
    Context next;
    if (caller_of(c, next) != kOk) break;
    c = next;
    if (interrupted()) return kInterrupted;
  }
  if (found.empty()) return kNoActivation;
  if (count > 0) {
    if (size_t(count) > found.size()) return kNoActivation;
    out = found[found.size() - size_t(count)];
  } else {
    if (size_t(-count) >= found.size()) return kNoActivation;
    out = found[size_t(-count)];
  }
  return kOk;
}

bool DebugCore::saved_register_slot(const Context& context, uint32_t reg, uint32_t& address) {
  if (context.level <= 0 || reg > 9) return false;
  // The nearest activation inside this one that saved the register.
  Context c = exec_context_;
  std::vector<Context> inner;
  for (int i = 0; i < context.level && i < kMaxFrames; ++i) {
    inner.push_back(c);
    Context next;
    if (caller_of(c, next) != kOk) return false;
    c = next;
  }
  for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
    uint32_t fp = it->frame_pointer, save_code, stm;
    if (!fp || read_word(fp, save_code) != kOk || read_word(save_code - 12, stm) != kOk) continue;
    uint32_t list = stm & 0xFFFF;
    if (!(list & (1u << reg))) continue;
    // Registers are stored in ascending order ending at fp.
    int above = __builtin_popcount(list & ~((2u << reg) - 1));
    address = fp - 4 * uint32_t(above);
    return true;
  }
  return false;
}

}  // namespace zel::dbg
