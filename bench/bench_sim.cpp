// Benchmark: simulated instructions per second on an integer kernel of
// eleven instructions per iteration (a shifted-operand add, an immediate add,
// an exclusive-or with a register-shifted operand, a load and a store indexed
// by a scaled register, a call to a two-instruction leaf, a flag-setting
// subtract and a conditional branch), run through the RDI table as a
// debugger would. Prints the rate without and with a breakpoint set (never
// reached) and checks that every cycle counter has its exact value. Each rate
// is given against the wall clock and against the CPU time the run used (what
// one core delivers when others share the machine).
//
//   bench_sim [iterations]     (default 100000000)
#include "bench/sim_kernel.h"
#include "sim/rdi.h"
#include "sim/sim_target.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zel;

namespace {

constexpr uint32_t kBase = bench::kBenchBase;


struct Counters {
  uint32_t instructions, s, n, i, c, f;
};

Counters read_counters(RDI_ProcTable& t) {
  uint32_t w[12];
  t.RDI_info(RDI_Info_Cycles, w, nullptr);
  return {w[1], w[3], w[5], w[7], w[9], w[11]};
}

// Counters of the whole program (the 32-bit arithmetic wraps as theirs do).
Counters expected(uint32_t n) {
  Counters c{};
  // Set-up: refill, LDR (N + I), four MOVs.
  c.n = 1 + 1;
  c.s = 2 + 1 + 4;
  c.i = 1;
  c.instructions = 5;
  // Each iteration: 11 instructions, 13 S, 6 N, 2 I; the last BNE falls
  // through (one S instead of one N and two S).
  c.instructions += 11 * n;
  c.s += 13 * n - 1;
  c.n += 6 * n - 1;
  c.i += 2 * n;
  // The SWI that ends the run.
  c.instructions += 1;
  return c;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Rate {
  double wall, cpu;  // instructions per second
};

Rate run_once(uint32_t iterations, bool with_breakpoint, bool* exact) {
  SimTarget target;
  HostInterface host;
  RDI_ConfigBlock config;
  config.byte_order = 0;
  if (target.RDI_open(0, &config, &host) != 0) {
    std::fprintf(stderr, "bench_sim: RDI_open failed\n");
    std::exit(1);
  }
  std::vector<uint32_t> code = bench::sim_kernel(iterations);
  uint32_t bytes = uint32_t(code.size() * 4);
  target.RDI_write(code.data(), kBase, &bytes);
  uint32_t pc = kBase;
  target.RDI_CPUwrite(RDIMode_Curr, RDIReg_PC, &pc);
  if (with_breakpoint) {
    uint32_t handle;
    target.RDI_setbreak(0x9000, RDIPoint_EQ, 0, &handle);
  }
  uint32_t handle = 0;
  auto start = std::chrono::steady_clock::now();
  double cpu_start = cpu_seconds();
  int32_t status = target.RDI_execute(&handle);
  double cpu = cpu_seconds() - cpu_start;
  auto stop = std::chrono::steady_clock::now();
  Counters got = read_counters(target), want = expected(iterations);
  *exact = status == 0 && got.instructions == want.instructions && got.s == want.s && got.n == want.n &&
           got.i == want.i && got.c == 0 && got.f == 0;
  if (!*exact)
    std::fprintf(stderr,
                 "bench_sim: status %d, counters instr %u S %u N %u I %u C %u; expected instr %u S %u N %u I %u\n",
                 int(status), got.instructions, got.s, got.n, got.i, got.c, want.instructions, want.s, want.n,
                 want.i);
  double seconds = std::chrono::duration<double>(stop - start).count();
  return {double(got.instructions) / seconds, double(got.instructions) / cpu};
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t iterations = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 100000000u;
  bool exact_plain = false, exact_break = false;
  Rate plain = run_once(iterations, false, &exact_plain);
  Rate with_break = run_once(iterations, true, &exact_break);
  std::printf("bench_sim: %u iterations of an 11-instruction kernel\n", iterations);
  std::printf("  %.1f million simulated instructions per second (%.1f million per CPU second)\n", plain.wall / 1e6,
              plain.cpu / 1e6);
  std::printf("  %.1f million with a breakpoint set (%.1f million per CPU second)\n", with_break.wall / 1e6,
              with_break.cpu / 1e6);
  std::printf("  cycle counters exact: %s\n", exact_plain && exact_break ? "yes" : "NO");
  return exact_plain && exact_break ? 0 : 1;
}
