// Instruction encoding: one row per form (source line -> word), the error
// and warning texts of each class, literal pools, relocations and the
// banked-register check. Words were worked out by hand from the field
// layouts, not taken from the encoder.
#include <gtest/gtest.h>

#include "asm/tests/asm_harness.h"

namespace zel::as::test {
namespace {

// One row of kWords: a single source line and the word expected first in the assembled output.
struct WordCase {
  // Given without indent, since OneWordForms adds eight spaces itself. Text in the first column is
  // read as a label, as with start and later in TwoWordAndLabelForms.
  const char* line;
  // Only words()[0] is compared, so any literal pool after the instruction goes unchecked. For
  // example, MOV r0, #0x3FC gives 0xE3A00FFF: its low twelve bits 0xFFF hold the piece 0xFF and
  // rotation field 15, rotated right by 30 back to 0x3FC.
  uint32_t word;
};

// Some rows check a substituted form. MOV r0, #-1 gives the same word as MVN r0, #0, ADD #-4
// becomes SUB #4, CMP #-1 becomes CMN #1, and AND #0xFFFFFF00 becomes BIC #0xFF. Pc-relative rows
// sit at address 0, where pc reads 8. So LDR r0, . + 16 is LDR r0, [pc, #16 - 8] and B . has
// offset -8 / 4 = -2, which is 0xFFFFFE.
const WordCase kWords[] = {
    // Data processing, immediates and the complement substitutions.
    {"MOV r0, #0x3FC", 0xE3A00FFF},
    {"MOV r0, #-1", 0xE3E00000},
    {"ADD r0, r0, #-4", 0xE2400004},
    {"CMP r0, #-1", 0xE3700001},
    {"CMN r0, #-2", 0xE3500002},
    {"ADC r0, r0, #-1", 0xE2C00000},
    {"AND r0, r0, #0xFFFFFF00", 0xE3C000FF},
    {"BIC r0, r0, #0xFFFFFFFE", 0xE2000001},
    {"ORR r0, r0, #0xF0000000", 0xE380020F},
    {"MOV r0, #1, 2", 0xE3A00101},
    {"MVN r0, #0", 0xE3E00000},
    {"ADDS r0, r1, #1", 0xE2910001},
    {"ADDEQS r0, r1, #1", 0x02910001},
    {"addeq r0, r1, #255", 0x028100FF},
    {"SUBNE r2, r3, r4", 0x10432004},
    {"RSB r0, r0, #0", 0xE2600000},
    {"EOR r0, r0, r0", 0xE0200000},
    {"MOV pc, lr", 0xE1A0F00E},
    {"TST r0, #1", 0xE3100001},
    {"TEQP pc, #0", 0xE33FF000},
    {"CMPP r0, r1", 0xE150F001},
    {"MOVGT r0, r1", 0xC1A00001},
    {"MOVHS r0, r1", 0x21A00001},
    {"MOVLO r0, r1", 0x31A00001},
    // Shifts.
    {"MOV r1, r2, LSL #3", 0xE1A01182},
    {"MOV r0, r1, ASR #32", 0xE1A00041},
    {"MOV r0, r1, LSR #32", 0xE1A00021},
    {"MOV r0, r1, RRX", 0xE1A00061},
    {"MOV r0, r1, ror #4", 0xE1A00261},
    {"MOV r0, r1, ASL #1", 0xE1A00081},
    {"MOV r0, r1, LSL #0", 0xE1A00001},
    {"ADD r0, r1, r2, LSL r3", 0xE0810312},
    // Multiplies and swaps.
    {"MUL r0, r1, r2", 0xE0000291},
    {"MLA r0, r1, r2, r3", 0xE0203291},
    {"MULS r4, r5, r6", 0xE0140695},
    {"QML r0, r1, r2", 0xE0000291},
    {"SMULL r0, r1, r2, r3", 0xE0C10392},
    {"UMLALS r0, r1, r2, r3", 0xE0B10392},
    {"SMLALEQ r4, r5, r6, r7", 0x00E54796},
    {"SWP r0, r1, [r2]", 0xE1020091},
    {"SWPB r0, r1, [r2]", 0xE1420091},
    // PSR transfers.
    {"MRS r0, CPSR", 0xE10F0000},
    {"MRS r1, spsr", 0xE14F1000},
    {"MSR CPSR_flg, r0", 0xE128F000},
    {"MSR cpsr_ctl, r0", 0xE121F000},
    {"MSR SPSR, r1", 0xE169F001},
    {"MSR cpsr_all, r2", 0xE129F002},
    {"MSR CPSR_flg, #0xF0000000", 0xE328F20F},
    // Single transfers.
    {"LDR r0, [r1]", 0xE5910000},
    {"LDR r0, [r1, #4]", 0xE5910004},
    {"LDR r0, [r1, #-4]", 0xE5110004},
    {"LDR r0, [r1, #4]!", 0xE5B10004},
    {"LDR r0, [r1], #-4", 0xE4110004},
    {"LDR r0, [r1], #4", 0xE4910004},
    {"LDR r0, [r1, r2, LSL #2]", 0xE7910102},
    {"LDR r0, [r1, -r2]", 0xE7110002},
    {"LDR r0, [r1], r2", 0xE6910002},
    {"LDRB r0, [r1]", 0xE5D10000},
    {"STRB r0, [r1, #1]", 0xE5C10001},
    {"LDRT r0, [r1]", 0xE4B10000},
    {"LDRBT r0, [r1], #1", 0xE4F10001},
    {"STR r0, [r1]!", 0xE4810000},
    {"LDR r0, [pc, #8]", 0xE59F0008},
    {"LDR r0, . + 16", 0xE59F0008},
    {"ldr r0, =0xFF00", 0xE3A00CFF},
    {"LDR r0, =-2", 0xE3E00001},
    // Block transfers and their stack names.
    {"LDMFD sp!, {r0-r3, pc}", 0xE8BD800F},
    {"STMFD sp!, {r0-r3, lr}", 0xE92D400F},
    {"LDMIA r0, {r1}", 0xE8900002},
    {"LDMDB r0!, {r1, r2}", 0xE9300006},
    {"STMIB r0, {r4-r6}^", 0xE9C00070},
    {"LDMEA r13, {r0}", 0xE91D0001},
    {"LDMFA r13!, {r0}", 0xE83D0001},
    {"LDMED r13!, {r0}", 0xE9BD0001},
    {"STMED r13!, {r0}", 0xE82D0001},
    {"STMFA r13!, {r0}", 0xE9AD0001},
    {"STMEA r13!, {r0}", 0xE8AD0001},
    // Branches and SWI.
    {"B .", 0xEAFFFFFE},
    {"BEQ . + 8", 0x0A000000},
    {"BL . + 12", 0xEB000001},
    {"BLE .", 0xDAFFFFFE},
    {"BLS .", 0x9AFFFFFE},
    {"SWI 0x123456", 0xEF123456},
    {"SWINE 1", 0x1F000001},
    // ADR.
    {"ADR r0, . + 16", 0xE28F0008},
    {"ADR r1, .", 0xE24F1008},
    {"ADR r0, 0x1000", 0xE3A00A01},
    // Floating point.
    {"LDFD f0, [r1, #8]", 0xED918102},
    {"STFS f1, [r2]", 0xED821100},
    {"LDFE f2, [r3, #-4]!", 0xED732101},
    {"LDFE f2, [r11]!", 0xECFB2100},  // post-indexed by 0
    {"STFP f0, [r0], #8", 0xECE08102},
    {"ADFS f0, f1, #1", 0xEE010109},
    {"MVFD f0, f1", 0xEE008181},
    {"MUFEZ f2, f3, f4", 0xEE1B2164},
    {"SQTDP f0, f1", 0xEE4081A1},
    {"NRMS f0, f1", 0xEEF08101},
    {"CMF f0, f1", 0xEE90F111},
    {"CNFE f2, #0", 0xEEF2F118},
    {"CMFLTE f0, f1", 0xBED0F111},
    {"CMFELT f0, f1", 0xBED0F111},  // as the disassembler prints it
    {"FLTD f1, r2", 0xEE012190},
    {"FLT f1, r2", 0xEE012110},
    {"FIXZ r0, f1", 0xEE100171},
    {"FIXSZ r0, f1", 0xEE100171},
    {"FIXD r0, f1", 0xEE100111},
    {"WFS r0", 0xEE200110},
    {"WFSS r0", 0xEE200110},  // the letters the disassembler prints
    {"RFSEQDZ r2", 0x0E3021F0},
    {"RFC r1", 0xEE501110},
    {"LFM f0, 4, [r13]", 0xED9D0200},
    {"SFM f4, 4, [r13, #-12]!", 0xED2D4203},
    {"SFMFD f4, 4, [r13]!", 0xED2D420C},
    {"LFMFD f4, 2, [r13]!", 0xECFD4206},
    // Generic coprocessor.
    {"LDC p1, c2, [r3]", 0xED932100},
    {"STCL p2, c3, [r4, #8]", 0xEDC43202},
    {"STC p11, c15, [r4]!", 0xECA4FB00},  // post-indexed by 0
    {"CDP p1, 2, c3, c4, c5", 0xEE243105},
    {"CDP p15, 15, c0, c0, c0, 7", 0xEEF00FE0},
    {"MCR p15, 0, r0, c1, c0, 0", 0xEE010F10},
    {"MRC p1, 7, r2, c3, c4, 5", 0xEEF321B4},
};

// Each row is assembled in its own run with -CPU zel7m. Under the default target, UMULL draws
// "Instruction not supported on targeted CPU", as kWarnings shows.
TEST(Encoder, OneWordForms) {
  for (const auto& c : kWords) {
    Assembled a = assemble_text(in_code_area(std::string("        ") + c.line + "\n"), {"-CPU", "zel7m"});
    // ASSERT returns from the whole test, so a failing row stops the rows after it from being
    // checked.
    ASSERT_EQ(a.status, 0) << c.line << "\n" << a.err;
    // Guards the words()[0] index below against an empty result.
    ASSERT_GE(a.words().size(), 1u) << c.line;
    // gtest prints both values in decimal, so the word actually produced is streamed again in hex.
    EXPECT_EQ(a.words()[0], c.word) << c.line << std::hex << " got " << a.words()[0];
  }
}

// Two-word branches and ADRL, which always gives two words, with labels checked by position from
// address 0. BLT start at 0 gives offset (0 - 8) / 4 = -2, so 0xBAFFFFFE. BLLT start at 4 gives (0
// - 12) / 4 = -3, so 0xBBFFFFFD. ADRL r0, 0x1234 is a constant, so it becomes MOV r0, #0x1000 then
// ADD r0, r0, #0x234. B later at 0x10 to 0x14 gives (0x14 - 0x18) / 4 = -1.
TEST(Encoder, TwoWordAndLabelForms) {
  Assembled a = assemble_text(in_code_area(
      "start   BLT start\n"
      "        BLLT start\n"
      "        ADRL r0, 0x1234\n"
      "        B later\n"
      "later   ADRL r2, later + 0x10008\n"));
  // ADRL r0, 0x1234 ends as 0xE2800F8D, since 0x8D rotated right by 30 is 0x234. The second piece
  // of the last ADRL is rotated 0, so it adds 0.
  ASSERT_EQ(a.status, 0) << a.err;
  // ADRL at 0x14 to 0x10008 ahead of it: pc-relative value 0x10000, whose
  // lowest set bit lands in an 8-bit piece rotated by 16; the rest is zero.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xBAFFFFFE, 0xBBFFFFFD, 0xE3A00A01, 0xE2800F8D, 0xEAFFFFFF,
                                              0xE28F2801, 0xE2822800}));
}

