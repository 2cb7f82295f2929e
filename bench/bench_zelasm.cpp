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
#include "support/config_block.h"

namespace {

const volatile unsigned char kBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                           0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};

std::string generate(int lines) {
  std::mt19937 rng(42);
  std::string s =
      "; generated benchmark source\n"
      "        MACRO\n"
      "$l      SWAP $a, $b\n"
      "$l      EOR $a, $a, $b\n"
      "        EOR $b, $a, $b\n"
      "        EOR $a, $a, $b\n"
      "        MEND\n"
      "        GBLA count\n"
      "        AREA |code|, CODE, READONLY\n        IMPORT ext\n1       NOP\n";
  char buf[200];
  int label = 0;
  // Items until the source has the lines asked for; a few items take
  // several lines.
  for (int i = 0, written = 0; written < lines; ++i) {
    int r1 = int(rng() % 13), r2 = int(rng() % 13), r3 = int(rng() % 13);
    switch (rng() % 21) {
      case 0: std::snprintf(buf, sizeof buf, "l%06d MOV r%d, #%u\n", label++, r1, unsigned(rng() % 256)); break;
      case 1: std::snprintf(buf, sizeof buf, "        ADD r%d, r%d, r%d, LSL #%u\n", r1, r2, r3, unsigned(rng() % 31)); break;
      case 2: std::snprintf(buf, sizeof buf, "        LDR r%d, [r%d, #%u]\n", r1, r2, unsigned(rng() % 4096)); break;
      case 3: std::snprintf(buf, sizeof buf, "        STR r%d, [r%d], #-4 ; post-indexed\n", r1, r2); break;
      case 4:
        std::snprintf(buf, sizeof buf, "        B%s l%06d\n", (rng() & 1) ? "EQ" : "NE",
                      label > 0 ? int(rng() % unsigned(label)) : 0);
        if (label == 0) std::snprintf(buf, sizeof buf, "        NOP\n");
        break;
      case 5: std::snprintf(buf, sizeof buf, "        CMP r%d, #0x%X\n", r1, unsigned(rng() % 256) << 8); break;
      case 6: std::snprintf(buf, sizeof buf, "        STMFD sp!, {r%d-r%d, lr}\n", r1 < r2 ? r1 : r2, r1 < r2 ? r2 : r1); break;
      case 7: std::snprintf(buf, sizeof buf, "        LDMFD sp!, {r4-r11, pc}\n"); break;
      case 8: std::snprintf(buf, sizeof buf, "        BL ext\n"); break;
      case 9: std::snprintf(buf, sizeof buf, "1       SUBS r%d, r%d, #1\n", r1, r1); break;
      case 10: std::snprintf(buf, sizeof buf, "        BNE %%B1\n"); break;
      case 11: std::snprintf(buf, sizeof buf, "        LDR r%d, =0x%08X\n", r1, unsigned(rng() % 64) * 0x01010101u + 0x10001u); break;
      case 12: std::snprintf(buf, sizeof buf, "        DCD 0x%X, l%06d\n", unsigned(rng()), label > 0 ? label - 1 : 0); break;
      case 13: std::snprintf(buf, sizeof buf, "; a comment line about nothing in particular\n"); break;
      case 14: std::snprintf(buf, sizeof buf, "        MUL r%d, r%d, r%d\n", r1, r2 == r1 ? (r1 + 1) % 13 : r2, r3); break;
      case 15: std::snprintf(buf, sizeof buf, "        SWAP r%d, r%d\n", r1, r2 == r1 ? (r1 + 1) % 13 : r2); break;
      case 16: std::snprintf(buf, sizeof buf, "        DCB \"text\", %u\n        ALIGN\n", unsigned(rng() % 256)); break;
      case 17:
        std::snprintf(buf, sizeof buf, "        IF count :AND: 1 = 0\n        MOV r%d, #1\n        ELSE\n        MOV r%d, #2\n        ENDIF\n",
                      r1, r2);
        break;
      case 18: std::snprintf(buf, sizeof buf, "count   SETA count + 1\n        DCD count, 0x%X\n", unsigned(rng())); break;
      case 19:
        std::snprintf(buf, sizeof buf, "        LDR r%d, =l%06d\n", r1, label > 0 ? int(rng() % unsigned(label)) : 0);
        if (label == 0) std::snprintf(buf, sizeof buf, "        NOP\n");
        break;
      default: std::snprintf(buf, sizeof buf, "        ORR r%d, r%d, #0x%X000000 ; set the top bits\n", r1, r2, unsigned(rng() % 16)); break;
    }
    if (std::string(buf).find("l000000") != std::string::npos && label == 0) std::snprintf(buf, sizeof buf, "        NOP\n");
    s += buf;
    for (const char* c = buf; *c; ++c) written += *c == '\n';
    if (i % 400 == 399) s += "        LTORG\n", ++written;
  }
  s += "        END\n";
  return s;
}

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
