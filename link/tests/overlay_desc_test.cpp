// The overlay description reader: what each line makes, and the syntax
// rules around area lists, continuations, comments and long names.
#include <gtest/gtest.h>

#include <cstdio>

#include "link/overlay_desc.h"

namespace zel::link {
namespace {

// Lines as "segment: module module(a,b) ...".
std::string render(const std::vector<OverlayLine>& lines) {
  std::string out;
  for (const OverlayLine& l : lines) {
    out += l.segment + "@" + std::to_string(l.line) + ":";
    for (const OverlayModule& m : l.modules) {
      out += " " + m.name;
      if (!m.has_list) continue;
      out += "(";
      for (std::size_t i = 0; i < m.areas.size(); ++i) out += (i ? "," : "") + m.areas[i];
      out += ")";
    }
    out += "\n";
  }
  return out;
}

TEST(OverlayDescription, LinesModulesAndAreaLists) {
  struct Case {
    const char* text;
    const char* lines;
  } cases[] = {
      {"ov_a a.o b.o\nov_b c.o", "ov_a@1: a.o b.o\nov_b@2: c.o\n"},
      {"; only a comment\n\n  ov_a a.o ; trailing\n", "ov_a@3: a.o\n"},
      {"ov_a a.o( x,  y,z) b.o\n", "ov_a@1: a.o(x,y,z) b.o\n"},
      {"ov_a a.o(x , y)\n", ""},  // nor may one come before a comma
      {"ov_a a.o(x y) \n", ""},  // a blank after an area name ends the list: ')' is misplaced
      {"ov_a a.o \\\n b.o\r\nov_b\r\n", "ov_a@1: a.o b.o\nov_b@3:\n"},
      {"ov_a a.o(x,\\\ny)\n", "ov_a@1: a.o(x,y)\n"},
  };
  for (const Case& c : cases) {
    Diag diag;
    diag.out = std::tmpfile();
    std::vector<OverlayLine> lines;
    Status s = parse_overlay_description(c.text, "d", diag, lines);
    if (*c.lines) {
      EXPECT_TRUE(ok(s)) << c.text;
      EXPECT_EQ(render(lines), c.lines) << c.text;
    } else {
      EXPECT_FALSE(ok(s)) << c.text;
    }
    std::fclose(diag.out);
  }
}

TEST(OverlayDescription, NamesAreCut) {
  Diag diag;
  diag.out = std::tmpfile();
  std::vector<OverlayLine> lines;
  std::string text = "segment_name_12 " + std::string(45, 'm') + "(" + std::string(41, 'x') + ")\n";
  ASSERT_TRUE(ok(parse_overlay_description(text, "d", diag, lines)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].segment, "segment_na");
  EXPECT_EQ(lines[0].modules[0].name, std::string(39, 'm'));
  EXPECT_EQ(lines[0].modules[0].areas[0], std::string(39, 'x'));
  EXPECT_EQ(diag.counts[kWarning], 1);
  std::fclose(diag.out);
}

}  // namespace
}  // namespace zel::link
