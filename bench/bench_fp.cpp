// Benchmark: a floating-point loop against the same loop in integers. Both
// evaluate the cubic 3x^3 - 2x^2 + x - 5 by Horner's rule at x = 0, 1, 2, ...
// and add up the values: eleven instructions per iteration (a move, three
// multiply-add pairs, the sum, the step of x, a counting subtract and a
// branch), in double precision on the floating-point emulator or with MUL and
// ADD on the core. Prints the time per iteration of each (against the wall
// clock and in CPU time, which is what counts when others share the machine)
// and their ratio.
//
//   bench_fp [iterations]     (default 20000000)
#include "sim/rdi.h"
#include "sim/sim_target.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zel;

namespace {

constexpr uint32_t kBase = 0x8000;

const std::vector<uint32_t> kIntegerLoop = {
    0xE1A00005,  // loop: MOV r0, r5            ; c3
    0xE0000091,  //       MUL r0, r1, r0        ; * x
    0xE0800002,  //       ADD r0, r0, r2        ; + c2
    0xE0000091,  //       MUL r0, r1, r0
    0xE0800003,  //       ADD r0, r0, r3        ; + c1
    0xE0000091,  //       MUL r0, r1, r0
    0xE0800004,  //       ADD r0, r0, r4        ; + c0
    0xE0866000,  //       ADD r6, r6, r0        ; sum
    0xE2811001,  //       ADD r1, r1, #1        ; x
    0xE25AA001,  //       SUBS r10, r10, #1
    0x1AFFFFF4,  //       BNE loop
    0xEF000011,  //       SWI exit
};

const std::vector<uint32_t> kFloatLoop = {
    0xEE008185,  // loop: MVFD f0, f5
    0xEE100181,  //       MUFD f0, f0, f1
    0xEE000182,  //       ADFD f0, f0, f2
    0xEE100181,  //       MUFD f0, f0, f1
    0xEE000183,  //       ADFD f0, f0, f3
    0xEE100181,  //       MUFD f0, f0, f1
    0xEE000184,  //       ADFD f0, f0, f4
    0xEE066180,  //       ADFD f6, f6, f0
    0xEE011189,  //       ADFD f1, f1, #1
    0xE25AA001,  //       SUBS r10, r10, #1
    0x1AFFFFF4,  //       BNE loop
    0xEF000011,  //       SWI exit
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Timing {
  double wall, cpu;  // seconds per iteration
};

// Runs a loop; returns seconds per iteration (zeros when the run failed).
Timing run_loop(const std::vector<uint32_t>& code, uint32_t iterations, bool fp) {
  SimTarget target;
  HostInterface host;
  RDI_ConfigBlock config;
  config.byte_order = 0;
  if (target.RDI_open(0, &config, &host) != 0) return {0, 0};
  uint32_t bytes = uint32_t(code.size() * 4);
  target.RDI_write(code.data(), kBase, &bytes);
  // Integer operands: x r1, c2 r2, c1 r3, c0 r4, c3 r5, sum r6, count r10.
  const uint32_t regs[] = {0, 0, uint32_t(-2), 1, uint32_t(-5), 3, 0};
  target.RDI_CPUwrite(RDIMode_Curr, 0x7F, regs);
  target.RDI_CPUwrite(RDIMode_Curr, 1u << 10, &iterations);
  if (fp) {
    // The same in f1-f6, as double records: precision code 1, high and low word.
    const uint32_t f[] = {1, 0, 0, 0,            1, 0xC0000000, 0, 0, 1, 0x3FF00000, 0, 0,
                          1, 0xC0140000, 0, 0,   1, 0x40080000, 0, 0, 1, 0, 0, 0};
    target.RDI_CPwrite(1, 0x7E, f);
  }
  uint32_t pc = kBase;
  target.RDI_CPUwrite(RDIMode_Curr, RDIReg_PC, &pc);
  uint32_t handle = 0;
  auto start = std::chrono::steady_clock::now();
  double cpu_start = cpu_seconds();
  int32_t status = target.RDI_execute(&handle);
  double cpu = cpu_seconds() - cpu_start;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "bench_fp: run ended with status %d\n", int(status));
    return {0, 0};
  }
  return {seconds / iterations, cpu / iterations};
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t iterations = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 20000000u;
  Timing integer = run_loop(kIntegerLoop, iterations, false);
  Timing fp = run_loop(kFloatLoop, iterations, true);
  if (integer.cpu == 0 || fp.cpu == 0) return 1;
  std::printf("bench_fp: %u iterations of an 11-instruction cubic loop\n", iterations);
  std::printf("  integer (MUL, ADD):          %.1f ns per iteration (%.1f ns of CPU time)\n", integer.wall * 1e9,
              integer.cpu * 1e9);
  std::printf("  floating point (MUFD, ADFD): %.1f ns per iteration (%.1f ns of CPU time)\n", fp.wall * 1e9,
              fp.cpu * 1e9);
  std::printf("  floating point / integer:    %.2f (%.2f in CPU time)\n", fp.wall / integer.wall,
              fp.cpu / integer.cpu);
  return 0;
}