// Both lines go into one run; the constant ADRL starts at 8. MVN r1, #0x1000 gives 0xFFFFEFFF, and
// subtracting 0x234 gives 0xFFFFEDCB.
TEST(Encoder, AdrlSubtractsWhenTheValueIsMostlyOnes) {
  // -0x1234 from here: 17 or more one bits, so SUB pieces of (value - 1).
  Assembled a = assemble_text(in_code_area("        ADRL r0, . + 8 - 0x1234\n        ADRL r1, 0xFFFFEDCB\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // value = -0x1234 = 0xFFFFEDCC; value - 1 = 0xFFFFEDCB; NOT = 0x1234:
  // SUB r0, pc, #0x1000 ; SUB r0, r0, #0x234. The constant form uses MVN of
  // the same pieces of NOT 0xFFFFEDCB = 0x1234.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xE24F0A01, 0xE2400F8D, 0xE3E01A01, 0xE2411F8D}));
}

// One row of kErrors. The message is matched as a substring between an "Error: " prefix and a
// location suffix.
struct ErrorCase {
  const char* line;
  const char* message;
};

// Mnemonics are accepted all in lower case (addeq above) but not mixed, so MoV and Lsl fail. LDR
// offsets stop at ±4095. LDF/STF offsets must be a multiple of 4 below 1024. A rotator must be
// even and below 32. B . + 2 fails its alignment check.
const ErrorCase kErrors[] = {
    {"MOV r0, #0x101", "Immediate value 0x00000101 is out of range"},
    {"MOV r0, #256, 2", "Immediate value 0x00000100 is out of range"},
    {"MOV r0, #1, 3", "Bad rotator"},
    {"MOV r0, #1, 32", "Bad rotator"},
    {"MSR CPSR_flg, #0x101", "Immediate value 0x00000101 is out of range"},
    {"LDR r0, [r1, #4096]", "Data transfer offset out of range"},
    {"LDR r0, [r1, #-4096]", "Data transfer offset out of range"},
    {"LDFS f0, [r1, #2]", "Data transfer offset out of range"},
    {"LDFS f0, [r1, #1024]", "Data transfer offset out of range"},
    {"ADDSX r0, r0, r0", "Unknown opcode"},
    {"MoV r0, r1", "Unknown opcode"},
    {"LDM r0, {r1}", "Unknown opcode"},
    {"LDF f0, [r1]", "Unknown opcode"},
    {"UMUL r0, r1, r2, r3", "Unknown opcode"},
    {"MOV r0, r1, LSL #32", "Shift option out of range"},
    {"MOV r0, r1, ROR #0", "Shift option out of range"},
    {"MOV r0, r1, LSR #0", "Shift option out of range"},
    {"MOV r0, r1, FOO #1", "Unknown shift name"},
    {"MOV r0, r1, Lsl #1", "Unknown shift name"},
    {"MOV r0, r1, #1", "Bad shift name"},
    {"LDR r0, [r1, r2, LSL r3]", "Missing hash"},
    {"LDFS f0, [r1, r2]", "Missing hash"},
    {"MOV r0", "Missing comma"},
    {"MOV r0, 1", "Bad symbol"},
    {"MOV f0, r1", "Bad register name symbol"},
    {"MOV r0, r1 r2", "Unexpected characters at end of line"},
    {"SWP r0, r1, r2", "Missing open square bracket"},
    {"SWP r0, r1, [r2", "Missing close square bracket"},
    {"LDR r0, [r1, #4", "Missing close square bracket"},
    {"MRS r0, APSR", "Bad CPSR or SPSR designator"},
    {"MSR CPSR_FLG, r0", "Bad CPSR or SPSR designator"},
    {"MRS r0, CPSR_flg", "CPSR/SPSR_flg and CPSR/SPSR_ctl are illegal in MRS"},
    {"LDMIA r0, {r2-r1}", "Bad register range"},
    {"LDMIA r0, {r1, r1}", "Register occurs multiply in LDM/STM list"},
    {"LDMIA r0, {r1, r0-r2}", "Register occurs multiply in LDM/STM list"},
    {"LDMIA r0, {r1", "Missing close bracket"},
    {"LDMIA r0, {}", "Bad symbol"},
    {"LDMIA r0, notalist", "Bad register list symbol"},
    {"B . + 2", "B/BL to unaligned destination"},
    {"B 0x3000000", "Branch offset out of range"},
    {"SWI 0x1000000", "Immediate value 0x01000000 is out of range"},
    {"ADRL pc, 0", "ADRL can't be used with PC"},
    {"ADR r0, 0x101", "Immediate value 0x00000101 is out of range"},
    {"CDP p1, 16, c0, c0, c0", "Coprocessor operation out of range"},
    {"CDP p1, 1, c0, c0, c0, 8", "Coprocessor operation out of range"},
    {"MCR p1, 8, r0, c0, c0", "Coprocessor operation out of range"},
    {"LFM f0, 5, [r0]", "Immediate value 0x00000005 is out of range"},
    {"LFMFD f0, 1, [r0, #4]", "Missing close square bracket"},
    {"LDRT r0, [r1, #4]", "Translate not allowed in pre-indexed form"},
    {"UMULL r0, r1, r2, pc", "Long multiply instructions do not take R15 as an operand"},
    {"LDFE f0, =1.5", "Literal of this precision not supported"},
    {"LDFS f0, =1e999", "Floating point overflow"},
    {"LDFS f0, =x", "Floating point number not found"},
    {"LDC c1, c2, [r0]", "Bad register name symbol"},
    {"MUL r0, r1", "Missing comma"},
};

// A row passes only with status 1, its exact located message and no object written.
TEST(Encoder, Errors) {
  for (const auto& c : kErrors) {
    Assembled a = assemble_text(in_code_area(std::string("        ") + c.line + "\n"));
    EXPECT_EQ(a.status, 1) << c.line << "\n" << a.err;
    EXPECT_NE(a.err.find(std::string("Error: ") + c.message + " at line 2 in file t.s\n"), std::string::npos)
        << c.line << "\n" << a.err;
    // An error must leave no object behind, not just a failing status.
    EXPECT_FALSE(a.has_object()) << c.line;
  }
}

// The ADR/ADRL rows are on the third source line, after IMPORT, so only the message text is
// matched, without a location.
TEST(Encoder, ExternalsAndDataAreas) {
  const ErrorCase cases[] = {
      {"        IMPORT ext\n        ADR r0, ext", "ADR/L cannot be used on extenal symbols"},
      {"        IMPORT ext\n        ADRL r0, ext", "ADR/L cannot be used on extenal symbols"},
  };
  for (const auto& c : cases) {
    Assembled a = assemble_text(in_code_area(std::string(c.line) + "\n"));
    EXPECT_NE(a.err.find(std::string("Error: ") + c.message), std::string::npos) << c.line << "\n" << a.err;
  }
  // An instruction in a data area is an error even though the same line assembles in a code area.
  Assembled d = assemble_text(in_data_area("        MOV r0, r1\n"));
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("Error: Code generated in data area at line 2"), std::string::npos) << d.err;
}

// 0x2800000 is 40 MB ahead, past the ±32 MB (0x2000000 bytes) that a 24-bit word offset reaches.
// With a 26-bit pc, addresses wrap modulo 0x4000000. The offset 0x2800000 - 8 then becomes
// -0x1800008, which is within reach.
TEST(Encoder, BranchRangeDependsOnProgramCounterWidth) {
  // 40 MB ahead: beyond a 32-bit pc's reach, but a 26-bit pc wraps.
  std::string src = in_code_area("        B 0x2800000\n");
  EXPECT_EQ(assemble_text(src).status, 1);
  Assembled wide = assemble_text(src, {"-ZPCS", "3/26bit"});
  EXPECT_EQ(wide.status, 0) << wide.err;
  // The greatest reach of a 32-bit pc in each direction.
  Assembled edge = assemble_text(
      "        AREA |a|, CODE, ABS\n        ORG 0x2000000\n        B 0x4000004\n        B 0xC\n        END\n");
  ASSERT_EQ(edge.status, 0) << edge.err;
  EXPECT_EQ(edge.words(), (std::vector<uint32_t>{0xEA7FFFFF, 0xEA800000}));
  // Four bytes past the forward extreme: offset 0x2000000 needs word offset 0x800000, which a
  // forward branch can't encode.
  Assembled past = assemble_text(
      "        AREA |a|, CODE, ABS\n        ORG 0x2000000\n        B 0x4000008\n        END\n");
  EXPECT_NE(past.err.find("Error: Branch offset out of range"), std::string::npos) << past.err;
}

// One row of kWarnings, matched the same way as ErrorCase but with a "Warning: " prefix.
struct WarningCase {
  const char* line;
  const char* message;
};

// Rows run with default settings: a 32-bit pc and no -CPU. That is why UMULL and TSTP warn here;
// WarningsThatDependOnSettings shows them silent under other options.
const WarningCase kWarnings[] = {
    {"MOVNV r0, r0", "Reserved instruction (using NV condition)"},
    {"TSTP r0, #0", "TSTP/TEQP/CMNP/CMPP inadvisable in 32-bit PC configurations"},
    {"MOV r0, r1, LSL pc", "Reserved instruction (using PC as Rs)"},
    {"LDR r0, [r1], r1", "Reserved instruction (Rm = Rn with post-indexing)"},
    {"LDR r0, [pc, #4]!", "Undefined effect (PC + writeback)"},
    {"LDR r1, [r1], #4", "Undefined effect (destination same as written-back base)"},
    {"LDR r1, [r1, #4]!", "Undefined effect (destination same as written-back base)"},
    {"LDC p1, c0, [pc, #4]!", "Useless instruction (PC can't be written back)"},
    {"LDFS f0, [pc, #4]!", "Undefined effect (PC + writeback)"},
    {"LDMIA r0!, {r1}^", "Unsafe instruction (forced user mode xfer with write-back to base)"},
    {"LDMIA pc, {r0}", "Unsafe instruction (PSR bits may pollute PC value)"},
    {"MUL r0, r0, r1", "Undefined effect (Rd = Rm in MUL/MLA instruction)"},
    {"MUL pc, r1, r2", "Useless instruction (PSR is destination)"},
    {"MLA r0, r1, r2, pc", "Dubious instruction (PC used as an operand)"},
    {"UMULL r0, r1, r2, r3", "Instruction not supported on targeted CPU"},
    {"SWP pc, r1, [r2]", "Unsafe instruction (PC as source or destination)"},
    {"SWP r0, r1, [pc]", "Undefined effect (PC-relative SWP)"},
    {"MSR CPSR_ctl, r0", "Effect of writing to C/SPSR_ctl not guaranteed on future processors"},
    {"MSR CPSR, #1", "Writing an 8-bit immediate value to the whole C/SPSR is not guaranteed on future processors"},
    {"MCR p1, 0, pc, c0, c0", "Undefined effect (PC or PC+PSR may be transferred)"},
    {"WFS pc", "Undefined effect (use of PC/PSR)"},
};

// A warning must keep status 0 and still produce the object.
TEST(Encoder, OperandFormWarnings) {
  for (const auto& c : kWarnings) {
    Assembled a = assemble_text(in_code_area(std::string("        ") + c.line + "\n"));
    EXPECT_EQ(a.status, 0) << c.line << "\n" << a.err;
    std::string expected = std::string("Warning: ") + c.message + " at line 2 in file t.s\n";
    EXPECT_NE(a.err.find(expected), std::string::npos) << c.line << "\n" << a.err;
    // Given once (in pass 1), and counted.
    EXPECT_EQ(a.err.find(expected), a.err.rfind(expected)) << c.line;
    EXPECT_TRUE(a.has_object()) << c.line;
  }
}

// The -CPU name is matched regardless of case, since ZEL7M silences UMULL completely. Repeating
// RdHi as RdLo still warns under that CPU.
TEST(Encoder, WarningsThatDependOnSettings) {
  Assembled mull = assemble_text(in_code_area("        UMULL r0, r1, r2, r3\n"), {"-CPU", "ZEL7M"});
  EXPECT_EQ(mull.err, "");
  Assembled same = assemble_text(in_code_area("        UMULL r0, r0, r2, r3\n"), {"-CPU", "zel7m"});
  EXPECT_NE(same.err.find("Warning: Effect of RdHi = RdLo is undefined"), std::string::npos) << same.err;
  // Under a 26-bit pc, MRS warns instead, and the TSTP warning of 32-bit configurations goes away.
  Assembled mrs26 = assemble_text(in_code_area("        MRS r0, CPSR\n"), {"-ZPCS", "3/26bit"});
  EXPECT_NE(mrs26.err.find("Warning: MRS/MSR invalid in 26-bit PC configurations"), std::string::npos)
      << mrs26.err;
  Assembled tstp26 = assemble_text(in_code_area("        TSTP r0, #0\n"), {"-ZPCS", "3/26bit"});
  EXPECT_EQ(tstp26.err, "");
}

TEST(Encoder, NvWarningsUnderNoWarn) {
  // With -NOWarn, only the summary line remains, and it still counts both suppressed warnings.
  Assembled a = assemble_text(in_code_area("        MOVNV r0, r0\n        MOVNV r0, r0\n"), {"-NOWarn"});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.err, "0 Errors, 2 Warnings suppressed by -NOWarn\n");
  Assembled shown = assemble_text(in_code_area("        MOVNV r0, r0\n"));
  // Without -NOWarn, each warning is followed by the listing line: line number, address and source
  // text. The count is then written as singular.
  EXPECT_EQ(shown.err,
            "Warning: Reserved instruction (using NV condition) at line 2 in file t.s\n"
            "    2 00000000         MOVNV r0, r0\n"
            "0 Errors, 1 Warning\n");
}

