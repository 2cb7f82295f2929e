// Reading and writing chunk-file containers.
#include "objfmt/chunk_file.h"

#include <cstring>

namespace zel {

int cf_byte_order(const uint8_t* data, std::size_t size) {
  if (size < 4) return -1;
  ByteOrder order = data[0] == 0xC3 ? ByteOrder::Big : ByteOrder::Little;
  if (load32(data, order) != kChunkFileId) return -1;
  return order == ByteOrder::Big ? 1 : 0;
}

// The output is reset first, so entries from an earlier open never survive; once the magic has
// matched, a Corrupt return still leaves the file and byte order set in out.
ChunkStatus ChunkFile::open(std::span<const uint8_t> file, ChunkFile& out) {
  out = ChunkFile{};
  int order = cf_byte_order(file.data(), file.size());
  if (order < 0) return ChunkStatus::NotChunkFile;
  out.file_ = file;
  out.order_ = order ? ByteOrder::Big : ByteOrder::Little;
  // This runs after the magic check, so a file of 4 to 11 bytes that starts with the magic reports
  // Corrupt rather than NotChunkFile.
  if (file.size() < kChunkHeaderSize) return ChunkStatus::Corrupt;
  out.max_chunks_ = load32(file.data() + 4, out.order_);
  out.num_chunks_ = load32(file.data() + 8, out.order_);
  if (out.max_chunks_ < out.num_chunks_) return ChunkStatus::Corrupt;
  // The directory must lie strictly inside the file.
  if (kChunkHeaderSize + uint64_t(kChunkEntrySize) * out.max_chunks_ >= file.size()) return ChunkStatus::Corrupt;
  // Passing the check above means every entry read below lies inside the file; for example, 2
  // entries need 12 + 32 = 44 bytes of header and directory, so the file must be at least 45
  // bytes.
  out.entries_.resize(out.max_chunks_);
  for (uint32_t i = 0; i < out.max_chunks_; ++i) {
    const uint8_t* e = file.data() + kChunkHeaderSize + kChunkEntrySize * i;
    ChunkEntry& entry = out.entries_[i];
    std::memcpy(entry.id, e, 8);
    entry.offset = load32(e + 8, out.order_);
    entry.size = load32(e + 12, out.order_);
    // An offset of 0 marks an unused entry, whose size is kept but never checked.
    if (entry.offset == 0) continue;
    if (int32_t(entry.offset) < 0 || int32_t(entry.size) < 0) return ChunkStatus::Corrupt;
    // The sum is taken in 64 bits so it cannot wrap, and a chunk may end exactly at the end of the
    // file.
    if (uint64_t(entry.offset) + entry.size > file.size()) return ChunkStatus::Corrupt;
  }
  return ChunkStatus::Ok;
}

// Only an exact 8-character id can match, so a shorter name must carry the trailing spaces the
// writer pads with.
int ChunkFile::find(std::string_view id) const {
  if (id.size() != 8) return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].offset != 0 && std::memcmp(entries_[i].id, id.data(), 8) == 0) return int(i);
  return -1;
}

ByteView ChunkFile::chunk(int index) const {
  // An absent or unused entry yields an empty view that keeps the file's byte order; sub() clamps
  // again, although open has already bounded every used entry.
  if (index < 0 || std::size_t(index) >= entries_.size() || entries_[index].offset == 0) return {nullptr, 0, order_};
  return whole().sub(entries_[index].offset, entries_[index].size);
}

void ChunkFileWriter::add(std::string_view id, std::vector<uint8_t> bytes) {
  chunks_.push_back({std::string(id), std::move(bytes), {}});
}

// The pieces' data pointers are only read in finish(), so they must stay valid until then.
void ChunkFileWriter::add_pieces(std::string_view id, std::vector<Piece> pieces) {
  chunks_.push_back({std::string(id), {}, std::move(pieces)});
}

std::size_t ChunkFileWriter::Chunk::size() const {
  if (pieces.empty()) return bytes.size();
  std::size_t n = 0;
  for (const Piece& piece : pieces) n += piece.size;
  return n;
}

std::vector<uint8_t> ChunkFileWriter::finish(std::size_t max_entries) const {
  // The directory always has room for every added chunk, whatever smaller count is asked for.
  if (max_entries < chunks_.size()) max_entries = chunks_.size();
  std::size_t total = kChunkHeaderSize + kChunkEntrySize * max_entries;
  // The padded sizes are summed so that reserve covers the whole file and the inserts below never
  // reallocate.
  for (const Chunk& chunk : chunks_) total += (chunk.size() + 3) & ~std::size_t(3);
  std::vector<uint8_t> out;
  out.reserve(total);  // one buffer: objects can be large
  out.resize(kChunkHeaderSize + kChunkEntrySize * max_entries);
  store32(out.data(), kChunkFileId, order_);
  store32(out.data() + 4, uint32_t(max_entries), order_);
  store32(out.data() + 8, uint32_t(chunks_.size()), order_);
  for (std::size_t i = 0; i < max_entries; ++i) {
    uint8_t* e = out.data() + kChunkHeaderSize + kChunkEntrySize * i;
    if (i >= chunks_.size()) {
      std::memcpy(e, "Unused  ", 8);
      continue;
    }
    const Chunk& chunk = chunks_[i];
    const std::size_t size = chunk.size();
    std::memset(e, ' ', 8);
    // The id is padded with spaces and cut to 8 characters.
    std::memcpy(e, chunk.id.data(), chunk.id.size() < 8 ? chunk.id.size() : 8);
    // A chunk starts wherever the output currently ends; with 2 directory entries the first
    // chunk's offset is 12 + 2 * 16 = 44.
    store32(e + 8, uint32_t(out.size()), order_);
    // Padding rounds up to a multiple of 4, so a 5-byte chunk is recorded as 8.
    std::size_t padded = (size + 3) & ~std::size_t(3);
    store32(e + 12, uint32_t(padded), order_);
    if (chunk.pieces.empty()) {
      out.insert(out.end(), chunk.bytes.begin(), chunk.bytes.end());
    } else {
      for (const Piece& piece : chunk.pieces) {
        if (piece.data) out.insert(out.end(), piece.data, piece.data + piece.size);
        else out.resize(out.size() + piece.size, 0);
      }
    }
    // The zeros here cover exactly the padding already counted in the recorded size.
    out.resize(out.size() + (padded - size), 0);
  }
  return out;
}

}  // namespace zel
