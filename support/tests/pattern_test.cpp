// Pattern matcher: both pattern languages as tables, the limits of the
// builder, closures over patterns that match nothing, and a differential test
// of the one-pass leftmost search against a plain per-position reference.
#include "support/pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zel {
namespace {

// A failed compile is recorded as a test failure, not an abort, and the program is returned
// anyway.
ReProgram glob(const std::string& pattern) {
  ReProgram p;
  EXPECT_EQ(re_compile_glob(pattern, p), ReStatus::Ok) << pattern;
  return p;
}

ReProgram search(const std::string& expression) {
  ReProgram p;
  EXPECT_EQ(re_compile_search(expression, p), ReStatus::Ok) << expression;
  return p;
}

// The last argument picks the mode: 0 asks about the whole text, 1 asks for the leftmost start of
// a match. In the cases below a whole match returns the text length plus one ("ma*" on "main"
// gives 5), and any smaller value means no whole match. Leftmost returns a start index, or -1 when
// nothing matches.
long whole(const ReProgram& p, const std::string& text) { return re_match(text.data(), text.size(), p, 0); }
long leftmost(const ReProgram& p, const std::string& text) { return re_match(text.data(), text.size(), p, 1); }

TEST(Pattern, GlobsMatchWholeNames) {
  struct Case {
    const char* pattern;
    const char* name;
    long result;
  };
  // Globs are case-sensitive ("M*" fails on "main"), and '?' needs exactly one character. '[' and
  // '(' are plain characters, so "[a]" matches only the three-character name "[a]" (result 4).
  const Case cases[] = {
      {"ma*", "main", 5},      {"ma*", "market", 7}, {"ma*", "madrigal", 9}, {"ma*", "xmain", 0},
      {"mat?", "mat", 3},      {"mat?", "math", 5},  {"ma", "main", 2},      {"ma", "ma", 3},
      {"*", "", 1},            {"", "", 1},          {"", "a", 0},           {"*_x", "a_b_x", 6},
      {"M*", "main", 0},       {"?", "", 0},         {"a*b", "ab", 3},       {"*.*", "x.y", 4},
      {"[a]", "[a]", 4},       {"(", "(", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(whole(glob(c.pattern), c.name), c.result) << c.pattern << " " << c.name;
}

TEST(Pattern, ManyStarsDoNotOverflowTheLiveList) {
  // Each extra star multiplies the paths; the live set stays one entry per node.
  ReProgram p = glob("*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*_*");
  std::string name;
  for (int i = 0; i < 200; ++i) name += "a_";
  // The name has 200 underscores, more than the stars need. 400 letters with no underscore cannot
  // match, and "*_*_*" needs at least two underscores.
  EXPECT_TRUE(re_glob_matches(p, name));
  EXPECT_FALSE(re_glob_matches(p, std::string(400, 'a')));
  EXPECT_TRUE(re_glob_matches(glob("*_*_*"), "abcdefghij_klmnopqrstu_vwxyz0123"));
  EXPECT_FALSE(re_glob_matches(glob("*_*_*"), "abcdefghij_klmnopqrstuvwxyz0123"));
}

TEST(Pattern, SearchExpressions) {
  struct Case {
    const char* expression;
    const char* text;
    long result;
  };
  // An empty match counts, so "a*" in "xyz" starts at 0. A ')' with no open group ends the
  // expression: "ab)cd" finds "ab" but never "cd". In a set a leading ']' and a trailing '-' are
  // members, and a reversed range such as "c-a" holds nothing.
  const Case cases[] = {
      {"a*", "", 0},          {"a*", "xyz", 0},       {"b", "xyzb", 3},         {"q", "xyz", -1},
      {"ab)cd", "xxabq", 2},  {"ab)cd", "xxcd", -1},  {"[a-c]", "xxc", 2},      {"[a-c]", "xxd", -1},
      {"[]x]", "ab]", 2},     {"[]x]", "abx", 2},     {"[a-]", "zz-", 2},       {"[a-c-e]", "zz-", 2},
      {"[a-c-e]", "zze", 2},  {"[a-c-e]", "zzd", -1}, {"[c-a]x", "ax", -1},     {"[c-a]x", "x", -1},
      {"b+c", "abbbc", 1},    {"a.c", "xabcabc", 1},  {"x?", "", 0},            {"(ab)+", "xxabab", 2},
      {"a\\*", "aa*", 1},     {"a\\", "ba", 1},       {"\\(", "x(", 1},         {"a.*z", "aaz", 0},
      {"a[a-z]*q", "ab ac aq", 6}, {"(a*)*b", "xaab", 1}, {"colou?r", "the color", 4},
      {"(a*b*)*c", "xababc", 1},
  };
  for (const Case& c : cases) {
    ReProgram p = search(c.expression);
    EXPECT_EQ(leftmost(p, c.text), c.result) << c.expression << " in " << c.text;
    // re_search must agree with the leftmost mode on every case.
    EXPECT_EQ(re_search(p, c.text), c.result) << c.expression << " in " << c.text;
  }
}

TEST(Pattern, SetsAcceptTheirMembersOnly) {
  struct Case {
    const char* expression;
    const char* members;
    const char* others;
  };
  const Case cases[] = {{"[a-c]", "abc", "d`-"}, {"[]x]", "]x", "[y"}, {"[a-]", "a-", "b"}, {"[-a]", "-a", "b"},
                        {"[a-c-e]", "abc-e", "d"}, {"[c-a]", "", "abc"}};
  for (const Case& c : cases) {
    ReProgram p = search(c.expression);
    // A member matched whole as a one-character text gives 2, that is length 1 plus one.
    for (const char* m = c.members; *m; ++m) EXPECT_EQ(whole(p, std::string(1, *m)), 2) << c.expression << *m;
    for (const char* o = c.others; *o; ++o) EXPECT_NE(whole(p, std::string(1, *o)), 2) << c.expression << *o;
  }
}

TEST(Pattern, BadExpressionsAreRefused) {
  // Refused are an empty expression, unclosed or stray groups, a leading repetition, a repetition
  // of an empty group, and a lone backslash.
  for (const char* bad : {"", "[ab", "(ab", "((a)", ")abc", "*a", "a(*b)", "()*", "(()+)", "[", "\\"}) {
    ReProgram p;
    EXPECT_EQ(re_compile_search(bad, p), ReStatus::Malformed) << bad;
  }
  ReProgram p;
  // An empty group on its own is accepted and matches the empty string at position 0.
  EXPECT_EQ(re_compile_search("()", p), ReStatus::Ok);
  EXPECT_EQ(leftmost(p, "abc"), 0);
}

TEST(Pattern, ClosuresOverPatternsThatMatchNothing) {
  // (a*)* is a*, and terminates.
  ReProgram star = search("a*");
  ReProgram nested = search("(a*)*");
  for (const char* text : {"", "a", "aaaa", "ab", "ba", "b"}) {
    EXPECT_EQ(whole(nested, text), whole(star, text)) << text;
    EXPECT_EQ(leftmost(nested, text), leftmost(star, text)) << text;
  }
  // Rewriting the empty loop would lose strings such as "aba".
  ReProgram ab = search("(a*b*)*");
  for (const char* text : {"aba", "", "bbbaaab", "abababab"})
    EXPECT_EQ(whole(ab, text), long(std::string(text).size()) + 1) << text;
  // 'c' lies outside the closure, so "abca" is no whole match and the result stays below 5.
  EXPECT_EQ(whole(ab, "abca"), 2);
  EXPECT_EQ(whole(search("((a?)+)*b"), "aab"), 4);
  // Sixty 'a's with no 'b' must finish and report no whole match: 60, not 61.
  EXPECT_EQ(whole(search("(a+)+b"), std::string(60, 'a')), 60);
}

TEST(Pattern, LiteralPrefix) {
  struct Case {
    const char* expression;
    std::size_t size;
    const char* prefix;
  };
  // A character under '?' or '*' drops out of the prefix ("ab?" gives "a", "a*bc" gives ""), while
  // one under '+' stays. Groups, sets and '.' end the prefix. At most size - 1 characters are
  // written, so "abc" with size 3 gives "ab" and size 1 gives "".
  const Case cases[] = {{"abc", 30, "abc"}, {"a*bc", 30, ""},  {"ab+", 30, "ab"}, {"abc", 3, "ab"},
                        {"(ab)", 30, ""},   {"[a]b", 30, ""}, {".b", 30, ""},    {"ab?", 30, "a"},
                        {"abc", 1, ""}};
  for (const Case& c : cases) {
    char buffer[64];
    re_prefix(search(c.expression), buffer, c.size);
    EXPECT_STREQ(buffer, c.prefix) << c.expression;
  }
  std::string longest(40, 'k');
  char buffer[30];
  re_prefix(search(longest), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string(29, 'k'));
  // The prefix is cut to 29 characters, yet the search still needs all 40: 39 'k's do not match.
  EXPECT_EQ(re_search(search(longest), "xx" + longest), 2);
  EXPECT_EQ(re_search(search(longest), "xx" + std::string(39, 'k')), -1);
}

TEST(Pattern, NodeLimit) {
  ReProgram p;
  // 253 characters and the match node: 254 nodes.
  EXPECT_EQ(re_compile_glob(std::string(253, 'a'), p), ReStatus::Ok);
  // counted is what the 254 limit applies to; nodes holds what was actually built.
  EXPECT_EQ(p.counted, 254u);
  EXPECT_EQ(p.nodes.size(), 254u);
  EXPECT_EQ(re_compile_glob(std::string(254, 'a'), p), ReStatus::TooLarge);
  // A repetition counts once more than the node it adds: "x*" costs 3.
  std::string reps;
  for (int i = 0; i < 84; ++i) reps += "x*";
  // Each "x*" counts 3, so 84 of them count 252; 'b' and the match node bring the total to exactly
  // 254. Each one builds only 2 nodes, so nodes.size() is 84 × 2 + 2 = 170. One more character
  // goes over the limit.
  EXPECT_EQ(re_compile_search(reps + "b", p), ReStatus::Ok);
  EXPECT_EQ(p.counted, 254u);
  EXPECT_EQ(p.nodes.size(), 254u - 84u);
  EXPECT_EQ(re_compile_search(reps + "bc", p), ReStatus::TooLarge);
  EXPECT_EQ(re_compile_glob(std::string(1000, '*'), p), ReStatus::TooLarge);
}

TEST(Pattern, BuilderRefusesMisuse) {
  ReBuilder b;
  re_init(b);
  // A repetition with nothing before it, a close without an open, and an open never closed each
  // leave the builder Malformed by the time re_alloc runs.
  re_repeat(b, '*');
  EXPECT_EQ(re_alloc(b), ReStatus::Malformed);
  re_init(b);
  re_close(b);
  EXPECT_EQ(re_alloc(b), ReStatus::Malformed);
  re_init(b);
  re_open(b);
  EXPECT_EQ(re_alloc(b), ReStatus::Malformed);
  // Built by hand: a set of two characters, then '+'.
  ReSet set{};
  set['x' >> 5] |= 1u << ('x' & 31);
  set['y' >> 5] |= 1u << ('y' & 31);
  re_init(b);
  re_set(b, set);
  re_repeat(b, '+');
  // The same calls run once before re_alloc and again before re_finish. set_count is still 1,
  // although re_set ran in both rounds.
  ASSERT_EQ(re_alloc(b), ReStatus::Ok);
  re_set(b, set);
  re_repeat(b, '+');
  ReProgram p;
  ASSERT_EQ(re_finish(b, p), ReStatus::Ok);
  EXPECT_EQ(p.set_count, 1u);
  // '+' needs at least one member, so "xyyx" is a whole match (4 + 1) and the empty text is not.
  EXPECT_EQ(whole(p, "xyyx"), 5);
  EXPECT_EQ(whole(p, ""), 0);
}

// Reference: the leftmost start p such that some substring [p, p + k) is
// matched whole.
long reference_leftmost(const ReProgram& p, const std::string& text) {
  // Starts run over each character position, or only 0 for empty text. For each start every length
  // k is tried, and re_match returning k + 1 means those k characters matched whole.
  const std::size_t last = text.empty() ? 0 : text.size() - 1;
  for (std::size_t start = 0; start <= last; ++start)
    for (std::size_t k = 0; start + k <= text.size(); ++k)
      if (re_match(text.data() + start, k, p, 0) == long(k) + 1) return long(start);
  return -1;
}

TEST(Pattern, LeftmostSearchAgreesWithPerPositionReference) {
  // The fixed seed makes the run repeatable. Malformed expressions are skipped, so the final check
  // requires that more than 1000 of the 6000 compiled.
  std::mt19937 rng(99);
  const char alphabet[] = "ab..()*+?[]-";
  int compiled = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string expression;
    const int n = 1 + int(rng() % 8);
    // sizeof counts the terminating NUL, hence the - 1. '.' appears twice, so it is drawn twice as
    // often.
    for (int k = 0; k < n; ++k) expression += alphabet[rng() % (sizeof alphabet - 1)];
    ReProgram p;
    if (re_compile_search(expression, p) != ReStatus::Ok) continue;
    ++compiled;
    for (int t = 0; t < 4; ++t) {
      std::string text;
      const int m = int(rng() % 9);
      for (int k = 0; k < m; ++k) text += "abc"[rng() % 3];
      ASSERT_EQ(leftmost(p, text), reference_leftmost(p, text)) << expression << " in " << text;
      ASSERT_EQ(re_search(p, text), leftmost(p, text)) << expression << " in " << text;
    }
  }
  EXPECT_GT(compiled, 1000);
}

}  // namespace
}  // namespace zel
