// Source input and lines: line ends, continuation, the length limit, "$"
// substitution, the two dialects, labels and line structure, numeric local
// labels, predefined registers, GET/INCLUDE with the include path and the
// cache, the diagnostics' location trailer, and the check that labels keep
// their place between the passes.
#include <gtest/gtest.h>

#include "asm/tests/asm_harness.h"

namespace zel::as::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SourceLines, LineEndsOfEveryKind) {
  Assembled a = assemble_text("        AREA |c|, CODE\r\n        MOV r0, r0\n\r        FOO\r        END\n");
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: Unknown opcode at line 3 in file t.s\n    3 00000004         FOO\n")) << a.err;
}

TEST(SourceLines, ContinuationJoinsLinesAndCountsThem) {
  Assembled a = assemble_text(in_data_area("        DCD 1 + \\\n  2\n        DCD 3\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{3, 3}));
  Assembled e = assemble_text(in_data_area("        DCD 1 + \\\n  2 2\n        FOO\n"));
  // The joined line is shown under the number of its last physical line.
  EXPECT_TRUE(has(e.err, "Error: Unexpected operand at line 3 in file t.s\n    3 00000000         DCD 1 +     2 2\n"))
      << e.err;
  EXPECT_TRUE(has(e.err, "Unknown opcode at line 4 ")) << e.err;
}

TEST(SourceLines, NoContinuationInsideAString) {
  Assembled a = assemble_text(in_data_area("        DCB \"abc\\\n        DCB 1\n"));
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: '\\\\' should not be used to split strings at line 2")) << a.err;
  // The next physical line is read as a line of its own.
  EXPECT_FALSE(has(a.err, "line 3")) << a.err;
  // That message shows the line as read so far, tabs and all (later ones
  // show them as blanks).
  Assembled t = assemble_text(in_data_area("\tDCB 1, \\\n\t\"a\tc\\\n        DCB 1\n"));
  EXPECT_TRUE(has(t.err, "split strings at line 3 in file t.s\n    3 00000000 \tDCB 1,   \t\"a\tc\\\n")) << t.err;
  EXPECT_TRUE(has(t.err, "    3 00000001  DCB 1,    \"a c\\\n")) << t.err;
}

TEST(SourceLines, LengthLimit) {
  std::string ok_line = "        DCB 1" + std::string(254 - 13, ' ');
  ASSERT_EQ(ok_line.size(), 254u);
  EXPECT_EQ(assemble_text(in_data_area(ok_line + "\n")).status, 0);
  Assembled a = assemble_text(in_data_area(ok_line + " \n        FOO\n"));
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: Line too long at line 2")) << a.err;
  // The rest of the file is not read.
  EXPECT_FALSE(has(a.err, "Unknown opcode")) << a.err;
}

TEST(SourceLines, TabsShowAsSpaces) {
  Assembled a = assemble_text("        AREA |c|, CODE\n\tFOO\t; note\n        END\n");
  EXPECT_TRUE(has(a.err, "    2 00000000  FOO ; note\n")) << a.err;
}

// Lines read in 16-byte groups: every place of the line end within a group,
// tabs on both sides of it, a "$" just before it or just after it (in the
// next line), both line-end styles, and a last line with no end that is too
// short for a whole group.
TEST(SourceLines, LineEndsAtEveryPlaceOfAGroup) {
  std::string text = "        AREA |d|, DATA\n        GBLA v\nv       SETA 7\n";
  std::vector<uint32_t> want;
  for (int pad = 0; pad < 40; ++pad) {
    const bool dollar = pad % 3 == 0;
    std::string line = std::string(pad % 2 ? "\t" : "        ") + "DCD " + (dollar ? "$v" : "7") + " +" +
                       std::string(std::size_t(pad), pad % 5 ? ' ' : '\t') + std::to_string(pad);
    text += line + (pad % 4 == 1 ? "\r\n" : "\n");
    if (pad % 7 == 0) text += ";$v\n";  // a "$" in the group after a line end
    want.push_back(7u + uint32_t(pad));
  }
  text += "\tDCD 1\n\tEND";
  want.push_back(1);
  Assembled a = assemble_text(text);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), want);
}