// After a forced user-mode LDM (^ without pc in the list), the next instruction must not use
// R8-R14. The rows show which cases escape the check: pc in the list, opposite conditions (EQ then
// NE), and a DCD in between. A TEQP mode change under a 26-bit pc gives only a warning.
TEST(Encoder, BankedRegisterCheck) {
  struct Case {
    const char* lines;
    std::vector<std::string> args;
    const char* expected;  // "" for nothing
  };
  const Case cases[] = {
      {"        LDMIA r0, {r1}^\n        MOV r8, r0\n", {}, "Error: Use of banked R8-R14 after forced user-mode LDM"},
      {"        LDMIA r0, {r1}^\n        LDR r0, [r13]\n", {}, "Error: Use of banked R8-R14 after forced user-mode LDM"},
      {"        LDMIA r0, {r1}^\n        MOV r0, r1\n", {}, ""},
      {"        LDMIA r0, {r1, pc}^\n        MOV r8, r0\n", {}, ""},
      {"        LDMEQIA r0, {r1}^\n        MOVNE r8, r0\n", {}, ""},
      {"        LDMIA r0, {r1}^\n        DCD 0\n        MOV r8, r0\n", {}, ""},
      {"        TEQP pc, #0\n        MOV r8, r0\n", {"-ZPCS", "3/26bit"},
       "Warning: Use of banked R8-R14 after in-line mode change"},
      {"        TEQP pc, #0\n        B .\n", {"-ZPCS", "3/26bit"}, ""},
  };
  for (const auto& c : cases) {
    Assembled a = assemble_text(in_code_area(c.lines), c.args);
    // An empty expected string has a zero first byte, so such rows take the else branch and check
    // for absence.
    if (*c.expected) {
      EXPECT_NE(a.err.find(c.expected), std::string::npos) << c.lines << "\n" << a.err;
    } else {
      // Absence is checked for the word "banked" anywhere, so neither the error nor the warning
      // form may appear.
      EXPECT_EQ(a.err.find("banked"), std::string::npos) << c.lines << "\n" << a.err;
    }
  }
}

