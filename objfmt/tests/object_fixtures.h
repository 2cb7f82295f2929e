// Objects for the format and decoder tests, built with the shared writer and,
// where a test needs damage, patched byte by byte afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "objfmt/zof_builder.h"

namespace zel::test {

// One code area "C$$code" (code, read-only, word aligned) holding
// E3A00001 EAFFFFFE, a global symbol "main" at 0, entry at area 1 offset 0.
inline ZofBuilder small_object(ByteOrder order = ByteOrder::Little) {
  ZofBuilder b;
  AreaDef code;
  code.name = "C$$code";
  code.attributes = kAreaCode | kAreaReadOnly;
  code.contents.resize(8);
  store32(code.contents.data(), 0xE3A00001, order);
  store32(code.contents.data() + 4, 0xEAFFFFFE, order);
  b.add_area(code);
  b.add_symbol({"main", kSymGlobal, 0, "C$$code"});
  b.entry_area = 1;
  return b;
}

// Contents are given as words; stores them in the order the object will use.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> ws, ByteOrder order) {
  std::vector<uint8_t> out(ws.size() * 4);
  std::size_t i = 0;
  for (uint32_t w : ws) store32(out.data() + 4 * i++, w, order);
  return out;
}

// Offset of the directory entry `index` of a chunk file.
inline std::size_t entry_offset(std::size_t index) { return 12 + 16 * index; }

inline void patch32(std::vector<uint8_t>& file, std::size_t at, uint32_t v, ByteOrder order = ByteOrder::Little) {
  store32(file.data() + at, v, order);
}

inline uint32_t read32(const std::vector<uint8_t>& file, std::size_t at, ByteOrder order = ByteOrder::Little) {
  return load32(file.data() + at, order);
}

// The builder writes OBJ_HEAD, OBJ_AREA, OBJ_SYMT, OBJ_STRT, OBJ_IDFN as
// entries 0-4.
enum ChunkSlot { kHeadSlot = 0, kAreaSlot = 1, kSymtSlot = 2, kStrtSlot = 3, kIdfnSlot = 4 };

inline uint32_t chunk_offset(const std::vector<uint8_t>& file, ChunkSlot slot, ByteOrder order = ByteOrder::Little) {
  return read32(file, entry_offset(slot) + 8, order);
}

}  // namespace zel::test
