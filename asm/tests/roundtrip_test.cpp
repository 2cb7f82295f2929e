// Round trip across the encodable space: random words of every instruction
// form are turned into text by the disassembler and assembled again at the
// same address; the assembler must give back the same word. Any difference
// is a fault in one of the two.
//
// The generators produce canonical words only. Encodings that the printed
// text cannot carry back are left out, each for a stated reason:
//   - fields the text does not show: Rn of MOV/MVN, Rd of TST/TEQ/CMP/CMN
//     other than 0 and 15, Rn of MUL, reserved bits of MRS/MSR and of FP
//     operations, a non-smallest immediate rotation;
//   - a zero offset with U clear (printed as #-0, read back as #0);
//   - writeback with a pc base (the pc-relative text shows only the target);
//   - coprocessor transfers with P and W both clear (unindexed form);
//   - MSR field masks other than ctl, flg and all (printed "_?");
//   - FP data operations of precision P and the unnamed dyadic XX1-XX3;
//   - FIX's precision bits (printed, but FIX ignores the letter when read);
//   - empty LDM/STM register lists;
//   - long multiplies naming r15 (refused with an error).
// The generic coprocessor's registers are printed as P1 and C2; they are
// read back in lower case, the names the assembler predefines (upper-case
// ones would take names such as C1 from programs). CMFE and CNFE with a
// condition (printed CMFELT) and the precision letters of WFS, RFS, WFC and
// RFC (printed WFSS) are read as printed.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "asm/tests/asm_harness.h"
#include "support/disasm.h"
#include "support/isa.h"

