// Benchmark: what the debugger's `go` costs a long run. The integer kernel
// of bench_sim runs once straight through the simulator's RDI_execute and
// once through DebugCore::go with four breakpoints set at addresses the
// program never reaches (one of them in the kernel's own code page, right
// after the exit SWI). Prints both rates and their ratio; the breakpoint
// checks of `go` should cost next to nothing.
//
//   bench_dbg_go [iterations [trials]]     (default 30000000, 5)
#include "dbg/dbg_core.h"
#include "bench/sim_kernel.h"
#include "sim/rdi.h"
#include "sim/sim_target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

using namespace zel;

namespace {

constexpr uint32_t kBase = bench::kBenchBase;
constexpr uint32_t kUnreached[] = {0x803C, 0x8050, 0x9000, 0x20000};


uint32_t instructions_run(RDI_ProcTable& t) {
  uint32_t w[12] = {};
  t.RDI_info(RDI_Info_Cycles, w, nullptr);
  return w[1];
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Rate {
  double wall = 0, cpu = 0;  // instructions per second
  bool ok = false;
};

template <typename Run>
Rate timed(RDI_ProcTable& target, Run run) {
  auto start = std::chrono::steady_clock::now();
  double cpu_start = cpu_seconds();
  bool ok = run();
  double cpu = cpu_seconds() - cpu_start;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double n = double(instructions_run(target));
  return {n / wall, n / cpu, ok};
}

Rate plain_run(uint32_t iterations) {
  SimTarget target;
  HostInterface host;
  RDI_ConfigBlock config;
  config.byte_order = 0;
  if (target.RDI_open(0, &config, &host) != 0) return {};
  std::vector<uint32_t> code = bench::sim_kernel(iterations);
  uint32_t bytes = uint32_t(code.size() * 4);
  target.RDI_write(code.data(), kBase, &bytes);
  uint32_t pc = kBase;
  target.RDI_CPUwrite(RDIMode_Curr, RDIReg_PC, &pc);
  Rate r = timed(target, [&] {
    uint32_t handle = 0;
    return target.RDI_execute(&handle) == 0;
  });
  target.RDI_close();
  return r;
}

class QuietClient : public dbg::CoreClient {
 public:
  void write(std::string_view) override {}
};

Rate debugger_run(uint32_t iterations, size_t breakpoints) {
  SimTarget target;
  HostInterface host;
  QuietClient client;
  dbg::CoreOptions options;
  options.byte_sex = 0;
  std::unique_ptr<dbg::DebugCore> core;
  if (dbg::DebugCore::create(options, &host, &target, &client, core) != 0) return {};
  std::vector<uint32_t> code = bench::sim_kernel(iterations);
  if (core->write_memory(kBase, code.data(), uint32_t(code.size() * 4)) != 0) return {};
  core->after_image_load(kBase, 0xD3);
  for (size_t i = 0; i < breakpoints; ++i) {
    dbg::BreakLocation at;
    at.kind = dbg::kBreakAddress;
    at.address = kUnreached[i];
    if (core->set_breakpoint(at, 1, "", false, "") != 0) return {};
  }
  return timed(target, [&] { return core->go() == 0 && core->stop_state() == dbg::kStopTerminated; });
}

Rate best(const Rate& a, const Rate& b) { return {std::max(a.wall, b.wall), std::max(a.cpu, b.cpu), a.ok && b.ok}; }

}  // namespace

int main(int argc, char** argv) {
  uint32_t iterations = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 0)) : 30000000u;
  int trials = argc > 2 ? std::atoi(argv[2]) : 5;
  if (trials < 1) trials = 1;
  constexpr size_t kPoints = sizeof kUnreached / sizeof kUnreached[0];
  // The runs alternate and the best of each kind counts, so that other work
  // on the machine does not decide the ratio.
  Rate plain{0, 0, true}, bare{0, 0, true}, go{0, 0, true};
  for (int t = 0; t < trials; ++t) {
    plain = best(plain, plain_run(iterations));
    bare = best(bare, debugger_run(iterations, 0));
    go = best(go, debugger_run(iterations, kPoints));
  }
  std::printf("bench_dbg_go: %u iterations of an 11-instruction kernel, best of %d runs each\n", iterations, trials);
  std::printf("  RDI_execute:                 %7.1f million instructions per second (%.1f per CPU second)\n",
              plain.wall / 1e6, plain.cpu / 1e6);
  std::printf("  go, no breakpoints:          %7.1f million instructions per second (%.1f per CPU second)\n",
              bare.wall / 1e6, bare.cpu / 1e6);
  std::printf("  go with %zu breakpoints set:  %7.1f million instructions per second (%.1f per CPU second)\n",
              kPoints, go.wall / 1e6, go.cpu / 1e6);
  std::printf("  ratio go with breakpoints / RDI_execute: %.1f %% (wall), %.1f %% (CPU)\n", 100 * go.wall / plain.wall,
              100 * go.cpu / plain.cpu);
  if (!plain.ok || !bare.ok || !go.ok) std::printf("  a run did not end as expected\n");
  return plain.ok && bare.ok && go.ok ? 0 : 1;
}
