// Whole programs: each fixture under programs/ is an ANSI C program. It is
// compiled as written, and again after translation as old-style C (gnu89,
// which accepts K&R definitions and unprototyped declarations, with VoidStar
// typedef'd to char * as the translated text expects); both must print the
// same and end with the same status. The programs print __LINE__ from
// bodies that follow rewritten definitions, so the #line directives are
// checked too.
#include <gtest/gtest.h>

#include <string>

#include "testlib/run_tool.h"

namespace zel {
namespace {

using test::run_tool;
using test::ScratchDir;

const std::string kCdown = ZEL_TOOL_CDOWN;
const std::string kPrograms = std::string(ZEL_SOURCE_DIR) + "/cdown/tests/programs/";

test::RunResult shell(const ScratchDir& dir, const std::string& command) {
  test::RunOptions o;
  o.cwd = dir.path();
  return run_tool("/bin/sh", {"-c", command}, o);
}

class TranslatedProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(TranslatedProgram, CompilesAsOldStyleCAndBehavesTheSame) {
  ScratchDir dir;
  if (shell(dir, "command -v cc").status != 0) GTEST_SKIP() << "no host C compiler";
  const std::string source = kPrograms + GetParam() + ".c";

  test::RunOptions o;
  o.cwd = dir.path();
  auto translated = run_tool(kCdown, {source, "pcc.c"}, o);
  ASSERT_EQ(translated.status, 0) << translated.err;

  dir.write("voidstar.h", "typedef char *VoidStar;\n");
  auto ansi = shell(dir, "cc -std=c99 -o ansi '" + source + "'");
  ASSERT_EQ(ansi.status, 0) << ansi.err;
  auto old = shell(dir, "cc -std=gnu89 -w -include voidstar.h -o old pcc.c");
  ASSERT_EQ(old.status, 0) << old.err << "\n" << dir.read("pcc.c");

  auto expected = shell(dir, "./ansi");
  auto actual = shell(dir, "./old");
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.status, expected.status);
  EXPECT_FALSE(expected.out.empty());

  // Nothing prototyped or ANSI-only is left outside comments and strings
  // for the old compiler to meet.
  auto leftovers = shell(dir, "cc -fpreprocessed -E -P pcc.c | grep -v '^ *#' | grep -n -E "
                              "'\\b(const|volatile|signed)\\b|\\(void\\)|[0-9][uU]\\b' | grep -v '^[0-9]*:.*\"'");
  EXPECT_EQ(leftovers.out, "");

  // Translated text is already old-style: a second translation keeps it.
  auto once = run_tool(kCdown, {"-l", source, "once.c"}, o);
  ASSERT_EQ(once.status, 0);
  auto twice = run_tool(kCdown, {"-l", "once.c"}, o);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.out, dir.read("once.c"));
  EXPECT_EQ(twice.err.find("removed"), std::string::npos) << twice.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TranslatedProgram, ::testing::Values("wordfreq", "calc", "matrix", "queue"));

}  // namespace
}  // namespace zel
