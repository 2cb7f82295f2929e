// The object as users see it. Sources are assembled by the zelasm program
// and decoded by deczof, and the text is compared exactly in both byte
// orders: areas with their attributes, relocation directives of every kind
// the assembler writes, the symbol table (its count comes from the final
// state of pass 2, after EXPORT added symbols there), the string table and
// the -g line-number tables. The bytes of the chunk-file header are checked
// directly, and so is the a.out form, which no tool reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/tests/asm_harness.h"
#include "support/byte_order.h"
#include "testlib/run_tool.h"

namespace zel::as::test {
namespace {

using zel::test::RunOptions;
using zel::test::RunResult;
using zel::test::ScratchDir;

RunResult run_in(const ScratchDir& dir, const char* tool, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = dir.path();
  return zel::test::run_tool(tool, args, o);
}

// Assembles t.s (with extra files) and decodes t.o with the given flags.
std::string assemble_and_decode(const std::string& source, const std::vector<std::string>& asm_args,
                                const std::string& flags, const std::map<std::string, std::string>& files = {}) {
  ScratchDir dir;
  dir.write("t.s", source);
  for (const auto& [name, text] : files) dir.write(name, text);
  std::vector<std::string> args = asm_args;
  args.push_back("t.s");
  RunResult a = run_in(dir, ZEL_TOOL_ZELASM, args);
  EXPECT_EQ(a.status, 0) << a.err;
  RunResult d = run_in(dir, ZEL_TOOL_DECZOF, {flags, "t.o"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "");
  return d.out;
}

void replace(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

const char* const kEverything =
    "        AREA |code|, CODE, READONLY\n"
    "        IMPORT ext\n"
    "        IMPORT weakling, WEAK\n"
    "        IMPORT fpfunc[fpregargs]\n"
    "        EXPORT start[leaf], table[data]\n"
    "        ENTRY\n"
    "start   BL ext\n"                 // PC-relative to a symbol
    "        B other\n"                // to a constant: PC-relative to the own area
    "        LDR r0, =ext\n"           // literal holding a symbol
    "        LDR r1, =table\n"         // literal holding another area's address
    "        SWI ext\n"                // word relocation of an SWI
    "        LDR r2, thing\n"          // based area
    "        LDR r3, =0x12345678\n"
    "        KEEP\n"
    "kept    BL fpfunc\n"
    "        STRONG strongsym\n"
    "        BL weakling\n"
    "        AREA |data|, DATA\n"
    "table   DCD start, ext, 7\n"      // word relocations against an area and a symbol
    "        DCW 1, 2\n"
    "        DCB \"ab\", 0\n"
    "        AREA |zero|, NOINIT\n"
    "        % 64\n"
    "        AREA |sb|, DATA, BASED r9\n"
    "thing   DCD 0\n"
    "        AREA |abs|, CODE, ABS\n"
    "        ORG 0x1000\n"
    "other   MOV pc, lr\n"
    "size    EQU 42\n"
    "        EXPORT size\n"
    "        END\n";

const char* const kEverythingDecoded = R"(
** Identification (file t.o)

ZEL ZOF Macro Assembler 2.21 (Z.E.L.)

** Header (file t.o)

ZOF file type: Little-endian, Relocatable object code
ZOF Version:   311
No of areas:     5
No of symbols:  15

Entry point at offset 0x0000 in area "code"

** Area code, Alignment 4, Size 48 (0x0030), 8 relocations
        Attributes: Code{32bit}: Read only

000000: ebfffffe ea0003fd e59f0014 e59f1014 ef000000 e5992000 e59f300c ebfffff7
000020: ebfffff6 00000000 00000000 12345678

** Relocation table

At 000000: Instr[ebfffffe] PC-relative to symbol ext
At 000004: Instr[ea0003fd] PC-relative to base of area code
At 000010: Word [ef000000] displaced by symbol ext
At 000014: Instr[e5992000] base-relative to base of area sb
At 00001c: Instr[ebfffff7] PC-relative to symbol fpfunc
At 000020: Instr[ebfffff6] PC-relative to symbol weakling
At 000024: Word [00000000] displaced by symbol ext
At 000028: Word [00000000] displaced by base of area data


** Area data, Alignment 4, Size 20 (0x0014), 2 relocations
        Attributes: Data: Read Write

000000: 00000000 00000000 00000007 00020001 00006261

** Relocation table

At 000000: Word [00000000] displaced by base of area code
At 000004: Word [00000000] displaced by symbol ext


** Area zero, Alignment 4, Size 64 (0x0040), 0 relocations
        Attributes: Data: Zero initialised: Read Write


** Area sb, Alignment 4, Size 4 (0x0004), 0 relocations
        Attributes: Data: Based r9: Read Write

000000: 00000000

** Area abs, Alignment 4, Size 4 (0x0004), 0 relocations
        Attributes: Absolute: Code{32bit}: Read Write
        Base address 0x001000

001000: e1a0f00e

** Symbol Table (file t.o):-

code                 : Local,  Relative, offset 0x0000 in area "code"
ext                  : External reference
weakling             : External reference, Weak
fpfunc               : External reference, FPRegArgs, 
kept                 : Local,  Relative, offset 0x001c in area "code"
strongsym            : Global, Relative, Strong, offset 0x0020 in area "code"
data                 : Local,  Relative, offset 0x0000 in area "data"
table                : Global, Data, Relative, offset 0x0000 in area "data"
zero                 : Local,  Relative, offset 0x0000 in area "zero"
sb                   : Local,  Relative, offset 0x0000 in area "sb"
thing                : Local,  Relative, offset 0x0000 in area "sb"
abs                  : Local,  Absolute, value 0x1000
other                : Local,  Absolute, value 0x1000
size                 : Global, Absolute, value 0x002a
start                : Global, Leaf, Relative, offset 0x0000 in area "code"


** String Table (file t.o):-

Offset  String-name
-------------------
     4: code
     9: data
    14: zero
    19: sb
    22: abs
    26: ext
    30: weakling
    39: fpfunc
    46: kept
    51: strongsym
    61: table
    67: thing
    73: other
    79: size
    84: start
)";

TEST(ObjectDecoded, AreasRelocationsSymbolsAndStringsInBothByteOrders) {
  // "start" and "size" enter the symbol table at their EXPORT lines in pass
  // 2; the header's count includes them.
  std::string little = kEverythingDecoded;
  EXPECT_EQ(assemble_and_decode(kEverything, {}, "-agrst"), little);
  std::string big = little;
  replace(big, "Little-endian", "Big-endian");
  replace(big, "00000007 00020001 00006261", "00000007 00010002 61620000");
  EXPECT_EQ(assemble_and_decode(kEverything, {"-BIgend"}, "-agrst"), big);
}

TEST(ObjectDecoded, CodeAreaAttributesFollowTheSettings) {
  struct Case {
    std::vector<std::string> args;
    const char* attributes;
  };
  const Case cases[] = {
      {{}, "Code{32bit}: Read only"},
      {{"-ZPCS", "3/26bit/nosw"}, "Code{NoSWStackCheck}: Read only"},
      {{"-ZPCS", "3/32bit/reent"}, "Code{32bit}: Read only"},
  };
  for (const Case& c : cases) {
    std::string out = assemble_and_decode("        AREA |c|, CODE, READONLY\n        END\n", c.args, "-d");
    EXPECT_NE(out.find(std::string("        Attributes: ") + c.attributes + "\n"), std::string::npos) << out;
  }
}

// Line numbers: a macro's code belongs to the calling line, a WHILE loop
// steps back (long form, signed), an included file has its own entry (with
// no fragment when it holds no code) and the includer's lines after it a new
// entry, each entry one fragment, a large reservation splits
// into items of at most 0xFFFF bytes, and each code area has its section.
const char* const kDebugSource =
    "        AREA |code|, CODE, READONLY\n"
    "        MACRO\n"
    "        TWICE $r\n"
    "        ADD $r, $r, #1\n"
    "        ADD $r, $r, #1\n"
    "        MEND\n"
    "start   MOV r0, #0\n"
    "        TWICE r0\n"
    "        GBLA n\n"
    "n       SETA 2\n"
    "        WHILE n > 0\n"
    "        SUB r1, r1, #1\n"
    "        SUB r2, r2, #1\n"
    "n       SETA n - 1\n"
    "        WEND\n"
    "        GET inc.s\n"
    "        MOV pc, lr\n"
    "        % 70000\n"
    "        AREA |data|, DATA\n"
    "        DCD 1\n"
    "        AREA |more|, CODE\n"
    "        NOP\n"
    "        GET defs.s\n"
    "        END\n";

const char* const kDebugDecoded = R"(** Area DEBUG_AREA, Alignment 4, Size 296 (0x0128), 6 relocations
        Attributes: Data: Read only: Debugging tables

000000 Section: length 36
    Language: Assembler
    Flags: line number info, no variable info
    Debugging table version: 2
    Code: address code, size = 0x11194
    Data: address 0x0, size = 0x0
    File info offset = 0x000024
    Section size = 192
    Section name: "t"
000024 File Info: length 156
000028 Entry length = 52: "t.s" date 0x00000000 1 fragments
000038   Fragment 0 (size 36): lines 7 to 13
000038   Code address code, size 0x1c
00004c     0x000000 line 7       (S 0x4 1)
00004e     0x000004 line 8       (S 0x8 4)
000050     0x00000c line 12       (S 0x4 1)
000052     0x000010 line 13       (L 0x4 -1)
000058     0x000014 line 12       (S 0x4 1)
00005a     0x000018 line 13       (S 0x4 0)
00005c Entry length = 44: "inc.s" date 0x00000000 1 fragments
000070   Fragment 0 (size 22): lines 1 to 1
000070   Code address 0x1c+code, size 0x4
000084     0x00001c line 1       (S 0x4 0)
000088 Entry length = 52: "t.s" date 0x00000000 1 fragments
000098   Fragment 0 (size 34): lines 17 to 18
000098   Code address 0x20+code, size 0x11174
0000ac     0x000020 line 17       (S 0x4 1)
0000ae     0x000024 line 18       (L 0xffff 0)
0000b4     0x010023 line 18/2     (L 0x1171 0)
0000bc Entry length = 0 => end of file info
0000c0 Section: length 36
    Language: Assembler
    Flags: line number info, no variable info
    Debugging table version: 2
    Code: address more, size = 0x4
    Data: address 0x0, size = 0x0
    File info offset = 0x000024
    Section size = 104
    Section name: "t"
0000e4 File Info: length 68
0000e8 Entry length = 40: "t.s" date 0x00000000 1 fragments
0000f8   Fragment 0 (size 22): lines 22 to 22
0000f8   Code address more, size 0x4
00010c     0x000000 line 22       (S 0x4 0)
000110 Entry length = 20: "defs.s" date 0x00000000 0 fragments
000124 Entry length = 0 => end of file info


)";

TEST(ObjectDecoded, DebugAreaHoldsOneLineTableSectionPerCodeArea) {
  const std::map<std::string, std::string> files = {{"inc.s", "        MOV r3, #3\n"}, {"defs.s", "k EQU 1\n"}};
  for (const char* order : {"-LIttleend", "-BIgend"}) {
    std::string out = assemble_and_decode(kDebugSource, {"-g", order}, "-g", files);
    std::size_t at = out.find("** Area DEBUG_AREA");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), kDebugDecoded) << order;
  }
}

