// Fuzz target: any bytes as keyboard input. Decoding ends at the end of the
// input, and every key is a character code or an extended PC key code.
#include <cstdlib>

#include "support/scr_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::size_t at = 0;
  zel::KeyDecoder decoder([&]() { return at < size ? int(data[at++]) : -1; });
  for (std::size_t keys = 0;; ++keys) {
    const int key = decoder.next_key();
    if (key == zel::kScrInputEnded) break;
    if (key <= 0 || key > zel::kScrExtended + 0xFF) std::abort();
    if (keys > size) std::abort();  // more keys than bytes
  }
  if (at != size) std::abort();
  return 0;
}
