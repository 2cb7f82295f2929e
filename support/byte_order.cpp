// Out-of-line pieces of the byte-order helpers.
#include "support/byte_order.h"

namespace zel {

void append32(std::vector<uint8_t>& out, uint32_t v, ByteOrder order) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  store32(out.data() + at, v, order);
}

}  // namespace zel
