// The shared-library description reader: the output line and its
// parameter block, `+` selections, EFT entry lines, and the messages
// (with their severities) for what it cannot use.
#include <gtest/gtest.h>

#include <cstdio>

#include "link/shl_desc.h"

namespace zel::link {
namespace {

struct Parsed {
  Status status = Status::Ok;
  ShlDescription d;
  std::string messages;
  int counts[4] = {};
};

Parsed parse(std::string_view text, ByteOrder order = ByteOrder::Little) {
  Parsed p;
  Diag diag;
  diag.out = std::tmpfile();
  p.status = parse_shl_description(text, "d.txt", order, diag, p.d);
  std::fflush(diag.out);
  std::rewind(diag.out);
  char buf[512];
  while (std::fgets(buf, sizeof buf, diag.out)) p.messages += buf;
  std::fclose(diag.out);
  for (int i = 0; i < 4; ++i) p.counts[i] = diag.counts[i];
  return p;
}

std::vector<uint8_t> bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TEST(ShlDescription, OutputLineAndParameterBlock) {
  struct Case {
    const char* text;
    const char* library;
    const char* image;
    std::vector<uint8_t> params;
  } cases[] = {
      // Words in the output byte order, then a string with its NUL padded to a word.
      {"> lib(lib.img) 1 0x20 \"ab\"\n", "lib", "lib.img", bytes({1, 0, 0, 0, 0x20, 0, 0, 0, 'a', 'b', 0, 0})},
      {">lib", "lib", "lib", {}},
      {"  >  lib( out/lib.img ) 010 -1 ; a comment 5\n", "lib", "out/lib.img",
       bytes({8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      // Escapes, a string of exactly four characters (a whole word of padding).
      {"> l \"a\\\"\\\\b\"\n", "l", "l", bytes({'a', '"', '\\', 'b', 0, 0, 0, 0})},
      {"> l \"open\n", "l", "l", {}},  // no closing quote: nothing
      // A `\` with only blanks after it continues the list, whatever the next line holds.
      {"> l 1 \\  \n 2 \\ ; note\n+3\n", "l", "l", bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})},
      {"> l 1 \\2\n", "l", "l", bytes({1, 0, 0, 0, 2, 0, 0, 0})},  // a `\` before text is skipped
      {"> lib(lib.img)\r\n", "lib", "lib.img", {}},
      {"> lib(-)\n", "lib", "-", {}},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    ASSERT_TRUE(ok(p.status)) << c.text << p.messages;
    EXPECT_EQ(p.d.library, c.library) << c.text;
    EXPECT_EQ(p.d.image_file, c.image) << c.text;
    EXPECT_EQ(p.d.params, c.params) << c.text;
    EXPECT_EQ(p.messages, "") << c.text;
  }
  EXPECT_EQ(parse("> l 0x12345678\n", ByteOrder::Big).d.params, bytes({0x12, 0x34, 0x56, 0x78}));
}

TEST(ShlDescription, MessagesAndTheirSeverities) {
  struct Case {
    const char* text;
    const char* messages;
    int severity;  // of the last message
  } cases[] = {
      {"> l 12x 0x 08 4294967296 -\n",
       "EFT parameter '12x' is not a number.\nEFT parameter '0x' is not a number.\n"
       "EFT parameter '08' is not a number.\nEFT parameter '4294967296' is not a number.\n"
       "EFT parameter '-' is not a number.\n",
       kError},
      {"> l(l.img\n", "d.txt, line 1: missing ')'.\n", kWarning},
      {"> a\n> b\n", "d.txt, line 2: duplicate output line ignored.\n", kWarning},
      {"> a\nf(obj.o\n", "Missing ')' in EFT entry name f(obj.o).\n", kWarning},
      {"f\n", "No shared library image file named in d.txt.\n", kFatal},
      {"> (x)\n", "", 0},  // a library name may be empty; an image name may not
      {"> \n", "No shared library image file named in d.txt.\n", kFatal},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    std::string got;
    for (std::size_t at = 0; at < p.messages.size();) {
      std::size_t end = p.messages.find('\n', at);
      std::string line = p.messages.substr(at, end - at);
      got += line.substr(line.find(") ") + 2) + "\n";
      at = end + 1;
    }
    EXPECT_EQ(got, c.messages) << c.text;
    if (c.severity) {
      EXPECT_GT(p.counts[c.severity], 0) << c.text;
    }
    EXPECT_EQ(ok(p.status), c.severity != kFatal) << c.text;
  }
}

TEST(ShlDescription, OnlyLinesThatLoseCharactersAreTruncated) {
  std::string rest(kShlLineMax - 1, 'x');
  Parsed p = parse("> l\nf" + rest + "\ng" + rest + "yz\n");
  ASSERT_TRUE(ok(p.status));
  ASSERT_EQ(p.d.entries.size(), 2u);
  EXPECT_EQ(p.d.entries[0].name, "f" + rest);  // exactly the most a line holds
  EXPECT_EQ(p.d.entries[1].name, "g" + rest);
  EXPECT_EQ(p.messages, "ZEL Linker: (Error) d.txt, line 3: line truncated\n");
}

TEST(ShlDescription, DataSelectionsAndEntries) {
  Parsed p = parse("> l\n+ a.o, b.o(x y,z) (w)  c.o\n+\nf \r\ng(Obj.O)\n  ; comment\n\nh(o.o)tail\n");
  ASSERT_TRUE(ok(p.status)) << p.messages;
  EXPECT_TRUE(p.d.data_lines);
  ASSERT_EQ(p.d.data.size(), 4u);
  EXPECT_EQ(p.d.data[0].object, "a.o");
  EXPECT_FALSE(p.d.data[0].has_list);
  EXPECT_EQ(p.d.data[1].object, "b.o");
  EXPECT_EQ(p.d.data[1].areas, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(p.d.data[2].object, "");
  EXPECT_EQ(p.d.data[2].areas, (std::vector<std::string>{"w"}));
  EXPECT_EQ(p.d.data[3].object, "c.o");
  ASSERT_EQ(p.d.entries.size(), 3u);
  EXPECT_EQ(p.d.entries[0].name, "f");  // trailing blanks and CR dropped
  EXPECT_FALSE(p.d.entries[0].qualified);
  EXPECT_EQ(p.d.entries[1].name, "g");
  EXPECT_EQ(p.d.entries[1].object, "Obj.O");
  EXPECT_TRUE(p.d.entries[1].qualified);
  EXPECT_EQ(p.d.entries[2].text, "h(o.o)tail");
  EXPECT_FALSE(parse("> l\nf\n").d.data_lines);
}

}  // namespace
}  // namespace zel::link
