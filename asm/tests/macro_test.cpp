// Macros: prototypes with label parameter and defaults, calls, parameter
// substitution (with the dot that ends a name, "$$" and bar names), local
// variables, MEXIT and MEND, nesting and recursion, numeric local labels at
// macro levels, and the messages of each.
#include <gtest/gtest.h>

#include "asm/tests/asm_harness.h"

namespace zel::as::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kPut =
    "        MACRO\n"
    "$l      PUT $a, $b=7\n"
    "$l      DCB $a, $b\n"
    "        MEND\n";

TEST(Macros, ParametersDefaultsAndLabels) {
  Assembled a = assemble_text(in_data_area(std::string(kPut) +
                                           "        PUT 2, |\n"
                                           "lab     PUT 3, 4\n"
                                           "        PUT \" 9 \", 1\n"
                                           "        DCB ?lab\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // "|" takes the default; the call's label is $l; quotes are removed.
  std::vector<uint8_t> bytes = a.area();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7), (std::vector<uint8_t>{2, 7, 3, 4, 9, 1, 2}));
}

TEST(Macros, MissingParametersAreEmpty) {
  Assembled a = assemble_text(in_data_area(std::string(kPut) + "        PUT 6\n"));
  EXPECT_EQ(a.status, 1);
  // $b is empty, so the DCB line ends in a comma; lines count from MACRO.
  EXPECT_TRUE(has(a.err, "Error: Missing operand at line 3 in macro PUT\n at line 6 in file t.s\n"
                         "    3 00000001       DCB 6, \n"))
      << a.err;
}

TEST(Macros, DotEndsAParameterName) {
  Assembled a = assemble_text(in_data_area(
      "        MACRO\n"
      "        LBL $x\n"
      "$x.DEF  DCB 0\n"
      "        EXPORT $x.DEF\n"
      "        MEND\n"
      "        LBL ABC\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.symbol_names(), (std::vector<std::string>{"data", "ABCDEF"}));
}

TEST(Macros, VariablesLocalsAndDollars) {
  Assembled a = assemble_text(in_data_area(
      "        GBLA g\n"
      "g       SETA 0x41\n"
      "        MACRO\n"
      "        TWICE $v\n"
      "        LCLA n\n"
      "n       SETA $v * 2\n"
      "        DCD n, &$$g\n"
      "        DCB \"$v\", \"|$v|\"\n"
      "        MEND\n"
      "        TWICE 5\n"
      "        TWICE 6\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // &$$g becomes &$g, then & and the variable's eight hex digits;
  // parameters are replaced inside strings too, but not between bars.
  std::vector<uint8_t> b = a.area();
  EXPECT_EQ(a.words()[0], 10u);
  EXPECT_EQ(a.words()[1], 0x41u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 13), "5|$v|");
  EXPECT_EQ(a.words()[4], 12u);  // the second expansion's own local n
}

TEST(Macros, BodyLinesJoinedAndTooLong) {
  // A body line continued on the next is substituted as one line, as read.
  Assembled a = assemble_text(in_data_area(
      "        MACRO\n"
      "$l      TWO $a, $b\n"
      "$l      DCB $a, \\\n"
      "          $b, $b.0\n"
      "        DCB \"$a|$b|\"\n"
      "        MEND\n"
      "x       TWO 1, 2\n"
      "        TWO 3, 4\n"
      "        DCB ?x\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  std::vector<uint8_t> b = a.area();
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 3), (std::vector<uint8_t>{1, 2, 20}));
  EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 7), "1|$b");
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 11), (std::vector<uint8_t>{3, 4, 40}));
  EXPECT_EQ(b[16], 3u);  // x labels the first DCB line, of three bytes
  // Parameters that make a line too long end the expansion with a message.
  const std::string long_arg(130, '1');
  Assembled over = assemble_text(in_data_area(
      "        MACRO\n"
      "        TWO $a\n"
      "        DCB $a + $a\n"
      "        MEND\n"
      "        TWO " + long_arg + "\n"));
  EXPECT_EQ(over.status, 1);
  EXPECT_TRUE(has(over.err, "Error: Substituted line too long at line 3 in macro TWO\n")) << over.err;
  // The line is shown as written in the body.
  EXPECT_TRUE(has(over.err, "\n    3 00000000         DCB $a + $a\n")) << over.err;
}

