// The disassembler's texts, one table of {word, address, full-address flag,
// text} over every instruction form, then the callback contract, the settings,
// and bounded writing (a property test over many random words).
#include "support/disasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zel {
namespace {

// Returns out untouched, so it claims zero characters; the table test and the random test both
// expect such a callback to leave the default operand text exactly as it is.
char* writes_nothing(int, int32_t, uint32_t, int, void*, char* out, char*) { return out; }

// Disassembles with the default settings into a 256-byte stack buffer and copies the
// NUL-terminated result out; 256 is far above the texts produced, which the random test keeps
// under 80 characters.
std::string text_of(uint32_t word, uint32_t address, bool full = false, disasm_symbol_fn cb = nullptr,
                    void* arg = nullptr) {
  char buffer[256];
  disasm_word_mode(word, address, buffer, sizeof buffer, arg, cb, full);
  return buffer;
}

// One expected disassembly. address is where the word sits, so pc-relative targets depend on it;
// full picks whether targets print as full 32-bit values or cut to 26 bits. Example: 0xEAFFFFFD at
// 0 has offset field 0xFFFFFD, that is -3 words or -12 bytes, so the target is 0 + 8 - 12 = -4,
// printed 0xfffffffc when full and 0x3fffffc otherwise.
struct Case {
  uint32_t word;
  uint32_t address;
  bool full;
  const char* text;
};

// Mnemonics with their suffixes are padded to nine columns before the operands, while 'Undefined
// Instruction' stands alone. Immediates below 10 print in decimal and the rest in hex (#9 against
// #0xa). A pc-relative load shows its target: 0xE59F0004 at 0x8000 has offset +4, so 0x8000 + 8 +
// 4 = 0x800c. A trailing ' ; (?)' marks words with an irregular field, such as 0xE10F0001, whose
// low nibble is 1.
const Case kCases[] = {
    // The worked examples.
    {0xE3A00001, 0x8000, false, "MOV      r0,#1"},
    {0xE59F0004, 0x8000, false, "LDR      r0,0x800c"},
    {0xE33FF003, 0x8000, false, "TEQP     pc,#3"},
    {0xE1A00120, 0x8000, false, "MOV      r0,r0,LSR #2"},
    {0xE4910004, 0x8000, false, "LDR      r0,[r1],#4"},
    {0xE7910102, 0x8000, false, "LDR      r0,[r1,r2,LSL #2]"},
    {0xE8BD8070, 0x8000, false, "LDMIA    r13!,{r4-r6,pc}"},
    {0xE9BD0003, 0x8000, false, "LDMIB    r13!,{r0,r1}"},
    {0xEAFFFFFE, 0x8000, false, "B        0x8000"},
    {0xE0200291, 0x8000, false, "MLA      r0,r1,r2,r0"},
    {0xE328F20F, 0x8000, false, "MSR      cpsr_flg,#0xf0000000"},
    {0xE12FF000, 0x8000, false, "MSR      cpsr_?,r0"},
    {0xED2D4203, 0x8000, false, "SFM      f4,4,[r13,#-0xc]!"},
    {0xEE0F010E, 0x8000, false, "ADFE     f0,f7,#0.5"},
    // Edge cases.
    {0xFAFFFFFE, 0x8000, false, "BNV      0x8000"},
    {0xEAFFFFFD, 0x0, false, "B        0x3fffffc"},
    {0xEAFFFFFD, 0x0, true, "B        0xfffffffc"},
    {0xE1A00020, 0x8000, false, "MOV      r0,r0,LSR #32"},
    {0xE1A00040, 0x8000, false, "MOV      r0,r0,ASR #32"},
    {0xE1A00060, 0x8000, false, "MOV      r0,r0,RRX"},
    {0xE1A00000, 0x8000, false, "MOV      r0,r0"},
    {0xE1A001E1, 0x8000, false, "MOV      r0,r1,ROR #3"},
    {0xE1A00110, 0x8000, false, "MOV      r0,r0,LSL r1"},
    {0xE1A0F51E, 0x8000, false, "MOV      pc,r14,LSL r5"},
    {0xE0610042, 0x8000, false, "RSB      r0,r1,r2,ASR #32"},
    {0xE6000010, 0x8000, false, "Undefined Instruction"},
    {0x17FFFFFF, 0x8000, false, "Undefined Instruction"},
    {0xE0810392, 0x8000, false, "UMULL    r0,r1,r2,r3"},
    {0xE0910392, 0x8000, false, "UMULLS   r0,r1,r2,r3"},
    {0xE0E10392, 0x8000, false, "SMLAL    r0,r1,r2,r3"},
    {0x00A10392, 0x8000, false, "UMLALEQ  r0,r1,r2,r3"},
    {0xE0C10392, 0x8000, false, "SMULL    r0,r1,r2,r3"},
    {0xED904200, 0x8000, false, "LFM      f4,4,[r0,#0]"},
    {0xED90C200, 0x8000, false, "LFM      f4,1,[r0,#0]"},
    {0xEDD0C200, 0x8000, false, "LFM      f4,3,[r0,#0]"},
    {0xE10F0001, 0x8000, false, "MRS      r0,cpsr ; (?)"},
    {0xE10E0000, 0x8000, false, "MRS      r0,cpsr ; (?)"},
    {0xE14F0000, 0x8000, false, "MRS      r0,spsr"},
    {0xE3A0040F, 0x8000, false, "MOV      r0,#0xf000000"},
    {0xEF000011, 0x8000, false, "SWI      0x11"},
    {0xEF000000, 0x8000, false, "SWI      0x0"},
    {0x1F123456, 0x8000, false, "SWINE    0x123456"},
    // Multiply, swap, PSR transfer.
    {0xE0100291, 0x8000, false, "MULS     r0,r1,r2"},
    {0xE1020091, 0x8000, false, "SWP      r0,r1,[r2]"},
    {0xE1420091, 0x8000, false, "SWPB     r0,r1,[r2]"},
    {0xE161F000, 0x8000, false, "MSR      spsr_ctl,r0"},
    {0xE1290000, 0x8000, false, "MSR      cpsr_all,r0 ; (?)"},
    // Data processing: suffixes, immediates, operand counts.
    {0xE0910002, 0x8000, false, "ADDS     r0,r1,r2"},
    {0xE351000A, 0x8000, false, "CMP      r1,#0xa"},
    {0xE3510009, 0x8000, false, "CMP      r1,#9"},
    {0xE35FF000, 0x8000, false, "CMPP     pc,#0"},
    {0xE1105001, 0x8000, false, "TST      r0,r1"},
    {0xE3E00000, 0x8000, false, "MVN      r0,#0"},
    {0x03B00001, 0x8000, false, "MOVEQS   r0,#1"},
    {0xE24F0030, 0x8000, false, "SUB      r0,pc,#0x30"},
    {0xE28F0008, 0x8000, false, "ADD      r0,pc,#8"},
    {0xE3E004FF, 0x8000, false, "MVN      r0,#0xff000000"},
    // Single transfers.
    {0xE5110030, 0x8000, false, "LDR      r0,[r1,#-0x30]"},
    {0xE5F10001, 0x8000, false, "LDRB     r0,[r1,#1]!"},
    {0xE4B10004, 0x8000, false, "LDRT     r0,[r1],#4"},
    {0xE4F10004, 0x8000, false, "LDRBT    r0,[r1],#4"},
    {0xE7010002, 0x8000, false, "STR      r0,[r1,-r2]"},
    {0xE6910002, 0x8000, false, "LDR      r0,[r1],r2"},
    {0xE5BF0004, 0x8000, false, "LDR      r0,0x800c"},
    {0xE51F0030, 0x8000, false, "LDR      r0,0x7fd8"},
    {0xE5100000, 0x8000, false, "LDR      r0,[r0,#-0]"},
    {0xE5810000, 0x8000, false, "STR      r0,[r1,#0]"},
    // Block transfers and register lists.
    {0xE92D400F, 0x8000, false, "STMDB    r13!,{r0-r3,r14}"},
    {0xE8D00015, 0x8000, false, "LDMIA    r0,{r0,r2,r4}^"},
    {0xE89000BB, 0x8000, false, "LDMIA    r0,{r0,r1,r3-r5,r7}"},
    {0xE8BDFFFF, 0x8000, false, "LDMIA    r13!,{r0-pc}"},
    {0xE8BDC000, 0x8000, false, "LDMIA    r13!,{r14,pc}"},
    {0xE8BD0000, 0x8000, false, "LDMIA    r13!,{}"},
    {0xE8000001, 0x8000, false, "STMDA    r0,{r0}"},
    // Branches.
    {0xEB000000, 0x8000, false, "BL       0x8008"},
    {0x4BFFFFFE, 0x8000, false, "BLMI     0x8000"},
    {0xEA7FFFFF, 0x0, false, "B        0x2000004"},
    {0xEA800000, 0x8000, false, "B        0x2008008"},
    {0xEA800000, 0x8000, true, "B        0xfe008008"},
    // Coprocessor transfers.
    {0xED900100, 0x8000, false, "LDFS     f0,[r0,#0]"},
    {0xED908100, 0x8000, false, "LDFD     f0,[r0,#0]"},
    {0xEDD00100, 0x8000, false, "LDFE     f0,[r0,#0]"},
    {0xEDD08100, 0x8000, false, "LDFP     f0,[r0,#0]"},
    {0xED8F8102, 0x8000, false, "STFD     f0,0x8010"},
    {0xEC900100, 0x8000, false, "LDC      P1,C0,[r0],#0"},
    {0xEC800200, 0x8000, false, "STC      P2,C0,[r0],#0"},
    {0xED503304, 0x8000, false, "LDCL     P3,C3,[r0,#-0x10]"},
    {0xED803300, 0x8000, false, "STC      P3,C3,[r0,#0]"},
    {0xECA13302, 0x8000, false, "STC      P3,C3,[r1],#8"},
    // FP data operations.
    {0xEE243105, 0x8000, false, "SUFS     f3,f4,f5"},
    {0xEE1001E1, 0x8000, false, "MUFDZ    f0,f0,f1"},
    {0xEE008101, 0x8000, false, "MVFS     f0,f1"},
    {0xEE018101, 0x8000, false, "MVFS     f0,f1 ; (?)"},
    {0xEE00810F, 0x8000, false, "MVFS     f0,#10"},
    {0xEED00100, 0x8000, false, "XX1S     f0,f0,f0"},
    {0xEEF88120, 0x8000, false, "NRMEP    f0,f0"},
    // CDP (any coprocessor but 1).
    {0xEE243305, 0x8000, false, "CDP      P3,0x2,C3,C4,C5,#0"},
    {0xEEF433E5, 0x8000, false, "CDP      P3,0xf,C3,C4,C5,#7"},
    // FP compare and register transfer.
    {0xEE90F111, 0x8000, false, "CMF      f0,f1"},
    {0xEEF0F119, 0x8000, false, "CNFE     f0,#1"},
    {0xEE10F110, 0x8000, false, "???      f0,f0"},
    {0xEE000110, 0x8000, false, "FLTS     f0,r0"},
    {0xEE012190, 0x8000, false, "FLTD     f1,r2"},
    {0xEE100111, 0x8000, false, "FIXS     r0,f1"},
    {0xEE100171, 0x8000, false, "FIXSZ    r0,f1"},
    {0xEE20011B, 0x8000, false, "WFSS     r0"},
    {0xEE501110, 0x8000, false, "RFCS     r1"},
    {0xEE600110, 0x8000, false, "???S     r0"},
    {0xEE900110, 0x8000, false, "???S     r0"},
    // MRC, MCR.
    {0xEE100010, 0x8000, false, "MRC      P0,0x0,r0,C0,C0,#0"},
    {0xEEE12312, 0x8000, false, "MCR      P3,0x7,r2,C1,C2,#0"},
};

// Each row runs twice, once with no callback and once with writes_nothing; the word is printed in
// hex on failure so the failing row can be found in the table.
TEST(Disasm, TextsOfEveryForm) {
  for (const Case& c : kCases) {
    EXPECT_EQ(text_of(c.word, c.address, c.full), c.text) << std::hex << c.word;
    // A callback that writes nothing leaves the same defaults.
    EXPECT_EQ(text_of(c.word, c.address, c.full, writes_nothing), c.text) << std::hex << c.word;
  }
}

// --- callback contract

struct Offer {
  // Which of the DK_ kinds the disassembler offered.
  int kind;
  // The signed value handed over: the byte offset for branches and transfers (negative when the
  // offset is subtracted), the immediate for pc ADD and SUB, and the number for SWI.
  int32_t value;
  // A computed address: the branch target, the pc-relative transfer target, or for ADD and SUB the
  // pc value 0x8008 at 0x8000; for register-based transfers it holds the base register number (1
  // for [r1,#4]), and for SWI it is 0.
  uint32_t address;
  // Transfer width in bytes, 4 for a word and 1 for LDRB; the non-transfer cases and the LDFS case
  // expect 0.
  int size;
};

// State shared with record through the void* argument: every call is logged, and text is what each
// call writes in place of the operand.
struct Recorder {
  std::vector<Offer> offers;
  const char* text = "sym";
};

// Logs its arguments, then copies the recorder's text one character at a time while out is below
// end, and returns the position after the last character written, so it never claims room beyond
// end.
char* record(int kind, int32_t value, uint32_t address, int size, void* arg, char* out, char* end) {
  auto* rec = static_cast<Recorder*>(arg);
  rec->offers.push_back({kind, value, address, size});
  for (const char* s = rec->text; *s && out < end; ++s) *out++ = *s;
  return out;
}

// Each word is disassembled at 0x8000 and must produce exactly one offer. Worked values: LDRB
// 0xE55F0004 subtracts its offset, giving value -4, address 0x8000 + 8 - 4 = 0x8004 and size 1;
// ADD r0,pc,#8 reports the immediate 8 with the pc value 0x8008, not their sum. Only the offered
// operand is replaced, so 'ADD      r0,pc,sym' keeps its registers.
TEST(Disasm, CallbackKindsValuesAndReplacementTexts) {
  struct CallbackCase {
    uint32_t word;
    Offer offer;
    const char* text;
  };
  const CallbackCase cases[] = {
      {0xEAFFFFFE, {DK_BRANCH, -8, 0x8000, 0}, "B        sym"},
      {0xEB000000, {DK_BRANCH, 0, 0x8008, 0}, "BL       sym"},
      {0xE59F0004, {DK_PCLOAD, 4, 0x800c, 4}, "LDR      r0,sym"},
      {0xE55F0004, {DK_PCLOAD, -4, 0x8004, 1}, "LDRB     r0,sym"},
      {0xE58F0004, {DK_PCSTORE, 4, 0x800c, 4}, "STR      r0,sym"},
      {0xED9F0101, {DK_PCLOAD, 4, 0x800c, 0}, "LDFS     f0,sym"},
      {0xE5910004, {DK_REGLOAD, 4, 1, 4}, "LDR      r0,sym"},
      {0xE5010004, {DK_REGSTORE, -4, 1, 4}, "STR      r0,sym"},
      {0xE28F0008, {DK_PCADD, 8, 0x8008, 0}, "ADD      r0,pc,sym"},
      {0xE24F0030, {DK_PCSUB, 0x30, 0x8008, 0}, "SUB      r0,pc,sym"},
      {0xEF000011, {DK_SWI, 0x11, 0, 0}, "SWI      sym"},
  };
  for (const auto& c : cases) {
    Recorder rec;
    std::string text = text_of(c.word, 0x8000, false, record, &rec);
    EXPECT_EQ(text, c.text) << std::hex << c.word;
    // ASSERT rather than EXPECT, so a word with no offer stops here before offers[0] is read.
    ASSERT_EQ(rec.offers.size(), 1u) << std::hex << c.word;
    EXPECT_EQ(rec.offers[0].kind, c.offer.kind) << std::hex << c.word;
    EXPECT_EQ(rec.offers[0].value, c.offer.value) << std::hex << c.word;
    EXPECT_EQ(rec.offers[0].address, c.offer.address) << std::hex << c.word;
    EXPECT_EQ(rec.offers[0].size, c.offer.size) << std::hex << c.word;
  }
  // Not offered: post-indexed and register offsets, ADD of other registers,
  // other opcodes with pc.
  for (uint32_t word : {0xE4910004u, 0xE7910102u, 0xE2810008u, 0xE38F0008u, 0xE1A0000Fu}) {
    Recorder rec;
    text_of(word, 0x8000, false, record, &rec);
    // These decode as post-indexed LDR, LDR with a scaled register offset, ADD r0,r1,#8, ORR
    // r0,pc,#8 and MOV r0,pc; a callback is present, yet it is not called for any of them.
    EXPECT_TRUE(rec.offers.empty()) << std::hex << word;
  }
}

// symbol_start is where the callback's text begins: nine mnemonic columns plus 'r0,' give 12, and
// 'sym' brings length to 15, the terminator not counted. With no offer, as for MOV r0,#1,
// symbol_start equals length.
TEST(Disasm, SymbolStartTellsWhereCallbackTextBegins) {
  char buffer[64];
  Recorder rec;
  DisasmText t = disasm_word(0xE59F0004, 0x8000, buffer, sizeof buffer, &rec, record);
  EXPECT_EQ(t.symbol_start, 12u);
  EXPECT_EQ(t.length, 15u);
  EXPECT_FALSE(t.truncated);
  t = disasm_word(0xE3A00001, 0x8000, buffer, sizeof buffer, &rec, record);
  EXPECT_EQ(t.symbol_start, t.length);
}

// Settings are passed explicitly to the overload taking DisasmSettings. Register names are looked
// up by number, so r4 to r6 print as v1 to v3, and the hex prefix replaces 0x both in addresses
// and in immediates.
TEST(Disasm, SettingsNameRegistersAndHexPrefix) {
  static const char* const core[16] = {"a1", "a2", "a3", "a4", "v1", "v2", "v3", "v4",
                                       "v5", "v6", "sl", "fp", "ip", "sp", "lr", "pc"};
  static const char* const fp[8] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"};
  DisasmSettings settings;
  disasm_set_register_names(settings, core, fp);
  disasm_set_hex_prefix(settings, "&");
  char buffer[128];
  disasm_word_mode(settings, 0xE8BD8070, 0x8000, buffer, sizeof buffer, nullptr, nullptr, false);
  EXPECT_STREQ(buffer, "LDMIA    sp!,{v1-v3,pc}");
  disasm_word_mode(settings, 0xEE0F010E, 0x8000, buffer, sizeof buffer, nullptr, nullptr, false);
  EXPECT_STREQ(buffer, "ADFE     F0,F7,#0.5");
  disasm_word_mode(settings, 0xE59F0004, 0x8000, buffer, sizeof buffer, nullptr, nullptr, false);
  EXPECT_STREQ(buffer, "LDR      a1,&800c");
  // Passing nullptr for both tables returns to the r0 to pc names while the '&' prefix stays set,
  // as the CMP text shows.
  disasm_set_register_names(settings, nullptr, nullptr);
  disasm_word_mode(settings, 0xE351000A, 0x8000, buffer, sizeof buffer, nullptr, nullptr, false);
  EXPECT_STREQ(buffer, "CMP      r1,#&a");
  // The defaults are untouched by another user's settings.
  EXPECT_EQ(text_of(0xE351000A, 0x8000), "CMP      r1,#0xa");
}

// --- bounded writing

// Writes 300 characters, each only while room is left, and claims all 300.
char* long_name(int, int32_t, uint32_t, int, void*, char* out, char* end) {
  for (int i = 0; i < 300; ++i)
    if (out + i < end) out[i] = char('a' + i % 26);
  // The returned pointer lies past end whenever the buffer is short, so the disassembler has to
  // bound its writing and its reported length by the buffer, not by this result.
  return out + 300;
}

TEST(Disasm, LongCallbackTextIsCutToTheBuffer) {
  // Only the first 256 bytes are handed over; the 64 bytes behind them keep 0x5A unless something
  // writes past the buffer, which the final loop checks byte by byte.
  std::vector<char> memory(256 + 64, '\x5A');
  char* buffer = memory.data();
  DisasmText t = disasm_word(0xEB000000, 0x8000, buffer, 256, nullptr, long_name);
  EXPECT_TRUE(t.truncated);
  // 255 is the buffer size minus one for the terminator: 'BL       ' fills nine columns, and the
  // callback's text fills the rest, starting at symbol_start 9.
  EXPECT_EQ(t.length, 255u);
  EXPECT_EQ(buffer[255], '\0');
  EXPECT_EQ(std::string(buffer, 9), "BL       ");
  EXPECT_EQ(t.symbol_start, 9u);
  for (std::size_t i = 256; i < memory.size(); ++i) ASSERT_EQ(memory[i], '\x5A') << i;
}

// For every table row and every buffer size from 0 up to one past the text's own length, the
// output must be the longest prefix that fits beside a terminator. Example: 'MOV      r0,#1' has
// 14 characters, so size 15 holds it whole and is not truncated, while size 14 holds 13 characters
// and sets truncated.
TEST(Disasm, SmallBuffersHoldAPrefixOfTheText) {
  for (const Case& c : kCases) {
    const std::string full = text_of(c.word, c.address, c.full);
    for (std::size_t size = 0; size <= full.size() + 1; ++size) {
      std::vector<char> memory(size + 8, '\x5A');
      DisasmText t = disasm_word_mode(c.word, c.address, memory.data(), size, nullptr, nullptr, c.full);
      for (std::size_t i = size; i < memory.size(); ++i) ASSERT_EQ(memory[i], '\x5A') << std::hex << c.word;
      // With size 0 nothing may be written, not even a terminator; the guard loop above has
      // already checked every byte from 0 on.
      if (size == 0) {
        EXPECT_EQ(t.length, 0u);
        continue;
      }
      const std::size_t expect = std::min(full.size(), size - 1);
      ASSERT_EQ(std::string(memory.data()), full.substr(0, expect)) << std::hex << c.word << " size " << size;
      EXPECT_EQ(t.truncated, full.size() > size - 1);
    }
  }
}

// The fixed seed 2024 makes any failure repeat. Each round checks that writes_nothing changes no
// text, then disassembles into a random buffer of 0 to 47 bytes. Odd rounds use the wide settings,
// and the long_name callback is used when bit 1 of i is set. The guard bytes and a terminator
// inside the buffer are then checked.
TEST(Disasm, RandomWordsStayInBoundsAndAreDeterministic) {
  static const char* const long_names[16] = {
      "register_zero_with_a_rather_long_name", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
      "r8", "r9", "r10", "r11", "r12", "r13", "r14", "program_counter_with_a_long_name"};
  // Long names for r0 and pc and a 32-character hex prefix make texts far longer than the small
  // buffers below.
  DisasmSettings wide;
  disasm_set_register_names(wide, long_names, nullptr);
  disasm_set_hex_prefix(wide, "0x0x0x0x0x0x0x0x0x0x0x0x0x0x0x0x");
  std::mt19937 rng(2024);
  for (int i = 0; i < 300000; ++i) {
    const uint32_t word = rng(), address = rng();
    const bool full = rng() & 1;
    char a[256], b[256];
    disasm_word_mode(word, address, a, sizeof a, nullptr, nullptr, full);
    disasm_word_mode(word, address, b, sizeof b, nullptr, writes_nothing, full);
    ASSERT_STREQ(a, b) << std::hex << word;
    ASSERT_LT(std::strlen(a), 80u) << std::hex << word;  // defaults fit easily
    const std::size_t size = rng() % 48;
    std::vector<char> memory(size + 8, '\x5A');
    // Either arm of the conditional yields a temporary DisasmSettings, and binding it to a const
    // reference keeps it alive for the rest of the round.
    const DisasmSettings& settings = (i & 1) ? wide : DisasmSettings{};
    disasm_word_mode(settings, word, address, memory.data(), size, nullptr, (i & 2) ? long_name : nullptr, full);
    for (std::size_t k = size; k < memory.size(); ++k) ASSERT_EQ(memory[k], '\x5A') << std::hex << word;
    if (size) {
      // At least one zero byte must lie within the first size bytes, so every nonempty buffer ends
      // up terminated even when the text is cut.
      ASSERT_NE(std::memchr(memory.data(), 0, size), nullptr);
    }
  }
}

}  // namespace
}  // namespace zel
