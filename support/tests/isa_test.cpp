// The instruction-set tables test themselves: the decoding rows reach every
// form, the assembler's base words decode to the forms their classes name,
// the execution view agrees with the printing view except on the listed odd
// encodings, and the operand helpers round-trip.
#include "support/isa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace zel::isa {
namespace {

// Condition field 14 in bits 31-28, ORed onto table base words so they classify as unconditional
// instructions.
constexpr uint32_t kAl = 0xE0000000;

// The examples must name every form, which comparing the count of distinct forms with kFormCount
// proves. Then each decoding row must decide some word: rows are tried in order, and the first
// whose masked bits equal its match wins. A row all of whose words also match an earlier row could
// therefore never be chosen.
TEST(Isa, EveryFormHasAnExampleAndEveryRowIsReachable) {
  struct Case { uint32_t word; Form form; };
  const Case cases[] = {
      {0xE0810392, Form::LongMul},       {0xE0200291, Form::Mul},
      {0xE1020091, Form::Swp},           {0xE10F0000, Form::Mrs},
      {0xE328F20F, Form::Msr},           {0xE3A00001, Form::DataProc},
      {0xE6000010, Form::Undefined},     {0xE59F0004, Form::SingleTransfer},
      {0xE8BD8070, Form::BlockTransfer}, {0xEAFFFFFE, Form::Branch},
      {0xED900100, Form::FpTransfer},    {0xED2D4203, Form::FpMultiple},
      {0xEC900100, Form::CopTransfer},   {0xED903300, Form::CopTransfer},
      {0xEE0F010E, Form::FpDyadic},      {0xEE008180, Form::FpMonadic},
      {0xEE243305, Form::CopData},       {0xEE90F111, Form::FpCompare},
      {0xEE000110, Form::FpRegTransfer}, {0xEE000010, Form::CopRegTransfer},
      {0xEF000011, Form::Swi},
  };
  std::set<Form> seen;
  for (const Case& c : cases) {
    EXPECT_EQ(form_name(classify(c.word)), std::string(form_name(c.form))) << std::hex << c.word;
    seen.insert(c.form);
  }
  EXPECT_EQ(int(seen.size()), kFormCount);

  // Each row decides some word: no row is wholly shadowed by earlier ones.
  std::mt19937 rng(1);
  for (std::size_t r = 0; r < kFormRowCount; ++r) {
    bool decides = false;
    for (int tries = 0; tries < 4096 && !decides; ++tries) {
      // The row's masked bits are set to its match value and all other bits are random; up to 4096
      // such words are tried per row.
      const uint32_t word = kFormRows[r].match | (rng() & ~kFormRows[r].mask);
      decides = true;
      for (std::size_t e = 0; e < r; ++e)
        if ((word & kFormRows[e].mask) == kFormRows[e].match) decides = false;
    }
    EXPECT_TRUE(decides) << "row " << r << " is shadowed";
  }
}

// The table-driven classify is compared with a linear scan over the rows, on a million random
// words and on derived words that walk every combination of bits 27-20 and 7-4.
TEST(Isa, FastClassifyEqualsThePlainScan) {
  std::mt19937 rng(3);
  for (int i = 0; i < 1000000; ++i) {
    uint32_t w = rng();
    ASSERT_EQ(classify(w), classify_by_scan(w)) << std::hex << w;
    // Every combination of the bits the fast path keys on, other bits random.
    uint32_t k = uint32_t(i) & 0xFFF;
    // Bits 27-20 come from the top eight bits of k and bits 7-4 from its low four; i = 0x123 gives
    // 0x12 and 0x3. The 4096 values of k recur about 244 times over the loop, each time with other
    // random bits.
    uint32_t v = (w & ~0x0FF000F0u) | (k >> 4) << 20 | (k & 0xF) << 4;
    ASSERT_EQ(classify(v), classify_by_scan(v)) << std::hex << v;
  }
}

// Strictly increasing names mean the 80 entries are sorted without duplicates. Each base word,
// made unconditional, must classify as the form its assembler class implies and must not be
// questionable. find_opcode must also return the very table entry, compared by address.
TEST(Isa, OpcodeTableIsSortedAndDecodesToItsForms) {
  ASSERT_EQ(kOpcodeCount, 80u);
  for (std::size_t i = 1; i < kOpcodeCount; ++i)
    EXPECT_LT(std::strcmp(kOpcodes[i - 1].name, kOpcodes[i].name), 0) << kOpcodes[i].name;

  auto expected_form = [](const Opcode& op) {
    switch (op.asm_class) {
      case 0: case 5: return Form::DataProc;
      case 1: return Form::SingleTransfer;
      case 2: return Form::Swi;
      case 3: return Form::BlockTransfer;
      case 6: return Form::FpTransfer;
      case 7: return Form::FpDyadic;
      case 8: case 15: return Form::FpMonadic;
      case 9: return Form::FpCompare;
      case 10: case 11: case 12: return Form::FpRegTransfer;
      case 13: return Form::FpMultiple;
      case 16: return Form::CopTransfer;
      case 17: return Form::CopData;
      case 18: return Form::CopRegTransfer;
      case 19: case 20: return Form::Mul;
      case 22: return Form::Swp;
      case 23: return std::strcmp(op.name, "MRS") == 0 ? Form::Mrs : Form::Msr;
      default: return Form::LongMul;
    }
  };
  for (std::size_t i = 0; i < kOpcodeCount; ++i) {
    const Opcode& op = kOpcodes[i];
    uint32_t word = kAl | op.base;
    // MRS/MSR need their fixed fields, coprocessor transfers an addressing mode.
    if (op.asm_class == 23) word |= std::strcmp(op.name, "MRS") == 0 ? 0x000F0000 : 0x0000F000;
    if (op.asm_class == 6 || op.asm_class == 13) word |= kPreIndex.mask();
    EXPECT_EQ(form_name(classify(word)), std::string(form_name(expected_form(op)))) << op.name;
    EXPECT_FALSE(questionable(word)) << op.name;
    EXPECT_EQ(find_opcode(op.name), &op);
  }
  EXPECT_EQ(find_opcode("XYZ"), nullptr);
  // The branch base words are checked on their own: B and BL both classify as Branch.
  EXPECT_EQ(classify(kAl | kBranchBase), Form::Branch);
  EXPECT_EQ(classify(kAl | kBranchLinkBase), Form::Branch);
  // Data-processing names agree with the printed opcode field.
  for (int op = 0; op < 16; ++op)
    EXPECT_EQ(kOpcode.get(find_opcode(kDpOpNames[op])->base), uint32_t(op)) << kDpOpNames[op];
}

// agrees lists, for each printing form, the execution classes it may meet; the Mrs, Msr and
// DataProc entries admit the no-op and swap classes named below. All 200000 random words from a
// fixed seed must agree.
TEST(Isa, ExecutionViewAgreesExceptOnTheListedEncodings) {
  auto agrees = [](Form f, ExecClass e) {
    switch (f) {
      case Form::LongMul: return e == ExecClass::LongMul;
      case Form::Mul: return e == ExecClass::Mul;
      case Form::Swp: return e == ExecClass::Swp;
      case Form::Mrs: return e == ExecClass::Mrs || e == ExecClass::PsrNop || e == ExecClass::Swp;
      case Form::Msr: return e == ExecClass::MsrReg || e == ExecClass::MsrImm || e == ExecClass::PsrNop;
      case Form::DataProc: return e == ExecClass::DataProcReg || e == ExecClass::DataProcImm || e == ExecClass::MulNop;
      case Form::Undefined: return e == ExecClass::Undefined;
      case Form::SingleTransfer: return e == ExecClass::TransferImm || e == ExecClass::TransferReg;
      case Form::BlockTransfer: return e == ExecClass::Block;
      case Form::Branch: return e == ExecClass::Branch || e == ExecClass::BranchLink;
      case Form::FpTransfer: case Form::FpMultiple: case Form::CopTransfer: return e == ExecClass::CopTransfer;
      case Form::FpDyadic: case Form::FpMonadic: case Form::CopData: return e == ExecClass::CopData;
      case Form::FpCompare: case Form::FpRegTransfer: case Form::CopRegTransfer:
        return e == ExecClass::CopRegTransfer;
      case Form::Swi: return e == ExecClass::Swi;
    }
    return false;
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    uint32_t w = rng();
    ASSERT_TRUE(agrees(classify(w), exec_class(w))) << std::hex << w;
  }
  // The named divergences.
  EXPECT_EQ(exec_class(0xE0400091), ExecClass::MulNop);     // printed as data processing
  EXPECT_EQ(classify(0xE0400091), Form::DataProc);
  EXPECT_EQ(exec_class(0xE1000F91), ExecClass::Swp);        // bits 11-8 set
  EXPECT_EQ(classify(0xE1000F91), Form::Mrs);
  EXPECT_EQ(exec_class(0xE10F0001), ExecClass::PsrNop);
  EXPECT_EQ(exec_class(0xE10F0000), ExecClass::Mrs);
  EXPECT_EQ(exec_class(0xE129F000), ExecClass::MsrReg);
  EXPECT_EQ(exec_class(0xE12DF000), ExecClass::PsrNop);     // bits 18-17 set
  EXPECT_EQ(exec_class(0xE30F0000), ExecClass::PsrNop);
  EXPECT_EQ(exec_class(0xE328F20F), ExecClass::MsrImm);
  EXPECT_EQ(exec_class(0xEB000000), ExecClass::BranchLink);
}

// A 12-bit operand holds an 8-bit value in bits 7-0, rotated right by twice bits 11-8. 0x3FC is
// 0xFF rotated right by 30, so rotation 15 and field 0xFFF; 0xF0000000 is 0x0F rotated right by 4,
// giving field 0x20F. 0x101 spans nine bits and has no encoding.
TEST(Isa, RotatedImmediates) {
  EXPECT_EQ(encode_rotated_imm(0x3FC), std::optional<uint32_t>(0xFFF));  // FF, rotate 15
  EXPECT_EQ(encode_rotated_imm(0), std::optional<uint32_t>(0));
  EXPECT_EQ(encode_rotated_imm(0xFF), std::optional<uint32_t>(0xFF));
  EXPECT_EQ(encode_rotated_imm(0xF0000000), std::optional<uint32_t>(0x20F));
  EXPECT_FALSE(encode_rotated_imm(0x101).has_value());
  EXPECT_FALSE(encode_rotated_imm(0x1FE00000 | 1).has_value());
  EXPECT_EQ(rotated_imm(0xE328F20F), 0xF0000000u);
  EXPECT_EQ(rotated_imm(0xE3A0040F), 0x0F000000u);
  // Every field decodes to a value that must re-encode to that same value. Values with several
  // encodings, such as 0 under any rotation, must get a rotation no larger than the field's own.
  for (uint32_t field = 0; field < 4096; ++field) {
    uint32_t value = rotated_imm(field);
    auto enc = encode_rotated_imm(value);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(rotated_imm(*enc), value);
    EXPECT_LE(kRotate.get(*enc), kRotate.get(field)) << "the smallest rotation is chosen";
  }
}

// The encoder against the plain search, rotation by rotation, near every
// encodable value and at random.
TEST(Isa, RotatedImmediatesAsThePlainSearch) {
  // Tries rotations 0 to 15 in increasing order and returns the first whose undone rotation leaves
  // a value under 256, so it gives the smallest rotation, the same rule the loop above checks.
  auto plain = [](uint32_t value) -> std::optional<uint32_t> {
    for (uint32_t r = 0; r < 16; ++r) {
      const uint32_t v = rotate_right(value, 32 - 2 * r);
      if (v < 256) return (r << 8) | v;
    }
    return std::nullopt;
  };
  std::mt19937 rng(7);
  for (uint32_t field = 0; field < 4096; ++field) {
    const uint32_t value = rotated_imm(field);
    // Probes each encodable value, its neighbours, its double, its complement and one random word,
    // so both encodable and unencodable inputs are compared.
    for (uint32_t probe : {value, value + 1, value - 1, value << 1, ~value, uint32_t(rng())})
      ASSERT_EQ(encode_rotated_imm(probe), plain(probe)) << std::hex << probe;
  }
}

// The 24-bit field is a signed word count: 0xFFFFFE is -2 words or -8 bytes, and the target is
// address + 8 + offset, so 0x8000 + 8 - 8 = 0x8000. Fields 0x7FFFFF and 0x800000 give the extremes
// +0x1FFFFFC and -0x2000000. The encoder refuses 2, which is not a multiple of 4, as well as
// 0x4000000 and -0x4000000, while it accepts 0x3FFFFFC.
TEST(Isa, BranchOffsetsAndFields) {
  EXPECT_EQ(branch_offset(0xEAFFFFFE), -8);
  EXPECT_EQ(branch_target(0xEAFFFFFE, 0x8000), 0x8000u);
  EXPECT_EQ(branch_offset(0xEA7FFFFF), 0x1FFFFFC);
  EXPECT_EQ(branch_offset(0xEA800000), -0x2000000);
  EXPECT_EQ(encode_branch_offset(-8), std::optional<uint32_t>(0xFFFFFE));
  EXPECT_FALSE(encode_branch_offset(2).has_value());
  EXPECT_FALSE(encode_branch_offset(0x4000000).has_value());
  EXPECT_TRUE(encode_branch_offset(0x3FFFFFC).has_value());
  EXPECT_FALSE(encode_branch_offset(-0x4000000).has_value());

  // Rd sits in bits 15-12, so putting 7 into 0xE3A00001 gives 0xE3A07001; fits accepts 15 and
  // refuses 16.
  EXPECT_EQ(kRd.put(0xE3A00001, 7), 0xE3A07001u);
  EXPECT_EQ(kRd.get(0xE3A07001), 7u);
  EXPECT_TRUE(kRd.fits(15));
  EXPECT_FALSE(kRd.fits(16));
  EXPECT_EQ(kCond.get(0xFAFFFFFE), uint32_t(Cond::NV));
  // 0xED2D4203 has both count bits clear and counts 4; setting bit 15 makes the count 1.
  EXPECT_EQ(fp_multiple_count(0xED2D4203), 4u);
  EXPECT_EQ(fp_multiple_count(0xED2D4203 | 0x8000), 1u);
  EXPECT_EQ(fp_op_precision(0xEE0F010E), 2u);  // E
  EXPECT_EQ(transfer_offset(0xE51F0004), -4);
  // The offset field of 3 words, with the up bit clear, gives -12, matching SFM's '#-0xc' in the
  // disassembly texts.
  EXPECT_EQ(cp_transfer_offset(0xED2D4203), -12);
}

// Unknown letter pairs give -1 rather than a field value, and HS and LO are accepted as the
// letters for fields 2 and 3.
TEST(Isa, ConditionLetters) {
  EXPECT_EQ(cond_from_letters('E', 'Q'), 0);
  EXPECT_EQ(cond_from_letters('H', 'S'), 2);
  EXPECT_EQ(cond_from_letters('L', 'O'), 3);
  EXPECT_EQ(cond_from_letters('A', 'L'), 14);
  EXPECT_EQ(cond_from_letters('N', 'V'), 15);
  EXPECT_EQ(cond_from_letters('L', 'E'), 13);
  EXPECT_EQ(cond_from_letters('X', 'X'), -1);
  EXPECT_TRUE(cond_complementary(0, 1));
  EXPECT_FALSE(cond_complementary(1, 2));
}

}  // namespace
}  // namespace zel::isa
