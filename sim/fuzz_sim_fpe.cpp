// Fuzz target: the floating-point emulator image reader (its trailer is read
// backwards from the last word) for either byte order. It must never read
// outside the image or write outside the emulator's area.
#include "sim/kalmon.h"
#include "sim/sim_memory.h"
#include "sim/tests/random_machine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint32_t> image((size - 1) / 4);
  if (!image.empty()) std::memcpy(image.data(), data + 1, image.size() * 4);
  if (image.size() * 4 + 4 > kFpeLimit - kFpeLoadAddress) image.resize((kFpeLimit - kFpeLoadAddress) / 4 - 1);
  auto st = test::make_bare_sim();
  sim_set_big_endian(*st, data[0] & 1);
  kalmon_load_fpe(*st, image);
  // Nothing outside the emulator's area may have been written.
  for (uint32_t p = 1; p < kPageCount; ++p)
    if (st->page_table[p] != st->blank_page) std::abort();
  for (uint32_t a = 0; a < kFpeLoadAddress; a += 4)
    if (mem_peek_word(*st, a) != 0) std::abort();
  return 0;
}
