// Disassembles 1 MB code areas repeatedly through the library and prints
// words per second: random words (every form, long register lists) and a mix
// like compiled code (data processing, loads and stores, branches).
#include "support/disasm.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

void run(const char* label, const std::vector<uint32_t>& area, int rounds) {
  char buffer[256];
  std::size_t checksum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < area.size(); ++i)
      checksum += zel::disasm_word(area[i], uint32_t(i * 4), buffer, sizeof buffer, nullptr, nullptr).length;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double words = double(area.size()) * rounds;
  std::printf("disasm %-7s %.0f words in %.3f s: %.1f million words/s (checksum %zu)\n", label, words, seconds,
              words / seconds / 1e6, checksum);
}

}  // namespace

int main() {
  const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 8;
  std::vector<uint32_t> random_words(1 << 18), code(1 << 18);  // 1 MB each
  std::mt19937 rng(1);
  for (auto& w : random_words) w = rng();
  const uint32_t templates[] = {0xE3A00001, 0xE59F0004, 0xE1A00120, 0xE4910004, 0xE0810002, 0xE5810008,
                                0xE8BD8070, 0xE92D4030, 0xEB000010, 0x0A000004, 0xE3500000, 0xE2800001};
  for (auto& w : code) {
    const uint32_t t = templates[rng() % (sizeof templates / sizeof templates[0])];
    w = (t & 0xFFFF0000u) | ((t & 0xFFFF) ^ (rng() & 0x0F0F));  // vary registers and offsets
  }
  run("random", random_words, rounds);
  run("code", code, rounds);
  return 0;
}
