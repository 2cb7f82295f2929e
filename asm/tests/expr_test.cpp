// Expression evaluation: every operator, precedence and associativity, the
// value types and their rules, address arithmetic, undefined (forward)
// operands in each pass, and the error messages.
#include <gtest/gtest.h>

#include "asm/tests/asm_harness.h"

namespace zel::as::test {
namespace {

// One row of the constant table. Values are 32-bit and wrap, so a negative shows as its
// two's-complement pattern: -(2) is 0xFFFFFFFE, and -1 :SHR: 28 is 0xFFFFFFFF shifted right by 28,
// giving 15.
struct ConstCase {
  const char* expr;
  uint32_t value;
};

// Each expression assembled as DCD in a data area.
const ConstCase kConstants[] = {
    {"1 + 2 * 3", 7},
    {"8 - 4 - 2", 2},
    {"-1 :SHR: 28", 15},
    {"(1 + 2) * 3", 9},
    {"2 * 3 + 4 * 5", 26},
    {"1 + 2 :SHL: 3", 17},           // shifts bind tighter than +
    {"1 :OR: 2 + 4", 7},             // :OR: and + share a level: left to right
    {"6 :AND: 3 + 1", 3},
    {"- - 5", 5},
    {"-(2)", 0xFFFFFFFE},
    {"-7 / 2", 0x7FFFFFFC},          // unsigned division
    {"7 :MOD: 3", 1},
    {"1 :SHL: 32", 0},
    {"1 << 31", 0x80000000},
    {"0x80000000 >> 31", 1},
    {"0x80000000 :SHR: 32", 0},
    {"1 :ROR: 1", 0x80000000},
    {"1 :ROR: 0", 1},
    {"1 :ROR: 32", 1},
    {"0x80000001 :ROL: 4", 0x18},
    {":NOT: 0", 0xFFFFFFFF},
    {"~0xFF", 0xFFFFFF00},
    {"0xF0 :AND: 0x3C", 0x30},
    {"0xF0 :OR: 0x3C", 0xFC},
    {"0xF0 :EOR: 0x3C", 0xCC},
    {"0xf0 :and: 0x3c", 0x30},       // operator names in lower case
    {"'A'", 65},
    {"'A' + 1", 66},
    {"\"A\" + 1", 66},               // a one-character string is its code
    {"2_1011", 11},
    {"9_10", 9},
    {"&FF", 255},
    {"0X1f", 31},
    {"0x00000000FF", 255},           // leading zeros are not significant
    {"4294967295", 0xFFFFFFFF},
    {":LEN: \"abc\"", 3},
    {":LEN: \"\"", 0},
    {":INDEX: 5", 5},
    {"{CONFIG}", 32},
    {"{OPT}", 4433},                 // pass 2 with the default listing options
};

// Worked rows. 6 :AND: 3 + 1 gives 3 only when read left to right: (6 AND 3) is 2, plus 1 is 3,
// whereas 6 AND (3 + 1) would give 4. -7 / 2 takes -7 as 0xFFFFFFF9 and halves it unsigned, giving
// 0x7FFFFFFC. 0x80000001 :ROL: 4 carries the top bit round to bit 3, so the result is 0x10 + 0x8 =
// 0x18.
TEST(Expressions, ConstantValues) {
  for (const auto& c : kConstants) {
    // Each expression becomes the operand of one DCD line inside the data area, so the area's
    // first word is the value under test.
    Assembled a = assemble_text(in_data_area(std::string("        DCD ") + c.expr + "\n"));
    ASSERT_EQ(a.status, 0) << c.expr << "\n" << a.err;
    // Exactly one word is expected. A line that emits more or fewer words fails here, before the
    // value is compared, and the ASSERT stops the loop at that row.
    ASSERT_EQ(a.words().size(), 1u) << c.expr;
    EXPECT_EQ(a.words()[0], c.value) << c.expr;
  }
}

// A DCB operand with a string result, and the bytes it must place at the start of the area. The
// expected bytes are already decoded: "a\\n\\t" must produce a, newline and tab.
struct StringCase {
  const char* expr;
  const char* bytes;
};

const StringCase kStrings[] = {
    {"\"AB\" :CC: \"C\"", "ABC"},
    {":CHR: 65", "A"},
    {":STR: 255", "000000FF"},
    {":STR: {TRUE}", "T"},
    {":STR: {FALSE}", "F"},
    {"\"hello\" :LEFT: 2", "he"},
    {"\"hello\" :RIGHT: 3", "llo"},
    {"(\"ab\" :CC: \"cd\") :RIGHT: 3", "bcd"},
    {"{ENDIAN}", "little"},
    {"\"q\"\"q\"", "q\"q"},
    {"\"a\\n\\t\"", "a\n\t"},
    {"\"\\x41\\101\\\\\"", "AA\\"},
    {"\"\\\"'\\?\"", "\"'?"},
};

// Runs every string row through a DCB line and compares the leading bytes of the area with the
// expected text.
TEST(Expressions, StringValues) {
  for (const auto& c : kStrings) {
    Assembled a = assemble_text(in_data_area(std::string("        DCB ") + c.expr + "\n"));
    ASSERT_EQ(a.status, 0) << c.expr << "\n" << a.err;
    std::vector<uint8_t> bytes = a.area();
    // Only as many leading bytes as the expected text holds are compared, so whatever the area
    // holds after them does not count.
    std::string got(bytes.begin(), bytes.begin() + long(std::string(c.bytes).size()));
    EXPECT_EQ(got, c.bytes) << c.expr;
  }
}

// With -NOEsc the backslash is an ordinary character, so "a\\n" stays three bytes: a, backslash,
// n.
TEST(Expressions, EscapesOffWithNoEsc) {
  Assembled a = assemble_text(in_data_area("        DCB \"a\\n\"\n"), {"-NOEsc"});
  ASSERT_EQ(a.status, 0) << a.err;
  // Byte 0 is the 'a'; bytes 1 and 2 show the escape left undecoded.
  EXPECT_EQ(a.area()[1], '\\');
  EXPECT_EQ(a.area()[2], 'n');
}

// -BIgend turns {ENDIAN} from "little" into "big"; only its three bytes are checked.
TEST(Expressions, EndianFollowsByteOrder) {
  Assembled a = assemble_text(in_data_area("        DCB {ENDIAN}\n"), {"-BIgend"});
  ASSERT_EQ(a.status, 0) << a.err;
  std::vector<uint8_t> bytes = a.area();
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "big");
}

// A condition for IF and the truth it must have.
struct LogicalCase {
  const char* expr;
  bool value;
};

// Number comparisons are unsigned, so -1, which is 0xFFFFFFFF, is greater than 1. Strings compare
// byte by byte, and a prefix is smaller: "ab" < "abc".
const LogicalCase kLogicals[] = {
    {"1 < 2", true},
    {"-1 > 1", true},  // unsigned
    {"2 >= 2", true},
    {"2 <= 1", false},
    {"1 <> 2", true},
    {"1 /= 1", false},
    {"1 = 1", true},
    {"\"abc\" < \"abd\"", true},
    {"\"ab\" < \"abc\"", true},  // a prefix is smaller
    {"\"b\" > \"abc\"", true},
    {"'a' = \"a\"", true},
    {"{TRUE} = {TRUE}", true},
    {"{TRUE} = {FALSE}", false},
    {"{TRUE} :LAND: {FALSE}", false},
    {"{TRUE} :LOR: {FALSE}", true},
    {"{TRUE} :LEOR: {TRUE}", false},
    {":LNOT: {FALSE}", true},
    {"1 < 2 :LAND: 3 < 4", true},  // comparisons bind tighter than :LAND:
    {":DEF: never_declared", false},
    {"{REENTRANT}", false},
};

// Each row is tried as an IF condition, and the branch taken shows its truth.
TEST(Expressions, LogicalValues) {
  for (const auto& c : kLogicals) {
    // The IF/ELSE turns the truth into a word of 1 or 0. A logical cannot go to DCD directly: the
    // error table rejects DCD {TRUE}.
    std::string src = std::string("        IF ") + c.expr +
                      "\n        DCD 1\n        ELSE\n        DCD 0\n        ENDIF\n";
    Assembled a = assemble_text(in_data_area(src));
    ASSERT_EQ(a.status, 0) << c.expr << "\n" << a.err;
    ASSERT_EQ(a.words().size(), 1u) << c.expr;
    // One word is expected either way, which also confirms that the branch not taken emits
    // nothing.
    EXPECT_EQ(a.words()[0], c.value ? 1u : 0u) << c.expr;
  }
}

// A source line that must fail, and the message it must raise. A line may hold several source
// lines joined by newlines, so a failure can depend on a definition or an IMPORT written before or
// after it.
struct ErrorCase {
  const char* line;  // a whole source line after the AREA line
  const char* message;
};

// The last two rows cover two cases. :DEF: applied to a label is rejected. An IF on a symbol
// defined only further down fails as undefined, because the condition must be known in pass 1.
const ErrorCase kErrors[] = {
    {"        DCD 5 / 0", "Division by zero"},
    {"        DCD 5 :MOD: 0", "Division by zero"},
    {"        DCB \"ABC\" :LEFT: 5", "String too short for operation"},
    {"        DCB \"ABC\" :RIGHT: 4", "String too short for operation"},
    {"        DCD 1 +", "Missing operand"},
    {"        DCD (1 + 2", "Missing close bracket"},
    {"        DCD 1 + 2)", "Missing open bracket"},
    {"        DCD 1 2", "Unexpected operand"},
    {"        DCD 1 ~ 2", "Unexpected unary operator"},
    {"        DCD 1 :NOT: 2", "Unexpected unary operator"},
    {"        DCD * 2", "Unexpected operator"},
    {"        DCD :AND: 2", "Unexpected operator"},
    {"        DCD 1 :FOO: 2", "Bad operator"},
    {"        DCD 1 :AND 2", "Bad operator"},
    {"        DCD {FOO}", "Unknown operand"},
    {"        DCD \"ab\" + 1", "Bad operand type"},
    {"        DCD {TRUE} + 1", "Bad operand type"},
    {"        DCD :LEN: 3", "Bad operand type"},
    {"        DCD \"a\" :CC: 1", "Bad operand type"},
    {"        DCD :BASE: 3", "Bad operand type"},
    {"        DCD 0x123456789", "Hexadecimal overflow"},
    {"        DCD 4294967296", "Decimal overflow"},
    {"        DCD 2_12", "Bad based number"},
    {"        DCD 0x", "Bad hexadecimal number"},
    {"        DCD 'a", "Missing close quote"},
    {"        DCB \"abc", "Missing close quote"},
    {"        DCB \"\\q\"", "Bad string escape sequence"},
    {"        DCB \"\\x100\"", "Bad string escape sequence"},
    {"        DCD :DEF:", "Symbol missing"},
    {"        DCD ?", "Symbol missing"},
    {"        DCD undefined_name", "Undefined symbol"},
    {"        DCD {TRUE}", "Expected constant or address expression at column 12"},
    {"        DCW \"ab\"", "Expected constant expression at column 12"},
    {"        IF 1", "Bad expression type"},
    {"        DCD {PC} < 1", "Bad operand type"},
    {"lab     DCD 0\n        IF :DEF: lab", "Unknown or wrong type of global/local symbol"},
    {"        IF fwd = 1\n        ENDIF\nfwd     DCD 0", "Undefined symbol"},
};

// Every error must give status 1, the message with its "Error: " prefix followed by " at line ",
// and no object.
TEST(Expressions, Errors) {
  for (const auto& c : kErrors) {
    Assembled a = assemble_text(in_data_area(std::string(c.line) + "\n"));
    // Only the status value 1 passes; any other nonzero status fails too.
    EXPECT_EQ(a.status, 1) << c.line;
    EXPECT_NE(a.err.find(std::string("Error: ") + c.message + " at line "), std::string::npos)
        << c.line << "\n" << a.err;
    // An error in either pass must leave no object behind.
    EXPECT_FALSE(a.has_object()) << c.line;
  }
}

// Worked values: a is at 0 and b at 4, so b - a is the constant 4. a and a + 4 stay addresses and
// emit 0 and 4. In a + a - a the subtraction brings the sum back to an address, giving 0. In 8 - a
// + a the labels cancel, leaving the constant 8. (b - a) * 2 is a constant times 2, giving 8.
TEST(Expressions, AddressArithmetic) {
  // A label minus a label of the same area is a constant; label plus
  // constant stays an address (relocated); sums of labels are carried until
  // a subtraction brings them back.
  Assembled a = assemble_text(in_data_area(
      "a       DCD 0\n"
      "b       DCD b - a\n"
      "        DCD a\n"
      "        DCD a + 4\n"
      "        DCD a + a - a\n"
      "        DCD 8 - a + a\n"
      "        DCD (b - a) * 2\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  // The seven DCD words in order: a's own 0, then each expression's value.
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0, 4, 0, 4, 0, 8, 8}));
  // Word relocations against area 1 for the three address words only.
  EXPECT_EQ(a.relocs(), (std::vector<std::pair<uint32_t, uint32_t>>{
                            {8, 0x82000000}, {12, 0x82000000}, {16, 0x82000000}}));
}

