// The ZSD model: type words, source positions, the item iterator, and the
// line-number decoder and encoder (tables in both byte orders, and a round
// trip of random statement sequences).
#include "objfmt/zsd.h"

#include <gtest/gtest.h>

#include <random>

#include "objfmt/tests/zsd_builder.h"

namespace zel::zsd {
namespace {

TEST(Zsd, TypeWordsAndSourcePositions) {
  TypeWord t = TypeWord::decode(0x00000C02);
  EXPECT_EQ(t.pointer_depth, 2u);
  EXPECT_EQ(t.base, kSignedInt);
  t = TypeWord::decode(0xFFFFD000);  // item 0x30 bytes after the section item
  EXPECT_TRUE(t.is_item_reference());
  // The word 0xFFFFD000 read as signed is -0x3000. The expected base of -0x30 is that value with
  // its low byte dropped, and encoding gives the same word back.
  EXPECT_EQ(t.base, -0x30);
  EXPECT_EQ(t.encode(), 0xFFFFD000u);
  SourcePos p = SourcePos::decode(12u | 5u << 22);
  EXPECT_EQ(p.line, 12u);
  EXPECT_EQ(p.column, 5u);
  EXPECT_EQ((SourcePos{0x3FFFFF, 0x3FF}).encode(), 0xFFFFFFFFu);
  EXPECT_STREQ(base_type_name(kDoubleComplex), "double complex");
  // A base code with no name gives a null pointer, not an empty string.
  EXPECT_EQ(base_type_name(13), nullptr);
}

// The first byte_count values become single bytes and the rest become 16-bit halves in the given
// order. For example, {0, 64, 3, 0x100, 17} with a byte count of 2 gives 2 + 3 * 2 = 8 bytes,
// which matches the LongColumn size.
std::vector<uint8_t> halfwords(const std::vector<int>& bytes_then_halves, std::size_t byte_count, ByteOrder order) {
  std::vector<uint8_t> out;
  std::size_t i = 0;
  for (int v : bytes_then_halves) {
    if (i++ < byte_count) {
      out.push_back(uint8_t(v));
    } else {
      uint8_t two[2];
      store16(two, uint16_t(v), order);
      out.insert(out.end(), two, two + 2);
    }
  }
  return out;
}

TEST(Zsd, LineItemForms) {
  struct Case {
    const char* what;
    uint8_t version;
    std::vector<int> fields;
    std::size_t byte_fields;
    LineForm form;
    uint32_t size;
    LineState after;  // from (0x8000, 10, 1, 0)
  };
  const Case cases[] = {
      {"v3 short with column step", 3, {4, 70}, 2, LineForm::ShortColumn, 2, {0x8004, 10, 2, 6}},
      {"v3 short with line step", 3, {4, 2}, 2, LineForm::Short, 2, {0x8004, 12, 1, 1}},
      {"v3 short, same line", 3, {8, 0}, 2, LineForm::Short, 2, {0x8008, 10, 2, 1}},
      {"v2 (0, 64) is short", 2, {0, 64}, 2, LineForm::Short, 2, {0x8000, 74, 1, 0}},
      {"v2 short keeps column 0", 2, {4, 70}, 2, LineForm::Short, 2, {0x8004, 80, 1, 0}},
      {"v3 long with column", 3, {0, 64, 3, 0x100, 17}, 2, LineForm::LongColumn, 8, {0x8100, 13, 1, 17}},
      {"v3 long", 3, {0, 0, 0xFFFF, 0x200}, 2, LineForm::Long, 6, {0x8200, 9, 1, 1}},
      {"v2 long", 2, {0, 0, 300, 0x10}, 2, LineForm::Long, 6, {0x8010, 310, 1, 0}},
  };
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    for (const Case& c : cases) {
      std::vector<uint8_t> bytes(halfwords(c.fields, c.byte_fields, order));
      ByteView view{bytes.data(), bytes.size(), order};
      LineDecoder decoder(view, c.version, 0x8000, 0x1000, 10);
      LineItem item;
      ASSERT_EQ(decoder.next(item), LineStatus::Ok) << c.what;
      EXPECT_EQ(item.form, c.form) << c.what;
      EXPECT_EQ(item.size, c.size) << c.what;
      // item.at holds the state before the item was applied, so its address is always the start
      // address here.
      EXPECT_EQ(item.at.address, 0x8000u) << c.what;
      EXPECT_EQ(decoder.state().address, c.after.address) << c.what;
      EXPECT_EQ(decoder.state().line, c.after.line) << c.what;
      EXPECT_EQ(decoder.state().statement, c.after.statement) << c.what;
      EXPECT_EQ(decoder.state().column, c.after.column) << c.what;
      // Each case holds exactly one item, so the next call finds no bytes left.
      EXPECT_EQ(decoder.next(item), LineStatus::End) << c.what;
    }
  }
}

TEST(Zsd, LineDecodingStopsAtCodeEndOrTruncation) {
  const std::vector<uint8_t> bytes = {4, 1, 4, 1, 4, 1, 4, 1};
  ByteView view{bytes.data(), bytes.size(), ByteOrder::Little};
  // Four items are present, but 8 bytes of code at 4 per item allow only two. The third call ends
  // even though bytes remain.
  LineDecoder decoder(view, 2, 0x100, 8, 1);  // two statements of code
  LineItem item;
  EXPECT_EQ(decoder.next(item), LineStatus::Ok);
  EXPECT_EQ(decoder.next(item), LineStatus::Ok);
  EXPECT_EQ(decoder.next(item), LineStatus::End);
  // Code at the top of the address space: its end wraps to 0 in 32 bits,
  // yet every statement inside it is decoded.
  LineDecoder top(view, 2, 0xFFFFFFF8, 8, 1);
  ASSERT_EQ(top.next(item), LineStatus::Ok);
  EXPECT_EQ(item.at.address, 0xFFFFFFF8u);
  ASSERT_EQ(top.next(item), LineStatus::Ok);
  EXPECT_EQ(item.at.address, 0xFFFFFFFCu);
  EXPECT_EQ(top.next(item), LineStatus::End);
  // In version 3, three bytes starting 0, 0 are too short for the halfwords that follow.
  const std::vector<uint8_t> cut = {0, 0, 1};
  LineDecoder truncated(ByteView{cut.data(), cut.size(), ByteOrder::Little}, 3, 0, 100, 1);
  EXPECT_EQ(truncated.next(item), LineStatus::Truncated);
  const std::vector<uint8_t> odd = {4};
  // A single byte cannot hold even a short item, which needs two.
  LineDecoder odd_decoder(ByteView{odd.data(), odd.size(), ByteOrder::Little}, 3, 0, 100, 1);
  EXPECT_EQ(odd_decoder.next(item), LineStatus::Truncated);
}

TEST(Zsd, LineEncoderRoundTrips) {
  // The fixed seed makes every run produce the same sequence.
  std::mt19937 rng(5);
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    for (uint8_t version : {uint8_t(2), uint8_t(3)}) {
      LineEncoder encoder(order, version);
      struct Step {
        int kind;
        uint32_t size;
        int32_t lines;
        uint32_t column;
      };
      std::vector<Step> steps;
      for (int i = 0; i < 500; ++i) {
        // Version 2 uses only plain steps, while version 3 also mixes in same-line and with-column
        // steps. Sizes are multiples of 4: mostly up to 28, about a third of the time up to 3996.
        // Line steps fall in -100..499 a quarter of the time and in 0..3 otherwise.
        Step s{version == 3 ? int(rng() % 3) : 0, uint32_t(4 * (rng() % 3 == 0 ? rng() % 1000 : rng() % 8)),
               int32_t(rng() % 4 == 0 ? int(rng() % 600) - 100 : int(rng() % 4)), uint32_t(rng() % 100)};
        steps.push_back(s);
        if (s.kind == 0) encoder.add(s.size, s.lines);
        else if (s.kind == 1) encoder.add_same_line(s.size, s.column);
        else encoder.add_with_column(s.size, s.lines, s.column);
      }
      const auto& bytes = encoder.bytes();
      // The code size of 0xFFFFFFF is far above the at most 500 * 3996 bytes of steps, so only
      // running out of bytes ends the walk.
      LineDecoder decoder(ByteView{bytes.data(), bytes.size(), order}, version, 0x8000, 0xFFFFFFF, 100);
      LineState expect{0x8000, 100, 1, 0};
      LineItem item;
      for (const Step& s : steps) {
        ASSERT_EQ(decoder.next(item), LineStatus::Ok);
        ASSERT_EQ(item.address_increment, s.size);
        uint32_t line = expect.line, column = expect.column;
        if (s.kind == 0) {
          line += uint32_t(s.lines);
          // A plain step in version 3 resets the column to 1, while version 2 leaves it alone.
          if (version == 3) column = 1;
        } else if (s.kind == 1) {
          column += s.column;
        } else {
          line += uint32_t(s.lines);
          column = s.column;
        }
        // The statement number goes back to 1 whenever the line changes, including a step of +0
        // lines; otherwise it counts up.
        expect.statement = line != expect.line ? 1 : expect.statement + 1;
        expect.line = line;
        expect.column = column;
        expect.address += s.size;
        ASSERT_EQ(decoder.state().line, expect.line);
        ASSERT_EQ(decoder.state().column, expect.column);
        ASSERT_EQ(decoder.state().statement, expect.statement);
        ASSERT_EQ(decoder.state().address, expect.address);
      }
      EXPECT_EQ(decoder.next(item), LineStatus::End);
    }
  }
}