// RN, FN, CP and CN name an integer register, a floating-point register, a coprocessor and a
// coprocessor register; RLIST names a register list. Each name must encode like its number: base
// gives Rn 9 in 0xE5990004, and saved gives mask 0x4070 in 0xE92D4070.
TEST(Encoder, RegisterNamesFromDirectives) {
  Assembled a = assemble_text(in_code_area(
      "base    RN 9\n"
      "acc     FN 3\n"
      "cpn     CP 7\n"
      "reg     CN 12\n"
      "saved   RLIST {r4-r6, lr}\n"
      "        LDR r0, [base, #4]\n"
      "        MVFS acc, #1\n"
      "        STMFD sp!, saved\n"
      "        CDP cpn, 1, reg, reg, reg\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xE5990004, 0xEE00B109, 0xE92D4070, 0xEE1CC70C}));
  struct Case {
    const char* lines;
    const char* message;
  };
  // RN values run 0 to 15 and FN values run 0 to 7. Built-in names such as r1 can't be redefined.
  // A list name must be defined before its first use, both for B y and for LDMIA.
  const Case errors[] = {
      {"x       RN 16\n", "Register value out of range"},
      {"x       FN 8\n", "Register value out of range"},
      {"r1      RN 2\n", "Register symbol already defined"},
      {"        B y\ny       RLIST {r0}\n", "Too late to define symbol as register list"},
      {"        LDMIA r0, base\nbase    RN 1\n", "Bad register list symbol"},
  };
  for (const auto& c : errors) {
    Assembled e = assemble_text(in_code_area(c.lines));
    EXPECT_NE(e.err.find(std::string("Error: ") + c.message), std::string::npos) << c.lines << "\n" << e.err;
  }
}

TEST(Encoder, FloatingPointCanBeBanned) {
  Assembled banned = assemble_text(in_code_area("        NOFP\n        ADFS f0, f1, f2\n        MOV r0, r0\n"));
  EXPECT_NE(banned.err.find("Error: Unknown opcode at line 3"), std::string::npos) << banned.err;
  // NOFP after any floating-point instruction is rejected on its own line, 3.
  Assembled late = assemble_text(in_code_area("        ADFS f0, f1, f2\n        NOFP\n"));
  EXPECT_NE(late.err.find("Error: Too late to ban floating point at line 3"), std::string::npos) << late.err;
}

// Area one has its pool at its end, byte 12. The load at 0 reads 12 - 8 = 4 ahead, the load at 4
// reads 0 ahead, and the load at 8 reads 0x87654321 at 16. Area two gets its own copy of
// 0x12345678: the load at 0 reads 4, so the offset is -4 and the down bit is clear in 0xE51F3004.
TEST(LiteralPools, SharedWithinReachAndPerArea) {
  Assembled a = assemble_text(
      "        AREA |one|, CODE\n"
      "        LDR r0, =0x12345678\n"
      "        LDR r1, =0x12345678\n"
      "        LDR r2, =0x87654321\n"
      "        AREA |two|, CODE\n"
      "        LDR r3, =0x12345678\n"
      "        END\n");
  ASSERT_EQ(a.status, 0) << a.err;
  // Pool of |one| at 12: the shared entry, then the second value.
  EXPECT_EQ(a.words(0), (std::vector<uint32_t>{0xE59F0004, 0xE59F1000, 0xE59F2000, 0x12345678, 0x87654321}));
  EXPECT_EQ(a.words(1), (std::vector<uint32_t>{0xE51F3004, 0x12345678}));
}

TEST(LiteralPools, LtorgAndForwardValues) {
  // A value unknown in pass 1 reserves its own entry; MOV-able in pass 2 it
  // becomes a MOV and the entry stays zero.
  Assembled a = assemble_text(in_code_area(
      "        LDR r0, =fwd\n"
      "        LDR r1, =big\n"
      "        LTORG\n"
      "fwd     EQU 4\n"
      "big     EQU 0x10001\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // The MOV takes 4 directly. The load at 4 reads back 4 bytes from pc 12, to the 0x10001 at 8.
  // The reserved word at 12 stays zero.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xE3A00004, 0xE51F1004, 0x10001, 0}));
  // A value first known in pass 2 takes the entry its load reserved in an
  // earlier pool; a later load of that value in reach shares that entry
  // rather than the one pass 1 gave it in its own pool.
  Assembled shared = assemble_text(in_code_area(
      "        LDR r0, =fwd\n"
      "        LTORG\n"
      "        LDR r1, =0x10001\n"
      "        LDR r2, =fwd\n"
      "        LTORG\n"
      "        LDR r3, =0x10001\n"
      "fwd     EQU 0x10001\n"));
  ASSERT_EQ(shared.status, 0) << shared.err;
  // Every load of 0x10001 reads the entry at 4: r1 at 8 uses -12, r2 at 12 uses -16, and r3 at 24
  // uses -28. The second pool still holds 0x10001 at 16 and a zero at 20.
  EXPECT_EQ(shared.words(),
            (std::vector<uint32_t>{0xE51F0004, 0x10001, 0xE51F100C, 0xE51F2010, 0x10001, 0, 0xE51F301C}));
}

TEST(LiteralPools, TooDistant) {
  Assembled a = assemble_text(in_code_area("        LDR r0, =0x12345678\n        % 4088\n        LDR r1, =0x12345678\n        % 8\n"));
  EXPECT_EQ(a.status, 1);
  EXPECT_NE(a.err.find("Error: Literal pool too distant (use LTORG to dump it within 4KB) at line 2"),
            std::string::npos)
      << a.err;
}

TEST(LiteralPools, DoubleLiteralTakesEightBytes) {
  Assembled a = assemble_text(in_code_area("        LDFD f0, =1.0\n        LDFS f1, =1.0\n"));
  // The LDFD at 0 reads offset 0 from pc 8. The LDFS at 4 reads 16 from pc 12, so its word offset
  // is 1 (0x...101).
  ASSERT_EQ(a.status, 0) << a.err;
  // Pool at 8: the double (high word first) then the single.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xED9F8100, 0xED9F1101, 0x3FF00000, 0x00000000, 0x3F800000}));
}

// Pools that are empty when placed (everything before them became MOV, or
// the area had no literals) still count as pools: each literal goes to the
// pool pass 1 gave it, never into an earlier one.
TEST(LiteralPools, EmptyPoolsKeepEveryLiteralInItsOwnPool) {
  // One source assembled whole, with the words expected for each of its areas, in area order.
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::vector<uint32_t>> areas;
  };
  // In the FP case, the first LTORG is empty at 4. The pool at 16 holds -2.5 single, then 1.5
  // double. After the empty pool at 28, LDFD at 28 reaches back 16 bytes to 20. LDFS at 32 reaches
  // back 24 bytes to 16. The 0x1234 goes to the END pool at 40.
  const Case cases[] = {
      {"value that became MOV, then LTORG",
       "        AREA |a|, CODE, READONLY\n"
       "        LDR r1, =0x15400000\n"
       "        LTORG\n"
       "        LDR r5, =26253\n"
       "        LTORG\n"
       "        END\n",
       {{0xE3A01555, 0xE51F5004, 0x0000668D}}},
      {"label after an empty pool",
       "        AREA |a|, CODE, READONLY\n"
       "fa1     MOV r0, #1\n"
       "        MOV pc, lr\n"
       "        LTORG\n"
       "fa2     LDR r0, =0x22222222\n"
       "        MOV pc, lr\n"
       "        LTORG\n"
       "        END\n",
       {{0xE3A00001, 0xE1A0F00E, 0xE59F0000, 0xE1A0F00E, 0x22222222}}},
      {"data area without literals before the code area",
       "        AREA |cref|, DATA\n"
       "cmnref  % 8\n"
       "        AREA |c1code|, CODE, READONLY\n"
       "        LDR r0, =cmnref\n"
       "        END\n",
       {{0, 0}, {0xE51F0004, 0}}},
      {"common area without literals before the code area",
       "        AREA |cref|, DATA, COMMON\n"
       "cmnref  % 8\n"
       "        AREA |c1code|, CODE, READONLY\n"
       "        LDR r0, =0x12345678\n"
       "        END\n",
       {{0, 0}, {0xE51F0004, 0x12345678}}},
      {"FP literals of both precisions, shared backwards, and the END pool",
       "        AREA |a|, CODE\n"
       "        MOV r0, #1\n"
       "        LTORG\n"
       "        LDFS f6, =-2.5\n"
       "        MOV r0, r1\n"
       "        LDFD f1, =1.5\n"
       "        LTORG\n"
       "        LTORG\n"
       "        LDFD f2, =1.5\n"
       "        LDFS f3, =-2.5\n"
       "        LDR r4, =0x1234\n"
       "        END\n",
       {{0xE3A00001, 0xED9F6101, 0xE1A00001, 0xED9F9100, 0xC0200000, 0x3FF80000, 0x00000000, 0xED1FA104,
         0xED1F3106, 0xE51F4004, 0x00001234}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each source is a whole program with its own AREA and END, so in_code_area is not used.
    Assembled a = assemble_text(c.source);
    EXPECT_EQ(a.status, 0) << a.err;
    // Skips the word checks for a failed run, whose areas may be missing or short.
    if (a.status != 0) continue;
    // words(i) selects the i-th area, so a data area takes an index of its own.
    for (unsigned i = 0; i < c.areas.size(); ++i) EXPECT_EQ(a.words(i), c.areas[i]) << "area " << i;
  }
}

// LDF reaches 1020 bytes: an FP literal further back is not shared, the
// load gets its own entry in the next pool.
TEST(LiteralPools, FpLiteralsShareOnlyWithinTheirReach) {
  // The 1.0 entry sits at 4 after the first LTORG. The later LDFS is at 2 + 275 words = byte 1108
  // and sees pc 1116. Its distance back is 1112, beyond 1020, so a new entry is placed at 1112 and
  // read at offset -4.
  Assembled a = assemble_text(in_code_area(
      "        LDFS f0, =1.0\n"
      "        LTORG\n"
      "        % 1100\n"
      "        LDFS f1, =1.0\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  std::vector<uint32_t> w = a.words();
  ASSERT_EQ(w.size(), 2u + 275 + 2);
  EXPECT_EQ(w[277], 0xED1F1101u);  // its own entry right after it
  EXPECT_EQ(w[278], 0x3F800000u);
}

// Each reference is encoded as if its target sat at offset 0, leaving the rest to the relocations.
// LDR r0, foo reads back to 0, and B there uses -5 words to reach offset 4 of |other|. LDR r2,
// thing reads offset 4 from r9, the base of |sb|. LDR r1, =foo reads the zero pool word at 28.
TEST(Relocations, ImportsOtherAreasAndBasedAreas) {
  Assembled a = assemble_text(
      "        AREA |code|, CODE\n"
      "        IMPORT foo\n"
      "        BL foo\n"
      "        LDR r0, foo\n"
      "        DCD foo + 4\n"
      "        SWI foo\n"
      "        B there\n"
      "        LDR r1, =foo\n"
      "        LDR r2, thing\n"
      "        AREA |other|, CODE\n"
      "        DCD 0\n"
      "there   MOV r0, r0\n"
      "        AREA |sb|, DATA, BASED r9\n"
      "        DCD 0\n"
      "thing   DCD 0\n"
      "        END\n");
  ASSERT_EQ(a.status, 0) << a.err;
  // Symbols: the area name |code|, then foo (index 1), then the other areas.
  EXPECT_EQ(a.symbol_names(), (std::vector<std::string>{"code", "foo", "other", "sb"}));
  EXPECT_EQ(a.words(0), (std::vector<uint32_t>{0xEBFFFFFE, 0xE51F000C, 0x00000004, 0xEF000000, 0xEAFFFFFB,
                                               0xE59F1000, 0xE5992004, 0x00000000}));
  // Pairs give the byte offset of each relocated word in |code|. Offset 20, the pc-relative load
  // of the pool, has no entry; its pool word at 28 does.
  EXPECT_EQ(a.relocs(0), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x8F000001},
                                                                      {4, 0x8F000001},
                                                                      {8, 0x8A000001},
                                                                      {12, 0x8A000001},
                                                                      {16, 0x87000001},
                                                                      {24, 0x93000002},
                                                                      {28, 0x8A000001}}));
}

}  // namespace
}  // namespace zel::as::test
