// Pass 2 replays what pass 1 recorded of each line (asm/line_records.h).
// Every case is assembled twice, with the records and with pass 2 reading
// every line again, and everything the two runs give must be the same: the
// exit status, both output streams (diagnostics name the line and its
// text) and every file written. The cases are the ones where a record could
// stand for the wrong thing: passes that take different paths, values that
// change between the passes, messages that only one pass gives, lines that
// are read in some other way than one physical line of a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/tests/asm_harness.h"
#include "asm/tests/generated_program.h"

namespace zel::as::test {
namespace {

// One replay case: a source assembled twice, once with pass-1 records and once without, together
// with what both runs share, so that the only difference between them is the record flag.
struct ReplayCase {
  // Label passed to SCOPED_TRACE, so a failing comparison names the case it came from.
  const char* what;
  // Kept byte for byte as a std::string, since some cases rely on CR LF line ends, tabs, a blank
  // line or a last line with no line end.
  std::string source;
  // Assembler options, the same for both runs; cases use -g to put line tables into the compared
  // object and -NOCache so included files are read again.
  std::vector<std::string> args;
  // Extra files written beside the source, keyed by name, such as inc.s for a GET line; an empty
  // map writes none.
  std::map<std::string, std::string> files;
};

// Compares every visible result of the two runs; it checks no status against zero, so cases that
// end in errors are compared as well, messages and written files included.
void expect_same_with_and_without_records(const ReplayCase& c) {
  SCOPED_TRACE(c.what);
  // The fourth argument of assemble_text is the record flag: true lets pass 2 replay what pass 1
  // recorded, false makes it read each line again.
  Assembled with = assemble_text(c.source, c.args, c.files, true);
  Assembled without = assemble_text(c.source, c.args, c.files, false);
  // Both runs must agree on failure as well as success; a record standing for the wrong line can
  // turn an error into a clean exit or the reverse.
  EXPECT_EQ(with.status, without.status);
  // Output and diagnostics are compared as exact text; messages name the line and quote its text,
  // so a replayed line must report the same line as one read again.
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
  // Every file the run wrote, compared as a whole, so a wrong byte in the object shows even when
  // the messages match.
  EXPECT_EQ(with.written, without.written);
  // Proof that the flag really turned replay off; if this run replayed lines too, both runs would
  // take the same path and the comparisons above would test nothing.
  EXPECT_EQ(without.replayed, 0u);
}

// A large generated program under three option sets, checking that replay gives the same object
// and is really used, not only that it does no harm.
TEST(LineReplay, GeneratedProgramGivesTheSameObjects) {
  // The same source serves every option set, so only the options differ between iterations.
  const std::string source = generate(20000);
  // No options, -g for the debug line tables, and -NOCache, under which pass 2 reads included
  // files again.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-g"}, std::vector<std::string>{"-NOCache"}}) {
    Assembled with = assemble_text(source, args, {}, true);
    Assembled without = assemble_text(source, args, {}, false);
    // ASSERT ends the whole test on a failed assembly, so later option sets are not run on a
    // broken source.
    ASSERT_EQ(with.status, 0) << with.err;
    // Only written files and diagnostics are compared here, not the output stream.
    EXPECT_EQ(with.written, without.written);
    EXPECT_EQ(with.err, without.err);
    // Most lines are replayed, also when pass 2 reads the file again.
    EXPECT_GT(with.replayed, 15000u) << (args.empty() ? "" : args[0]);
  }
}

// A listing sent to standard output ("-" as its name) needs every line read in pass 2, so no
// record may be replayed and the listing text must match the run without records.
TEST(LineReplay, ListingsReadEveryLine) {
  // A smaller generated program than above, enough to give a long listing.
  const std::string source = generate(2000);
  Assembled a = assemble_text(source, {"-list", "-"}, {}, true);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.replayed, 0u);
  // The listing from the run with records must equal the one from the run without, text for text.
  EXPECT_EQ(a.out, assemble_text(source, {"-list", "-"}, {}, false).out);
}