// Address misuse and externals. Only the message is searched for, not the status or the line.
TEST(Expressions, AddressTypeErrors) {
  const ErrorCase cases[] = {
      {"a       DCD 0\n        DCD a * 2", "Bad operand type"},
      {"a       DCD 0\n        DCD a + a", "Expected constant or address expression at column 12"},
      {"a       DCD 0\n        DCD :INDEX: a", ":INDEX: cannot be used on a PC Relative Expression"},
      {"        IMPORT ext\n        DCD ext * 2", "Externals not valid in expressions"},
      {"        IMPORT ext\n        IF ext = 0", "Externals not valid in expressions"},
  };
  // The line number is not checked, since some cases put the failing expression on their second
  // line.
  for (const auto& c : cases) {
    Assembled a = assemble_text(in_data_area(std::string(c.line) + "\n"));
    EXPECT_NE(a.err.find(std::string("Error: ") + c.message), std::string::npos) << c.line << "\n" << a.err;
  }
}

// Worked values: the map starts at offset 0 based on r9. x takes bytes 0 to 3 and y starts at 4,
// so :BASE: y is 9 and :INDEX: y is 4. LDR of y and y + 4 address offsets 4 and 8 from r9.
TEST(Expressions, RegisterRelativeFromStorageMap) {
  // A map based on r9: # labels are r9-relative; :BASE: and :INDEX: take
  // them apart; LDR uses the base register.
  Assembled a = assemble_text(in_code_area(
      "        ^ 0, r9\n"
      "x       # 4\n"
      "y       # 8\n"
      "        MOV r0, #:BASE: y\n"
      "        MOV r0, #:INDEX: y\n"
      "        LDR r0, y\n"
      "        LDR r0, y + 4\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xE3A00009, 0xE3A00004, 0xE5990004, 0xE5990008}));
}

// later is defined after the ASSERT that reads it. In pass 1 the comparison is taken as true, and
// in pass 2 it meets later's value, 8.
TEST(Expressions, ForwardComparisonIsTrueInPass1Only) {
  // ASSERT skips an undefined value in pass 1 and checks the real one in
  // pass 2.
  Assembled ok = assemble_text(in_data_area("        ASSERT later < 100\nlater   EQU 8\n"));
  // 8 < 100 holds in pass 2, so the run succeeds.
  EXPECT_EQ(ok.status, 0) << ok.err;
  // 8 > 100 fails in pass 2. The assertion is the second line, after the AREA line.
  Assembled bad = assemble_text(in_data_area("        ASSERT later > 100\nlater   EQU 8\n"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Error: Assertion failed at line 2"), std::string::npos) << bad.err;
}

// Worked values: ?lab is the size of the line lab labels, three words or 12 bytes. ?later is two
// DCB bytes, or 2, even though later comes after its use. Words 0 to 2 are 1, 2 and 3, so the
// sizes land at indexes 3 and 4.
TEST(Expressions, SizeOfLabelLine) {
  Assembled a = assemble_text(in_data_area(
      "lab     DCD 1, 2, 3\n"
      "        DCD ?lab, ?later\n"
      "later   DCB 1, 2\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words()[3], 12u);
  EXPECT_EQ(a.words()[4], 2u);
  // A size that decides layout must be known in pass 1.
  Assembled b = assemble_text(in_data_area("        % ?later\nlater   DCD 0\n"));
  // % reserves room, so its size decides layout and cannot wait for pass 2.
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.err.find("Error: Undefined symbol at line 2"), std::string::npos) << b.err;
}

// GBLA alone makes count defined for :DEF:, with no SETA needed.
TEST(Expressions, DefOfVariables) {
  Assembled a = assemble_text(in_data_area(
      "        GBLA count\n"
      "        IF :DEF: count\n"
      "        DCD 1\n"
      "        ENDIF\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), std::vector<uint32_t>{1});
}

// Worked lengths: s starts at 200 characters, and the third line after the area doubles it to 400,
// which passes. The fifth line doubles it to 800, which raises String overflow.
TEST(Expressions, StringLimits) {
  std::string s200(200, 'x');
  std::string base = "        GBLS s\ns       SETS \"" + s200 + "\"\ns       SETS s :CC: s\n";
  // The extra SETS is the fifth line and doubles s to 800 characters.
  Assembled over = assemble_text(in_data_area(base + "s       SETS s :CC: s\n"));
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("Error: String overflow at line 5"), std::string::npos) << over.err;
  // Three string pieces that cannot share their room exhaust the 1024 bytes of
  // one expression: the run ends at once with status 1.
  Assembled storage = assemble_text(in_data_area(
      base + "        DCB (s :LEFT: 1) :CC: (s :LEFT: 1) :CC: (s :LEFT: 1)\n"));
  // Exhausting the expression storage ends the run at once with status 1, unlike an ordinary
  // error.
  EXPECT_EQ(storage.status, 1);
  EXPECT_NE(storage.err.find("Expression storage allocator failed\n"), std::string::npos) << storage.err;
  // No object is written after the storage failure.
  EXPECT_FALSE(storage.has_object());
  // Side by side pieces are joined in place.
  Assembled joined = assemble_text(in_data_area(base + "        DCB s :CC: \"!\"\n"));
  EXPECT_EQ(joined.status, 0) << joined.err;
  // The 400 characters of s fill bytes 0 to 399, so the appended "!" is byte 400.
  EXPECT_EQ(joined.area()[400], '!');
}

// MVFS takes only certain floating constants. 0.50, 1.0 and 10 are among them, and 7 is not.
TEST(Expressions, FloatingPointConstants) {
  // By value: 0.50 and 1.0 are the constants 0.5 and 1.
  Assembled a = assemble_text(in_code_area(
      "        MVFS f0, #0.50\n"
      "        MVFS f0, #1.0\n"
      "        MVFS f0, #10\n"));
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xEE00810E, 0xEE008109, 0xEE00810F}));
  // 7 is not among the accepted floating constants, so the line raises an error.
  Assembled bad = assemble_text(in_code_area("        MVFS f0, #7\n"));
  EXPECT_NE(bad.err.find("Error: Bad floating point constant"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace zel::as::test