TEST(SourceLines, LineStructureErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"=x      DCD 0", "Invalid line start "},
      {"lab,    DCD 0", "Syntax error following label"},
      {"lab     IF {TRUE}", "Illegal line start should be blank"},
      {"        EQU 5", "Label missing from line start"},
      {"        ENDIF 1", "Syntax error following directive"},
      {"        DCD 1 x", "Unexpected operand"},
      {"        DCD 1 ]", "Unexpected characters at end of line"},
      {"1+      DCD 0", "Syntax error following local label definition"},
      {"lab     DCD 0\nlab     DCD 0", "Multiply or incompatibly defined symbol"},
      {"r0      DCD 0", "Multiply or incompatibly defined symbol"},
  };
  for (const auto& c : cases) {
    Assembled a = assemble_text(in_data_area(std::string(c.line) + "\n"));
    EXPECT_EQ(a.status, 1) << c.line;
    EXPECT_TRUE(has(a.err, std::string("Error: ") + c.message + " at line ")) << c.line << "\n" << a.err;
  }
}

TEST(SourceLines, CommentLinesAndBarNames) {
  Assembled a = assemble_text(
      "* a comment line\n"
      "   ; another\n"
      "        AREA |c|, DATA\n"
      "|a;b|   DCD 1 ; the bar name keeps its semicolon\n"
      "        EXPORT |a;b|\n"
      "        END\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.symbol_names(), (std::vector<std::string>{"c", "a;b"}));
}

TEST(SourceLines, AreaNeededBeforeCode) {
  Assembled a = assemble_text("; native\n        MOV r0, r0\n        END\n");
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err,
                  "Error: Area directive missing at line 2 in file t.s\n    2 00000000         MOV r0, r0\n"
                  "Warning: Faking declaration of area AREA |$$$$$$$| at line 2 in file t.s\n"))
      << a.err;
  Assembled label = assemble_text("; native\nlab\n        END\n");
  EXPECT_EQ(label.status, 8);
  EXPECT_TRUE(has(label.err, "Fatal error: A Label was found which was in no AREA at line 2")) << label.err;
}

TEST(Substitution, VariablesInLines) {
  Assembled a = assemble_text(
      "        AREA |d|, DATA\n"
      "        GBLA n\n"
      "n       SETA 10\n"
      "lab$n.x DCD 0\n"
      "        EXPORT lab0000000Ax\n"
      "        GBLL t\n"
      "t       SETL {TRUE}\n"
      "        GBLS s\n"
      "s       SETS \"DCB\"\n"
      "        $s \"$t$$\", '$'\n"
      "        DCB \"|$s|\"\n"
      "|x$s|   DCB 0\n"
      "        EXPORT |x$s|\n"
      "        END\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.symbol_names(), (std::vector<std::string>{"d", "lab0000000Ax", "x$s"}));
  std::vector<uint8_t> bytes = a.area();
  // "$t$$" inside the quotes stays as written.
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 9), "$t$$$");
  EXPECT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 13), "|$s|");
}

TEST(Substitution, Limits) {
  std::string s200(200, 'x');
  Assembled over = assemble_text(in_data_area("        GBLS s\ns       SETS \"" + s200 + "\"\n$s DCB $s\n"));
  EXPECT_TRUE(has(over.err, "Error: Substituted line too long at line 4")) << over.err;
  // A variable declared in pass 1 only is refused when pass 2 substitutes it.
  Assembled undeclared = assemble_text(in_data_area(
      "        IF ({OPT} :AND: 2048) <> 0\n"
      "        GBLA v\n"
      "        ENDIF\n"
      "lab$v   DCD 0\n"));
  EXPECT_TRUE(has(undeclared.err, "Error: No pre-declaration of substituted symbol at line 5")) << undeclared.err;
}

TEST(Dialects, FirstSignDecides) {
  Assembled a = assemble_text(
      "; native from here\n"
      "        AREA |c|, CODE\n"
      "x:      MOV r0, r0\n"
      "        END\n");
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: Syntax error following label at line 3")) << a.err;
}

