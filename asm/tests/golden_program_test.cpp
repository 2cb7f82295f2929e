// Pins what a large generated program assembles to: the object, the object
// with debug tables and the listing with its cross-reference, each by a
// 64-bit checksum taken from the assembler before its hot paths were
// reworked for speed. Any change in a byte of output, however it comes
// about (a lookup finding the wrong symbol, a literal shared differently, a
// line read or split otherwise), shows here. Should the output change on
// purpose, the new checksums are taken from the tool itself after checking
// the difference by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asm/tests/asm_harness.h"
#include "asm/tests/generated_program.h"

namespace zel::as::test {
namespace {

uint64_t fnv1a64(const std::string& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

struct GoldenCase {
  const char* what;
  std::vector<std::string> args;
  const char* file;  // the output checksummed; null: standard output after the banner line
  uint64_t checksum;
};

TEST(GoldenProgram, OutputsOfAGeneratedProgramAreUnchanged) {
  const std::string source = generate(20000);
  const GoldenCase cases[] = {
      {"object", {}, "t.o", 0x55E6811B3F5033B3ull},
      {"object with debug tables", {"-g"}, "t.o", 0x3373BE947F70BD35ull},
      {"listing with cross-reference", {"-list", "-", "-Xref"}, nullptr, 0xBE48492C5B0CAC3Aull},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Assembled a = assemble_text(source, c.args);
    ASSERT_EQ(a.status, 0) << a.err;
    std::string output = a.out.substr(a.out.find('\n') + 1);
    if (c.file) {
      auto it = a.written.find(c.file);
      ASSERT_NE(it, a.written.end());
      output = it->second;
    }
    EXPECT_EQ(fnv1a64(output), c.checksum) << std::hex << fnv1a64(output);
  }
}

}  // namespace
}  // namespace zel::as::test
