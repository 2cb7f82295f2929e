// The assembly listing as users read it: whole listings of small realistic
// sources compared exactly (page headings, line numbers, locations, the
// generated values, the source at its columns, diagnostics under their
// lines), the listing options and directives, page width and length, the
// -Xref symbol report, pass-1 diagnostics, and the rule that a listing never
// changes the object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/listing.h"
#include "asm/tests/asm_harness.h"
#include "testlib/run_tool.h"

namespace zel::as::test {
namespace {

// The first line the program writes to standard output. listing_of and the Xref tests take it off
// before comparing.
const std::string kBanner = "ZEL ZOF Macro Assembler 2.21 (Z.E.L.) [Dec 16 1993]\n";

// Builds the six rows that open each listing page. A form feed and two empty rows come first. Then
// the page line, with the title placed straight after the number with nothing between. Then the
// subtitle row and one empty row. heading(2, "Title", "Sub") is what a page shows once TTL and
// SUBT are set.
std::string heading(int page, const std::string& title = "", const std::string& subtitle = "") {
  return "\f\n\n\nZEL Macro Assembler    Page " + std::to_string(page) + title + "\n" + subtitle + "\n\n";
}

// The listing written to standard output (the banner taken off).
struct Listed {
  // Exit status of the run.
  int status;
  // The listing as written to standard output, without the banner.
  std::string text;
  // Diagnostics written to standard error.
  std::string err;
  // The object bytes; the diagnostics tests expect them empty after an error.
  std::vector<uint8_t> object;
};

// Assembles with the listing sent to standard output. args is taken by value, so adding the
// listing options leaves the caller's vector unchanged.
Listed listing_of(const std::string& source, std::vector<std::string> args = {},
                  const std::map<std::string, std::string>& files = {}) {
  // "-list -" goes first, so a case's own options follow it on the command line.
  args.insert(args.begin(), {"-list", "-"});
  Assembled a = assemble_text(source, args, files);
  std::string text = a.out;
  // The banner is removed only when the output starts with it, so text without it is compared
  // whole.
  if (text.compare(0, kBanner.size(), kBanner) == 0) text.erase(0, kBanner.size());
  return {a.status, text, a.err, a.object};
}

// Whether part occurs anywhere in text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts occurrences of part in text. The next search starts one past the last match, so
// overlapping matches count too.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A whole listing compared exactly. It covers a macro definition and call, a literal and its pool,
// a skipped conditional, and a file read by GET.
TEST(Listing, MacrosLiteralsConditionalsAndIncludes) {
  const std::string source =
      "        TTL  Golden\n"
      "        AREA |code|, CODE, READONLY\n"
      "        GBLL debug\n"
      "debug   SETL {FALSE}\n"
      "        MACRO\n"
      "$l      PUSH $r\n"
      "$l      STR  $r, [sp, #-4]!\n"
      "        MEND\n"
      "start   PUSH r0\n"
      "        LDR  r1, =0xDEADBEEF ; a literal\n"
      "        IF   debug\n"
      "        SWI  0x10\n"
      "        ELSE\n"
      "        MOV  r0, #1\n"
      "        ENDIF\n"
      "        GET  inc.s\n"
      "        LTORG\n"
      "        END\n";
  // inc.s comes from the in-memory files. Its lines are numbered from 1 in the listing, and the
  // count then goes back to the outer file at 17.
  Listed l = listing_of(source, {}, {{"inc.s", "; included\nhelper  MOV  pc, lr\n"}});
  // Any error here would make the exact comparison below meaningless, so the test stops.
  ASSERT_EQ(l.status, 0) << l.err;
  // The MEND of the definition and the skipped SWI are not listed (MEND
  // lines are off by default, skipped lines with the terse setting); the
  // macro's line shows its substituted text under the call.
  EXPECT_EQ(l.text, heading(1, "Golden") +
                        "   1 00000000                  TTL     Golden\n"
                        "   2 00000000                  AREA    |code|, CODE, READONLY\n"
                        "   3 00000000                  GBLL    debug\n"
                        "   4 00000000 FALSE    debug   SETL    {FALSE}\n"
                        "   5 00000000                  MACRO\n"
                        "   6 00000000          $l      PUSH    $r\n"
                        "   7 00000000          $l      STR     $r, [sp, #-4]!\n"
                        "   9 00000000          start   PUSH    r0\n"
                        "   6 00000000 E52D0004 start   STR     r0, [sp, #-4]!\n"
                        "  10 00000004 E59F1004         LDR     r1, =0xDEADBEEF ; a literal\n"
                        "  11 00000008                  IF      debug\n"
                        "  13 00000008                  ELSE\n"
                        "  14 00000008 E3A00001         MOV     r0, #1\n"
                        "  15 0000000C                  ENDIF\n"
                        "  16 0000000C                  GET     inc.s\n"
                        "   1 0000000C          ; included\n"
                        "   2 0000000C E1A0F00E helper  MOV     pc, lr\n"
                        "  17 00000010 DEADBEEF         LTORG\n"
                        "  18 00000014                  END\n");
}

// Every kind of value column: a SETA number, SETS text, a register from RN, EQU, and bytes,
// halfwords and words from DC directives.
TEST(Listing, ValuesOfDataAndDefinitions) {
  const std::string source =
      "        AREA |data|, DATA\n"
      "        GBLA n\n"
      "        GBLS s\n"
      "        GBLS t\n"
      "n       SETA 258\n"
      "s       SETS \"a|b\"\n"
      "t       SETS \"tab\\there and more\"\n"
      "base    RN   11\n"
      "K       EQU  0x40\n"
      "        DCB  1, 2, 3, 4, 5\n"
      "        DCW  0x1234, 2\n"
      "        DCD  K, 0x11223344\n"
      "        END\n";
  // The same listing is expected in both byte orders, since values are shown as numbers, not
  // bytes.
  for (bool big : {false, true}) {
    // Only -BIgend differs between the two runs.
    Listed l = listing_of(source, big ? std::vector<std::string>{"-BIgend"} : std::vector<std::string>{});
    ASSERT_EQ(l.status, 0) << l.err;
    // Bytes three to a row, halfwords and words one; the values as numbers
    // whatever the byte order; long SETS text on a row of its own.
    EXPECT_EQ(l.text, heading(1) +
                          "   1 00000000                  AREA    |data|, DATA\n"
                          "   2 00000000                  GBLA    n\n"
                          "   3 00000000                  GBLS    s\n"
                          "   4 00000000                  GBLS    t\n"
                          "   5 00000000 00000102 n       SETA    258\n"
                          "   6 00000000 a||b     s       SETS    \"a|b\"\n"
                          "   7 00000000          t       SETS    \"tab\\there and more\"\n"
                          "              tab|Ihere and more\n"
                          "   8 00000000        B base    RN      11\n"
                          "   9 00000000 00000040 K       EQU     0x40\n"
                          "  10 00000000 01 02 03         DCB     1, 2, 3, 4, 5\n"
                          "     00000003 04 05\n"
                          "  11 00000006 1234             DCW     0x1234, 2\n"
                          "     00000008 0002\n"
                          "  12 0000000C 00000040         DCD     K, 0x11223344\n"
                          "     00000010 11223344\n"
                          "  13 00000014                  END\n")
        << (big ? "big-endian" : "little-endian");
  }
}

// A diagnostic is printed under the line it concerns, whichever pass found it.
TEST(Listing, DiagnosticsFollowTheirLines) {
  // An error found in pass 2 (the branch target), with a warning of pass 1
  // shown at its line too.
  const std::string source =
      "        AREA c, CODE\n"
      "        ORG  2\n"
      "        B    nowhere\n"
      "        MOV  r0, r0\n"
      "        END\n";
  // ORG 2 draws a pass-1 warning, and the undefined branch target an error in pass 2.
  Listed l = listing_of(source);
  EXPECT_EQ(l.status, 1);
  // The error leaves no object.
  EXPECT_TRUE(l.object.empty());
  // The branch still occupies a word, so the MOV after it sits at 4.
  EXPECT_EQ(l.text, heading(1) +
                        "   1 00000000                  AREA    c, CODE\n"
                        "   2 00000000                  ORG     2\n"
                        "***** Warning: ORG base forced to word boundary\n"
                        "   3 00000000                  B       nowhere\n"
                        "***** Error: Undefined symbol\n"
                        "   4 00000004 E1A00000         MOV     r0, r0\n"
                        "   5 00000008                  END\n");
}

// Pass-1 errors stop the run before pass 2. The listing then holds only the failing lines, each
// followed by its message.
TEST(Listing, Pass1ErrorsAreListedWhenPass2DoesNotRun) {
  const std::string source =
      "        AREA c, CODE\n"
      "        MOV  r0, r0\n"
      "        FOO  r1\n"
      "        MOV  r1, r1\n"
      "bad!    NOP\n"
      "        END\n";
  Listed l = listing_of(source);
  EXPECT_EQ(l.status, 1);
  // Lines without errors, such as both MOVs, are not listed at all.
  EXPECT_EQ(l.text, heading(1) +
                        "   3 00000004                  FOO     r1\n"
                        "***** Error: Unknown opcode\n"
                        "   5 00000008          bad!    NOP\n"
                        "***** Error: Syntax error following label\n");
}

// Each case switches one listing option, by OPT or on the command line, and names text that must
// or must not appear.
TEST(Listing, ListingOptionsAndTheirDirectives) {
  const std::string macro =
      "        MACRO\n"
      "        TWO\n"
      "        NOP\n"
      "        MEND\n";
  struct Case {
    // Printed with failures to say which case failed.
    const char* name;
    // Source lines placed after the AREA line and the TWO macro definition.
    std::string lines;        // after the area and the macro
    // Extra command-line options for the case.
    std::vector<std::string> args;
    // Texts the listing must contain, and texts it must not contain.
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {"listing off and on again", "        OPT 2\n        DCB 1\n        OPT 1\n        DCB 2\n", {},
       {"DCB     2"}, {"DCB     1", "OPT"}},
      {"SET directives hidden", "        GBLA x\n        OPT 32\n        GBLA y\nx       SETA 1\n        DCB 1\n", {},
       {"GBLA    x", "DCB     1"}, {"GBLA    y", "SETA"}},
      {"macro expansions hidden", "        OPT 128\n        TWO\n", {}, {"TWO"}, {"E1A00000"}},
      {"macro calls hidden", "        OPT 512\n        TWO\n", {}, {"E1A00000"}, {"   7 00000000                  TWO"}},
      {"conditionals hidden", "        OPT 8192\n        IF {TRUE}\n        DCB 1\n        ENDIF\n", {},
       {"DCB     1"}, {"IF", "ENDIF"}},
      {"MEND listed", "        OPT 16384\n        TWO\n", {}, {"   4 00000004                  MEND"}, {}},
      {"OPT lines listed", "        OPT 65536\n        OPT 2\n        DCB 1\n", {},
       {"OPT     2"}, {"OPT     65536", "DCB"}},
      {"skipped lines with -NOTerse", "        IF {FALSE}\n        DCB 1\n        ENDIF\n", {"-NOTerse"},
       {"DCB     1"}, {}},
      {"skipped lines terse", "        IF {FALSE}\n        DCB 1\n        ENDIF\n", {}, {"ENDIF"}, {"DCB"}},
  };
  // Each case runs with its own listing, framed by the area, the macro and END.
  for (const Case& c : cases) {
    Listed l = listing_of("        AREA d, CODE\n" + macro + c.lines + "        END\n", c.args);
    ASSERT_EQ(l.status, 0) << c.name << l.err;
    // The listing is printed with each failure so the missing text can be seen.
    for (const std::string& s : c.shown) EXPECT_TRUE(has(l.text, s)) << c.name << ": " << s << "\n" << l.text;
    for (const std::string& s : c.hidden) EXPECT_FALSE(has(l.text, s)) << c.name << ": " << s << "\n" << l.text;
  }
}

TEST(Listing, LineNumberResetAndPass1Listing) {
  // OPT 8 starts the line count again; OPT 1024 lists pass 1 as well.
  Listed l = listing_of("        AREA d, DATA\n        OPT 65536\n        OPT 8\n        DCB 1\n        END\n");
  EXPECT_TRUE(has(l.text, "   3 00000000                  OPT     8\n   1 00000000 01               DCB     1\n"))
      << l.text;
  // OPT 1024 lists pass 1 as well, so the DCB line appears once per pass.
  Listed both = listing_of("        OPT 1024\n        AREA d, DATA\n        DCB 1\n        END\n");
  EXPECT_EQ(count(both.text, "DCB     1"), 2u) << both.text;
}

// Worked rows: with -Length 9, the 6 heading rows leave room for 3 lines per page. Eight listed
// lines therefore fill pages of 3, 3 and 2. SUBT takes effect from the second page.
TEST(Listing, PagesAndTitles) {
  // A page of 9 rows holds the 6 rows of its heading and 3 lines.
  std::string lines = "        TTL  Title\n        SUBT Sub\n        AREA d, DATA\n";
  // Five one-byte DCB lines, numbered 4 to 8.
  for (int i = 0; i < 5; ++i) lines += "        DCB " + std::to_string(i) + "\n";
  lines += "        END\n";
  Listed l = listing_of(lines, {"-Length", "9"});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.text, heading(1, "Title") +
                        "   1 00000000                  TTL     Title\n"
                        "   2 00000000                  SUBT    Sub\n"
                        "   3 00000000                  AREA    d, DATA\n" +
                        heading(2, "Title", "Sub") +
                        "   4 00000000 00               DCB     0\n"
                        "   5 00000001 01               DCB     1\n"
                        "   6 00000002 02               DCB     2\n" +
                        heading(3, "Title", "Sub") +
                        "   7 00000003 03               DCB     3\n"
                        "   8 00000004 04               DCB     4\n"
                        "   9 00000005                  END\n");
  // A length too small for a heading and a line gives one page.
  for (const char* length : {"0", "6"}) {
    // A length of 0, or one of 6 that holds only the heading, gives a single page, so one form
    // feed.
    Listed one = listing_of(lines, {"-Length", length});
    EXPECT_EQ(count(one.text, "\f"), 1u) << length;
  }
  // OPT 4 starts a new page while listing, and not while listing is off.
  Listed paged = listing_of("        AREA d, DATA\n        OPT 4\n        DCB 1\n        END\n");
  EXPECT_EQ(count(paged.text, "\f"), 2u) << paged.text;
  // With listing off, OPT 4 starts no page.
  Listed off = listing_of("        AREA d, DATA\n        OPT 2\n        OPT 4\n        OPT 1\n        DCB 1\n        END\n");
  EXPECT_EQ(count(off.text, "\f"), 1u) << off.text;
  // The a.out-style forms: .title and .page (its lines listed as written).
  Listed dot = listing_of("        .text\n        .title Dot title\n        mov r0, r0\n        .page\n"
                          "        mov r1, r1\n");
  // The dot forms have no AREA or END; the program must still succeed with them.
  ASSERT_EQ(dot.status, 0) << dot.err;
  // The first page began before the title was set.
  EXPECT_EQ(dot.text, heading(1) +
                          "   1 00000000                  .text\n"
                          "   2 00000000                  .title Dot title\n"
                          "   3 00000000 E1A00000         mov r0, r0\n"
                          "   4 00000004                  .page\n" +
                          heading(2, "Dot title") +
                          "   5 00000004 E1A01001         mov r1, r1\n");
}

// How a source line is placed after the 23 columns of line number, location and value at different
// page widths.
TEST(Listing, PageWidth) {
  const std::string source =
      "        AREA d, CODE\n"
      "label   MOV  r0, r0 ; comment text that runs on and on past any page width\n"
      "        END\n";
  struct Case {
    const char* width;
    const char* row;
  };
  // Worked widths: at 30 there are 7 text columns, so "label M" fills the row and the rest wraps.
  // At 45 there are 22, exactly "label   MOV     r0, r0".
  const Case cases[] = {
      // Below 24: the line as written, after the value columns, unwrapped.
      {"20", "   2 00000000 E1A00000 label   MOV  r0, r0 ; comment text that runs on and on past any page width\n"},
      // Narrow: the fields follow on directly; text past the width wraps.
      {"30", "   2 00000000 E1A00000 label M\n"
             "                       OV r0,\n"},
      {"45", "   2 00000000 E1A00000 label   MOV     r0, r0\n"
             "                        ; comment text that r\n"},
      {"100", "   2 00000000 E1A00000 label   MOV     r0, r0      ; comment text that runs on and on past any page\n"
              "                       width\n"},
  };
  for (const Case& c : cases) {
    // Only the page width changes between cases.
    Listed l = listing_of(source, {"-WIdth", c.width});
    ASSERT_EQ(l.status, 0) << l.err;
    // Each case checks the row that contains its width's split, not the whole listing.
    EXPECT_TRUE(has(l.text, c.row)) << c.width << "\n" << l.text;
  }
}

// listing_layout_source called directly. Fields go to 8-column steps when the width allows it,
// otherwise fewer spaces, and below 24 the line stays as written.
TEST(Listing, LayoutOfSourceFields) {
  struct Case {
    const char* line;
    unsigned width;
    const char* text;  // after the 23 columns of prefix
  };
  // Worked columns: "lab     MOV     r0, r1      ; c" puts the opcode at 8, operands at 16 and the
  // comment at 28. A label longer than 8 characters pushes the later fields to single spaces.
  const Case cases[] = {
      {"lab MOV r0, r1 ; c", 79, "lab     MOV     r0, r1      ; c"},
      {"averyverylonglabel MOVS r0, r1", 79, "averyverylonglabel MOVS r0, r1"},
      {"  ADD r0, r0, #1", 79, "        ADD     r0, r0, #1"},
      {"|a b| DCB 1", 79, "|a b|   DCB     1"},
      {"s DCB \"x;y\" ; real", 79, "s       DCB     \"x;y\"       ; real"},
      {"   ; only a comment", 79, "; only a comment"},
      {"* star comment", 79, "* star comment"},
      {"lab", 79, "lab"},
      {"lab ; note", 79, "lab                         ; note"},
      {"lab MOV r0, r1 ; c", 35, "lab     MOV r0, r1 ; c"},
      {"lab MOV r0, r1 ; c", 24, "lab MOV r0, r1 ; c"},
      {"lab   MOV r0, r1", 23, "lab   MOV r0, r1"},
  };
  for (const Case& c : cases) {
    // The carriage return is appended but excluded from the length passed, so it lies after the
    // line's end and the expected text never includes it.
    std::string line = std::string(c.line) + '\r';
    // The output begins as kTextColumn spaces, and the call appends the laid-out text after them.
    std::string out(kTextColumn, ' ');
    listing_layout_source(out, line.c_str(), line.size() - 1, c.width, true);
    // Only the text after the prefix columns is compared.
    EXPECT_EQ(out.substr(kTextColumn), c.text) << c.line << " at width " << c.width;
  }
}

// How SETS text is shown: a bar is doubled. A control character becomes a bar and the character 64
// places higher, so newline (10) becomes |J. A byte with the top bit set gets "|!" before the form
// of its low seven bits, so 0x8A becomes |!|J.
TEST(Listing, VisibleSetsText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"}, {"a|b", "a||b"}, {"\n\t", "|J|I"}, {std::string(1, '\0'), "|@"},
      {"\x7F", "|?"},     {"\xC1", "|!A"}, {"\x8A", "|!|J"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(listing_visible_text(in), out);
}

// Listing and cross-reference options, with or without -g, must leave the object and the
// diagnostics as a plain run makes them.
TEST(Listing, NeverChangesTheObject) {
  const std::string sources[] = {
      "        AREA c, CODE\nmain    LDR r0, =0x12345678\n        BL ext\n        IMPORT ext\n"
      "        DCB \"text\", 0\n        ALIGN\n        DCD main\n        END\n",
      "        MACRO\n$l      M $x\n$l      ADD r0, r0, #$x\n        MEND\n        AREA c, CODE\n"
      "        GBLA n\nn       SETA 3\n        WHILE n > 0\nl$n     M $n\nn       SETA n - 1\n        WEND\n"
      "        OPT 2\n        NOP\n        END\n",
  };
  // The third set has no -list, so the -Xref report still runs, written to standard output.
  const std::vector<std::string> option_sets[] = {{"-list", "-"}, {"-list", "-", "-Xref"}, {"-Xref", "-NOTerse"}};
  for (const std::string& source : sources) {
    for (bool debug : {false, true}) {
      std::vector<std::string> base = debug ? std::vector<std::string>{"-g"} : std::vector<std::string>{};
      // The reference run, without any listing option.
      Assembled plain = assemble_text(source, base);
      ASSERT_EQ(plain.status, 0) << plain.err;
      ASSERT_TRUE(plain.has_object());
      for (std::vector<std::string> opts : option_sets) {
        // Each option set also gets -g when the reference run had it.
        opts.insert(opts.end(), base.begin(), base.end());
        Assembled listed = assemble_text(source, opts);
        EXPECT_EQ(listed.status, 0) << listed.err;
        // The two object bytes match, and so do the diagnostics on the next line.
        EXPECT_EQ(listed.object, plain.object) << opts[0] << " " << opts[1];
        EXPECT_EQ(listed.err, plain.err);
      }
    }
  }
}

// ---- The symbol report ----

TEST(Xref, ExportedUnusedLabel) {
  // An exported label that is never used.
  Listed l = listing_of("        AREA c, CODE\n        EXPORT main\nmain    MOV r0, r0\n        END\n", {"-Xref"});
  ASSERT_EQ(l.status, 0) << l.err;
  // The report starts a new page after the listing. Each symbol shows its value, definitions,
  // usages and remark, and each group ends with its count.
  EXPECT_TRUE(has(l.text, "   4 00000004                  END\n" + heading(2) +
                              "Alphabetic symbol ordering\n"
                              "\n"
                              "Relocatable symbols\n"
                              "\n"
                              "main 00000000\n"
                              "\n"
                              "Symbol: main\n"
                              "   Definitions\n"
                              "      At line 3 in file t.s\n"
                              "   Usages\n"
                              "      None\n"
                              "Comment: main unused\n"
                              "\n"
                              "1 symbol\n"
                              "\n"
                              "1 symbol in table\n"))
      << l.text;
}

// The report's groups come in this order: relocatable, absolute, register-relative, then external,
// each sorted by byte value so B comes before a and b. B, defined through a macro call, lists both
// places.
TEST(Xref, GroupsOrderPlacesAndRemarks) {
  const std::string source =
      "        MACRO\n"
      "$l      DEF\n"
      "$l      NOP\n"
      "        MEND\n"
      "        IMPORT ext\n"
      "        AREA one, CODE\n"
      "b       NOP\n"
      "a       B   b\n"
      "        BL  ext\n"
      "        B   B\n"
      "B       DEF\n"
      "        AREA two, DATA, BASED r9\n"
      "ab      DCD 0\n"
      "K       EQU 7\n"
      "        DCD K, K, ab - ab\n"
      "        DCD K\n"
      "        END\n";
  // Without -list the report goes to standard output.
  Assembled a = assemble_text(source, {"-Xref"});
  ASSERT_EQ(a.status, 0) << a.err;
  // -Xref without -list writes the report, after the banner, to standard output.
  std::string report = a.out.substr(kBanner.size());
  EXPECT_EQ(report, heading(1) +
                        "Alphabetic symbol ordering\n\n"
                        "Relocatable symbols\n\n"
                        "B 00000010\n\nSymbol: B\n   Definitions\n"
                        "      At line 2 in macro DEF\n      at line 11 in file t.s\n"
                        "   Usages\n      At line 10 in file t.s\nComment: B usedonce\n\n"
                        "a 00000004\n\nSymbol: a\n   Definitions\n      At line 8 in file t.s\n"
                        "   Usages\n      None\nComment: a unused\n\n"
                        "b 00000000\n\nSymbol: b\n   Definitions\n      At line 7 in file t.s\n"
                        "   Usages\n      At line 8 in file t.s\nComment: b usedonce\n\n"
                        "3 symbols\n\n"
                        "Absolute symbols\n\n"
                        "K 00000007\n\nSymbol: K\n   Definitions\n      At line 14 in file t.s\n"
                        "   Usages\n      At line 15 in file t.s\n      At line 16 in file t.s\n\n"
                        "1 symbol\n\n"
                        "Register relative symbols\n\n"
                        "ab 00000000\n\nSymbol: ab\n   Definitions\n      At line 13 in file t.s\n"
                        "   Usages\n      At line 15 in file t.s\nComment: ab usedonce\n\n"
                        "1 symbol\n\n" +
                        heading(2) +  // the report is paged like the listing
                        "External symbols\n\n"
                        "ext 00000000\n\nSymbol: ext\n   Definitions\n      At line 5 in file t.s\n"
                        "   Usages\n      At line 9 in file t.s\nComment: ext usedonce\n\n"
                        "1 symbol\n\n"
                        "6 symbols in table\n");
}

TEST(Xref, NoSymbolsAndNoReportAfterErrors) {
  // A program with no symbols still gets a report page, holding one line.
  Assembled empty = assemble_text("        AREA c, CODE\n        NOP\n        END\n", {"-Xref"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, kBanner + heading(1) + "No symbols in table\n");
  // After an error no report is written, so only the banner remains.
  Assembled failed = assemble_text("        AREA c, CODE\nx       B y\n        END\n", {"-Xref"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, kBanner);
}

// ---- The listing file, through the program ----

zel::test::RunResult zelasm_in(const zel::test::ScratchDir& dir, const std::vector<std::string>& args) {
  // Runs the built zelasm program inside the scratch directory, so relative file names resolve
  // there.
  zel::test::RunOptions o;
  o.cwd = dir.path();
  return zel::test::run_tool(ZEL_TOOL_ZELASM, args, o);
}

// With a listing file, errors go into it under their lines. Standard output holds only the banner,
// and no t.o is written.
TEST(ListingFile, ErrorsInTheFileAndNoObject) {
  zel::test::ScratchDir dir;
  dir.write("t.s", "        AREA c, CODE\n        B    nowhere\n        END\n");
  zel::test::RunResult r = zelasm_in(dir, {"-list", "t.lst", "t.s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_FALSE(dir.exists("t.o"));
  EXPECT_EQ(dir.read("t.lst"), heading(1) +
                                   "   1 00000000                  AREA    c, CODE\n"
                                   "   2 00000000                  B       nowhere\n"
                                   "***** Error: Undefined symbol\n"
                                   "   3 00000004                  END\n");
}

// Listing files that cannot be opened or written, and the exact text each failure writes to
// standard error.
TEST(ListingFile, UnwritableListing) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // An unopenable path is reported, and -list is then rejected as a parameter. A write failure,
  // from /dev/full, ends the run as a counted error.
  const Case cases[] = {
      {{"-list", "nodir/t.lst", "t.s"}, "Can't open listing file 'nodir/t.lst'\nUnrecognised parameter '-list'\n"},
      // A listing that cannot be written out fails the run, object and all.
      {{"-list", "/dev/full", "t.s"}, "Error: Error on listing file\nAssembly terminated: \n1 Error, 0 Warnings\n"},
      {{"-list", "/dev/full", "-Xref", "t.s"},
       "Error: Error on listing file\nAssembly terminated: \n1 Error, 0 Warnings\n"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so no t.o from an earlier case can be found.
    zel::test::ScratchDir dir;
    dir.write("t.s", "        AREA c, CODE\nmain    MOV r0, r0\n        END\n");
    zel::test::RunResult r = zelasm_in(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    // Whatever way the listing fails, no object is left behind.
    EXPECT_FALSE(dir.exists("t.o")) << c.args[1];
  }
}

}  // namespace
}  // namespace zel::as::test