TEST(LocalLabels, BackwardForwardAndRoutines) {
  Assembled a = assemble_text(in_code_area(
      "1       B %F1\n"
      "        B %B1\n"
      "1       MOV r0, r0\n"
      "        B %1\n"
      "foo     ROUT\n"
      "2foo    B %F2foo\n"
      "2       B %BT2\n"
      "        B %BA1\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // A label on the line of a forward reference is already behind it.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xEA000000, 0xEAFFFFFD, 0xE1A00000, 0xEAFFFFFD, 0xEAFFFFFF,
                                              0xEAFFFFFE, 0xEAFFFFFA}));
  struct Case {
    const char* lines;
    const char* message;
  };
  const Case errors[] = {
      {"foo     ROUT\n1bar    MOV r0, r0\n", "Incorrect routine name"},
      {"foo     ROUT\n        B %F1bar\n1       MOV r0, r0\n", "Incorrect routine name"},
      {"        B %X1\n", "Bad local label number"},
      {"        B %F\n", "Bad local label number"},
      {"        B %F7\n", "Undefined symbol"},
  };
  for (const auto& c : errors) {
    Assembled e = assemble_text(in_code_area(c.lines));
    EXPECT_TRUE(has(e.err, std::string("Error: ") + c.message)) << c.lines << "\n" << e.err;
  }
}

TEST(Registers, PredefinedNamesFollowTheCallStandard) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
    uint32_t word;  // 0: an error is expected
  };
  const Case cases[] = {
      {"MOV sp, r0", {}, 0xE1A0D000},
      {"MOV lr, PC", {}, 0xE1A0E00F},
      {"MOV R15, a1", {}, 0xE1A0F000},
      {"MOV sl, fp", {}, 0xE1A0A00B},
      {"MOV sp, r0", {"-ZPCS", "none"}, 0},
      {"MOV lr, pc", {"-ZPCS", "none"}, 0xE1A0E00F},
      {"MOV sb, r0", {"-ZPCS", "3/reent"}, 0xE1A09000},
      {"MOV v6, r0", {"-ZPCS", "3/reent"}, 0},
      {"MOV v7, r0", {"-ZPCS", "3/nosw"}, 0xE1A0A000},
      {"MOV v6, r0", {"-ZPCS", "3/REENT/nosw"}, 0xE1A0A000},
      {"MOV sl, r0", {"-ZPCS", "3/nosw"}, 0},
      {"MOV Sp, r0", {}, 0},
  };
  for (const auto& c : cases) {
    Assembled a = assemble_text(in_code_area(std::string("        ") + c.line + "\n"), c.args);
    if (c.word) {
      ASSERT_EQ(a.status, 0) << c.line << "\n" << a.err;
      EXPECT_EQ(a.words()[0], c.word) << c.line;
    } else {
      EXPECT_EQ(a.status, 1) << c.line;
      EXPECT_TRUE(has(a.err, "Error: Bad register name symbol")) << c.line << "\n" << a.err;
    }
  }
  // {REENTRANT} and {CONFIG} follow the same settings.
  Assembled cfg = assemble_text(in_data_area("        DCD {CONFIG}\n        IF {REENTRANT}\n        DCD 1\n        ENDIF\n"),
                                {"-ZPCS", "3/26bit/re"});
  ASSERT_EQ(cfg.status, 0) << cfg.err;
  EXPECT_EQ(cfg.words(), (std::vector<uint32_t>{26, 1}));
}

TEST(Files, GetIncludePathAndDiagnostics) {
  std::map<std::string, std::string> files = {
      {"inc/a.s", "        DCD 1\n        GET b.s\n"},
      {"inc/b.s", "        DCD 2\n        FOO\n"},
      {"b.s", "        DCD 99\n"},
  };
  Assembled a = assemble_text(in_data_area("        GET a.s\n"), {"-I", "x,inc"}, files);
  EXPECT_EQ(a.status, 1);
  // b.s is looked for first where a.s was found.
  EXPECT_EQ(a.err,
            "Error: Unknown opcode at line 2 in file inc/b.s\n"
            " included by GET/INCLUDE directive at line 2 in file \"inc/a.s\"\n"
            " included by GET/INCLUDE directive at line 2 in file \"t.s\"\n"
            "    2 00000008         FOO\n"
            "Assembly terminated: \n"
            "1 Error, 0 Warnings\n");
  files["inc/b.s"] = "        DCD 2\n";
  Assembled ok = assemble_text(in_data_area("        INCLUDE a.s\n        DCD 3\n"), {"-Ix,inc"}, files);
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.words(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(Files, MissingFilesAndEnd) {
  Assembled a = assemble_text(in_data_area("        GET nothere.s\n        DCD 1\n        FOO\n"));
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: File \"nothere.s\" could not be opened at line 2")) << a.err;
  EXPECT_TRUE(has(a.err, "Unknown opcode at line 4")) << a.err;  // reading went on after the GET
  Assembled no_end = assemble_text("        AREA |c|, DATA\n        DCD 1\n");
  EXPECT_EQ(no_end.status, 0);
  EXPECT_EQ(no_end.err, "Warning: Missing END directive at end of file\n0 Errors, 1 Warning\n");
  // Text after END is not read.
  Assembled after = assemble_text(in_data_area("") + "        FOO\n");
  EXPECT_EQ(after.status, 0) << after.err;
}

