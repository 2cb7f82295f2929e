// ZLF libraries: entry walks, the symbol index, reading and writing.
#include "objfmt/zlf.h"

#include "objfmt/zof.h"

namespace zel {

// Each entry has an index word, its total length, a data-length word and then a NUL-terminated
// name starting kLibEntryHeader bytes in. The walk ends quietly when fewer than 16 bytes remain.
// It returns false on a length below 16 or past the chunk, a name with no NUL inside its entry, or
// a callback that returns false. Entries with index 0 are skipped but still recorded in positions.
bool walk_library_entries(ByteView chunk, const std::function<bool(uint32_t, std::string_view)>& fn,
                          std::vector<uint32_t>* positions) {
  uint64_t pos = 0;
  while (chunk.has(pos, 16)) {
    uint32_t index = chunk.word_or(pos, 0), length = chunk.word_or(pos + 4, 0);
    if (positions) positions->push_back(index);
    // Lengths of at least 16 guarantee progress, so a zero length can't stall the loop.
    if (length < 16 || !chunk.has(pos, length)) return false;
    const char* name = reinterpret_cast<const char*>(chunk.data + pos + kLibEntryHeader);
    std::size_t max = length - kLibEntryHeader, n = 0;
    while (n < max && name[n]) ++n;
    if (n == max) return false;
    if (index != 0 && !fn(index, std::string_view(name, n))) return false;
    pos += length;
  }
  return true;
}

// Word 0 gives the low 32 bits and the low half of word 4 the next 16. For example, 0x12345678 and
// 0xABCD0001 give 0x000112345678.
uint64_t library_stamp(ByteView chunk) {
  return uint64_t(chunk.word_or(4, 0) & 0xFFFF) << 32 | chunk.word_or(0, 0);
}

void append_library_entry(std::vector<uint8_t>& out, uint32_t index, std::string_view name, uint32_t data_length,
                          ByteOrder order) {
  // The name is padded to a word with at least one NUL: "main" takes (4 + 4) & ~3 = 8 bytes and
  // "abc" takes 4.
  uint32_t length = uint32_t(kLibEntryHeader + ((name.size() + 4) & ~std::size_t(3)));
  append32(out, index, order);
  append32(out, length, order);
  append32(out, data_length, order);
  std::size_t at = out.size();
  out.resize(at + length - kLibEntryHeader, 0);
  std::copy(name.begin(), name.end(), out.begin() + long(at));
}

// Only symbols whose scope bits equal kSymGlobal are collected. An unopenable object, a differing
// byte order, or any unreadable symbol or name fails the call, leaving whatever names were
// gathered so far.
bool object_global_definitions(std::span<const uint8_t> object, ByteOrder order, std::vector<std::string>& names) {
  names.clear();
  ZofView v;
  if (ZofView::open(object, v) != ZofView::Status::Ok || v.order() != order) return false;
  for (uint32_t i = 0; i < v.header().num_symbols; ++i) {
    auto e = v.symbol(i);
    if (!e) return false;
    if ((e->attributes & kSymScopeMask) != kSymGlobal) continue;
    auto name = v.strings().at(e->name);
    if (!name) return false;
    names.emplace_back(*name);
  }
  return true;
}

namespace {

// This is the inverse of library_stamp: only 16 bits of the upper half survive.
std::vector<uint8_t> stamp_bytes(uint64_t t, ByteOrder order) {
  std::vector<uint8_t> out;
  append32(out, uint32_t(t), order);
  append32(out, uint32_t(t >> 32) & 0xFFFF, order);
  return out;
}

}  // namespace

// Member i is placed in chunk 5 + i because the five fixed chunks are added first in this order,
// followed by the members in the same order. Each symbol-index entry names its member's chunk. On
// failure, *bad receives the first member that is not a readable object, and out is left
// untouched.
bool build_library(const std::vector<LibraryMember>& members, ByteOrder order, uint64_t stamp,
                   std::vector<uint8_t>& out, std::size_t* bad) {
  constexpr uint32_t kFirstMemberChunk = 5;  // after the five chunks below
  std::vector<uint8_t> dir, symt;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < members.size(); ++i) {
    uint32_t chunk = kFirstMemberChunk + uint32_t(i);
    if (!object_global_definitions(members[i].bytes, order, names)) {
      if (bad) *bad = i;
      return false;
    }
    append_library_entry(dir, chunk, members[i].name, uint32_t(members[i].bytes.size()), order);
    for (const std::string& name : names) append_library_entry(symt, chunk, name, 0, order);
  }
  ChunkFileWriter w(order);
  w.add(kLibDirectory, std::move(dir));
  w.add(kLibTime, stamp_bytes(stamp, order));
  w.add(kLibVersion, {1, 0, 0, 0});
  w.add(kLibSymbols, std::move(symt));
  w.add(kLibSymbolsTime, stamp_bytes(stamp, order));
  for (const LibraryMember& m : members) w.add(kLibMember, m.bytes);
  out = w.finish();
  return true;
}

