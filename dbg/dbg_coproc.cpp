// The coprocessor description language: reading and checking it, and
// showing a register through it.
#include "dbg/dbg_coproc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbg/dbg_errors.h"
#include "dbg/prefix_match.h"

namespace zel::dbg {
namespace {

// Only space and tab separate tokens in the description language.
bool is_space(char c) { return c == ' ' || c == '\t'; }

void skip_spaces(std::string_view& text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
}

// A number followed by optional spaces and one optional comma.
bool take_listed_number(std::string_view& text, uint32_t& value) {
  // The comma after a number is optional, so "1, 2, 3" and "1 2 3" read the same.
  if (!take_coproc_number(text, value)) return false;
  if (!text.empty() && text.front() == ',') {
    text.remove_prefix(1);
    skip_spaces(text);
  }
  return true;
}

// A text between the given quotes; false when it is not closed.
bool take_quoted(std::string_view& text, char quote, std::string& out) {
  // No escapes are recognised: the text ends at the first matching quote, and spaces after the
  // closing quote are consumed.
  if (text.empty() || text.front() != quote) return false;
  size_t close = text.find(quote, 1);
  if (close == std::string_view::npos) return false;
  out = std::string(text.substr(1, close - 1));
  text.remove_prefix(close + 1);
  skip_spaces(text);
  return true;
}

// A format for one word or field: literal text and at most one integer
// conversion.
bool take_format(std::string_view& text, UserFormat& format) {
  // After parsing, at most one conversion is allowed, and it must be an integer or character one,
  // because coproc_register_text formats a single uint32_t with it.
  std::string quoted;
  if (!take_quoted(text, '"', quoted) || !parse_user_format(quoted, format)) return false;
  if (format.conversions() > 1) return false;
  for (const FormatPiece& p : format.pieces)
    if (p.conversion && !std::strchr("diuxXoc", p.conversion)) return false;
  return true;
}

int take_item(std::string_view& text, const CoproRange& range, CoproItem& item) {
  // The caller guarantees text is not empty. A word index is one digit that must be below
  // range.words, and field bits must lie in 0-31.
  if (text.front() == '"') {
    item.kind = CoproItem::Text;
    return take_quoted(text, '"', item.text) ? int(kOk) : int(kErrSyntax);
  }
  if (text.size() < 2 || (text[0] != 'w' && text[0] != 'W') || !std::isdigit(static_cast<unsigned char>(text[1])))
    return kErrSyntax;
  item.word = uint8_t(text[1] - '0');
  if (item.word >= range.words) return kErrSyntax;
  text.remove_prefix(2);
  skip_spaces(text);
  if (text.empty() || text.front() != '[') {
    item.kind = CoproItem::Word;
    return take_format(text, item.format) ? int(kOk) : int(kErrSyntax);
  }
  text.remove_prefix(1);
  skip_spaces(text);
  uint32_t first = 0, second = 0;
  if (!take_coproc_number(text, first)) return kErrSyntax;
  second = first;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    skip_spaces(text);
    if (!take_coproc_number(text, second)) return kErrSyntax;
  }
  if (text.empty() || text.front() != ']' || first > 31 || second > 31) return kErrSyntax;
  text.remove_prefix(1);
  skip_spaces(text);
  item.kind = CoproItem::Field;
  // Writing the bits high:low or low:high selects the same field; low_first only records the order
  // for matching flag letters to bits.
  item.low_first = first < second;
  item.high = uint8_t(std::max(first, second));
  item.low = uint8_t(std::min(first, second));
  // Example: w0[7:4] gives high 7, low 4 and width 4, so flag letters must number exactly 4 and a
  // choice list must hold exactly 16 names, one per field value.
  const uint32_t width = uint32_t(item.high - item.low) + 1;
  if (text.empty()) return kErrSyntax;
  if (text.front() == '"') {
    item.show = CoproItem::Format;
    return take_format(text, item.format) ? int(kOk) : int(kErrSyntax);
  }
  if (text.front() == '\'') {
    item.show = CoproItem::Flags;
    return take_quoted(text, '\'', item.text) && item.text.size() == width ? int(kOk) : int(kErrSyntax);
  }
  if (text.front() != '{') return kErrSyntax;
  text.remove_prefix(1);
  skip_spaces(text);
  item.show = CoproItem::Choice;
  for (;;) {
    std::string name;
    if (!take_quoted(text, '"', name)) return kErrSyntax;
    item.choices.push_back(std::move(name));
    // The limit is checked as each name is added, so an overlong list stops early. The shift is
    // done in 64 bits so that a 32-bit field does not overflow it.
    if (item.choices.size() > (uint64_t(1) << width)) return kErrSyntax;
    if (!text.empty() && text.front() == ',') {
      text.remove_prefix(1);
      skip_spaces(text);
      continue;
    }
    break;
  }
  if (text.empty() || text.front() != '}' || item.choices.size() != (uint64_t(1) << width)) return kErrSyntax;
  text.remove_prefix(1);
  skip_spaces(text);
  return kOk;
}

int take_range(std::string_view& text, CoproRange& range) {
  // A range is "first[:last] words access-letters" followed by two numbers when the letter d is
  // present and four otherwise, each 0-255, stored in order in detail.
  if (!take_coproc_number(text, range.lowest)) return kErrSyntax;
  range.highest = range.lowest;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    skip_spaces(text);
    if (!take_coproc_number(text, range.highest)) return kErrSyntax;
  }
  if (range.highest < range.lowest) return kErrSyntax;
  if (range.highest > kCoproMaxRegister) return kErrCoproRegister;
  if (!take_coproc_number(text, range.words) || range.words == 0 || range.words > kCoproMaxWords) return kErrSyntax;
  while (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) {
    switch (std::tolower(static_cast<unsigned char>(text.front()))) {
      case 'r': range.access |= kCoproRead; break;
      case 'w': range.access |= kCoproWrite; break;
      case 'd': range.access |= kCoproLdcStc; break;
      default: return kErrSyntax;
    }
    text.remove_prefix(1);
  }
  skip_spaces(text);
  const int numbers = (range.access & kCoproLdcStc) ? 2 : 4;  // the encodings, then one more
  for (int i = 0; i < numbers; ++i) {
    uint32_t value = 0;
    if (!take_listed_number(text, value) || value > 255) return kErrSyntax;
    range.detail[size_t(i)] = uint8_t(value);
  }
  // Display items run up to the next register number.
  while (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.front()))) {
    CoproItem item;
    if (int e = take_item(text, range, item)) return e;
    range.items.push_back(std::move(item));
  }
  return kOk;
}

}  // namespace

