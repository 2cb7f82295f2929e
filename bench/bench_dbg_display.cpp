// Benchmark: the debugger's memory displays over a large mapped range. Fills
// target memory with instructions and data, gives it a low-level symbol every
// 4 KB, then builds the text `examine` and `list` would print for 1 MB and for
// 2 MB. Prints lines per second of processor time and the time ratio of the two sizes, which
// stays near 2 while the displays are linear in what they show.
//
//   bench_dbg_display [megabytes]     (default 1)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dbg/dbg_core.h"
#include "dbg/dbg_display.h"
#include "dbg/dbg_memview.h"
#include "dbg/standin_target.h"

using namespace zel;
using namespace zel::dbg;

namespace {

constexpr uint32_t kBase = 0x8000;

class QuietClient : public CoreClient {
 public:
  void write(std::string_view) override {}
};

struct Figures {
  double seconds = 0;
  uint64_t lines = 0, bytes = 0;
};

// Processor time of this thread: the machine may be shared.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename Fn>
Figures timed(Fn fn) {
  double start = cpu_seconds();
  Figures f = fn();
  f.seconds = cpu_seconds() - start;
  return f;
}

// Text is built in pieces and dropped, as a front end would print it.
Figures examine_range(DebugCore& core, uint32_t bytes) {
  Figures f;
  std::string text;
  for (uint32_t a = kBase; a < kBase + bytes; a += 16) {
    if (examine_line(core, a, 16, text)) break;
    ++f.lines;
    if (text.size() > 16384) f.bytes += text.size(), text.clear();
  }
  f.bytes += text.size();
  return f;
}

Figures list_range(DebugCore& core, uint32_t bytes) {
  Figures f;
  std::string text;
  for (uint32_t a = kBase; a < kBase + bytes; a += 4) {
    if (disassembly_line(core, a, a == kBase, true, text)) break;
    ++f.lines;
    if (text.size() > 16384) f.bytes += text.size(), text.clear();
  }
  f.bytes += text.size();
  return f;
}

void report(const char* what, uint32_t megabytes, const Figures& f) {
  std::printf("%-8s %2u MB: %8llu lines in %7.3f s  %10.0f lines/s  %6.1f MB of text/s\n", what, megabytes,
              (unsigned long long)f.lines, f.seconds, double(f.lines) / f.seconds, double(f.bytes) / f.seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t megabytes = argc > 1 ? uint32_t(std::atoi(argv[1])) : 1;
  if (megabytes < 1 || megabytes > 64) megabytes = 1;
  const uint32_t most = 2 * megabytes << 20;
  StandinTarget target;
  target.memory_limit = kBase + most + 0x10000;
  QuietClient client;
  std::unique_ptr<DebugCore> core;
  if (DebugCore::create(CoreOptions{}, nullptr, &target, &client, core)) {
    std::fprintf(stderr, "bench_dbg_display: cannot open the target\n");
    return 1;
  }
  // A mix of data processing, branches, PC-relative loads and text.
  const uint32_t pattern[] = {0xE3A00003, 0xE2844001, 0xEB000003, 0xE59F1010, 0x6C6C6568, 0xBAFFFFFB, 0xEF000011, 0xE1A0F00E};
  std::vector<uint32_t> words(most / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = pattern[i % 8];
  core->write_memory(kBase, words.data(), most);
  Section& section = core->add_section("bench");
  section.code_start = kBase;
  section.code_end = kBase + most;
  for (uint32_t a = kBase; a < kBase + most; a += 4096) core->add_low_symbol(section, a, "sym_" + std::to_string(a));

  std::printf("%u low-level symbols\n", most / 4096);
  // Warm up: the symbol index is built on first use, memory pages are touched.
  examine_range(*core, most);
  list_range(*core, most);
  Figures e1 = timed([&] { return examine_range(*core, megabytes << 20); });
  Figures e2 = timed([&] { return examine_range(*core, most); });
  report("examine", megabytes, e1);
  report("examine", 2 * megabytes, e2);
  Figures l1 = timed([&] { return list_range(*core, megabytes << 20); });
  Figures l2 = timed([&] { return list_range(*core, most); });
  report("list", megabytes, l1);
  report("list", 2 * megabytes, l2);
  std::printf("time ratio for twice the range: examine %.2f, list %.2f\n", e2.seconds / e1.seconds,
              l2.seconds / l1.seconds);
  return 0;
}