namespace {

// A chunk file is a library only if it has a directory chunk.
LibraryStatus open_library(std::span<const uint8_t> file, ChunkFile& chunks) {
  switch (ChunkFile::open(file, chunks)) {
    case ChunkStatus::Ok: break;
    case ChunkStatus::NotChunkFile: return LibraryStatus::NotChunkFile;
    case ChunkStatus::Corrupt: return LibraryStatus::Corrupt;
  }
  return chunks.has(kLibDirectory) ? LibraryStatus::Ok : LibraryStatus::NotLibrary;
}

// A directory entry with offset 0 marks an unused slot.
bool used_chunk(const ChunkFile& chunks, uint32_t index) {
  return index < chunks.entries().size() && chunks.entries()[index].offset != 0;
}

}  // namespace

LibraryStatus read_library(std::span<const uint8_t> file, ByteOrder& order, std::vector<LibraryMember>& members) {
  members.clear();
  ChunkFile chunks;
  LibraryStatus st = open_library(file, chunks);
  if (st != LibraryStatus::Ok) return st;
  order = chunks.order();
  // Members come in directory order, each with its chunk's bytes copied. An entry pointing at a
  // missing chunk makes the result Corrupt, with the members read so far kept.
  bool good = walk_library_entries(chunks.chunk(kLibDirectory), [&](uint32_t index, std::string_view name) {
    if (!used_chunk(chunks, index)) return false;
    ByteView bytes = chunks.chunk(int(index));
    members.push_back({std::string(name), std::vector<uint8_t>(bytes.data, bytes.data + bytes.size)});
    return true;
  });
  return good ? LibraryStatus::Ok : LibraryStatus::Corrupt;
}

LibraryStatus read_library_index(std::span<const uint8_t> file, std::vector<std::pair<std::string, std::string>>& index,
                                 bool& has_index) {
  index.clear();
  ChunkFile chunks;
  LibraryStatus st = open_library(file, chunks);
  if (st != LibraryStatus::Ok) return st;
  // has_index is set only once the file has opened as a library.
  has_index = chunks.has(kLibSymbols);
  std::vector<uint32_t> positions;
  std::vector<std::pair<uint32_t, std::string>> names;  // chunk index, member name
  bool good = walk_library_entries(
      chunks.chunk(kLibDirectory),
      [&](uint32_t chunk, std::string_view name) {
        names.emplace_back(chunk, std::string(name));
        return true;
      },
      &positions);
  if (!good) return LibraryStatus::Corrupt;
  // When a version chunk is present, a symbol entry's index is a chunk index. Without one, it is a
  // 1-based position among the directory entries, mapped through positions: member 2 becomes
  // positions[1].
  const bool current = chunks.has(kLibVersion);
  auto member_name = [&](uint32_t member, std::string& out) {
    uint32_t chunk = member;
    if (!current) {
      if (member == 0 || member > positions.size() || positions[member - 1] == 0) return false;
      chunk = positions[member - 1];
    }
    // The first directory entry for that chunk supplies the name.
    for (const auto& [c, n] : names)
      if (c == chunk) {
        out = n;
        return true;
      }
    return false;
  };
  good = walk_library_entries(chunks.chunk(kLibSymbols), [&](uint32_t member, std::string_view symbol) {
    std::string name;
    if (!member_name(member, name)) return false;
    index.emplace_back(std::move(name), std::string(symbol));
    return true;
  });
  return good ? LibraryStatus::Ok : LibraryStatus::Corrupt;
}

}  // namespace zel