TEST(ObjectBytes, ChunkFileHeaderAndObjectHeader) {
  Assembled a = assemble_text("        AREA |c|, CODE, READONLY\n        MOV r0, r0\n        END\n");
  ASSERT_EQ(a.status, 0) << a.err;
  const std::vector<uint8_t>& o = a.object;
  ASSERT_GE(o.size(), 200u);
  auto word = [&](std::size_t at) { return load32(o.data() + at, ByteOrder::Little); };
  auto text = [&](std::size_t at, std::size_t n) { return std::string(o.begin() + long(at), o.begin() + long(at + n)); };
  EXPECT_EQ(word(0), 0xC3CBC6C5u);
  EXPECT_EQ(word(4), 7u);  // directory entries
  EXPECT_EQ(word(8), 5u);  // in use
  const char* const names[] = {"OBJ_HEAD", "OBJ_AREA", "OBJ_SYMT", "OBJ_STRT", "OBJ_IDFN", "Unused  ", "Unused  "};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(text(12 + 16 * std::size_t(i), 8), names[i]);
  EXPECT_EQ(word(12 + 8), 124u);     // OBJ_HEAD at 124
  EXPECT_EQ(word(12 + 12), 44u);     // 24 + 20 x 1 area
  for (std::size_t e : {5, 6}) EXPECT_EQ(word(12 + 16 * e + 8) | word(12 + 16 * e + 12), 0u);
  EXPECT_EQ(word(124), 0xC5E2D080u);
  EXPECT_EQ(word(128), 311u);
  EXPECT_EQ(word(132), 1u);          // areas
  EXPECT_EQ(word(148 + 4), 0x00012202u);  // CODE, READONLY, 32bit; alignment 2
  const uint32_t idfn = word(12 + 4 * 16 + 8), idfn_size = word(12 + 4 * 16 + 12);
  EXPECT_EQ(idfn_size, 40u);
  EXPECT_EQ(text(idfn, 38), std::string("ZEL ZOF Macro Assembler 2.21 (Z.E.L.)") + '\0');
  // Big-endian: the magic as C3 CB C6 C5 and the instruction's bytes in
  // target order.
  Assembled b = assemble_text("        AREA |c|, CODE, READONLY\n        MOV r0, r0\n        END\n", {"-BIgend"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(std::vector<uint8_t>(b.object.begin(), b.object.begin() + 4), (std::vector<uint8_t>{0xC3, 0xCB, 0xC6, 0xC5}));
  EXPECT_EQ(b.area(0), (std::vector<uint8_t>{0xE1, 0xA0, 0x00, 0x00}));
}

TEST(ObjectBytes, DebugAreaAttributesAndSizes) {
  Assembled a = assemble_text("        AREA |c|, CODE\n        MOV r0, r0\n        MOV r1, r1\n        END\n", {"-g"});
  ASSERT_EQ(a.status, 0) << a.err;
  auto word = [&](std::size_t at) { return load32(a.object.data() + at, ByteOrder::Little); };
  EXPECT_EQ(word(132), 2u);                // the code area and DEBUG_AREA
  EXPECT_EQ(word(148 + 20 + 4), 0x0000A002u);
  // One section of language 4 whose line items cover the 8 bytes of code.
  std::vector<uint8_t> d = a.area(1);
  ASSERT_GE(d.size(), 40u);
  EXPECT_EQ(d[4], 4);
  EXPECT_EQ(a.relocs(1).size(), 2u);  // code start of the section and of the fragment
}

// ---- a.out ----

std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t count,
                               ByteOrder order) {
  std::vector<uint32_t> w;
  for (std::size_t i = 0; i < count && from + 4 * i + 4 <= bytes.size(); ++i)
    w.push_back(load32(bytes.data() + from + 4 * i, order));
  return w;
}

const char* const kAoutSource =
    "        .text\n"
    "        .global main\n"
    "        IMPORT puts\n"
    "main:   ldr r0, #msg\n"      // literal: the data address counted from the start of text
    "        bl  puts\n"          // external branch
    "        b   data_code\n"     // branch into the data segment
    "        b   0x40\n"          // branch to a constant
    "        .data\n"
    "msg:    .asciz \"hi\"\n"
    "        .word msg, puts\n"
    "data_code: mov r0, r0\n"
    "        .bss\n"
    "buf:    .space 16\n";

TEST(Aout, HeaderSegmentsRelocationsSymbolsAndStrings) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    Assembled a = assemble_text(kAoutSource, order == ByteOrder::Big ? std::vector<std::string>{"-BIgend"}
                                                                     : std::vector<std::string>{});
    ASSERT_EQ(a.status, 0) << a.err;
    const std::vector<uint8_t>& o = a.object;
    ASSERT_EQ(o.size(), 154u);
    // magic, text, data, bss, symbols, entry, text and data relocations
    EXPECT_EQ(words_of(o, 0, 8, order), (std::vector<uint32_t>{0407, 20, 16, 16, 24, 0, 32, 16}));
    EXPECT_EQ(words_of(o, 32, 5, order),
              (std::vector<uint32_t>{0xE59F0008, 0xEBFFFFFD, 0xEA000004, 0xEA00000B, 20}));
    EXPECT_EQ(std::string(o.begin() + 52, o.begin() + 56), std::string("hi\0\0", 4));
    EXPECT_EQ(words_of(o, 56, 3, order), (std::vector<uint32_t>{20, 0, 0xE1A00000}));
    // Text: puts (external, branch), data (PC-relative branch), absolute
    // (PC-relative branch to a constant), data (word); data: data, puts.
    EXPECT_EQ(words_of(o, 68, 12, order),
              (std::vector<uint32_t>{4, 0x0E000000, 8, 0x07000006, 12, 0x07000002, 16, 0x04000006,  //
                                     4, 0x04000006, 8, 0x0C000000}));
    // Symbols: puts (imported), main (text, exported); their type bytes
    // are bytes in either order.
    EXPECT_EQ(words_of(o, 116, 1, order)[0], 4u);
    EXPECT_EQ(o[120], 1);
    EXPECT_EQ(words_of(o, 124, 2, order), (std::vector<uint32_t>{0, 9}));
    EXPECT_EQ(o[132], 5);
    EXPECT_EQ(words_of(o, 136, 2, order), (std::vector<uint32_t>{0, 14}));
    EXPECT_EQ(std::string(o.begin() + 144, o.end()), std::string("puts\0main\0", 10));
  }
}