// A number is the longest run of letters and digits, handed whole to parse_unsigned. An empty or
// rejected run leaves text untouched and returns false.
bool take_coproc_number(std::string_view& text, uint32_t& value) {
  size_t n = 0;
  while (n < text.size() && std::isalnum(static_cast<unsigned char>(text[n]))) ++n;
  if (n == 0 || !parse_unsigned(text.substr(0, n), value)) return false;
  text.remove_prefix(n);
  skip_spaces(text);
  return true;
}

const CoproRange* CoproDescription::range_of(uint32_t reg) const {
  // Searching from the back makes a later range override an earlier one that overlaps it.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    if (reg >= it->lowest && reg <= it->highest) return &*it;
  return nullptr;
}

std::vector<RDI_CoProRegDesc> CoproDescription::rdi_entries() const {
  std::vector<RDI_CoProRegDesc> entries;
  for (const CoproRange& r : ranges) {
    RDI_CoProRegDesc d{};
    d.lowest = uint16_t(r.lowest);
    d.highest = uint16_t(r.highest);
    // The size is in bytes, words * 4, which fits uint8_t because words is at most kCoproMaxWords.
    // All four detail bytes are copied whatever count was read.
    d.size_bytes = uint8_t(r.words * 4);
    d.access = r.access;
    std::memcpy(d.detail, r.detail.data(), 4);
    entries.push_back(d);
  }
  return entries;
}

int parse_coproc_command(std::string_view text, uint32_t& cpnum, CoproDescription& out) {
  skip_spaces(text);
  if (!take_coproc_number(text, cpnum)) return kErrSyntax;
  if (cpnum >= uint32_t(kCoprocessors)) return kErrUnknownCoproCmd;
  // out is reset only after the coprocessor number is checked, so a bad number leaves the old
  // description intact. An error after this point leaves out partly filled with described still
  // false.
  out = CoproDescription{};
  if (text.empty()) return kErrSyntax;
  while (!text.empty()) {
    CoproRange range;
    if (int e = take_range(text, range)) return e;
    out.largest = std::max(out.largest, range.highest);
    out.ranges.push_back(std::move(range));
  }
  out.described = true;
  return kOk;
}

void coproc_register_text(const CoproRange& range, const uint32_t* words, std::string& out) {
  // With no items, each word is shown as 0x and eight hex digits, separated by spaces. With items,
  // they are appended in order with no separator.
  if (range.items.empty()) {
    char b[16];
    for (uint32_t i = 0; i < range.words; ++i) {
      std::snprintf(b, sizeof b, "%s0x%.8lx", i ? " " : "", (unsigned long)words[i]);
      out += b;
    }
    return;
  }
  for (const CoproItem& item : range.items) {
    if (item.kind == CoproItem::Text) {
      out += item.text;
      continue;
    }
    uint32_t value = words[item.word];
    const uint32_t width = uint32_t(item.high - item.low) + 1;
    // The 32-bit mask is written out because 1u << 32 is undefined.
    if (item.kind == CoproItem::Field) value = (value >> item.low) & (width == 32 ? ~0u : (1u << width) - 1);
    if (item.kind == CoproItem::Word || item.show == CoproItem::Format) {
      for (const FormatPiece& piece : item.format.pieces) {
        if (!piece.conversion) out += piece.literal;
        else format_integer(out, piece, value, piece.conversion == 'd' || piece.conversion == 'i');
      }
    } else if (item.show == CoproItem::Flags) {
      // Example: field w0[3:0], letters "nzcv", value 0b1010, high-first order: bit 3 gives 'N',
      // bit 2 'z', bit 1 'C', bit 0 'v', so "NzCv".
      for (uint32_t k = 0; k < width; ++k) {
        uint32_t bit = item.low_first ? k : width - 1 - k;
        char c = item.text[k];
        out += (value >> bit) & 1 ? char(std::toupper(static_cast<unsigned char>(c)))
                                  : char(std::tolower(static_cast<unsigned char>(c)));
      }
    } else {
      // The field value is below 2^width, and the parser required exactly that many names, so the
      // index is always in range.
      out += item.choices[value];
    }
  }
}

}  // namespace zel::dbg
