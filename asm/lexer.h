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

// One table of every byte's classes: names and numbers are read a byte at a
// time, and a lookup decides what several compares would.
enum CharClass : uint8_t { kHexValueBits = 0x1F, kNoHexDigit = 0x10, kNameChar = 0x20, kNameStart = 0x40 };
struct CharClasses {
  uint8_t of[256];
  constexpr CharClasses() : of() {
    for (int c = 0; c < 256; ++c) {
      uint8_t v = kNoHexDigit;
      if (c >= '0' && c <= '9') v = uint8_t(c - '0');
      if (c >= 'a' && c <= 'f') v = uint8_t(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') v = uint8_t(c - 'A' + 10);
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (letter || c == '_') v |= kNameStart | kNameChar;
      if (c >= '0' && c <= '9') v |= kNameChar;
      of[c] = v;
    }
  }
};
inline constexpr CharClasses kCharClasses{};
inline uint8_t char_class(char c) { return kCharClasses.of[static_cast<unsigned char>(c)]; }

inline bool is_blank(char c) { return c == ' ' || c == kJoin; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_name_start(char c) { return char_class(c) & kNameStart; }
inline bool is_name_char(char c) { return char_class(c) & kNameChar; }
// A hex digit's value, or kNoHexDigit or more for any other byte.
inline unsigned hex_digit_value(char c) { return char_class(c) & kHexValueBits; }
inline bool is_hex_digit(char c) { return hex_digit_value(c) < kNoHexDigit; }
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

// A plain name: letter or "_" then letters, digits, "_". On success p moves
// past the name and true is returned. Inline, like lex_name, so that the
// name stays in registers: a name stored by a call and then copied whole
// would make the copy wait for the stores.
inline bool lex_plain_name(const char*& p, std::string_view& name) {
  if (!is_name_start(*p)) return false;
  const char* s = p;
  while (is_name_char(*p)) ++p;
  name = std::string_view(s, std::size_t(p - s));
  return true;
}

// A name at p: a plain name, or anything but "|" and CR between two bars
// (the bars excluded; an empty pair is no name).
inline bool lex_name(const char*& p, std::string_view& name) {
  if (*p == '|') {
    const char* s = p + 1;
    const char* e = s;
    while (*e != '|' && *e != kEol) ++e;
    if (*e != '|' || e == s) return false;
    name = std::string_view(s, std::size_t(e - s));
    p = e + 1;
    return true;
  }
  return lex_plain_name(p, name);
}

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