TEST(Files, SourcesAreCachedBetweenPassesAndGets) {
  std::map<std::string, std::string> files = {{"inc.s", "        DCD 1\n"}};
  std::string src = in_data_area("        GET inc.s\n        GET inc.s\n");
  Assembled cached = assemble_text(src, {}, files);
  ASSERT_EQ(cached.status, 0) << cached.err;
  EXPECT_EQ(cached.reads["inc.s"], 1);
  EXPECT_EQ(cached.reads["t.s"], 1);
  Assembled uncached = assemble_text(src, {"-NOCache"}, files);
  EXPECT_EQ(uncached.reads["inc.s"], 4);
  EXPECT_EQ(uncached.reads["t.s"], 2);
  // Only what fits under the limit is kept.
  Assembled small = assemble_text(src, {"-MaxCache", "20"}, files);
  EXPECT_EQ(small.reads["inc.s"], 1);
  EXPECT_EQ(small.reads["t.s"], 2);
}

TEST(Structure, ConditionalsLoopsAndMismatches) {
  Assembled a = assemble_text(in_data_area(
      "        GBLA n\n"
      "n       SETA 3\n"
      "        WHILE n > 0\n"
      "        DCD n\n"
      "n       SETA n - 1\n"
      "        WEND\n"
      "        WHILE {FALSE}\n"
      "        DCD 99\n"
      "        WEND\n"
      "        IF {FALSE}\n"
      "        IF {TRUE}\n"
      "        DCD 98\n"
      "        ELSE\n"
      "        DCD 97\n"
      "        ENDIF\n"
      "        ELSE\n"
      "        DCD 7\n"
      "        ENDIF\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{3, 2, 1, 7}));
  struct Case {
    const char* lines;
    const char* message;
  };
  const Case errors[] = {
      {"        ELSE\n", "Structure stack underflow"},
      {"        WHILE {FALSE}\n        ENDIF\n", "Structure mismatch"},
      {"        IF {TRUE}\n", "Unmatched conditional or macro"},
  };
  for (const auto& c : errors) {
    Assembled e = assemble_text(in_data_area(c.lines));
    EXPECT_TRUE(has(e.err, std::string("Error: ") + c.message)) << c.lines << "\n" << e.err;
  }
  // A loop left open in an included file names that file, and the file that
  // included it goes on with its own conditional.
  Assembled inc = assemble_text(in_data_area("        IF {TRUE}\n        GET w.s\n        ENDIF\n"), {},
                                {{"w.s", "        DCD 5\n        WHILE {FALSE}\n"}});
  EXPECT_TRUE(has(inc.err, "    (WHILE at line 2 in file w.s is not closed)\n")) << inc.err;
  EXPECT_FALSE(has(inc.err, "Structure")) << inc.err;
}

TEST(PhaseCheck, LabelsThatMoveBetweenPassesAreRefused) {
  // The DCD exists in pass 1 only, so lab would move: refused rather than
  // written into an object whose areas were sized by pass 1.
  Assembled a = assemble_text(in_data_area(
      "        IF ({OPT} :AND: 2048) <> 0\n"
      "        DCD 0\n"
      "        ENDIF\n"
      "lab     DCD 1\n"));
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: Phase error: 'lab' moved between passes at line 5")) << a.err;
  EXPECT_FALSE(a.has_object());
}

}  // namespace
}  // namespace zel::as::test
