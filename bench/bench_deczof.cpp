// Times the object decoder on a generated object of about 1 MB (code area
// with a relocation per 16 bytes, 5,000 symbols) against reading the same
// file, and prints both. Usage: bench_deczof [megabytes]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "objfmt/deczof.h"
#include "objfmt/zof_builder.h"
#include "support/file_io.h"

int main(int argc, char** argv) {
  using namespace zel;
  using clock = std::chrono::steady_clock;
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  // Four-fifths of the requested size goes to 32-bit code words, truncated: for 1.0 MB that is
  // 1048576 / 4 * 0.8 = 209715 words.
  std::size_t words = std::size_t(megabytes * 1024 * 1024 / 4 * 0.8);
  ZofBuilder b;
  AreaDef code;
  code.name = "code";
  code.contents.resize(words * 4);
  for (std::size_t i = 0; i < words; ++i) store32(code.contents.data() + 4 * i, uint32_t(0xE3A00000 + i), ByteOrder::Little);
  // One relocation every fourth word (every 16 bytes). Since i steps by 4 and 5000 is a multiple
  // of 4, the symbol index i % 5000 only takes multiples of 4.
  for (std::size_t i = 0; i < words; i += 4) code.relocs.push_back({uint32_t(4 * i), uint32_t(i % 5000), kFieldWord, false, true, false, 0, true});
  b.add_area(code);
  // The 5000 global symbols sit at offsets 0, 4, 8, ... in the "code" area.
  for (int i = 0; i < 5000; ++i) b.add_symbol({"symbol_" + std::to_string(i), kSymGlobal, uint32_t(4 * i), "code"});
  auto bytes = b.build(ByteOrder::Little);
  const char* path = "/tmp/bench_deczof.o";
  write_whole_file(path, bytes.data(), bytes.size());

  // The decoder's report text goes to /dev/null, so its formatting is timed but nothing reaches
  // the terminal.
  std::FILE* sink = std::fopen("/dev/null", "w");
  auto t0 = clock::now();
  std::vector<uint8_t> again;
  // The average of ten whole-file reads is the baseline that each decoder time is divided by.
  for (int i = 0; i < 10; ++i) read_whole_file(path, again);
  auto t1 = clock::now();
  double read_ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / 10;
  std::printf("object %.2f MB, %zu relocations, 5000 symbols: read %.2f ms\n", bytes.size() / 1048576.0,
              code.relocs.size(), read_ms);
  // Each entry pairs a printed flag label with the selection bits passed to the decoder.
  const struct { const char* flags; unsigned selection; } kRuns[] = {
      {"(default)", kSelDeclarations | kSelSymbols | kSelStrings},
      {"-a", kSelDeclarations | kSelContents},
      {"-r", kSelDeclarations | kSelRelocations},
      {"-arst", kSelDeclarations | kSelContents | kSelRelocations | kSelSymbols | kSelStrings},
  };
  for (const auto& run : kRuns) {
    DeczofReport report{sink, run.selection};
    auto a = clock::now();
    for (int i = 0; i < 10; ++i) decode_file(report, path);
    double ms = std::chrono::duration<double, std::milli>(clock::now() - a).count() / 10;
    std::printf("  deczof %-10s %8.2f ms  (%.1f x read)\n", run.flags, ms, ms / read_ms);
  }
  // Removes the temporary object file.
  std::remove(path);
  return 0;
}
