// The chunk-file container shared by objects, libraries and partial-link
// output: a header (magic, maxChunks, numChunks) and a directory of named,
// sized chunks. This file reads a container held in memory without ever
// trusting a count or offset from it, and writes one. It knows nothing of
// what the chunks hold.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/byte_order.h"

namespace zel {

constexpr uint32_t kChunkFileId = 0xC3CBC6C5;
constexpr std::size_t kChunkHeaderSize = 12;
constexpr std::size_t kChunkEntrySize = 16;

// A span of file bytes with the file's byte order; every read is bounded.
struct ByteView {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  ByteOrder order = ByteOrder::Little;

  bool has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  // Word at offset; false (out untouched) when it does not lie inside.
  bool word(uint64_t offset, uint32_t& out) const {
    if (!has(offset, 4)) return false;
    out = load32(data + offset, order);
    return true;
  }
  uint32_t word_or(uint64_t offset, uint32_t fallback) const {
    uint32_t w = fallback;
    word(offset, w);
    return w;
  }
  ByteView sub(uint64_t offset, uint64_t length) const {
    if (offset > size) offset = size;
    if (length > size - offset) length = size - offset;
    return {data + offset, static_cast<std::size_t>(length), order};
  }
};

enum class ChunkStatus { Ok, NotChunkFile, Corrupt };

struct ChunkEntry {
  char id[8];
  uint32_t offset;  // 0: unused entry
  uint32_t size;
  std::string_view name() const { return {id, 8}; }
};

// Reading: 0 for a little-endian file, 1 for big-endian, -1 when the first
// four bytes are not the chunk-file magic in either order.
int cf_byte_order(const uint8_t* data, std::size_t size);

class ChunkFile {
 public:
  // Checks the header and every used directory entry against the file
  // length, in 64-bit arithmetic.
  static ChunkStatus open(std::span<const uint8_t> file, ChunkFile& out);

  ByteOrder order() const { return order_; }
  uint32_t max_chunks() const { return max_chunks_; }
  uint32_t num_chunks() const { return num_chunks_; }
  const std::vector<ChunkEntry>& entries() const { return entries_; }
  // Index of the first used entry with this 8-character id, or -1.
  int find(std::string_view id) const;
  // The bytes of entry i (empty for an unused or absent entry).
  ByteView chunk(int index) const;
  ByteView chunk(std::string_view id) const { return chunk(find(id)); }
  bool has(std::string_view id) const { return find(id) >= 0; }
  ByteView whole() const { return {file_.data(), file_.size(), order_}; }

 private:
  std::span<const uint8_t> file_;
  ByteOrder order_ = ByteOrder::Little;
  uint32_t max_chunks_ = 0, num_chunks_ = 0;
  std::vector<ChunkEntry> entries_;
};

// Writes a chunk file: the directory with `max_entries` entries (unused ones
// named "Unused  "), then the chunks in the order added, each padded with zeros to
// a multiple of 4 (the recorded size includes the padding).
class ChunkFileWriter {
 public:
  // A run of a chunk's bytes that stays where it is until finish(): bytes
  // held elsewhere, or `size` zeros when `data` is null. A large chunk made
  // of such runs is copied once, into the file.
  struct Piece {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
  };

  explicit ChunkFileWriter(ByteOrder order) : order_(order) {}
  void add(std::string_view id, std::vector<uint8_t> bytes);
  void add_pieces(std::string_view id, std::vector<Piece> pieces);
  std::vector<uint8_t> finish(std::size_t max_entries = 0) const;

 private:
  struct Chunk {
    std::string id;
    std::vector<uint8_t> bytes;
    std::vector<Piece> pieces;  // used instead of `bytes` when not empty
    std::size_t size() const;
  };
  ByteOrder order_;
  std::vector<Chunk> chunks_;
};

}  // namespace zel
