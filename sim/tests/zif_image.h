// Hand-made ZIF images for the end-to-end tests through zelsd: the 128-byte
// header (entry by BL to the code, exit SWI), code from image offset 0x80
// and, optionally, data words at fixed image offsets after it.
#pragma once

#include "objfmt/zif.h"
#include "support/byte_order.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zel::test {

// Code at 0x8080 when loaded at 0x8000; data pairs are (image offset, words).
inline std::vector<uint8_t> image_of(const std::vector<uint32_t>& code,
                                     const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& data = {}) {
  std::vector<uint32_t> words(zif::kHeaderWords, 0);
  words[zif::kWordFirst] = words[zif::kWordRelocate] = words[zif::kWordZeroInit] = zif::kNop;
  words[zif::kWordEntry] = zif::bl_to(zif::kWordEntry, zif::kHeaderSize);
  words[zif::kWordExit] = zif::kSwiExit;
  words[zif::kWordImageBase] = 0x8000;
  words[zif::kWordAddressMode] = 32;
  words.insert(words.end(), code.begin(), code.end());
  for (const auto& [offset, block] : data) {
    size_t at = offset / 4;
    if (words.size() < at + block.size()) words.resize(at + block.size(), 0);
    for (size_t i = 0; i < block.size(); ++i) words[at + i] = block[i];
  }
  words[zif::kWordRoSize] = 4 * uint32_t(words.size());
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) store32(&bytes[4 * i], words[i], ByteOrder::Little);
  return bytes;
}

}  // namespace zel::test