// A WHILE loop of 50000 rounds reads its four lines over and over, about 150,000 line reads from
// an eight-line file, enough to use up the records partway through.
TEST(LineReplay, RecordsStopAtTheirLimit) {
  // A loop that reads many more lines than its file holds: records are kept
  // for the first lines only, and the rest are read as usual in pass 2.
  const std::string source =
      "        AREA |c|, CODE\n"
      "        GBLA i\n"
      "        WHILE i < 50000\n"
      "        ADD r1, r1, #1\n"
      "i       SETA i + 1\n"
      "        WEND\n"
      "        MOV r2, r3\n"
      "        END\n";
  // Replay runs out in the middle of the loop, so pass 2 switches from records to reading lines
  // partway through; the object must still match the run without records.
  Assembled with = assemble_text(source, {}, {}, true);
  Assembled without = assemble_text(source, {}, {}, false);
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.written, without.written);
  EXPECT_EQ(with.err, without.err);
  // Some lines must be replayed, so the records are used before they run out.
  EXPECT_GT(with.replayed, 0u);
  // Fewer than 70000 replayed out of about 150,000 shows the limit took effect and the rest of the
  // loop was read again.
  EXPECT_LT(with.replayed, 70000u);  // of about 150,000 lines
}

// Macro SWAP, with a label parameter $l, exchanges two registers with three EORs; several cases
// put it in front of their source, so the definition lines are themselves read in both runs.
const char* const kSwap =
    "        MACRO\n"
    "$l      SWAP $a, $b\n"
    "$l      EOR $a, $a, $b\n"
    "        EOR $b, $a, $b\n"
    "        EOR $a, $a, $b\n"
    "        MEND\n";