TEST(Zsd, ItemIteratorNeverTrustsLengths) {
  test::ZsdAreaBuilder b(ByteOrder::Little);
  b.section(kLangC, 3, 2, 0, 0, 0, 0, "m");
  b.set(4);
  const uint32_t bad = b.set(8);
  b.end_section();
  std::vector<uint8_t> bytes = b.bytes();
  ByteView view{bytes.data(), bytes.size(), ByteOrder::Little};
  Item item;
  ItemIterator all(view, 0, bytes.size());
  int n = 0;
  while (all.next(item) == ItemStatus::Ok) ++n;
  // The section and the two set items make three.
  EXPECT_EQ(n, 3);

  // The second set is the last item, 8 bytes long. A length of 12 runs 4 bytes past the end, and a
  // length of 2 is shorter than the header word itself. Both count as an overrun.
  store32(bytes.data() + bad, item_header(kSet, 0), ByteOrder::Little);
  ItemIterator zero(view, bad, bytes.size());
  EXPECT_EQ(zero.next(item), ItemStatus::ZeroLength);
  store32(bytes.data() + bad, item_header(kSet, 12), ByteOrder::Little);
  ItemIterator over(view, bad, bytes.size());
  EXPECT_EQ(over.next(item), ItemStatus::Overrun);
  store32(bytes.data() + bad, item_header(kSet, 2), ByteOrder::Little);
  ItemIterator tiny(view, bad, bytes.size());
  EXPECT_EQ(tiny.next(item), ItemStatus::Overrun);
  // A file-information item of length 0 runs to the end of its container.
  store32(bytes.data() + bad, item_header(kFileInfo, 0), ByteOrder::Little);
  ItemIterator info(view, bad, bytes.size());
  ASSERT_EQ(info.next(item), ItemStatus::Ok);
  // The 8 bytes from the damaged item to the end are taken as the item.
  EXPECT_EQ(item.bytes.size, 8u);
  EXPECT_EQ(info.next(item), ItemStatus::End);
  // Only 2 bytes remain, too few for a header word.
  ItemIterator header_cut(view, bytes.size() - 2, bytes.size());
  EXPECT_EQ(header_cut.next(item), ItemStatus::Overrun);
}

}  // namespace
}  // namespace zel::zsd
