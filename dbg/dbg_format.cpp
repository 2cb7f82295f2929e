// Checked print formats, format words, and the PSR and vector-catch texts.
#include "dbg/dbg_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbg/dbg_errors.h"
#include "dbg/prefix_match.h"

namespace zel::dbg {

// Literal pieces carry conversion 0, so a text made only of literals and %% counts 0, which
// resolve_format refuses.
int UserFormat::conversions() const {
  int n = 0;
  for (const auto& p : pieces) n += p.conversion != 0;
  return n;
}

// Scans left to right, gathering literal characters until a single '%' opens a conversion; pending
// literal text is pushed as its own piece just before each conversion and once more at the end, so
// the pieces keep the order of the text. The first rejected character returns false at once and
// leaves out partly filled.
bool parse_user_format(std::string_view text, UserFormat& out) {
  out = UserFormat{};
  std::string literal;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '%') {
      literal += c;
      ++i;
      continue;
    }
    // "%%" becomes one literal percent, so "100%%" yields the single literal piece "100%" and no
    // conversion.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      literal += '%';
      i += 2;
      continue;
    }
    FormatPiece piece;
    piece.format = "%";
    ++i;
    // Flags are copied in order. At most eight are taken, and a ninth refuses the text, which
    // keeps the built format short alongside the kMaxFormatWidth bound.
    while (i < text.size() && std::strchr("-+ #0", text[i])) {
      if (piece.format.size() > 8) return false;
      piece.format += text[i++];
    }
    // Reads a decimal run into value and refuses any value above kMaxFormatWidth. An empty run
    // leaves value at 0 and i unchanged.
    auto number = [&](int& value) {
      value = 0;
      size_t start = i;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i] - '0');
        if (value > kMaxFormatWidth) return false;
        ++i;
      }
      return i > start || true;
    };
    int width = 0, precision = -1;
    size_t before = i;
    if (!number(width)) return false;
    // A width is added only when digits were written: "%5d" gives format "%5", while "%d" leaves
    // "%".
    if (i > before) piece.format += std::to_string(width);
    // A bare '.' gives precision 0 and format ".0", which is how printf reads it.
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (!number(precision)) return false;
      piece.format += '.';
      piece.format += std::to_string(precision);
    }
    // Up to two l or h letters are accepted and dropped, so "%lld" passes and "%llld" fails. The
    // argument type is chosen later by format_integer, format_double or format_text, not by these
    // letters.
    int length_letters = 0;
    while (i < text.size() && (text[i] == 'l' || text[i] == 'h')) {
      if (++length_letters > 2) return false;
      ++i;
    }
    if (i >= text.size()) return false;
    char conv = text[i++];
    // Only these conversions can reach snprintf. A text using n, p or a '*' width or precision is
    // refused here or earlier.
    if (!std::strchr("diuxXocseEfgG", conv)) return false;
    piece.conversion = conv;
    if (!literal.empty()) {
      FormatPiece lit;
      lit.literal = std::move(literal);
      literal.clear();
      out.pieces.push_back(std::move(lit));
    }
    out.pieces.push_back(std::move(piece));
  }
  if (!literal.empty()) {
    FormatPiece lit;
    lit.literal = std::move(literal);
    out.pieces.push_back(std::move(lit));
  }
  return true;
}

// Three shapes are tried in order: a format word, then any text holding '%', then a single
// character. A text that matches none returns bad.
int resolve_format(std::string_view text, FormatSource source, std::string& canonical) {
  static const char* const kWords[] = {"HEX", "ASCII", "STRING", "PSR"};
  static const char* const kCanonical[] = {"%lx", "%c", "%s", "PSR"};
  int bad = source == FormatSource::Print ? kErrSyntax : kErrBadFormat;
  int word = first_prefix_match(text, kWords, 4);
  if (word >= 0) {
    canonical = kCanonical[word];
    return 0;
  }
  // A '%' text is stored exactly as given, not in rebuilt form, once it parses and holds at least
  // one conversion. "%%" alone fails the count.
  if (text.find('%') != std::string_view::npos) {
    UserFormat checked;
    if (!parse_user_format(text, checked) || checked.conversions() == 0)
      return source == FormatSource::Print ? kErrSyntax : kErrBadFormat;
    canonical = std::string(text);
    return 0;
  }
  // A single character c is tried as "%c", so "x" gives "%x". A character outside the accepted
  // set, such as "q", fails the parse and gives kErrSyntax for either source.
  if (text.size() == 1) {
    canonical = std::string("%") + text[0];
    UserFormat checked;
    if (!parse_user_format(canonical, checked)) return kErrSyntax;
    return 0;
  }
  return bad;
}

