// Directives and areas: the bytes each data directive lays down (in both
// byte orders), alignment, the storage map, conditionals, loops and
// variables; the messages of directives and areas; the implicit area before
// the first AREA; the phase check on areas; and the guards that stop input
// which would never end or would fill memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "asm/assembler.h"
#include "asm/tests/asm_harness.h"
#include "support/config_block.h"

namespace zel::as::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Finds a substring rather than comparing the whole text, because a diagnostic is surrounded by
// the echoed source line and the closing summary, and a test usually cares about only one message.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One data case: lines to put in a data area and the bytes expected at the start of that area;
// only that prefix is compared, so any bytes that follow in the area do not matter.
struct DataCase {
  const char* lines;
  Bytes little;
  Bytes big;  // empty: the same as little
};

TEST(DataDirectives, BytesOfEachForm) {
  // Worked example, DCB 1 then DCD 0x12345678: the zero bytes at offsets 1 to 3 show DCD moving to
  // the next word boundary, and the word at offset 4 is 78 56 34 12 little-endian and 12 34 56 78
  // big-endian. For the storage map, ^ 0x10 sets the map to 0x10, so a is 0x10 and the map moves
  // to 0x14, b is 0x14 and the map moves to 0x1C, and c is 0x1C.
  const DataCase cases[] = {
      {"        DCB 1, \"ab\", 255\n", {1, 'a', 'b', 255}, {}},
      {"        = 7\n", {7}, {}},
      {"        DCB 1\n        DCW 65535, 2\n", {1, 0, 0xFF, 0xFF, 2, 0}, {1, 0, 0xFF, 0xFF, 0, 2}},
      {"        DCB 1\n        DCD 0x12345678\n", {1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}, {1, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}},
      {"        & 2\n", {2, 0, 0, 0}, {0, 0, 0, 2}},
      {"        DCFS 1.5\n", {0, 0, 0xC0, 0x3F}, {0x3F, 0xC0, 0, 0}},
      // A double: the most significant word first, each word in target order.
      {"        DCFD 1.5\n", {0, 0, 0xF8, 0x3F, 0, 0, 0, 0}, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"        % 3\n        DCB 7\n", {0, 0, 0, 7}, {}},
      {"        DCB 1\n        ALIGN 16, 4\n        DCB 2\n", {1, 0, 0, 0, 2}, {}},
      {"        DCB 1\n        ALIGN\n        DCB 2\n", {1, 0, 0, 0, 2}, {}},
      {"lab     DCB 1, 2, 3\n        DCB ?lab\n", {1, 2, 3, 3}, {}},
      // The storage map: # labels take the map location, then advance it.
      {"        ^ 0x10\na       # 4\nb       # 8\nc       #\n        DCB a, b, c\n", {0x10, 0x14, 0x1C}, {}},
      {"        IF {FALSE}\n        DCB 1\n        ELSE\n        DCB 2\n        ENDIF\n", {2}, {}},
      {"        [ {TRUE}\n        DCB 1\n        |\n        DCB 2\n        ]\n", {1}, {}},
      {"        GBLA n\nn       SETA 3\n        WHILE n > 0\n        DCB n\nn       SETA n - 1\n        WEND\n",
       {3, 2, 1}, {}},
      {"        GBLL f\nf       SETL {TRUE}\n        GBLS s\ns       SETS \"xy\"\n        IF f\n        DCB s\n"
       "        ENDIF\n",
       {'x', 'y'}, {}},
  };
  // Every case runs under both byte orders, so a directive that ignores -BIgend is caught even
  // where its bytes are the same in both orders.
  for (const DataCase& c : cases) {
    for (bool big : {false, true}) {
      // -BIgend is passed as an argument before the file name; the little-endian run relies on the
      // default being little-endian.
      Assembled a = assemble_text(in_data_area(c.lines), big ? std::vector<std::string>{"-BIgend"}
                                                            : std::vector<std::string>{});
      ASSERT_EQ(a.status, 0) << c.lines << a.err;
      // An empty big vector means the bytes do not depend on byte order, so the little-endian
      // bytes are expected from both runs.
      Bytes want = big && !c.big.empty() ? c.big : c.little;
      Bytes got = a.area();
      // Checked before the resize, because resize would pad a short area with zeros and could make
      // a wrong result match a case whose bytes end in zeros.
      ASSERT_GE(got.size(), want.size()) << c.lines;
      got.resize(want.size());
      EXPECT_EQ(got, want) << c.lines << (big ? " (big-endian)" : "");
    }
  }
}

