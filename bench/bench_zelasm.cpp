// Assembles generated source files of about 200,000 and 1,000,000 lines (a
// mix of instructions, labels, local labels, literals and literal pools,
// data, alignment, conditionals, variables, macro calls and comments) on an
// in-memory file system, and prints lines per second for each (source lines
// as written, macro bodies not counted) and how the time grew with the size.
// With BENCH_BASELINE=<an older zelasm> and BENCH_PROGRAM=<this tree's
// zelasm> it also writes the smaller source to a file and runs the two
// programs on it in turn, before anything else, and closes with the
// processor-time ratio of the pairs (the same work measured side by side in
// one run).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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
#include "support/big_buffer.h"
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

extern "C" char** environ;

// Processor seconds (user + system) of one run of `program file -o out`;
// negative when it could not be run or failed.
double run_program_seconds(const std::string& program, const std::string& file, const std::string& out) {
  std::string null_out = "/dev/null";
  std::vector<std::string> words = {program, file, "-o", out};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, null_out.c_str(), O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The two programs in turn over the same source, seven pairs; the medians
// and the median of the pair ratios, as a line to print (empty on failure).
std::string compare_programs(const char* baseline, const char* program, int lines) {
  std::string file = "/tmp/bench_zelasm_" + std::to_string(::getpid()) + ".s";
  std::string src = generate(lines);
  std::FILE* f = std::fopen(file.c_str(), "w");
  if (!f) return {};
  std::fwrite(src.data(), 1, src.size(), f);
  std::fclose(f);
  std::vector<double> a, b, ratio;
  for (int r = 0; r < 7; ++r) {
    double tb = run_program_seconds(baseline, file, file + ".base.o");
    double ta = run_program_seconds(program, file, file + ".new.o");
    if (ta <= 0 || tb <= 0) {
      std::printf("comparison: a program failed or could not be run\n");
      ratio.clear();
      break;
    }
    a.push_back(ta), b.push_back(tb), ratio.push_back(tb / ta);
  }
  for (const char* suffix : {"", ".base.o", ".new.o"}) std::remove((file + suffix).c_str());
  if (ratio.empty()) return {};
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  char line[256];
  std::snprintf(line, sizeof line,
                "side by side, %d lines, %zu pairs: baseline %.3f s, this build %.3f s (processor, medians); "
                "this build is %.2fx as fast\n",
                lines, ratio.size(), median(b), median(a), median(ratio));
  return line;
}

}  // namespace

int main() {
  const int small = std::getenv("BENCH_LINES") ? std::atoi(std::getenv("BENCH_LINES")) : 200000;
  const char* baseline = std::getenv("BENCH_BASELINE");
  const char* program = std::getenv("BENCH_PROGRAM");
  // The programs are compared first, while this process is still small: the
  // hundreds of megabytes the runs below take and keep would otherwise be
  // the memory the programs' own runs have to wait for.
  const std::string comparison = baseline && program ? compare_programs(baseline, program, small) : std::string();
  if (baseline && program && comparison.empty()) return 1;
  zel::prefer_huge_heap(256 << 20);  // as zelasm does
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
  std::fputs(comparison.c_str(), stdout);
  return 0;
}
