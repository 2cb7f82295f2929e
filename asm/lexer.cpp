// Names, numbers, character constants and strings.
#include "asm/lexer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel::as {

NumStatus lex_number(const char*& p, uint32_t& value) {
  value = 0;
  if (*p == '&' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
    p += *p == '&' ? 1 : 2;
    if (!is_hex_digit(*p)) return NumStatus::BadHex;
    while (*p == '0') ++p;
    uint32_t v = 0;
    int digits = 0;
    for (unsigned d; (d = hex_digit_value(*p)) < kNoHexDigit; ++p, ++digits) v = v << 4 | d;
    if (digits > 8) return NumStatus::HexOverflow;
    value = v;
    return NumStatus::Ok;
  }
  // Based form: one digit from 2 to 9, an underscore, then digits below that base; for example
  // 8_17 gives 1*8+7 = 15.
  if (p[1] == '_' && p[0] >= '2' && p[0] <= '9') {
    unsigned base = unsigned(p[0] - '0');
    p += 2;
    // The remaining digits are still consumed, so that p ends past the offending number.
    if (!is_digit(*p) || unsigned(*p - '0') >= base) {
      while (is_digit(*p)) ++p;
      return NumStatus::BadBased;
    }
    uint64_t v = 0;
    bool bad = false, overflow = false;
    for (; is_digit(*p); ++p) {
      unsigned d = unsigned(*p - '0');
      if (d >= base) bad = true;
      v = v * base + d;
      // After an overflow v restarts at 0 so the 64-bit product cannot wrap; the flag keeps the
      // result and the loop still consumes every digit.
      if (v > 0xFFFFFFFFull) overflow = true, v = 0;
    }
    // A digit out of range for the base is reported before an overflow.
    if (bad) return NumStatus::BadBased;
    if (overflow) return NumStatus::NumericOverflow;
    value = uint32_t(v);
    return NumStatus::Ok;
  }
  uint64_t v = 0;
  bool overflow = false;
  for (; is_digit(*p); ++p) {
    v = v * 10 + unsigned(*p - '0');
    if (v > 0xFFFFFFFFull) overflow = true, v = 0;
  }
  if (overflow) return NumStatus::DecimalOverflow;
  value = uint32_t(v);
  return NumStatus::Ok;
}

// Scans to the closing quote even once `out` is full, so p always ends past the string unless the
// end mark comes first.
StrStatus lex_string(const char*& p, bool escapes, char* out, std::size_t cap, std::size_t& len) {
  len = 0;
  ++p;  // opening quote
  bool too_long = false;
  // Past `cap` characters are dropped and TooLong is reported only at the closing quote.
  auto put = [&](unsigned c) {
    if (len < cap) out[len++] = char(c);
    else too_long = true;
  };
  for (;;) {
    char c = *p;
    // p is left on the end mark.
    if (c == kEol) return StrStatus::MissingQuote;
    if (c == '"') {
      // A doubled quote stands for one quote character inside the string.
      if (p[1] == '"') {
        put('"');
        p += 2;
        continue;
      }
      ++p;
      return too_long ? StrStatus::TooLong : StrStatus::Ok;
    }
    if (c != '\\' || !escapes) {
      put(static_cast<unsigned char>(c));
      ++p;
      continue;
    }
    char e = p[1];
    p += 2;
    switch (e) {
      case '"': case '\'': case '?': case '\\': put(static_cast<unsigned char>(e)); break;
      case 'a': put(7); break;
      case 'b': put(8); break;
      case 'f': put(12); break;
      case 'n': put(10); break;
      case 'r': put(13); break;
      case 't': put(9); break;
      case 'v': put(11); break;
      case 'x': {
        if (!is_hex_digit(*p)) return StrStatus::BadEscape;
        unsigned v = 0;
        bool big = false;
        for (; is_hex_digit(*p); ++p) {
          v = v << 4 | hex_digit_value(*p);
          // Masking keeps v small enough to go on shifting without wrapping while the rest of the
          // digits are consumed; the value is rejected anyway.
          if (v > 255) big = true, v &= 0xFFF;
        }
        if (big) return StrStatus::BadEscape;
        put(v);
        break;
      }
      default:
        // At most three octal digits are read; \377 gives 255, while \400 gives 256 and is
        // rejected.
        if (e >= '0' && e <= '7') {
          unsigned v = unsigned(e - '0');
          for (int i = 0; i < 2 && *p >= '0' && *p <= '7'; ++i, ++p) v = v * 8 + unsigned(*p - '0');
          if (v > 255) return StrStatus::BadEscape;
          put(v);
          break;
        }
        // p was moved two bytes past the backslash, which is past the end mark here.
        if (e == kEol) --p;  // leave the end mark in place
        return StrStatus::BadEscape;
    }
  }
}

