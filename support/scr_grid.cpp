// The in-memory text screen and the code-page-437 character set.
#include "support/scr_grid.h"

namespace zel {
namespace {

// Code page 437: the glyphs of 0x01-0x1F, then 0x7F-0xFF.
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Indexed by ch - 0x7F, so its 129 entries cover 0x7F through 0xFF; cp437_to_unicode reaches it
// only for bytes at or above 0x7F.
constexpr char32_t kHighGlyphs[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// Three ranges: below 0x20 the low table, 0x20 through 0x7E the byte itself, and the rest the high
// table.
char32_t cp437_to_unicode(uint8_t ch) {
  if (ch < 0x20) return kLowGlyphs[ch];
  if (ch < 0x7F) return ch;
  return kHighGlyphs[ch - 0x7F];
}

// Writes one byte below 0x80, two below 0x800 and three otherwise; for example 0xE9 gives 0xC3
// 0xA9, the lead byte holding the high bits and the trail byte the low six.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

TextGrid::TextGrid(int width, int height)
    : width_(width), height_(height), cells_(std::size_t(width * height)) {}

void TextGrid::move_cursor(int row, int column) {
  cursor_row_ = row < 0 ? 0 : row >= height_ ? height_ - 1 : row;
  // The column may equal the width, one past the last cell, which is where write leaves a cursor
  // that ran off the right edge; the row always stays on the grid.
  cursor_column_ = column < 0 ? 0 : column > width_ ? width_ : column;
}

void TextGrid::clear(uint8_t attr) {
  for (ScreenCell& cell : cells_) cell = ScreenCell{' ', attr};
  cursor_row_ = cursor_column_ = 0;
}

void TextGrid::put(int row, int column, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= height_ || column < 0 || column >= width_) return;
  // Cells are stored row by row, so row 2, column 5 on an 80-wide grid is cell 165.
  cells_[std::size_t(row * width_ + column)] = ScreenCell{ch, attr};
}

void TextGrid::write(std::string_view text, uint8_t attr) {
  for (char c : text) {
    if (c == '\n') {
      // At the last row the clamp keeps the cursor there, so lines after it start over at column 0
      // of the bottom row.
      move_cursor(cursor_row_ + 1, 0);
      continue;
    }
    put(cursor_row_, cursor_column_, uint8_t(c), attr);
    // The column stops at the width, so further characters reach put off the grid and are dropped
    // until a newline.
    if (cursor_column_ < width_) ++cursor_column_;
  }
}

void TextGrid::frame(uint8_t attr) {
  const int last_row = height_ - 1, last_column = width_ - 1;
  for (int c = 1; c < last_column; ++c) {
    put(0, c, kCp437Horizontal, attr);
    put(last_row, c, kCp437Horizontal, attr);
  }
  for (int r = 1; r < last_row; ++r) {
    put(r, 0, kCp437Vertical, attr);
    put(r, last_column, kCp437Vertical, attr);
  }
  put(0, 0, kCp437TopLeft, attr);
  put(0, last_column, kCp437TopRight, attr);
  put(last_row, 0, kCp437BottomLeft, attr);
  put(last_row, last_column, kCp437BottomRight, attr);
}

std::string TextGrid::row_text(int row) const {
  // Both blanks and NUL cells count as trailing space; a row of nothing but spaces gives an empty
  // string.
  int end = width_;
  while (end > 0 && (at(row, end - 1).ch == ' ' || at(row, end - 1).ch == 0)) --end;
  std::string out;
  for (int c = 0; c < end; ++c) append_utf8(out, cp437_to_unicode(at(row, c).ch));
  return out;
}

std::string TextGrid::text() const {
  std::string out;
  for (int r = 0; r < height_; ++r) {
    out += row_text(r);
    // Every row ends in a newline, so a 25-row grid gives 25 lines even when the lower rows are
    // blank.
    out += '\n';
  }
  return out;
}

std::string TextGrid::attributes() const {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int r = 0; r < height_; ++r) {
    for (int c = 0; c < width_; ++c) {
      // High nibble first, so attribute 0x1F is written as "1f"; unlike text, rows are not
      // trimmed, so each line has two digits for every column.
      out += kHex[at(r, c).attr >> 4];
      out += kHex[at(r, c).attr & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace zel