// Every case goes through the same comparison; each aims at a place where a record could stand for
// the wrong line, described by its label.
TEST(LineReplay, SameResultsWithAndWithoutRecords) {
  // Each entry is {label, source, options, files}; empty braces mean no options or no extra files.
  const ReplayCase cases[] = {
      {"plain lines: labels, locals, comments, tabs, CR LF ends, a continuation",
       "; first\r\n"
       "        AREA |c|, CODE, READONLY\r\n"
       "start\tMOV r0, #1 ; one\r\n"
       "* a star comment\r\n"
       "1       SUBS r0, r0, #1\r\n"
       "        BNE %B1\r\n"
       "        ADD r1, r2, \\\r\n"
       "            r3, LSL #2\r\n"
       "|odd name| ORR r4, r5, #0xFF000000\r\n"
       "        B start\r\n"
       "        ADRL r6, start\r\n"
       "        ADR r7, start\r\n"
       "        END\r\n",
       {}, {}},
      {"no line end after the last line, and a blank line before it",
       "        AREA |c|, CODE\n"
       "        MOV r0, #1\n"
       "\n"
       "        MOV r1, #2\n"
       "        END",
       {}, {}},
      {"a condition that changes between the passes, the same number of lines either way",
       "        AREA |c|, CODE\n"
       "        IF :DEF: late\n"
       "1       MOV r0, #1\n"
       "        ELSE\n"
       "        MOV r0, #2\n"
       "        ENDIF\n"
       "        B %B1\n"
       "        MOV r1, #3\n"
       "late    MOV r2, #4\n"
       "        END\n",
       {}, {}},
      {"a condition that changes between the passes and moves what follows",
       "        AREA |c|, CODE\n"
       "        IF :DEF: late\n"
       "        MOV r0, #1\n"
       "        MOV r0, #1\n"
       "        ENDIF\n"
       "        MOV r1, #3\n"
       "late    MOV r2, #4\n"
       "        B late\n"
       "        END\n",
       {}, {}},
      {"values that differ between the passes",
       "        AREA |c|, CODE\n"
       "opt     EQU {OPT}\n"
       "        MOV r0, #opt :AND: 0xFF\n"
       "        MOV r1, #{OPT} :AND: 0xFF\n"
       "        GBLA n\n"
       "n       SETA n + 1\n"
       "        MOV r2, #n\n"
       "        MOV r3, #fwd\n"
       "fwd     EQU 7\n"
       "        END\n",
       {}, {}},
      {"messages of pass 1 only, of pass 2 only, and the banked-register check",
       "        AREA |c|, CODE\n"
       "        MUL r0, r0, r1\n"
       "        MOVNV r0, r1\n"
       "        MOV r2, r3, LSL r15\n"
       "        LDMFD sp, {r0-r7}^\n"
       "        MOV r8, r9\n"
       "        MOV r0, #0x101\n"
       "        LDR r0, [r1, #4096]\n"
       "        END\n",
       {}, {}},
      {"pass-2 messages on lines taken again from their text: tabs, lines across 16-byte groups, a last line with no end",
       "        AREA |d|, DATA\n"
       "\tDCD\t1, nowhere\t; tabs\n"
       "        DCD 0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, elsewhere ; long\n"
       "\tDCB\t\"ab\tc\", 300\n"
       "\tDCD\tthere",
       {}, {}},
      {"warnings alone, with the object written",
       "        AREA |c|, CODE\n"
       "        MUL r0, r0, r1\n"
       "        MOVS pc, lr\n"
       "        MOV r8, r9\n"
       "        END\n",
       {}, {}},
      {"macros, variables and a loop",
       std::string(kSwap) +
           "        AREA |c|, CODE\n"
           "        GBLA i\n"
           "        GBLS reg\n"
           "reg     SETS \"r5\"\n"
           "        WHILE i < 3\n"
           "        MOV $reg, #i\n"
           "i       SETA i + 1\n"
           "        WEND\n"
           "here    SWAP r1, r2\n"
           "        SWAP r3, r4\n"
           "        END\n",
       {}, {}},
      {"a macro whose expansions change length between the passes",
       "        MACRO\n"
       "        PAIR $a\n"
       "        IF :DEF: late\n"
       "        MOV $a, #1\n"
       "        MOV $a, #1\n"
       "        ENDIF\n"
       "        MOV $a, #2\n"
       "        MEND\n"
       "        AREA |c|, CODE\n"
       "        PAIR r1\n"
       "        PAIR r2\n"
       "        PAIR r3\n"
       "late    MOV r4, r5\n"
       "        END\n",
       {}, {}},
      {"a macro's lines taken before they are read: local labels, comments, labels, nested calls, late changes",
       std::string(kSwap) +
           "        MACRO\n"
           "$l      OUTER $x, $y\n"
           "$l      SWAP $x, $y\n"
           "; a comment line in the body\n"
           "\n"
           "1       ADD $x, $x, #1  ; counts\n"
           "        BNE %B1\n"
           "        IF :DEF: late\n"
           "        MOV $y, #3\n"
           "        ENDIF\n"
           "        SUB $y, $y, $x\n"
           "        MEND\n"
           "        AREA |c|, CODE\n"
           "        OUTER r1, r2\n"
           "first   OUTER r3, r4\n"
           "        SWAP r5, r6\n"
           "second  SWAP r7, r8\n"
           "        OUTER r9, r10\n"
           "late    MOV r0, r0\n"
           "        OUTER r11, r12\n"
           "        END\n",
       {}, {}},
      {"included files, read from the cache and again",
       "        AREA |c|, CODE\n"
       "        GET inc.s\n"
       "        MOV r0, #1\n"
       "        GET inc.s\n"
       "        END\n",
       {"-NOCache"}, {{"inc.s", "        ADD r1, r1, #2\n        MOV r2, r3\n"}}},
      {"floating point, then banned",
       "        AREA |c|, CODE\n"
       "        LDFD f0, [r0]\n"
       "        ADFD f1, f0, #1\n"
       "        NOFP\n"
       "        LDFD f0, [r0]\n"
       "        END\n",
       {}, {}},
      {"routine names, areas, alignment and data between instructions",
       "        AREA |c|, CODE\n"
       "rout    ROUT\n"
       "1rout   MOV r0, #0\n"
       "        B %B1rout\n"
       "        DCB 1\n"
       "        MOV r1, #1\n"
       "        AREA |d|, DATA\n"
       "        DCD 5\n"
       "        AREA |c|, CODE\n"
       "        MOV r2, #2\n"
       "        KEEP\n"
       "kept    MOV r3, #3\n"
       "        END\n",
       {"-g"}, {}},
      {"local label references: behind, ahead, both ways, at levels, across areas and macro levels",
       std::string(kSwap) +
           "        MACRO\n"
           "        INNER\n"
           "1       MOV r0, #1\n"
           "        B %B1\n"
           "        B %BT1\n"
           "        B %F2\n"
           "2       NOP\n"
           "        MEND\n"
           "        AREA |c|, CODE\n"
           "1       MOV r0, #0\n"
           "        B %B1\n"
           "        B %1\n"
           "        BEQ %BA1\n"
           "        B %F1\n"
           "1       SUBS r1, r1, #1\n"
           "        B %1\n"
           "        INNER\n"
           "        B %B1\n"
           "3       B %B3\n"
           "        B %B7\n"
           "        AREA |d|, CODE\n"
           "        B %B1\n"
           "        END\n",
       {}, {}},
      {"imported symbols and other areas' labels, relocated: before and after their IMPORT, with labels",
       "        AREA |c|, CODE\n"
       "        BL late\n"
       "        IMPORT ext\n"
       "        IMPORT late\n"
       "        BL ext\n"
       "name    BL ext\n"
       "1       BL ext\n"
       "        BLNE late\n"
       "        B other\n"
       "        LDR r0, other\n"
       "        AREA |o|, CODE\n"
       "other   MOV r0, #1\n"
       "        AREA |c|, CODE\n"
       "        B other\n"
       "        BL ext\n"
       "        IMPORT ext, WEAK\n"
       "        BL ext\n"
       "        END\n",
       {"-g"}, {}},
      {"a message after replayed words: banked registers after a mode change and a user-bank LDM",
       "        AREA |c|, CODE\n"
       "        MOV r0, #1\n"
       "        MOVS pc, lr\n"
       "        MOV r8, r9\n"
       "        MOV r1, #2\n"
       "        LDMIA r0, {r1, r2}^\n"
       "        MOV r10, r11\n"
       "        MOV r2, #3\n"
       "        MOV r3, #4\n",
       {}, {}},
      {"literal loads: moved to MOV or MVN, shared, of placed and later labels, imports, other areas",
       "        AREA |c|, CODE\n"
       "        IMPORT ext\n"
       "here    LDR r0, =5\n"
       "        LDR r1, =-2\n"
       "        LDR r2, =0x12345678\n"
       "        LDR r3, =0x12345678\n"
       "        LDRNE r4, =here\n"
       "        LDR r5, =later\n"
       "        LDR r6, =ext\n"
       "        LDR r7, =other\n"
       "1       LDR r8, =0x87654321\n"
       "        LDRB r9, =0x101\n"
       "        LTORG\n"
       "later   LDR r0, =0x12345678\n"
       "        LDR r1, =here + 4\n"
       "        AREA |o|, DATA\n"
       "other   DCD 0\n"
       "        END\n",
       {"-g"}, {}},
      {"literal entries at the edge of their loads' reach, and one out of it",
       "        AREA |c|, CODE\n"
       "        LDR r0, =0x12345678\n"
       "        B %F1\n"
       "        LTORG\n"
       "1       % 4080\n"
       "        LDR r1, =0x12345678\n"
       "        LDR r2, =0x11223344\n"
       "        % 4090\n"
       "        LDR r3, =0x11223344\n"
       "        END\n",
       {}, {}},
      {"a literal pool beyond the reach of a load",
       "        AREA |c|, CODE\n"
       "        LDR r0, =0x12345678\n"
       "        % 4100\n"
       "        END\n",
       {}, {}},
      {"a based area",
       "        AREA |b|, DATA, BASED r9\n"
       "base    DCD 0\n"
       "        AREA |c|, CODE\n"
       "        LDR r0, base\n"
       "        MOV r1, #4\n"
       "        END\n",
       {}, {}},
      // Directives whose first expression reads only numbers and one
      // variable keep its value for pass 2, taken only while the variable
      // holds what it held: here v and f differ between the passes.
      {"directive values kept from pass 1, and not taken where their variable changed",
       "        AREA |c|, CODE\n"
       "        GBLA v\n"
       "        GBLA n\n"
       "        GBLL f\n"
       "v       SETA {OPT} :AND: 3\n"
       "f       SETL :DEF: later\n"
       "n       SETA v * 2 + 1\n"
       "        IF n :AND: 1 = 1\n"
       "        DCD n, v\n"
       "        ELSE\n"
       "        DCD 0\n"
       "        ENDIF\n"
       "        IF f\n"
       "        MOV r0, #1\n"
       "        ENDIF\n"
       "        IF v = 1 ; a comment\n"
       "        MOV r1, #2\n"
       "        ENDIF\n"
       "n       SETA n + 1  \n"
       "        DCD n\n"
       "n       SETA 255 + 1\n"
       "        ASSERT n = 256\n"
       "        WHILE n < 260\n"
       "        DCB n - 256\n"
       "n       SETA n + 1\n"
       "        WEND\n"
       "        GBLL later\n"
       "        IF {TRUE} = f\n"
       "        DCD 7\n"
       "        ENDIF\n"
       "        END\n",
       {}, {}},
  };
  // The comparison uses EXPECT only, so one failing case does not stop the rest, and the trace
  // names which case failed.
  for (const ReplayCase& c : cases) expect_same_with_and_without_records(c);
}

}  // namespace
}  // namespace zel::as::test
