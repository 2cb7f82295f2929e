/*
 * Exercises the chunk-file reader and writer. The tests cover byte-order detection from the first
 * word, reading back the writer's output in both orders, building a chunk from pieces, and
 * rejecting headers whose counts, offsets or sizes do not fit the file. Writer output serves as
 * the valid starting file. Hostile cases patch single 32-bit words in place through the fixture
 * helpers and expect Corrupt, never a read outside the buffer.
 */
#include "objfmt/chunk_file.h"

#include <gtest/gtest.h>

#include "objfmt/tests/object_fixtures.h"

namespace zel {
namespace {

// The result is 0 for little-endian, 1 for big-endian, and -1 for unknown bytes or fewer than four
// bytes.
TEST(ChunkFile, ByteOrderFromFirstByte) {
  const uint8_t little[] = {0xC5, 0xC6, 0xCB, 0xC3};
  const uint8_t big[] = {0xC3, 0xCB, 0xC6, 0xC5};
  const uint8_t other[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cf_byte_order(little, 4), 0);
  EXPECT_EQ(cf_byte_order(big, 4), 1);
  EXPECT_EQ(cf_byte_order(other, 4), -1);
  EXPECT_EQ(cf_byte_order(little, 3), -1);
}

// Four directory slots with two chunks used, so slots 2 and 3 stay unused.
std::vector<uint8_t> two_chunk_file(ByteOrder order) {
  ChunkFileWriter w(order);
  w.add("OBJ_HEAD", std::vector<uint8_t>(24, 1));
  w.add("OBJ_AREA", std::vector<uint8_t>(8, 2));
  return w.finish(4);
}

TEST(ChunkFile, WriterOutputReadsBackInBothOrders) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    auto file = two_chunk_file(order);
    ChunkFile cf;
    ASSERT_EQ(ChunkFile::open(file, cf), ChunkStatus::Ok);
    EXPECT_EQ(cf.order(), order);
    EXPECT_EQ(cf.max_chunks(), 4u);
    EXPECT_EQ(cf.num_chunks(), 2u);
    EXPECT_EQ(cf.chunk("OBJ_AREA").size, 8u);
    EXPECT_EQ(cf.chunk("OBJ_AREA").data[0], 2);
    EXPECT_EQ(cf.entries()[2].name(), "Unused  ");
    EXPECT_EQ(cf.find("Unused  "), -1) << "unused entries are never found";
    EXPECT_EQ(cf.find("OBJ_SYMT"), -1);
  }
}

// A chunk given as pieces (bytes held elsewhere and runs of zeros) makes
// the same file as the same bytes given whole, padding included.
TEST(ChunkFile, ChunkOfPiecesIsTheSameAsItsBytes) {
  const std::vector<uint8_t> a = {1, 2, 3}, b = {4, 5, 6, 7, 8};
  // The whole form is the 3 bytes of a, then two zero bytes, then the 5 bytes of b, which is 10
  // bytes.
  std::vector<uint8_t> whole = a;
  whole.insert(whole.end(), 2, 0);
  whole.insert(whole.end(), b.begin(), b.end());
  ChunkFileWriter by_bytes(ByteOrder::Big), by_pieces(ByteOrder::Big);
  by_bytes.add("OBJ_HEAD", {9, 9, 9, 9});
  by_pieces.add("OBJ_HEAD", {9, 9, 9, 9});
  by_bytes.add("OBJ_AREA", whole);
  // A null piece stands for zeros of its length, and a zero-length piece adds nothing.
  by_pieces.add_pieces("OBJ_AREA", {{a.data(), a.size()}, {nullptr, 2}, {nullptr, 0}, {b.data(), b.size()}});
  by_bytes.add("OBJ_STRT", {});
  by_pieces.add_pieces("OBJ_STRT", {});
  EXPECT_EQ(by_pieces.finish(5), by_bytes.finish(5));
  ChunkFile cf;
  auto file = by_pieces.finish(5);
  ASSERT_EQ(ChunkFile::open(file, cf), ChunkStatus::Ok);
  EXPECT_EQ(cf.chunk("OBJ_AREA").size, 12u);  // ten bytes, padded to a multiple of four
}

TEST(ChunkFile, ChunkEndingAtEndOfFileIsValidOneByteBeyondIsCorrupt) {
  auto file = two_chunk_file(ByteOrder::Little);
  ChunkFile cf;
  // The last chunk (OBJ_AREA, 8 bytes) ends exactly at the end of the file.
  ASSERT_EQ(test::read32(file, test::entry_offset(1) + 8) + 8, file.size());
  EXPECT_EQ(ChunkFile::open(file, cf), ChunkStatus::Ok);
  // Within an entry, +8 holds the chunk's offset and +12 its size. A size of 9 makes the last
  // chunk end one byte past the file.
  test::patch32(file, test::entry_offset(1) + 12, 9);
  EXPECT_EQ(ChunkFile::open(file, cf), ChunkStatus::Corrupt);
}

TEST(ChunkFile, HostileHeadersAreCorruptNotTrusted) {
  struct Case {
    const char* what;
    std::size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"numChunks above maxChunks", 8, 5},
      {"directory wraps in 32 bits", 4, 0x10000000},
      {"directory larger than file", 4, 0xFFFFFFFF},
      {"offset plus size wraps", test::entry_offset(0) + 8, 0x7FFFFFF0},
      {"negative size", test::entry_offset(0) + 12, 0x80000000},
      {"huge size", test::entry_offset(0) + 12, 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    auto file = two_chunk_file(ByteOrder::Little);
    test::patch32(file, c.at, c.value);
    // This case also gets a small size, so that only the patched offset is out of range.
    if (std::string(c.what) == "offset plus size wraps") test::patch32(file, test::entry_offset(0) + 12, 0x20);
    ChunkFile cf;
    EXPECT_EQ(ChunkFile::open(file, cf), ChunkStatus::Corrupt) << c.what;
  }
}

TEST(ChunkFile, ShortFiles) {
  const uint8_t magic_only[] = {0xC5, 0xC6, 0xCB, 0xC3};
  ChunkFile cf;
  // Four magic bytes are a chunk file too short to hold its header, so Corrupt. Three bytes are
  // not recognised as a chunk file at all.
  EXPECT_EQ(ChunkFile::open({magic_only, 4}, cf), ChunkStatus::Corrupt);
  EXPECT_EQ(ChunkFile::open({magic_only, 3}, cf), ChunkStatus::NotChunkFile);
  // Header and directory only: the directory must lie strictly inside.
  auto file = ChunkFileWriter(ByteOrder::Little).finish(1);
  // The file is a 12-byte header plus one 16-byte directory entry. The directory ends exactly at
  // the end of the file, so the file is Corrupt.
  EXPECT_EQ(file.size(), 28u);
  EXPECT_EQ(ChunkFile::open(file, cf), ChunkStatus::Corrupt);
}

}  // namespace
}  // namespace zel