namespace zel::as::test {
namespace {

using Gen = uint32_t (*)(std::mt19937&);

uint32_t rnd(std::mt19937& g, uint32_t n) { return uint32_t(g() % n); }
uint32_t cond(std::mt19937& g) { return rnd(g, 16) << 28; }

uint32_t canonical_imm(std::mt19937& g) {
  uint32_t value = isa::rotate_right(rnd(g, 256), 2 * rnd(g, 16));
  return *isa::encode_rotated_imm(value);
}

// Shifted register operand, bits 11-0; register shifts only when allowed.
uint32_t shifted_register(std::mt19937& g, bool register_shift) {
  uint32_t rm = rnd(g, 16);
  uint32_t type = rnd(g, 4);
  if (register_shift && rnd(g, 2)) return rnd(g, 16) << 8 | type << 5 | 1u << 4 | rm;
  return rnd(g, 32) << 7 | type << 5 | rm;
}

uint32_t gen_data_processing(std::mt19937& g) {
  uint32_t op = rnd(g, 16);
  uint32_t w = cond(g) | op << 21;
  bool compare = op >= 8 && op <= 11;
  bool move = op == 13 || op == 15;
  if (compare) w |= 1u << 20 | (rnd(g, 2) ? 0xF000u : 0);
  else w |= rnd(g, 2) << 20 | rnd(g, 16) << 12;
  if (!move) w |= rnd(g, 16) << 16;
  if (rnd(g, 2)) w |= isa::kImmBit.mask() | canonical_imm(g);
  else w |= shifted_register(g, true);
  return w;
}

uint32_t gen_multiply(std::mt19937& g) {
  bool acc = rnd(g, 2);
  uint32_t w = cond(g) | 0x90 | acc << 21 | rnd(g, 2) << 20 | rnd(g, 16) << 16 | rnd(g, 16) << 8 | rnd(g, 16);
  if (acc) w |= rnd(g, 16) << 12;
  return w;
}

uint32_t gen_long_multiply(std::mt19937& g) {
  return cond(g) | 0x00800090 | rnd(g, 8) << 20 | rnd(g, 15) << 16 | rnd(g, 15) << 12 | rnd(g, 15) << 8 |
         rnd(g, 15);
}

uint32_t gen_swap(std::mt19937& g) {
  return cond(g) | 0x01000090 | rnd(g, 2) << 22 | rnd(g, 16) << 16 | rnd(g, 16) << 12 | rnd(g, 16);
}

uint32_t gen_psr(std::mt19937& g) {
  uint32_t spsr = rnd(g, 2) << 22;
  if (rnd(g, 2)) return cond(g) | 0x010F0000 | spsr | rnd(g, 16) << 12;  // MRS
  static const uint32_t masks[] = {1, 8, 9};
  uint32_t w = cond(g) | 0x0120F000 | spsr | masks[rnd(g, 3)] << 16;
  if (rnd(g, 2)) return w | isa::kImmBit.mask() | canonical_imm(g);
  return w | shifted_register(g, false);
}

uint32_t gen_single_transfer(std::mt19937& g) {
  uint32_t w = cond(g) | 0x04000000 | rnd(g, 2) << 24 | rnd(g, 2) << 23 | rnd(g, 2) << 22 | rnd(g, 2) << 21 |
               rnd(g, 2) << 20 | rnd(g, 16) << 16 | rnd(g, 16) << 12;
  bool pre = w & (1u << 24);
  if (rnd(g, 2)) {
    w |= isa::kImmBit.mask() | shifted_register(g, false);
  } else {
    uint32_t offset = rnd(g, 4096);
    if (offset == 0) w |= 1u << 23;
    w |= offset;
  }
  if (pre && isa::kRn.get(w) == 15 && !isa::kImmBit.get(w)) w &= ~(1u << 21);
  return w;
}

uint32_t gen_block_transfer(std::mt19937& g) {
  uint32_t list = rnd(g, 0xFFFF) + 1;
  return cond(g) | 0x08000000 | rnd(g, 32) << 20 | rnd(g, 16) << 16 | list;
}

uint32_t gen_branch(std::mt19937& g) { return cond(g) | 0x0A000000 | rnd(g, 2) << 24 | rnd(g, 1u << 24); }

uint32_t gen_swi(std::mt19937& g) { return cond(g) | 0x0F000000 | rnd(g, 1u << 24); }

// Coprocessor transfer addressing: P/W not both clear; no #-0; no pc
// writeback.
uint32_t cp_addressing(std::mt19937& g, uint32_t w) {
  uint32_t pw = 1 + rnd(g, 3);  // 01, 10, 11 for (P, W)
  w |= (pw >> 1) << 24 | (pw & 1) << 21 | rnd(g, 2) << 23 | rnd(g, 16) << 16;
  uint32_t offset = rnd(g, 256);
  if (offset == 0) w |= 1u << 23;
  w |= offset;
  if (isa::kRn.get(w) == 15 && (w & (1u << 24))) w &= ~(1u << 21);
  return w;
}

uint32_t gen_fp_transfer(std::mt19937& g) {
  uint32_t w = cond(g) | 0x0C000100 | rnd(g, 2) << 22 | rnd(g, 2) << 20 | rnd(g, 2) << 15 | rnd(g, 8) << 12;
  return cp_addressing(g, w);
}

uint32_t gen_fp_multiple(std::mt19937& g) {
  uint32_t w = cond(g) | 0x0C000200 | rnd(g, 2) << 22 | rnd(g, 2) << 20 | rnd(g, 2) << 15 | rnd(g, 8) << 12;
  return cp_addressing(g, w);
}

uint32_t gen_copro_transfer(std::mt19937& g) {
  uint32_t cp = 3 + rnd(g, 13);
  uint32_t w = cond(g) | 0x0C000000 | rnd(g, 2) << 22 | rnd(g, 2) << 20 | rnd(g, 16) << 12 | cp << 8;
  return cp_addressing(g, w);
}

uint32_t fp_precision_bits(std::mt19937& g) {
  static const uint32_t bits[] = {0, 1u << 7, 1u << 19};  // S D E
  return bits[rnd(g, 3)];
}

uint32_t fp_last(std::mt19937& g) { return rnd(g, 2) ? 8 | rnd(g, 8) : rnd(g, 8); }

uint32_t gen_fp_operation(std::mt19937& g) {
  uint32_t w = cond(g) | 0x0E000100 | fp_precision_bits(g) | rnd(g, 4) << 5 | rnd(g, 8) << 12 | fp_last(g);
  if (rnd(g, 2)) return w | 1u << 15 | rnd(g, 16) << 20;      // monadic
  return w | rnd(g, 13) << 20 | rnd(g, 8) << 16;               // dyadic
}

uint32_t gen_fp_compare(std::mt19937& g) {
  return cond(g) | 0x0E90F110 | rnd(g, 4) << 21 | rnd(g, 8) << 16 | fp_last(g);
}

uint32_t gen_fp_register_transfer(std::mt19937& g) {
  uint32_t rd = rnd(g, 15);
  if (rnd(g, 2)) return cond(g) | 0x0E000110 | fp_precision_bits(g) | rnd(g, 4) << 5 | rnd(g, 8) << 16 | rd << 12;
  if (rnd(g, 3)) return cond(g) | 0x0E100110 | rnd(g, 4) << 5 | rd << 12 | fp_last(g);  // FIX
  // WFS, RFS, WFC, RFC
  return cond(g) | 0x0E000110 | (2 + rnd(g, 4)) << 20 | fp_precision_bits(g) | rnd(g, 4) << 5 | rd << 12;
}

uint32_t gen_cdp(std::mt19937& g) {
  uint32_t cp = 2 + rnd(g, 14);
  return cond(g) | 0x0E000000 | rnd(g, 16) << 20 | rnd(g, 16) << 16 | rnd(g, 16) << 12 | cp << 8 |
         rnd(g, 8) << 5 | rnd(g, 16);
}

uint32_t gen_mcr(std::mt19937& g) {
  uint32_t cp = 2 + rnd(g, 14);
  return cond(g) | 0x0E000010 | rnd(g, 8) << 21 | rnd(g, 2) << 20 | rnd(g, 16) << 16 | rnd(g, 16) << 12 |
         cp << 8 | rnd(g, 8) << 5 | rnd(g, 16);
}

struct Generator {
  const char* name;
  Gen gen;
  isa::Form form;
};

const Generator kGenerators[] = {
    {"data processing", gen_data_processing, isa::Form::DataProc},
    {"multiply", gen_multiply, isa::Form::Mul},
    {"long multiply", gen_long_multiply, isa::Form::LongMul},
    {"swap", gen_swap, isa::Form::Swp},
    {"psr", gen_psr, isa::Form::Mrs},
    {"single transfer", gen_single_transfer, isa::Form::SingleTransfer},
    {"block transfer", gen_block_transfer, isa::Form::BlockTransfer},
    {"branch", gen_branch, isa::Form::Branch},
    {"swi", gen_swi, isa::Form::Swi},
    {"fp transfer", gen_fp_transfer, isa::Form::FpTransfer},
    {"fp multiple", gen_fp_multiple, isa::Form::FpMultiple},
    {"coprocessor transfer", gen_copro_transfer, isa::Form::CopTransfer},
    {"fp operation", gen_fp_operation, isa::Form::FpDyadic},
    {"fp compare", gen_fp_compare, isa::Form::FpCompare},
    {"fp register transfer", gen_fp_register_transfer, isa::Form::FpRegTransfer},
    {"cdp", gen_cdp, isa::Form::CopData},
    {"mcr/mrc", gen_mcr, isa::Form::CopRegTransfer},
};

// "P3," and "C7" of the generic coprocessor instructions in lower case.
std::string lower_coprocessor_names(std::string text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    bool starts = i == 0 || text[i - 1] == ',' || text[i - 1] == ' ';
    if (starts && (text[i] == 'P' || text[i] == 'C') && std::isdigit(static_cast<unsigned char>(text[i + 1])))
      text[i] = char(text[i] + 32);
  }
  return text;
}

constexpr uint32_t kBase = 0x8000;
constexpr int kWordsPerForm = 400;

TEST(RoundTrip, DisassembledTextAssemblesToTheSameWord) {
  std::mt19937 g(20240611);
  for (const Generator& gen : kGenerators) {
    std::vector<uint32_t> words;
    std::vector<std::string> texts;
    std::string src = "        AREA |rt|, CODE, ABS\n        ORG 0x8000\n";
    for (int i = 0; i < kWordsPerForm; ++i) {
      uint32_t w = gen.gen(g);
      char buf[256];
      // Each word is followed by a data word, so that the banked-register
      // check never compares two generated instructions.
      disasm_word_mode(w, kBase + 8 * uint32_t(i), buf, sizeof buf, nullptr, nullptr, true);
      std::string text = lower_coprocessor_names(buf);
      words.push_back(w);
      texts.push_back(text);
      src += "        " + text + "\n        DCD 0\n";
    }
    src += "        END\n";
    Assembled a = assemble_text(src, {"-CPU", "zel7m", "-NOWarn"});
    ASSERT_EQ(a.status, 0) << gen.name << "\n" << a.err;
    std::vector<uint32_t> got = a.words();
    ASSERT_EQ(got.size(), 2 * words.size()) << gen.name;
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(got[2 * i], words[i]) << gen.name << ": " << texts[i] << std::hex << "\n  want " << words[i]
                                  << " got " << got[2 * i];
    }
  }
}

TEST(RoundTrip, GeneratorsStayInTheirForms) {
  // The generators must produce words of the form they are named for, or the
  // round trip would test less than it claims.
  std::mt19937 g(7);
  for (const Generator& gen : kGenerators) {
    for (int i = 0; i < 200; ++i) {
      uint32_t w = gen.gen(g);
      isa::Form f = isa::classify(w);
      bool ok = f == gen.form;
      if (gen.form == isa::Form::Mrs) ok = f == isa::Form::Mrs || f == isa::Form::Msr;
      if (gen.form == isa::Form::FpDyadic) ok = f == isa::Form::FpDyadic || f == isa::Form::FpMonadic;
      EXPECT_TRUE(ok) << gen.name << std::hex << " " << w << " is " << isa::form_name(f);
    }
  }
}

}  // namespace
}  // namespace zel::as::test
