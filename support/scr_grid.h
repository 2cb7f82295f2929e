// The in-memory text screen: a grid of character cells (a code-page-437
// character and a PC text attribute each) with a cursor. The screen layer
// draws into it and hands it to a screen device to show; tests read it back.
// It knows nothing of terminals or keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

struct ScreenCell {
  uint8_t ch = ' ';    // code page 437
  uint8_t attr = 7;    // PC text attribute: blink(7) background(6-4) bright(3) foreground(2-0)
};

class TextGrid {
 public:
  TextGrid(int width = 80, int height = 25);

  int width() const { return width_; }
  int height() const { return height_; }
  const ScreenCell& at(int row, int column) const { return cells_[std::size_t(row * width_ + column)]; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  void move_cursor(int row, int column);

  // Every cell blank in attr; the cursor goes home.
  void clear(uint8_t attr);
  // One cell; positions off the grid are ignored.
  void put(int row, int column, uint8_t ch, uint8_t attr);
  // Text from the cursor: '\n' goes to the start of the next row, text past
  // the right edge is dropped. The cursor ends just after the text.
  void write(std::string_view text, uint8_t attr);
  // The double-line frame around the whole grid.
  void frame(uint8_t attr);

  // A row as UTF-8 with trailing blanks removed.
  std::string row_text(int row) const;
  // Every row, one per line.
  std::string text() const;
  // Every row's attributes, two hex digits a cell, one row per line.
  std::string attributes() const;

 private:
  int width_, height_;
  int cursor_row_ = 0, cursor_column_ = 0;
  std::vector<ScreenCell> cells_;
};

// The Unicode code point a code-page-437 character shows as (0 as a blank).
char32_t cp437_to_unicode(uint8_t ch);
// Appends a code point as UTF-8.
void append_utf8(std::string& out, char32_t code);

// Code-page-437 box characters used by the frame.
inline constexpr uint8_t kCp437TopLeft = 201, kCp437TopRight = 187, kCp437BottomLeft = 200,
                         kCp437BottomRight = 188, kCp437Horizontal = 205, kCp437Vertical = 186;

}  // namespace zel