// The caller picks the value's type to match the conversion. Output longer than the 656-byte
// buffer is cut to its first 655 bytes, and a result of zero or less appends nothing.
static void append_formatted(std::string& out, const char* format, auto value) {
  char buffer[kMaxFormatWidth * 2 + 400];
  int n = std::snprintf(buffer, sizeof buffer, format, value);
  if (n > 0) out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

void format_integer(std::string& out, const FormatPiece& piece, uint32_t value, bool is_signed) {
  std::string format = piece.format;
  char c = piece.conversion;
  // The word is reinterpreted as signed for d and i, so 0xFFFFFFFF prints -1. It is passed as
  // unsigned for u, x, X and o, and only its low byte is passed for c.
  if (c == 'd' || c == 'i') {
    format += c;
    append_formatted(out, format.c_str(), int(int32_t(value)));
  } else if (c == 'u' || c == 'x' || c == 'X' || c == 'o') {
    format += c;
    append_formatted(out, format.c_str(), unsigned(value));
  } else if (c == 'c') {
    format += 'c';
    append_formatted(out, format.c_str(), int(value & 0xFF));
  } else if (c == 's') {
    format += 's';
    append_formatted(out, format.c_str(), std::to_string(is_signed ? int64_t(int32_t(value)) : int64_t(value)).c_str());
  } else {
    format += c;
    append_formatted(out, format.c_str(), is_signed ? double(int32_t(value)) : double(value));
  }
}

void format_double(std::string& out, const FormatPiece& piece, double value) {
  std::string format = piece.format;
  char c = piece.conversion;
  if (std::strchr("eEfgG", c)) {
    format += c;
    append_formatted(out, format.c_str(), value);
    return;
  }
  // An integer conversion of a double takes its value truncated towards
  // zero, saturated to 32 bits.
  uint32_t word;
  // NaN compares unequal to itself, so it maps to 0. For d and i, values from 2147483647 up
  // saturate to 0x7FFFFFFF. Other integer conversions keep values up to 4294967295 truncated and
  // give 0xFFFFFFFF above that. Values at or below -2^31 give 0x80000000. Example: -3.7 truncates
  // to -3, word 0xFFFFFFFD, printed "-3" by %d and "fffffffd" by %x.
  if (value != value) word = 0;
  else if (value >= 2147483647.0) word = c == 'd' || c == 'i' ? 0x7FFFFFFFu : (value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(value));
  else if (value <= -2147483648.0) word = 0x80000000u;
  else word = uint32_t(int32_t(value));
  format_integer(out, piece, word, true);
}

void format_text(std::string& out, const FormatPiece& piece, const std::string& text) {
  // Any conversion other than s formats the first byte of the text as an unsigned number, and
  // empty text as 0: "A" under %d gives 65.
  if (piece.conversion != 's') {
    format_integer(out, piece, text.empty() ? 0 : static_cast<unsigned char>(text[0]), false);
    return;
  }
  std::string format = piece.format + 's';
  // Texts of 4096 bytes or more bypass snprintf and are appended whole, without width or
  // precision, so the buffer never cuts them.
  if (text.size() < 4096) {
    append_formatted(out, format.c_str(), text.c_str());
  } else {
    out += text;
  }
}

// --- PSR and vector catch

namespace {
// Pairs a mode number, the low five PSR bits, with its printed name. One table serves printing and
// both parsers.
struct ModeName {
  uint32_t mode;
  const char* name;
};
constexpr ModeName kModes[] = {
    {0, "User26"}, {1, "FIQ26"},  {2, "IRQ26"},  {3, "SVC26"},    {16, "User32"},
    {17, "FIQ32"}, {18, "IRQ32"}, {19, "SVC32"}, {23, "Abort32"}, {27, "Undef32"},
};
}  // namespace

const char* mode_name(uint32_t mode) {
  for (const ModeName& m : kModes)
    if (m.mode == mode) return m.name;
  return nullptr;
}

// Case is ignored, so "svc32" yields 19.
int mode_from_name(std::string_view name) {
  for (const ModeName& m : kModes)
    if (equal_ignoring_case(name, m.name)) return int(m.mode);
  return -1;
}

// Each flag prints upper case when its bit is set and lower case when it is clear, followed by '_'
// and the mode of the low five bits. Example: 0x60000013 gives "%nZCvif_SVC32". Mode 5 has no
// name, so 0x60000005 gives "%nZCvif_Ill_05".
std::string psr_text(uint32_t psr) {
  static const struct {
    char letter;
    int bit;
  } kFlags[] = {{'N', 31}, {'Z', 30}, {'C', 29}, {'V', 28}, {'I', 7}, {'F', 6}};
  std::string text = "%";
  for (const auto& f : kFlags)
    text += (psr >> f.bit) & 1 ? f.letter : char(std::tolower(static_cast<unsigned char>(f.letter)));
  text += '_';
  if (const char* name = mode_name(psr & 0x1F)) {
    text += name;
  } else {
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "Ill_%02x", unsigned(psr & 0x1F));
    text += buffer;
  }
  return text;
}

