// Test fixtures: files of pseudo-random bytes with a configuration block
// inside, as the configurator finds the tools' executables.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/config_block.h"

namespace zel::toolcfg::test {

// The shipped blocks.
inline std::vector<uint8_t> shipped_block(uint8_t id) {
  switch (id) {
    case kToolZelasm: return {16, kToolZelasm, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};
    case kToolZelsd: return {14, kToolZelsd, 0x02, 0x00, 0x00, 0x01};
    case kToolZelwd: return {14, kToolZelwd, 0x02, 0x00, 0x00, 0x01};
    case kToolZellink: return {11, kToolZellink, 0x10};
    default: return {10, id};
  }
}

// size bytes of noise without 'n' or 'x' (so no stray marker), with the
// marker and then `after_marker` (length, id, options) at offset.
inline std::vector<uint8_t> executable_with_block(std::size_t size, std::size_t offset,
                                                  const std::vector<uint8_t>& after_marker,
                                                  bool alternate = false) {
  std::vector<uint8_t> bytes(size);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
    if (b == 'n' || b == 'x') b = 0;
  }
  char marker[8];
  config_marker(marker, alternate);
  std::memcpy(bytes.data() + offset, marker, 8);
  if (!after_marker.empty()) std::memcpy(bytes.data() + offset + 8, after_marker.data(), after_marker.size());
  return bytes;
}

}  // namespace zel::toolcfg::test
