// Fuzz target: random floating-point programs (every FP instruction form
// with random fields, mixed with ordinary instructions, over registers that
// hold any bit pattern, NaNs, infinities and unnormal encodings included, and
// any trap enables) run on two simulators with the emulator installed, one
// with the fast handlers and one with the plain executor only. Neither may
// crash, hang or disagree; the emulator's workspace is part of the memory
// compared. There is no monitor: a trap jumps through an empty error vector.
#include "sim/sim_exec.h"
#include "sim/sim_fpe.h"
#include "sim/sim_memory.h"
#include "sim/tests/random_machine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zel;
using namespace zel::test;

namespace {

constexpr uint32_t kWords = 48;

// A floating-point word of a random form; base registers r0-r7 (which the
// random machine points into its data area).
uint32_t fp_word(Entropy& e, uint32_t address) {
  uint32_t r = e.next();
  uint32_t cond = e.below(8) == 0 ? e.next() >> 28 : 14;
  uint32_t word;
  switch (e.below(7)) {
    case 0: word = 0x0E000100 | (r & 0x00FFF0EF); break;                // data operation
    case 1: word = 0x0E000110 | (r & 0x00FFF0EF); break;                // register transfer (or compare space)
    case 2: word = 0x0E90F110 | (r & 0x0067000F); break;                // compare
    case 3: word = 0x0C000100 | (r & 0x01F7F0FF); break;                // LDF/STF
    case 4: word = 0x0C000200 | (r & 0x01F7F0FF); break;                // LFM/SFM
    case 5: word = 0x0E000100 | (r & 0x00FFF0EF) | 0x8000; break;       // monadic
    default: return random_instruction(e, address, kWords);
  }
  return cond << 28 | word;
}

void set_up(SimState& st, const uint8_t* data, size_t size) {
  Entropy e(data, size);
  load_random_machine(st, e, kWords);
  fpe_install(st);
  for (uint32_t i = 0; i < kWords; ++i) {
    uint32_t address = kRandomCodeBase + 4 * i;
    mem_poke_word(st, address, fp_word(e, address));
  }
  FpeRegisters& fp = st.fpe;
  for (FpRegister& reg : fp.f) {
    uint32_t kind = e.below(4);
    reg.precision = e.below(3);
    reg.value.sign_exponent = uint16_t(kind == 0 ? 0x7FFF | (e.next() & 0x8000) : e.next());
    reg.value.mantissa = uint64_t(e.next()) << 32 | e.next();
    if (kind == 1) reg.value = fp_bits((long double)int32_t(e.next()));
  }
  fp.fpsr = kFpsrSystemId | (e.next() & 0x001F001F);
  fp.cached = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  PollBudget budget_fast{0, 1}, budget_plain{0, 1};
  auto fast = make_bare_sim(&budget_fast);
  auto plain = make_bare_sim(&budget_plain);
  plain->force_general = true;
  set_up(*fast, data, size);
  set_up(*plain, data, size);
  for (SimState* st : {fast.get(), plain.get()}) {
    st->points.push_back({1, 0, RDIPoint_OUT, kRandomCodeBase + 4 * kWords + 4, 0});
    st->debug_checks = 1;
  }
  for (int run = 0; run < 3; ++run) {
    sim_run(*fast);
    sim_run(*plain);
    std::string diff = compare_sims(*fast, *plain, true);
    if (!diff.empty()) {
      std::fprintf(stderr, "fast and plain executors disagree: %s\n", diff.c_str());
      std::abort();
    }
    if (fast->stop_reason != uint32_t(RDI_Err_BreakpointReached)) break;
    sim_set_pc(*fast, kRandomCodeBase);
    sim_set_pc(*plain, kRandomCodeBase);
  }
  return 0;
}