bool lex_char_constant(const char*& p, uint32_t& value) {
  // Exactly one character must lie between the quotes; on failure p moves only past the opening
  // quote.
  if (p[1] == kEol || p[2] != '\'') {
    ++p;
    return false;
  }
  value = static_cast<unsigned char>(p[1]);
  p += 3;
  return true;
}

namespace {

// The characters at which the comment search has something to decide: the
// line end, either comment character, quotes and bars. Every other
// character is passed over by one table look-up.
struct CommentStops {
  bool stop[256] = {};
  constexpr CommentStops() {
    for (char c : {kEol, ';', '@', '"', '\'', '|'}) stop[static_cast<unsigned char>(c)] = true;
  }
};
constexpr CommentStops kCommentStops;

// The first stop at or after p, 16 bytes at a time: p's buffer has 16
// readable bytes beyond the end mark.
inline const char* next_stop_padded(const char* p) {
#if defined(__SSE2__)
  const __m128i eol = _mm_set1_epi8(kEol), semi = _mm_set1_epi8(';'), at = _mm_set1_epi8('@'),
                dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\''), bar = _mm_set1_epi8('|');
  for (;; p += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, eol), _mm_cmpeq_epi8(b, semi)),
                                                  _mm_or_si128(_mm_cmpeq_epi8(b, at), _mm_cmpeq_epi8(b, dq))),
                                     _mm_or_si128(_mm_cmpeq_epi8(b, sq), _mm_cmpeq_epi8(b, bar)));
    // The end mark is a stop, so the loop ends in the block that holds it; this is why the buffer
    // needs padding.
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(unsigned(mask));
  }
#else
  while (!kCommentStops.stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
#endif
}

// kPadded picks the 16-byte scan or the table scan when the template is compiled.
template <bool kPadded>
const char* find_comment_from(const char* p, char comment_char, bool escapes) {
  for (;; ++p) {
    if (kPadded) p = next_stop_padded(p);
    else
      while (!kCommentStops.stop[static_cast<unsigned char>(*p)]) ++p;
    char c = *p;
    if (c == kEol || c == comment_char) return p;
    if (c == '"') {
      // With escapes on, a backslash skips the next byte, so \" does not close the string; an
      // unclosed string means there is no comment.
      for (++p; *p != kEol && *p != '"'; ++p)
        if (escapes && *p == '\\' && p[1] != kEol) ++p;
      if (*p == kEol) return p;
    } else if (c == '\'') {
      const char* q = p + 1;
      while (*q != kEol && *q != '\'') ++q;
      // A quote or bar with no partner on the line is an ordinary character, and the scan goes on
      // from the byte after it.
      if (*q == '\'') p = q;
    } else if (c == '|') {
      const char* q = p + 1;
      while (*q != kEol && *q != '|') ++q;
      if (*q == '|') p = q;
    }
  }
}

}  // namespace

const char* find_comment(const char* line, char comment_char, bool escapes) {
  return find_comment_from<false>(line, comment_char, escapes);
}

const char* find_comment_padded(const char* line, char comment_char, bool escapes) {
  return find_comment_from<true>(line, comment_char, escapes);
}

}  // namespace zel::as
