// Stand-in for libFuzzer when the fuzz targets are built without it: replays
// each file named on the command line, then runs pseudo-random mutations of
// them (and of nothing) through the target. Deterministic, so a failure in the
// test suite reproduces. ZEL_FUZZ_RUNS overrides the number of mutations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> mutate(std::vector<uint8_t> v, std::mt19937& rng) {
  int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!v.empty()) v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:  // set a byte to an interesting value
        if (!v.empty()) {
          static const uint8_t vals[] = {0, 1, 0x7F, 0x80, 0xFF, 0x10, 0x20};
          v[rng() % v.size()] = vals[rng() % sizeof vals];
        }
        break;
      case 2:  // truncate
        if (!v.empty()) v.resize(rng() % v.size());
        break;
      case 3:  // insert random bytes
      {
        size_t at = v.empty() ? 0 : rng() % (v.size() + 1);
        size_t n = 1 + rng() % 16;
        for (size_t i = 0; i < n; ++i) v.insert(v.begin() + long(at), uint8_t(rng()));
        break;
      }
      case 4:  // overwrite an aligned word with an extreme value
        if (v.size() >= 4) {
          static const uint32_t vals[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000000u, 0xFFFFFF00u};
          size_t at = (rng() % (v.size() / 4)) * 4;
          uint32_t w = vals[rng() % (sizeof vals / sizeof vals[0])];
          for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(w >> (8 * i));
        }
        break;
      default:  // duplicate a slice
        if (v.size() > 2) {
          size_t a = rng() % v.size(), n = 1 + rng() % (v.size() - a);
          std::vector<uint8_t> slice(v.begin() + long(a), v.begin() + long(a + n));
          v.insert(v.begin() + long(rng() % v.size()), slice.begin(), slice.end());
        }
        break;
    }
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read seed %s\n", argv[i]);
      return 1;
    }
    seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  seeds.emplace_back();
  // Targets report malformed input on stderr, as the tools do; keep the
  // suite's log readable. ZEL_FUZZ_VERBOSE keeps the messages.
  if (!std::getenv("ZEL_FUZZ_VERBOSE") && !std::freopen("/dev/null", "w", stderr)) return 1;
  for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  long runs = 20000;
  if (const char* env = std::getenv("ZEL_FUZZ_RUNS")) runs = std::atol(env);
  std::mt19937 rng(12345);
  for (long i = 0; i < runs; ++i) {
    std::vector<uint8_t> input = mutate(seeds[size_t(rng()) % seeds.size()], rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%ld inputs replayed\n", runs + long(seeds.size()));
  return 0;
}