// Edits psr in place rather than replacing it. Each letter sets or clears only its own bit,
// letters may come in any order and repeat, and bits not named keep their value, so "%z" only
// clears Z. On kSyntax, the changes made before the bad character remain.
int parse_psr_text(std::string_view text, uint32_t& psr) {
  if (text.empty() || text[0] != '%') return kSyntax;
  size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    int bit = -1;
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'N': bit = 31; break;
      case 'Z': bit = 30; break;
      case 'C': bit = 29; break;
      case 'V': bit = 28; break;
      case 'I': bit = 7; break;
      case 'F': bit = 6; break;
      default: break;
    }
    if (bit >= 0) {
      if (std::isupper(static_cast<unsigned char>(c))) psr |= 1u << bit;
      else psr &= ~(1u << bit);
      ++i;
      continue;
    }
    // Any character that is not a flag letter must be '_' followed directly by a mode name. The
    // mode replaces the low five bits and parsing then continues, so "%_svc32N" is accepted.
    if (c != '_') return kSyntax;
    ++i;
    // The longest mode name that the rest begins with.
    const ModeName* best = nullptr;
    // Every name is compared at the current position with case ignored, and the longest match
    // wins. On equal lengths, the earlier table entry is kept.
    for (const ModeName& m : kModes) {
      size_t n = std::strlen(m.name);
      if (text.size() - i >= n && equal_ignoring_case(text.substr(i, n), m.name) &&
          (!best || n > std::strlen(best->name)))
        best = &m;
    }
    if (!best) return kSyntax;
    psr = (psr & ~0x1Fu) | best->mode;
    i += std::strlen(best->name);
  }
  return kOk;
}

static constexpr char kVectorLetters[] = "RUSPDAIFE";

// Bit n is shown by kVectorLetters[n], upper case when set; only bits 0 to 8 appear. Example: mask
// 0x5 gives "%RuSpdaife".
std::string vector_catch_text(uint32_t mask) {
  std::string text = "%";
  for (int n = 0; n < 9; ++n)
    text += (mask >> n) & 1 ? kVectorLetters[n] : char(std::tolower(static_cast<unsigned char>(kVectorLetters[n])));
  return text;
}

// Like parse_psr_text, edits mask in place one letter at a time. "%" alone leaves it unchanged.
int parse_vector_catch_text(std::string_view text, uint32_t& mask) {
  if (text.empty() || text[0] != '%') return kSyntax;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    const char* at = std::strchr(kVectorLetters, std::toupper(static_cast<unsigned char>(c)));
    // strchr also finds the terminating zero of kVectorLetters, so a zero byte would map past the
    // nine letters; it is refused here.
    if (!at || c == 0) return kSyntax;
    uint32_t bit = 1u << (at - kVectorLetters);
    if (std::isupper(static_cast<unsigned char>(c))) mask |= bit;
    else mask &= ~bit;
  }
  return kOk;
}

static std::string print_psr(uint32_t v) { return psr_text(v); }
static std::string print_vc(uint32_t v) { return vector_catch_text(v); }
// Each formatter is built from the printer and the parser of one text form.
const Formatter kPsrFormatter = {print_psr, parse_psr_text};
const Formatter kVectorCatchFormatter = {print_vc, parse_vector_catch_text};

// Codes 20 to 29 sort as unsigned, 30 to 39 as double and 40 to 49 as complex. kTextType is tested
// only after these ranges, and every other code, negatives included, sorts as signed.
int sort_of_base(int32_t base) {
  if (base >= 20 && base < 30) return kSortUnsigned;
  if (base >= 30 && base < 40) return kSortDouble;
  if (base >= 40 && base < 50) return kSortComplex;
  if (base == kTextType) return kSortText;
  return kSortSigned;
}

}  // namespace zel::dbg
