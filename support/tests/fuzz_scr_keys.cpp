// Fuzz target: any bytes as keyboard input. Decoding ends at the end of the
// input, and every key is a character code or an extended PC key code;
// pointer reports stay within their capped range.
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

  // The same bytes as a pointer-taking program reads them; 0xFE stands for
  // a time-out of the byte source.
  at = 0;
  zel::KeyDecoder inputs([&]() { return at < size ? (data[at] == 0xFE ? (++at, zel::kScrNoByte) : int(data[at++])) : -1; });
  for (std::size_t n = 0;; ++n) {
    const zel::ScrInput in = inputs.next_input();
    if (in.kind == zel::ScrInput::kEnded) break;
    if (in.kind == zel::ScrInput::kMouse && (in.column < 0 || in.row < 0 || in.column > 9999 || in.row > 9999))
      std::abort();
    if (n > size) std::abort();
  }
  return 0;
}
