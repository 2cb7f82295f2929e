/*
 * Tests of the object reader: relocation flag words decoded and encoded again in both layouts,
 * objects from the shared builder read back in either byte order, headers patched so their counts
 * or sizes overrun, and string-table lookups at and past the table's end. Each object test builds
 * bytes with ZofBuilder, may patch words at offsets found through the header chunk's directory
 * entry, and then opens a ZofView on the result.
 */
#include "objfmt/zof.h"

#include <gtest/gtest.h>

#include "objfmt/tests/object_fixtures.h"

namespace zel {
namespace {

// The expected fields are listed as offset, sid, ft, pc_relative, symbol, based, instr_count,
// new_form. Example 0x000A0005 in the old form: SID is 5, bits 17-16 of 0xA give FT 2, R is clear
// and A is set. In these cases the new-form words are the ones with bit 31 set.
TEST(RelocDirective, BothFormsDecodeToTheirFields) {
  struct Case {
    uint32_t flags;
    RelocDirective expect;
  };
  const Case cases[] = {
      // old form: SID 15-0, FT 17-16, R 18, A 19
      {0x000A0005, {0, 5, 2, false, true, false, 0, false}},
      {0x00070000, {0, 0, 3, true, false, false, 0, false}},
      // new form: SID 23-0, FT 25-24, R 26, A 27, B 28, II 30-29
      {0x82000000, {0, 0, 2, false, false, false, 0, true}},
      {0xFF123456, {0, 0x123456, 3, true, true, true, 3, true}},
      {0x9C000001, {0, 1, 0, true, true, true, 0, true}},
  };
  for (const auto& c : cases) {
    // The offset 0x10 is passed through unchanged, apart from the flag word.
    RelocDirective r = decode_reloc(0x10, c.flags);
    EXPECT_EQ(r.offset, 0x10u);
    EXPECT_EQ(r.sid, c.expect.sid) << std::hex << c.flags;
    EXPECT_EQ(r.ft, c.expect.ft) << std::hex << c.flags;
    EXPECT_EQ(r.pc_relative, c.expect.pc_relative) << std::hex << c.flags;
    EXPECT_EQ(r.symbol, c.expect.symbol) << std::hex << c.flags;
    EXPECT_EQ(r.based, c.expect.based) << std::hex << c.flags;
    EXPECT_EQ(r.instr_count, c.expect.instr_count) << std::hex << c.flags;
    EXPECT_EQ(r.new_form, c.expect.new_form);
    // Encoding must pick the same form the word was written in, so the flags come back bit for
    // bit.
    EXPECT_EQ(encode_reloc_flags(r), c.flags);
  }
}

TEST(ZofView, BuilderOutputReadsBackInBothOrders) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    ZofBuilder b = test::small_object(order);
    AreaDef bss;
    bss.name = "bss";
    bss.attributes = kAreaZeroInit;
    bss.zero_init_size = 64;
    b.add_area(bss);
    AreaDef data;
    data.name = "data";
    data.attributes = 0;
    data.contents = {1, 2, 3, 4, 5};
    data.relocs.push_back({4, 0, kFieldWord, false, true, false, 0, true});
    b.add_area(data);
    auto file = b.build(order);
    // The header chunk's offset is the same in both orders, so the directory's size does not
    // depend on byte order.
    EXPECT_EQ(test::chunk_offset(file, test::kHeadSlot, order), 124u);
    ZofView v;
    ASSERT_EQ(ZofView::open(file, v), ZofView::Status::Ok);
    EXPECT_EQ(v.order(), order);
    ASSERT_EQ(v.area_count(), 3u);
    EXPECT_EQ(v.areas()[0].contents.size, 8u);
    EXPECT_EQ(load32(v.areas()[0].contents.data, order), 0xE3A00001u);
    // A zero-initialised area has no bytes in the file; only its header carries the size of 64.
    EXPECT_EQ(v.areas()[1].contents.size, 0u);
    EXPECT_EQ(v.areas()[1].header.size, 64u);
    // Five bytes of contents are stored as eight.
    EXPECT_EQ(v.areas()[2].header.size, 8u) << "contents padded to a word";
    EXPECT_EQ(v.areas()[2].contents.data[0], 1);
    ASSERT_EQ(v.areas()[2].reloc_count(), 1u);
    EXPECT_EQ(v.areas()[2].reloc(0).offset, 4u);
    EXPECT_EQ(*v.strings().at(v.area_header(2).name), "data");
    auto sym = v.symbol(0);
    ASSERT_TRUE(sym);
    EXPECT_EQ(*v.strings().at(sym->name), "main");
    EXPECT_FALSE(v.symbol(1));
  }
}

