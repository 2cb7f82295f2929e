// Unit tests of the instruction value extraction and insertion rules.
#include <gtest/gtest.h>

#include <vector>

#include "link/instr_fields.h"

namespace zel::link {
namespace {

// Packs the words little-endian, the order every call in this file passes.
std::vector<uint8_t> code(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out(ws.size() * 4);
  std::size_t i = 0;
  for (uint32_t w : ws) store32(out.data() + 4 * i++, w, ByteOrder::Little);
  return out;
}
uint32_t word(const std::vector<uint8_t>& b, std::size_t i) { return load32(b.data() + 4 * i, ByteOrder::Little); }

// One insertion: the words before, the instruction count given to recognise_instr, the value, the
// words expected after, the result, and the remainder expected in left when the result is not Ok.
struct SeqCase {
  std::vector<uint32_t> before;
  int ii;
  int32_t value;
  std::vector<uint32_t> after;
  InsertResult result;
  uint32_t left;
};

TEST(InstrFields, InsertionTable) {
  // First case traced: largest_chunk(0x12345) = 0x12000 goes to the PC-relative ADD (encoded
  // 0xB48). The next ADD takes 0x344 (0xFD1), and the 1 that is left becomes the load's offset.
  const SeqCase cases[] = {
      // ADD r0,pc,#0 / ADD r0,r0,#0 / LDR r1,[r0,#0] by 0x12345.
      {{0xE28F0000, 0xE2800000, 0xE5901000}, 0, 0x12345, {0xE28F0B48, 0xE2800FD1, 0xE5901001}, InsertResult::Ok, 0},
      // The load keeps its offset 4 when the rest fits the ADDs.
      {{0xE28F0000, 0xE2800000, 0xE5901004}, 0, 0x1004, {0xE28F0D40, 0xE2800000, 0xE5901004}, InsertResult::Ok, 0},
      // A lone ADD takes 0x100 of 0x101; 1 is left.
      {{0xE28F0000}, 0, 0x101, {0xE28F0F40}, InsertResult::TooBig, 1},
      // Negative values turn the sequence into SUBs.
      {{0xE28F0000, 0xE2800000}, 0, -0x1008, {0xE24F0D40, 0xE2400008}, InsertResult::Ok, 0},
      // II = 1 stops before the second ADD.
      {{0xE28F0000, 0xE2800000}, 1, 0x104, {0xE28F0F41, 0xE2800000}, InsertResult::Ok, 0},
      // Branches: offset bits 25-2; unaligned is an error.
      {{0xEB000000}, kNoInstrCount, -8, {0xEBFFFFFE}, InsertResult::Ok, 0},
      {{0x0A000000}, 0, 0x7FFFFC, {0x0A1FFFFF}, InsertResult::Ok, 0},
      {{0xEB000000}, 0, 6, {0xEB000001}, InsertResult::Unaligned, 6},
      // Loads: 12-bit magnitude and U.
      {{0xE5901000}, 0, -0xFFF, {0xE5101FFF}, InsertResult::Ok, 0},
      {{0xE5901000}, 0, 0x1000, {0xE5901000}, InsertResult::TooBig, 0x1000},
  };
  for (const SeqCase& c : cases) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : c.before) {
      std::size_t at = bytes.size();
      bytes.resize(at + 4);
      store32(bytes.data() + at, w, ByteOrder::Little);
    }
    InstrSeq seq = recognise_instr(bytes.data(), c.before.size(), ByteOrder::Little, c.ii);
    uint32_t left = 0;
    EXPECT_EQ(insert_instr_value(bytes.data(), seq, ByteOrder::Little, c.value, left), c.result) << c.value;
    // The case's remainder is compared only when insertion fails; on success left must stay 0.
    EXPECT_EQ(left, c.result == InsertResult::Ok ? 0u : c.left);
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(word(bytes, i), c.after[i]) << std::hex << c.value << " " << i;
    // Successful non-branch insertions must read back unchanged; the branch cases are left out of
    // this round trip.
    if (c.result == InsertResult::Ok && seq.kind != InstrKind::Branch) {
      EXPECT_EQ(instr_value(bytes.data(), seq, ByteOrder::Little), c.value);
    }
  }
}

TEST(InstrFields, RecognitionStopsAtTheGivenWordsAndRegisters) {
  auto b = code({0xE28F0000, 0xE2800000, 0xE2800000, 0xE2800000});
  // With four words given, all three ADDs count; limiting the words to two stops the chain at two.
  EXPECT_EQ(recognise_instr(b.data(), 4, ByteOrder::Little, 0).add_count, 3u);
  EXPECT_EQ(recognise_instr(b.data(), 2, ByteOrder::Little, 0).add_count, 2u);
  // The second instruction writes r1, not r0, so the chain stops after the first ADD and the load
  // is not taken.
  auto other_reg = code({0xE28F0000, 0xE2811000, 0xE5901000});
  InstrSeq s = recognise_instr(other_reg.data(), 3, ByteOrder::Little, 0);
  EXPECT_EQ(s.add_count, 1u);
  EXPECT_FALSE(s.load_store);
  auto mov = code({0xE3A00000});
  EXPECT_EQ(recognise_instr(mov.data(), 1, ByteOrder::Little, 0).kind, InstrKind::None);
  auto add = code({0xE28F0000});
  // kNoInstrCount keeps a lone ADD from being recognised, while a branch with the same count still
  // is, as the table's first branch case shows.
  EXPECT_EQ(recognise_instr(add.data(), 1, ByteOrder::Little, kNoInstrCount).kind, InstrKind::None);
  // 0xEBFFFFFD holds -3 in its offset field and reads as -12, the field times 4, with no pipeline
  // offset added at this level.
  EXPECT_EQ(instr_value(code({0xEBFFFFFD}).data(), {InstrKind::Branch, 0, false}, ByteOrder::Little), -12);
}

TEST(InstrFields, LargestChunkTakesTheHighestEvenAlignedByte) {
  EXPECT_EQ(largest_chunk(0x12345), 0x12000u);
  // 0x345's top bits and its bit 0 do not fit in one even-rotated byte, so the window over bits 9
  // to 2 gives 0x344; 0xFF already fits unrotated.
  EXPECT_EQ(largest_chunk(0x345), 0x344u);
  EXPECT_EQ(largest_chunk(0xFF), 0xFFu);
  EXPECT_EQ(largest_chunk(0x80000001), 0x80000000u);
  EXPECT_EQ(largest_chunk(0x40000000), 0x40000000u);
  // 0x12000 is 0x48 rotated right by 22 (rotate field 11, so 0xB48); 0x3FC is 0xFF rotated right
  // by 30 (field 15, so 0xFFF).
  EXPECT_EQ(encode_rotated(0x12000), 0xB48u);
  EXPECT_EQ(encode_rotated(0xFF000000), 0x4FFu);
  EXPECT_EQ(encode_rotated(0x3FC), 0xFFFu);
}

}  // namespace
}  // namespace zel::link