TEST(DataDirectives, NopAndPredefinedValues) {
  // -PreDefine runs its SETA before the first source line, so X is already a defined arithmetic
  // variable when DCD reads it; the second word of the code area is 5.
  Assembled a = assemble_text(in_code_area("        NOP\n        DCD X\n"), {"-PreDefine", "X SETA 5"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.words(), (std::vector<uint32_t>{0xE1A00000, 5}));
}

struct ErrorCase {
  const char* source;  // lines in a data area, or a whole source when it starts with "AREA"
  const char* message;
};

// Each case must end with status 1, show its message, and leave no object, because any error stops
// the object from being kept.
TEST(Directives, Messages) {
  const ErrorCase cases[] = {
      {"        DCW -1\n", "Error: Immediate value 0xFFFFFFFF is out of range at line 2"},
      {"        DCB 256\n", "Error: Immediate value 0x00000100 is out of range at line 2"},
      {"        ASSERT 1 = 2\n", "Error: Assertion failed at line 2"},
      {"        MEND\n", "Error: No current macro expansion at line 2"},
      {"        EXPORT never\n", "Error: Undefined exported symbol at line 2"},
      {"        ALIGN 3\n", "Error: Bad alignment boundary at line 2"},
      {"        ENTRY\n        ENTRY\n", "Error: Entry address already set at line 3"},
      // A second ELSE would assemble the wrong branch without a word.
      {"        IF {TRUE}\n        ELSE\n        ELSE\n        ENDIF\n", "Error: Structure mismatch at line 4"},
      {"        DCFS 1e39\n", "Error: Floating point overflow at line 2"},
      {"        ! 1, \"stop here\"\n", "Error: stop here at line 2"},
      {"x       DCB 1\n        GBLA x\n", "Error: Global name already exists at line 3"},
      {"        LCLA y\n", "Error: Locals not allowed outside macros at line 2"},
      {"z       SETA 1\n", "Error: Unknown or wrong type of global/local symbol at line 2"},
      {"r       RN 16\n", "Error: Register value out of range at line 2"},
      {"AREA |x|, CODE, NOINIT\n", "Error: Illegal combination of code and zero initialised at line 1"},
      {"AREA |x|, CODE\n        MOV r0, r0\n        ORG 0x100\n", "Error: Too late to set origin now at line 3"},
      {"AREA |x|, FOO\n", "Error: Bad area attribute or alignment at line 1"},
      {"AREA\n", "Error: Area name missing at line 1"},
      {"AREA |x|, NOINIT\n        DCB 1\n", "Error: Non-zero data within uninitialised area at line 2"},
      {"AREA |a|, DATA, BASED r9\n        AREA |b|, DATA, BASED r9\n",
       "Error: Register already in use as an AREA base at line 2"},
  };
  for (const ErrorCase& c : cases) {
    std::string source = c.source;
    if (source.rfind("AREA", 0) == 0) source = "        " + source + "        END\n";
    else source = in_data_area(source);
    Assembled a = assemble_text(source);
    EXPECT_EQ(a.status, 1) << c.source;
    EXPECT_TRUE(has(a.err, c.message)) << c.source << "\n" << a.err;
    EXPECT_FALSE(a.has_object()) << c.source;
  }
}

// The report is compared in full: the error, the echo of the line with its number and address 0,
// the warning that an area is assumed, the echo again, and a summary of one error and one warning.
// Status 1 shows that the assumed area does not save the run.
TEST(Areas, ImplicitAreaBeforeTheFirstAreaDirective) {
  // The first line shows no sign of either dialect; the area is the native
  // one in both passes all the same.
  for (const char* line : {"        MOV r0, r0\n", "        DCB 1\n"}) {
    Assembled a = assemble_text(std::string(line) + "        END\n");
    EXPECT_EQ(a.status, 1);
    std::string shown = std::string("    1 00000000 ") + line;
    EXPECT_EQ(a.err, "Error: Area directive missing at line 1 in file t.s\n" + shown +
                         "Warning: Faking declaration of area AREA |$$$$$$$| at line 1 in file t.s\n" + shown +
                         "Assembly terminated: \n1 Error, 1 Warning\n");
  }
}

TEST(PhaseCheck, AreaThatGrowsInPass2IsRefused) {
  Assembled a = assemble_text(in_data_area(
      "        DCD 1\n"
      "        IF ({OPT} :AND: 2048) = 0\n"
      "        DCD 0\n"
      "        ENDIF\n"));
  EXPECT_EQ(a.status, 1);
  EXPECT_TRUE(has(a.err, "Error: Phase error: area 'data' changed size between passes at line 4")) << a.err;
  EXPECT_TRUE(has(a.err, "Assembly terminated: \n1 Error, 0 Warnings\n")) << a.err;
  EXPECT_FALSE(a.has_object());
}

// ---- Guards ----

struct Limits {
  // Small budgets so that runaway input fails within a moment: 1000 passes round one WHILE loop
  // and 100000 lines in each pass.
  uint32_t while_iterations = 1000;
  uint64_t lines = 100000;
};

// Builds the run by hand, not through assemble_text, so the context limits can be set before run()
// starts. Standard output goes to /dev/null; only the status and the diagnostics are returned.
Assembled run_limited(const std::string& source, const Limits& limits) {
  static const volatile unsigned char kBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                                    0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};
  MemFiles mem;
  mem.files["t.s"] = source;
  char* err_text = nullptr;
  std::size_t err_size = 0;
  // open_memstream grows its buffer as text is written; err_text and err_size can be used only
  // once the stream has been closed, which is why result.err is filled after fclose.
  std::FILE* err = open_memstream(&err_text, &err_size);
  std::FILE* out = std::fopen("/dev/null", "w");
  Assembled result;
  {
    // The run is kept in its own block so it is destroyed, and anything it flushes has reached
    // err, before either stream is closed.
    AssemblerRun run(ConfigBlock(kBlock), mem, out, err);
    run.context().max_while_iterations = limits.while_iterations;
    run.context().max_lines_per_pass = limits.lines;
    result.status = run.run({"t.s"}, "zelasm");
  }
  std::fclose(err);
  std::fclose(out);
  result.err.assign(err_text, err_size);
  std::free(err_text);
  mem.collect();
  return result;
}

