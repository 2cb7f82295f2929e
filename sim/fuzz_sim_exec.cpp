// Fuzz target: random machines (code, registers, mode, configuration) built
// from the input run on two simulators, one with the fast handlers and one
// with the plain executor only (the first run with blocks on the fast side).
// Neither may crash, hang or disagree. The machines have no monitor, so no
// SWI reaches the host.
#include "sim/sim_exec.h"
#include "sim/sim_memory.h"
#include "sim/tests/random_machine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zel;
using namespace zel::test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  constexpr uint32_t kWords = 64;
  PollBudget budget_fast{0, 1}, budget_plain{0, 1};
  auto fast = make_bare_sim(&budget_fast);
  auto plain = make_bare_sim(&budget_plain);
  plain->force_general = true;
  bool raw = data[0] & 1;
  Entropy ea(data + 1, size - 1), eb(data + 1, size - 1);
  load_random_machine(*fast, ea, kWords);
  load_random_machine(*plain, eb, kWords);
  if (raw) {
    // Unshaped words straight from the input after the machine set-up.
    Entropy words(data + 1, size - 1);
    for (uint32_t i = 0; i < kWords && !words.exhausted(); ++i) {
      uint32_t w = words.next();
      mem_poke_word(*fast, kRandomCodeBase + 4 * i, w);
      mem_poke_word(*plain, kRandomCodeBase + 4 * i, w);
    }
  }
  // First with no point set, so that the fast side runs blocks, until the
  // poll stops both; then with a point that stops runs leaving the code.
  sim_run(*fast);
  sim_run(*plain);
  std::string first = compare_sims(*fast, *plain, true);
  if (!first.empty()) {
    std::fprintf(stderr, "blocks and the plain executor disagree: %s\n", first.c_str());
    std::abort();
  }
  for (SimState* st : {fast.get(), plain.get()}) {
    st->stop_reason = 0;
    st->points.push_back({1, 0, RDIPoint_OUT, kRandomCodeBase + 4 * kWords + 4, 0});
    st->debug_checks = 1;
  }
  for (int run = 0; run < 4; ++run) {
    sim_run(*fast);
    sim_run(*plain);
    std::string diff = compare_sims(*fast, *plain, false);
    if (!diff.empty()) {
      std::fprintf(stderr, "fast and plain executors disagree: %s\n", diff.c_str());
      std::abort();
    }
    if (fast->stop_reason != uint32_t(RDI_Err_BreakpointReached)) break;
    sim_set_pc(*fast, kRandomCodeBase);
    sim_set_pc(*plain, kRandomCodeBase);
  }
  for (int i = 0; i < 16; ++i) {
    sim_step(*fast);
    sim_step(*plain);
  }
  std::string diff = compare_sims(*fast, *plain, true);
  if (!diff.empty()) {
    std::fprintf(stderr, "fast and plain executors disagree: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}
