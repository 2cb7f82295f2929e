// Target byte order, independent of the host's: loads and stores of 16- and
// 32-bit values at any (possibly misaligned) byte address.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace zel {

enum class ByteOrder : uint8_t { Little = 0, Big = 1 };

inline uint32_t byte_swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t byte_swap16(uint16_t v) { return __builtin_bswap16(v); }

inline uint32_t load32(const void* p, ByteOrder order) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (order == ByteOrder::Little)
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
}

inline uint16_t load16(const void* p, ByteOrder order) {
  const auto* b = static_cast<const uint8_t*>(p);
  if (order == ByteOrder::Little) return uint16_t(b[0] | b[1] << 8);
  return uint16_t(b[1] | b[0] << 8);
}

inline void store32(void* p, uint32_t v, ByteOrder order) {
  auto* b = static_cast<uint8_t*>(p);
  if (order == ByteOrder::Little) {
    b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
  } else {
    b[3] = uint8_t(v), b[2] = uint8_t(v >> 8), b[1] = uint8_t(v >> 16), b[0] = uint8_t(v >> 24);
  }
}

inline void store16(void* p, uint16_t v, ByteOrder order) {
  auto* b = static_cast<uint8_t*>(p);
  if (order == ByteOrder::Little) {
    b[0] = uint8_t(v), b[1] = uint8_t(v >> 8);
  } else {
    b[1] = uint8_t(v), b[0] = uint8_t(v >> 8);
  }
}

// Appends a 32-bit value to a byte buffer being built (out of line: inlined
// into large writers, g++ 12 reports bounds faults in std::vector that
// cannot happen).
void append32(std::vector<uint8_t>& out, uint32_t v, ByteOrder order);

// Sign-extends the low `bits` bits of v.
inline int32_t sign_extend(uint32_t v, unsigned bits) {
  uint32_t m = 1u << (bits - 1);
  v &= bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}

}  // namespace zel