TEST(Guards, RunawayLoopsAndRecursionStopWithAnError) {
  Assembled loop = run_limited(in_data_area("        WHILE {TRUE}\n        WEND\n"), {});
  EXPECT_EQ(loop.status, 1);
  EXPECT_TRUE(has(loop.err, "Error: Too many iterations of WHILE loop at line 3")) << loop.err;
  // Each expansion calls the macro twice: 2^40 expansions, each within the
  // structure stack, are stopped by the line budget.
  Assembled tree = run_limited(in_data_area(
                                   "        MACRO\n"
                                   "        R $n\n"
                                   "        IF $n > 0\n"
                                   "        R $n-1\n"
                                   "        R $n-1\n"
                                   "        ENDIF\n"
                                   "        MEND\n"
                                   "        R 40\n"),
                               {});
  // Status 8 marks a fatal stop, as opposed to the 1 of ordinary errors. The recursion never ends
  // on its own terms within the budget, because 2^40 expansions go far beyond 100000 lines.
  EXPECT_EQ(tree.status, 8);
  EXPECT_TRUE(has(tree.err, "Fatal error: Too many lines in one pass (endless loop or macro recursion?)"))
      << tree.err.substr(0, 300);
  // Nested loops, each within its own limit, together exceed the budget.
  Assembled nested = run_limited(in_data_area("        GBLA i\n"
                                              "        GBLA j\n"
                                              "        WHILE i < 900\n"
                                              "i       SETA i + 1\n"
                                              "j       SETA 0\n"
                                              "        WHILE j < 900\n"
                                              "j       SETA j + 1\n"
                                              "        WEND\n"
                                              "        WEND\n"),
                                 {});
  // 900 outer passes times 900 inner passes comes to 810000 passes of the inner loop, each loop
  // within its 1000 limit, and well over the 100000-line budget.
  EXPECT_EQ(nested.status, 8);
  EXPECT_TRUE(has(nested.err, "Fatal error: Too many lines in one pass")) << nested.err.substr(0, 300);
}

TEST(Guards, HugeReservationsStopBeforeMemoryIsTaken) {
  // 0x7FFFFFFF bytes in an initialised area are refused with an ordinary error on the % line
  // before any memory is taken.
  Assembled big = assemble_text(in_data_area("        % 0x7FFFFFFF\n"));
  EXPECT_EQ(big.status, 1);
  EXPECT_TRUE(has(big.err, "Error: Area too large at line 2")) << big.err;
  // Many areas, each allowed, together too much for one object.
  std::string areas;
  // Each area reserves 0x3000000 bytes (48 MiB), which one area may hold; six together come to 288
  // MiB. The message has no line number because it concerns the whole object.
  for (int i = 0; i < 6; ++i) areas += "        AREA |d" + std::to_string(i) + "|, DATA\n        % 0x3000000\n";
  Assembled many = assemble_text(areas + "        END\n");
  EXPECT_EQ(many.status, 1);
  EXPECT_TRUE(has(many.err, "Error: Object too large\n")) << many.err;
  // Zero-initialised areas hold no bytes: a large one is fine.
  Assembled bss = assemble_text("        AREA |z|, NOINIT\n        % 0x40000000\n        END\n");
  EXPECT_EQ(bss.status, 0) << bss.err;
}

}  // namespace
}  // namespace zel::as::test
