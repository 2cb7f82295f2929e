// Assembles generated source files of about 200,000 and 1,000,000 lines (a
// mix of instructions, labels, local labels, literals and literal pools,
// data, alignment, conditionals, variables, macro calls and comments) on an
// in-memory file system, and prints lines per second for each (source lines
// as written, macro bodies not counted) and how the time grew with the size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>
#include <algorithm>

#include "asm/assembler.h"
#include "asm/tests/asm_harness.h"
#include "asm/tests/generated_program.h"
#include "support/config_block.h"

namespace {

const volatile unsigned char kBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                           0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};

using zel::as::test::generate;

// Wall-clock and processor seconds of one run (the machine may be shared:
// the processor time shows the assembler's own cost).
struct Times {
  double wall = 0, cpu = 0;
};

Times assemble_seconds(const std::string& source, int& status, const std::vector<std::string>& options = {}) {
  zel::as::test::MemFiles mem;
  mem.files["big.s"] = source;
  std::FILE* sink = std::fopen("/dev/null", "w");
  auto t0 = std::chrono::steady_clock::now();
  std::clock_t c0 = std::clock();
  {
    zel::as::AssemblerRun run(zel::ConfigBlock(kBlock), mem, sink, sink);
    std::vector<std::string> args = options;
    args.push_back("big.s");
    status = run.run(args, "zelasm");
  }
  Times t;
  t.cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  mem.collect();
  std::fclose(sink);
  return t;
}

}  // namespace

int main() {
  const int small = std::getenv("BENCH_LINES") ? std::atoi(std::getenv("BENCH_LINES")) : 200000;
  if (const char* dump = std::getenv("BENCH_DUMP")) {
    // Writes the smaller source for a look at it, and stops.
    std::string src = generate(small);
    std::FILE* f = std::fopen(dump, "w");
    if (!f) return 1;
    std::fwrite(src.data(), 1, src.size(), f);
    std::fclose(f);
    return 0;
  }
  double times[2];
  int sizes[2] = {small, small * 5};
  for (int k = 0; k < 2; ++k) {
    std::string src = generate(sizes[k]);
    int status = 0;
    Times best{1e9, 1e9};
    for (int r = 0; r < 3; ++r) {
      Times t = assemble_seconds(src, status);
      if (t.wall < best.wall) best.wall = t.wall;
      if (t.cpu < best.cpu) best.cpu = t.cpu;
    }
    times[k] = best.cpu;
    std::printf("zelasm %8d lines (%zu bytes): %.3f s, %.2f million lines/s; processor %.3f s, %.2f million lines/s "
                "(exit %d)\n",
                sizes[k], src.size(), best.wall, sizes[k] / best.wall / 1e6, best.cpu, sizes[k] / best.cpu / 1e6,
                status);
  }
  std::printf("growth: 5x the lines took %.2fx the processor time\n", times[1] / times[0]);
  // The same smaller source with a listing (and with the cross-reference as
  // well), written to the null device: the cost of listing against the
  // plain run.
  std::string src = generate(small);
  const std::vector<std::string> variants[] = {{"-list", "-"}, {"-list", "-", "-Xref"}};
  for (const auto& options : variants) {
    int status = 0;
    double best = 1e9;
    for (int r = 0; r < 3; ++r) best = std::min(best, assemble_seconds(src, status, options).cpu);
    std::printf("zelasm %8d lines with %s%s: processor %.3f s, %.2fx the plain run (exit %d)\n", small,
                options.size() > 2 ? "-list -Xref" : "-list", "", best, best / times[0], status);
  }
  return 0;
}
