// Fuzz target: words (little-endian) disassembled at varying addresses into
// buffers of varying size, with a callback that fills all the room it gets.
// Checks that nothing is written past the buffer.
#include "support/disasm.h"

#include <cstdlib>
#include <cstring>

namespace {

char* fill_room(int, int32_t, uint32_t, int, void*, char* out, char* end) {
  while (out < end) *out++ = 's';
  return out + 7;  // claims more than it may
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char memory[300];
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t word = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                          uint32_t(data[i + 3]) << 24;
    const size_t room = (word ^ (word >> 13)) % 257;
    std::memset(memory, 0x5A, sizeof memory);
    zel::disasm_word_mode(word, word * 4, memory, room, nullptr, (i & 4) ? fill_room : nullptr, i & 8);
    for (size_t k = room; k < sizeof memory; ++k)
      if (memory[k] != 0x5A) std::abort();
  }
  return 0;
}