// Area headers start 24 bytes into the header chunk. As the patches here use them, an area's size
// word sits at +8 and its relocation count at +12. Area 0 is the zero-initialised one.
TEST(ZofView, ZeroInitAreaWithRelocationCountConsumesNothing) {
  ZofBuilder b;
  AreaDef bss;
  bss.name = "bss";
  bss.attributes = kAreaZeroInit;
  bss.zero_init_size = 16;
  b.add_area(bss);
  AreaDef code;
  code.name = "code";
  code.contents = test::words({0x11111111}, ByteOrder::Little);
  b.add_area(code);
  auto file = b.build(ByteOrder::Little);
  // Give the zero-initialised area a relocation count of 3.
  test::patch32(file, test::chunk_offset(file, test::kHeadSlot) + 24 + 12, 3);
  ZofView v;
  ASSERT_EQ(ZofView::open(file, v), ZofView::Status::Ok);
  // The code area's word is still found where it was written, so the reader took no relocation
  // bytes for the zero-initialised area despite its count of 3.
  EXPECT_EQ(load32(v.areas()[1].contents.data, ByteOrder::Little), 0x11111111u);
  EXPECT_EQ(v.areas()[0].reloc_count(), 0u);
}

// The object has one area with one relocation. Its header is patched to claim 1000 areas, an area
// size of 0x7FFFFFF8 and 0x10000000 relocations, yet opening still succeeds.
TEST(ZofView, LyingCountsAreClippedToTheirChunks) {
  ZofBuilder b = test::small_object();
  b.area(0).relocs.push_back({0, 0, kFieldWord, false, true, false, 0, true});
  auto file = b.build(ByteOrder::Little);
  uint32_t head = test::chunk_offset(file, test::kHeadSlot);
  test::patch32(file, head + 8, 1000);                  // number of areas
  test::patch32(file, head + 24 + 8, 0x7FFFFFF8);       // area size
  test::patch32(file, head + 24 + 12, 0x10000000);      // relocation count
  ZofView v;
  ASSERT_EQ(ZofView::open(file, v), ZofView::Status::Ok);
  // Only the area that really exists is kept, and the view records that the list was clipped.
  EXPECT_EQ(v.area_count(), 1u);
  EXPECT_TRUE(v.areas_clipped());
  EXPECT_LE(v.areas()[0].contents.size, 16u);
  EXPECT_EQ(v.areas()[0].reloc_count(), 0u);
}

// The length word claims 12 bytes but only 10 are given. at(10) is still refused, so lookups stay
// within the bytes that are actually present.
TEST(StringTable, OffsetsOutsideTheTableAreInvalid) {
  const uint8_t bytes[] = {12, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 'e'};
  StringTable t(ByteView{bytes, sizeof bytes, ByteOrder::Little});
  EXPECT_EQ(*t.at(4), "ab");
  EXPECT_EQ(*t.at(7), "cde") << "a string without NUL ends at the table's end";
  EXPECT_FALSE(t.at(10));
  EXPECT_FALSE(t.at(0x80000000));
  // A default-constructed table holds no bytes, so even offset 0 has no string.
  EXPECT_FALSE(StringTable().at(0));
}

}  // namespace
}  // namespace zel
