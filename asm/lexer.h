// Lexical elements shared by every part of the assembler: names (plain and
// between bars), decimal, hexadecimal and based numbers, character constants
// and strings with their escapes. The lexers work on a line held in a buffer
// that ends in the internal end-of-line mark (CR); they report problems as
// status codes and leave the wording to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::as {

constexpr char kEol = '\r';   // internal end-of-line mark
constexpr char kJoin = 31;    // where a continuation joined two physical lines
constexpr std::size_t kMaxLine = 254;

inline bool is_blank(char c) { return c == ' ' || c == kJoin; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_name_start(char c) { return is_letter(c) || c == '_'; }
inline bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
inline bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline unsigned hex_value(char c) {
  return is_digit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
}
inline const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}
// The same for a line with 8 readable bytes beyond its end mark: the usual
// indentation of 8 spaces is passed in one step.
inline const char* skip_blanks_padded(const char* p) {
  constexpr uint64_t kEightSpaces = 0x2020202020202020ull;
  uint64_t w;
  __builtin_memcpy(&w, p, 8);
  while (w == kEightSpaces) {
    p += 8;
    __builtin_memcpy(&w, p, 8);
  }
  return skip_blanks(p);
}

// A name at p: letter or "_" then letters, digits, "_"; or anything but "|"
// and CR between two bars (the bars excluded; an empty pair is no name). On
// success p moves past the name and true is returned.
bool lex_name(const char*& p, std::string_view& name);

// A plain name only (no bars).
bool lex_plain_name(const char*& p, std::string_view& name);

enum class NumStatus : uint8_t { Ok, DecimalOverflow, HexOverflow, BadHex, BadBased, NumericOverflow };

// A number at p: decimal, 0x/0X hex, & hex, or based b_ddd. p must be at a
// digit or "&". On error the value is 0 and p is past the offending text.
NumStatus lex_number(const char*& p, uint32_t& value);

enum class StrStatus : uint8_t { Ok, MissingQuote, BadEscape, TooLong };

// A string at p (which is at the opening double quote). Characters go to out
// (at most cap). With escapes off a backslash is an ordinary character.
StrStatus lex_string(const char*& p, bool escapes, char* out, std::size_t cap, std::size_t& len);

// A character constant at p (at the opening single quote): 'c'.
bool lex_char_constant(const char*& p, uint32_t& value);

// Where the comment starts in a line (the ";" or, for a.out-style text, the
// at sign), skipping strings, character constants and bar names; the CR when
// there is no comment. `comment_char` is ';' or '@'.
const char* find_comment(const char* line, char comment_char, bool escapes);
// The same for a line in a buffer with at least 16 readable bytes beyond
// its end mark (the line buffers of the context), read 16 bytes at a time.
const char* find_comment_padded(const char* line, char comment_char, bool escapes);

}  // namespace zel::as
