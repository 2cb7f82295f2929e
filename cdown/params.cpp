// Parameter names and comment-safe parameter lists (see params.h).
#include "cdown/params.h"

#include <vector>

namespace zel::cdown {

namespace {

// Same characters as isspace in the C locale, but independent of the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool starts_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool continues_word(char c) { return starts_word(c) || (c >= '0' && c <= '9'); }

// A declarator reduced to words and single punctuation characters.
struct Token {
  std::string text;
  // True only for a run that starts with a letter or underscore, so a number such as 3 or 4u is
  // never taken as a name.
  bool word;
};

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (is_blank(c)) {
      ++i;
    } else if (continues_word(c)) {
      size_t start = i;
      while (i < s.size() && continues_word(s[i])) ++i;
      tokens.push_back({std::string(s.substr(start, i - start)), starts_word(c)});
    } else {
      tokens.push_back({std::string(1, c), false});
      ++i;
    }
  }
  return tokens;
}

// Index of the bracket opening the group that ends at `close`, or npos.
size_t matching_open(const std::vector<Token>& t, size_t close) {
  char closer = t[close].text[0];
  char opener = closer == ')' ? '(' : '[';
  int level = 0;
  // Walks from `close` toward the start: the closer raises the level, its opener lowers it, and
  // the opener that brings the level back to zero is the match. Only the same kind of bracket
  // counts, and the loop form visits index 0 without underflowing.
  for (size_t i = close + 1; i-- > 0;) {
    if (t[i].text.size() == 1 && t[i].text[0] == closer) ++level;
    if (t[i].text.size() == 1 && t[i].text[0] == opener && --level == 0) return i;
  }
  return std::string::npos;
}

// Trace of "int (*cmp)(int, int)": the trailing "(int, int)" opens on "(" followed by "int", so it
// is a parameter list and is cut off; the remaining "(*cmp)" opens on "(" "*", so the search
// recurses inside it and finds cmp. For "int m[3][4]" both bounds are cut, leaving m.
std::string declared_name(std::vector<Token> t) {
  while (!t.empty()) {
    const std::string& last = t.back().text;
    if (last != "]" && last != ")") break;
    size_t open = matching_open(t, t.size() - 1);
    if (open == std::string::npos) break;
    bool grouped = last == ")" && open + 1 < t.size() && (t[open + 1].text == "*" || t[open + 1].text == "(");
    if (grouped) return declared_name(std::vector<Token>(t.begin() + long(open) + 1, t.end() - 1));
    t.erase(t.begin() + long(open), t.end());
  }
  // The last word left is the name; when there is none, as for "...", the result is empty.
  for (size_t i = t.size(); i-- > 0;)
    if (t[i].word) return t[i].text;
  return {};
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string parameter_name(std::string_view parameter) { return declared_name(tokenize(parameter)); }

bool is_empty_list(std::string_view text) { return tokenize(text).empty(); }

std::string strip_comment_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 1 < text.size() && ((text[i] == '/' && text[i + 1] == '*') || (text[i] == '*' && text[i + 1] == '/'))) {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace zel::cdown