TEST(Macros, MexitAndConditionalsInside) {
  Assembled a = assemble_text(in_data_area(
      "        MACRO\n"
      "        UPTO $n\n"
      "        IF $n > 1\n"
      "        DCB 1\n"
      "        MEXIT\n"
      "        ENDIF\n"
      "        DCB 2\n"
      "        MEND\n"
      "        UPTO 5\n"
      "        UPTO 0\n"
      "        DCB 3\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  std::vector<uint8_t> b = a.area();
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Macros, NestedCallsAndLocalLabelLevels) {
  Assembled a = assemble_text(in_code_area(
      "        MACRO\n"
      "        INNER\n"
      "1       MOV r1, r1\n"
      "        B %BT1\n"
      "        MEND\n"
      "        MACRO\n"
      "        OUTER\n"
      "        INNER\n"
      "        B %B1\n"
      "        MEND\n"
      "1       MOV r0, r0\n"
      "        OUTER\n"
      "        B %BA1\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // 0: MOV r0; 4: INNER's label 1; 8: B to 4; 12: OUTER's B %B1 skips the
  // deeper label and finds 0; 16: B %BA1 takes the nearest at any level, 4.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xE1A00000, 0xE1A01001, 0xEAFFFFFD, 0xEAFFFFFB, 0xEAFFFFFB}));
}

TEST(Macros, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"        MEND\n", "No current macro expansion"},
      {"        MEXIT\n", "No current macro expansion"},
      {"        MACRO\nx       M\n        MEND\n", "Illegal label parameter start in macro prototype"},
      {"        MACRO\n        1M\n        MEND\n", "Bad macro name"},
      {"        MACRO\n        M $a $b\n        MEND\n", "Invalid parameter separator in macro prototype"},
      {"        MACRO\n        M a\n        MEND\n", "Illegal parameter start in macro prototype"},
      {"        MACRO\n        M $1\n        MEND\n", "Illegal parameter in macro prototype"},
      {"        MACRO\n        M $a=\"x\n        MEND\n", "Bad macro parameter default value"},
      {"        MACRO\n        M\n        MEND\n        MACRO\n        M\n        MEND\n", "Macro already exists"},
      {"        MACRO\n        M\n        MACRO\n        MEND\n", "Macro definitions cannot be nested"},
      {"        MACRO\n        M $a\n        MEND\n        M 1, 2\n", "Too many actual parameters"},
      {"        MACRO\n        M $a\n        MEND\n        M \"x\n", "Error in macro parameters"},
      {"        MACRO\n        M $a\n        MEND\n        M,1\n", "Error in macro parameters"},
      {"        MACRO\n        M\n        IF {TRUE}\n        MEND\n        M\n", "MEND not allowed within conditionals"},
      {"        MACRO\n        M\n        MACRO\n", "Macro definitions cannot be nested"},
  };
  for (const auto& c : cases) {
    Assembled a = assemble_text(in_data_area(c.text));
    EXPECT_NE(a.status, 0) << c.text;
    EXPECT_TRUE(has(a.err, std::string("Error: ") + c.message)) << c.text << "\n" << a.err;
  }
  std::string big = "        MACRO\n        M\n";
  for (int i = 0; i < 250; ++i) big += "        DCD 1, 2, 3\n";
  Assembled too_big = assemble_text(in_data_area(big + "        MEND\n"));
  EXPECT_TRUE(has(too_big.err, "Error: Macro definition too big")) << too_big.err;
  // A MACRO line produced inside an expansion ends the run.
  Assembled inside = assemble_text(in_data_area("        MACRO\n        M $x\n        $x\n        MEND\n        M MACRO\n"));
  EXPECT_EQ(inside.status, 8);
  EXPECT_TRUE(has(inside.err, "Fatal error: macro definition attempted within expansion at line 3 in macro M\n"))
      << inside.err;
}

// Constructs left open and second definitions are reported where the user
// can find them: the END line with the construct that is not closed, or the
// construct alone when the file just ends; a repeated macro at its prototype.
TEST(Macros, UnclosedConstructsAndRedefinitionsNameTheirPlace) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"        AREA |a|, CODE\n        MOV r0, r0\n        IF {TRUE}\n        MOV r1, r1\n        END\n",
       "Error: Unmatched conditional or macro at line 5 in file t.s\n"
       "    5 00000008         END\n"
       "    (IF at line 3 in file t.s is not closed)\n"},
      {"        AREA |a|, CODE\n        GBLA n\nn       SETA 1\n        WHILE n < 3\nn       SETA n + 1\n        END\n",
       "Error: Unmatched conditional or macro at line 6 in file t.s\n"
       "    6 00000000         END\n"
       "    (WHILE at line 4 in file t.s is not closed)\n"},
      {"        AREA |a|, CODE\n        IF {TRUE}\n        MOV r1, r1\n",
       "Error: Unmatched conditional or macro\n"
       "    (IF at line 2 in file t.s is not closed)\n"},
      {"        AREA |a|, CODE\n        MACRO\n        foo\n        MOV r0, r0\n",
       "Error: Unmatched conditional or macro\n"
       "    (MACRO at line 2 in file t.s is not closed)\n"},
      {"        AREA |a|, CODE\n        MACRO\n$l      foo $a\n        MEND\n        MACRO\n$l      foo $b\n"
       "        MOV r1, r1\n        MEND\n        END\n",
       "Error: Macro already exists at line 6 in file t.s\n"
       "    6 00000000 $l      foo $b\n"},
  };
  for (const auto& c : cases) {
    Assembled a = assemble_text(c.text);
    EXPECT_NE(a.status, 0) << c.text;
    EXPECT_TRUE(has(a.err, c.expected)) << c.text << "\n" << a.err;
  }
}

TEST(Macros, RecursionStopsAtTheStructureStack) {
  Assembled a = assemble_text(in_data_area(
      "        MACRO\n"
      "        FOREVER\n"
      "        FOREVER\n"
      "        MEND\n"
      "        FOREVER\n"));
  EXPECT_NE(a.status, 0);
  EXPECT_TRUE(has(a.err, "Error: Structure stack overflow")) << a.err.substr(0, 500);
}

TEST(Macros, ExpansionInsideSkippedCodeIsNotRun) {
  Assembled a = assemble_text(in_data_area(std::string(kPut) +
                                           "        IF {FALSE}\n"
                                           "        PUT 9\n"
                                           "        MACRO\n"
                                           "        LATER\n"
                                           "        MEND\n"
                                           "        ENDIF\n"
                                           "        PUT 1, 1\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.area()[0], 1);
}

}  // namespace
}  // namespace zel::as::test
