// The shared-library description reader. Lines end at `\n` (a `\r` before
// it is dropped, so files from either kind of host read alike); the first
// non-blank character of a line decides what it is.
#include "link/shl_desc.h"

namespace zel::link {
namespace {

// Also counts `\r` as a blank, so a carriage return left inside a line acts as whitespace. The
// caller strips only the one just before `\n`.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

// Returns the first non-blank index at or after i, or s.size() when only blanks remain. An i
// already past the end comes back unchanged.
std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned 32-bit number with an optional sign: 0x/0X hexadecimal,
// a leading 0 octal, otherwise decimal. The whole word must be the number.
bool parse_parameter_number(std::string_view w, uint32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  // Only one leading sign is taken; a minus is applied after the digits are read, so "-0x10" gives
  // 0xFFFFFFF0.
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
  unsigned radix = 10;
  if (w.size() - i >= 2 && w[i] == '0' && (w[i + 1] == 'x' || w[i + 1] == 'X')) {
    radix = 16, i += 2;
  } else if (i < w.size() && w[i] == '0') {
    radix = 8;
  }
  // Rejects an empty word, a bare sign and a bare "0x".
  if (i >= w.size()) return false;
  uint64_t value = 0;
  for (; i < w.size(); ++i) {
    char c = w[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    else return false;
    // Hex letters are matched in every radix and rejected here, so "1a" fails as a decimal word
    // instead of stopping early.
    if (digit >= radix) return false;
    value = value * radix + digit;
    // The 64-bit accumulator catches the digit that passes 32 bits, so "4294967296" is rejected
    // rather than wrapped.
    if (value > 0xFFFFFFFFu) return false;
  }
  // Negating in 64 bits and truncating gives the two's complement, so "-1" gives 0xFFFFFFFF.
  out = uint32_t(negative ? (0 - value) : value);
  return true;
}

// Keeps state across lines: the line number for messages, and whether the previous parameter line
// ended in a backslash.
class Reader {
 public:
  Reader(const std::string& file, ByteOrder order, Diag& diag, ShlDescription& out)
      : file_(file), order_(order), diag_(diag), out_(out) {}

  void line(std::string_view text, unsigned number) {
    number_ = number;
    // A continuation line is read from its first character as parameters only, so a `>` or `+` on
    // it is taken as a parameter word, not as a new line kind.
    if (continuing_) {
      continuing_ = false;
      parameters(text, 0);
      return;
    }
    std::size_t i = skip_blanks(text, 0);
    // Blank lines, and lines whose first non-blank character is `;`, are comments.
    if (i >= text.size() || text[i] == ';') return;
    if (text[i] == '>') output_line(text, i + 1);
    else if (text[i] == '+') data_line(text, i + 1);
    else entry_line(trim_right(text.substr(i)));
  }

 private:
  void output_line(std::string_view s, std::size_t i) {
    // Only an output line that names an image sets has_output, so a line without an image does not
    // block a later one.
    if (out_.has_output) {
      diag_.msg("1%s, line %u: duplicate output line ignored.", file_.c_str(), number_);
      return;
    }
    i = skip_blanks(s, i);
    std::size_t start = i;
    while (i < s.size() && !is_blank(s[i]) && s[i] != '(') ++i;
    std::string library(s.substr(start, i - start));
    std::string image = library;
    if (i < s.size() && s[i] == '(') {
      std::size_t close = s.find(')', i + 1);
      if (close == std::string_view::npos) {
        diag_.msg("1%s, line %u: missing ')'.", file_.c_str(), number_);
        // Without `)`, the rest of the line becomes the image name and no parameters follow,
        // because i ends at s.size().
        close = s.size();
      }
      std::size_t from = skip_blanks(s, i + 1);
      // Blanks inside the parentheses are trimmed, so "lib( out.img )" gives "out.img" and "lib(
      // )" gives an empty image.
      image = std::string(trim_right(s.substr(from, close > from ? close - from : 0)));
      i = close < s.size() ? close + 1 : close;
    }
    if (image.empty()) return;  // names no image: not an output line
    out_.has_output = true;
    out_.library = std::move(library);
    out_.image_file = std::move(image);
    parameters(s, i);
  }

  // The EFT parameters from s[i] on; a final `\` continues them on the next line.
  void parameters(std::string_view s, std::size_t i) {
    while (true) {
      i = skip_blanks(s, i);
      if (i >= s.size() || s[i] == ';') return;
      if (s[i] == '\\') {
        std::size_t j = skip_blanks(s, i + 1);
        // A backslash followed only by blanks or a `;` comment continues the parameters; any other
        // backslash is skipped like a separator.
        if (j >= s.size() || s[j] == ';') {
          continuing_ = true;
          return;
        }
        ++i;
        continue;
      }
      if (s[i] == '"') {
        i = string_parameter(s, i + 1);
        continue;
      }
      std::size_t start = i;
      while (i < s.size() && !is_blank(s[i]) && s[i] != ';') ++i;
      std::string word(s.substr(start, i - start));
      uint32_t value;
      // A word that is not a number is reported and dropped, and the words after it are still
      // read.
      if (!parse_parameter_number(word, value)) {
        diag_.msg("2EFT parameter '%s' is not a number.", word.c_str());
        continue;
      }
      // Each number adds four bytes in the target byte order, so params stays a whole number of
      // words.
      append32(out_.params, value, order_);
    }
  }

  // A quoted string: its characters and a NUL, zero-padded to a word; one
  // without its closing quote adds nothing. Returns the index after it.
  std::size_t string_parameter(std::string_view s, std::size_t i) {
    std::string value;
    while (i < s.size()) {
      char c = s[i];
      if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
        value.push_back(s[i + 1]);
        i += 2;
        continue;
      }
      ++i;
      if (c == '"') {
        out_.params.insert(out_.params.end(), value.begin(), value.end());
        out_.params.push_back(0);
        while (out_.params.size() % 4) out_.params.push_back(0);
        return i;
      }
      value.push_back(c);
    }
    return i;
  }

  void data_line(std::string_view s, std::size_t i) {
    // Set even for a bare `+`, so the presence of data lines is recorded even when they select
    // nothing.
    out_.data_lines = true;
    // Commas and blanks both separate, so "+ a.o b.o(x,y)" gives two items, the second with areas
    // x and y.
    auto separator = [](char c) { return is_blank(c) || c == ','; };
    while (true) {
      while (i < s.size() && separator(s[i])) ++i;
      if (i >= s.size()) return;
      ShlDataItem item;
      std::size_t start = i;
      while (i < s.size() && !separator(s[i]) && s[i] != '(') ++i;
      item.object = std::string(s.substr(start, i - start));
      if (i < s.size() && s[i] == '(') {
        // Tells "obj()", an empty list, apart from "obj" with no list.
        item.has_list = true;
        ++i;
        while (true) {
          while (i < s.size() && separator(s[i])) ++i;
          // A list without `)` ends silently at the end of the line.
          if (i >= s.size()) break;
          if (s[i] == ')') {
            ++i;
            break;
          }
          std::size_t from = i;
          while (i < s.size() && !separator(s[i]) && s[i] != ')') ++i;
          item.areas.emplace_back(s.substr(from, i - from));
        }
      }
      out_.data.push_back(std::move(item));
    }
  }

  // Keeps the whole trimmed text. "name(obj)" is split into name and object and marked qualified,
  // and anything after `)` survives only in text. A missing `)` drops the entry with a message.
  void entry_line(std::string_view text) {
    ShlEntry e;
    e.text = std::string(text);
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) {
      e.name = e.text;
    } else {
      std::size_t close = text.find(')', open + 1);
      e.name = std::string(text.substr(0, open));
      if (close == std::string_view::npos) {
        std::string rest(text.substr(open + 1));
        diag_.msg("1Missing ')' in EFT entry name %s(%s).", e.name.c_str(), rest.c_str());
        return;
      }
      e.object = std::string(text.substr(open + 1, close - open - 1));
      e.qualified = true;
    }
    out_.entries.push_back(std::move(e));
  }

  const std::string& file_;
  ByteOrder order_;
  Diag& diag_;
  ShlDescription& out_;
  unsigned number_ = 0;
  bool continuing_ = false;
};

}  // namespace

Status parse_shl_description(std::string_view text, const std::string& file, ByteOrder order, Diag& diag,
                             ShlDescription& out) {
  // Resetting first means the result holds only this text's lines.
  out = ShlDescription{};
  Reader reader(file, order, diag, out);
  unsigned number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Moves past the newline. A last line without `\n` is still read, and a final `\n` adds no
    // empty line.
    at = end + 1;
    ++number;
    // Stripped before the length check, so CRLF and LF files truncate at the same point.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only a line that really loses characters is cut short with an error.
    if (line.size() > kShlLineMax) {
      diag.msg("2%s, line %u: line truncated", file.c_str(), number);
      line = line.substr(0, kShlLineMax);
    }
    reader.line(line, number);
  }
  // Lines read before this still sit in out, but a description with no image-naming output line is
  // fatal.
  if (!out.has_output) return diag.fatal("3No shared library image file named in %s.", file.c_str());
  return Status::Ok;
}

}  // namespace zel::link