TEST(Aout, SegmentLimitsAndWhatItCannotHold) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"        AOUT\n        AREA |x|, CODE\n        AREA |y|, CODE\n        END\n", "Too many code areas for a.out"},
      {"        AOUT\n        AREA |x|, DATA\n        AREA |y|, DATA\n        END\n", "Too many data areas for a.out"},
      {"        AOUT\n        AREA |x|, NOINIT\n        AREA |y|, NOINIT\n        END\n", "Too many bss areas for a.out"},
      {"        AOUT\n        IMPORT w, WEAK\n        AREA |x|, CODE\n        BL w\n        END\n",
       "Weak symbols not permitted in a.out"},
      {"        AOUT\n        AREA |x|, CODE\n        STRONG s\n        END\n", "STRONG directive not suported by a.out"},
      {"        AOUT\n        IMPORT e\n        AREA |x|, CODE\n        LDR r0, e\n        END\n",
       "a.out can't handle external adresses except for branches"},
      {"        AREA |x|, CODE\n        AOUT\n        END\n", "Too late to change output format"},
  };
  for (const Case& c : cases) {
    Assembled a = assemble_text(c.source);
    EXPECT_EQ(a.status, 1) << c.source;
    EXPECT_NE(a.err.find(std::string("Error: ") + c.message), std::string::npos) << c.source << a.err;
    EXPECT_FALSE(a.has_object()) << c.source;
  }
  // Native source with AOUT: one area of each kind, entry and exports.
  Assembled a = assemble_text(
      "        AOUT\n        AREA |c|, CODE\n        NOP\n        ENTRY\n        EXPORT here\n"
      "here    NOP\n        AREA |d|, DATA\n        DCD here\n        AREA |z|, NOINIT\n        % 8\n        END\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(words_of(a.object, 0, 8, ByteOrder::Little), (std::vector<uint32_t>{0407, 8, 4, 8, 12, 4, 0, 8}));
}

}  // namespace
}  // namespace zel::as::test
