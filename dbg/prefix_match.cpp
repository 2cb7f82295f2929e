// First-prefix-match lookup and the small text helpers every table user needs.
#include "dbg/prefix_match.h"

#include <cctype>

namespace zel::dbg {

// The cast to unsigned char keeps std::tolower defined for characters with the top bit set.
static char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

bool is_leading_part(std::string_view word, std::string_view keyword) {
  // A word longer than the keyword cannot be its leading part.
  if (word.empty() || word.size() > keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(word[i]) != lower(keyword[i])) return false;
  return true;
}

int first_prefix_match(std::string_view word, const char* const* names, std::size_t count, MatchCase match_case) {
  if (word.empty()) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view name = names[i];
    if (match_case == MatchCase::Ignore) {
      if (is_leading_part(word, name)) return int(i);
    } else if (name.substr(0, word.size()) == word && word.size() <= name.size()) {
      return int(i);
    }
  }
  return -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool parse_unsigned(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  unsigned base = 10;
  std::size_t i = 0;
  // "0x" alone is not hexadecimal: it takes the octal branch and fails on 'x'; a lone "0" is
  // decimal 0, and "010" gives 8.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    i = 1;
  }
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = lower(text[i]);
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else return false;
    if (d >= base) return false;
    v = v * base + d;
    // Checked after every digit, so "4294967296" is refused while v still fits its 64 bits.
    if (v > 0xFFFFFFFFu) return false;
  }
  value = uint32_t(v);
  return true;
}

}  // namespace zel::dbg
