// Locating configuration blocks inside executable files.
#include "support/config_block.h"

#include <cstring>

namespace zel {
namespace {

// Assembled at run time so the marker never appears as a literal here.
void make_marker(char* out, bool alternate) {
  const char* a = alternate ? "xcon" : "nocx";
  const char* b = alternate ? "figx" : "xgif";
  std::memcpy(out, a, 4);
  std::memcpy(out + 4, b, 4);
}

}  // namespace

std::vector<std::size_t> find_config_blocks(const uint8_t* data, std::size_t size, bool accept_alternate) {
  char primary[8], alternate[8];
  make_marker(primary, false);
  make_marker(alternate, true);
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i + kConfigHeaderSize <= size; ++i) {
    if (data[i] != uint8_t(primary[0]) && data[i] != uint8_t(alternate[0])) continue;
    bool match = std::memcmp(data + i, primary, 8) == 0 ||
                 (accept_alternate && std::memcmp(data + i, alternate, 8) == 0);
    if (!match) continue;
    std::size_t len = data[i + 8];
    if (len < kConfigHeaderSize || i + len > size) continue;
    found.push_back(i);
  }
  return found;
}

void config_marker(char out[8], bool alternate) { make_marker(out, alternate); }

}  // namespace zel
