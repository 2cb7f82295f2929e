// Benchmark: simulated instructions per second on an integer kernel of
// eleven instructions per iteration (a shifted-operand add, an immediate add,
// an exclusive-or with a register-shifted operand, a load and a store indexed
// by a scaled register, a call to a two-instruction leaf, a flag-setting
// subtract and a conditional branch), run through the RDI table as a
// debugger would. Prints the rate without and with a breakpoint set (never
// reached) and checks that every cycle counter has its exact value.
//
//   bench_sim [iterations]     (default 100000000)
#include "sim/rdi.h"
#include "sim/sim_target.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zel;

namespace {

constexpr uint32_t kBase = 0x8000;

std::vector<uint32_t> kernel(uint32_t iterations) {
  return {
      0xE59FA038,  // 8000  LDR   r10, [pc, #0x38]   ; iteration count (literal at 0x8040)
      0xE3A07802,  // 8004  MOV   r7, #0x20000
      0xE3A09803,  // 8008  MOV   r9, #0x30000
      0xE3A02003,  // 800C  MOV   r2, #3
      0xE3A05005,  // 8010  MOV   r5, #5
      0xE0811102,  // 8014  loop: ADD r1, r1, r2, LSL #2
      0xE2833001,  // 8018  ADD   r3, r3, #1
      0xE0244531,  // 801C  EOR   r4, r4, r1, LSR r5
      0xE20380FF,  // 8020  AND   r8, r3, #0xFF
      0xE7976108,  // 8024  LDR   r6, [r7, r8, LSL #2]
      0xE7896108,  // 8028  STR   r6, [r9, r8, LSL #2]
      0xEB000004,  // 802C  BL    leaf (0x8044)
      0xE25AA001,  // 8030  SUBS  r10, r10, #1
      0x1AFFFFF6,  // 8034  BNE   loop
      0xEF000011,  // 8038  SWI   exit
      0xE1A00000,  // 803C  NOP
      iterations,  // 8040  literal
      0xE2800001,  // 8044  leaf: ADD r0, r0, #1
      0xE1A0F00E,  // 8048  MOV   pc, lr
  };
}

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

double run_once(uint32_t iterations, bool with_breakpoint, bool* exact) {
  SimTarget target;
  HostInterface host;
  RDI_ConfigBlock config;
  config.byte_order = 0;
  if (target.RDI_open(0, &config, &host) != 0) {
    std::fprintf(stderr, "bench_sim: RDI_open failed\n");
    std::exit(1);
  }
  std::vector<uint32_t> code = kernel(iterations);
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
  int32_t status = target.RDI_execute(&handle);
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
  return double(got.instructions) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t iterations = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 100000000u;
  bool exact_plain = false, exact_break = false;
  double plain = run_once(iterations, false, &exact_plain);
  double with_break = run_once(iterations, true, &exact_break);
  std::printf("bench_sim: %u iterations of an 11-instruction kernel\n", iterations);
  std::printf("  %.1f million simulated instructions per second\n", plain / 1e6);
  std::printf("  %.1f million with a breakpoint set\n", with_break / 1e6);
  std::printf("  cycle counters exact: %s\n", exact_plain && exact_break ? "yes" : "NO");
  return exact_plain && exact_break ? 0 : 1;
}
