// Where the toolkit's input comes from and its screen goes: a clock in
// hundredths of a second, raw keyboard and pointer input (waited for with a
// time-out), and a display written a run of changed cells at a time.
//
// HeadlessHost keeps the display in memory and takes scripted input with a
// clock the test moves; ScreenHost (wd/screen_host.h) puts the toolkit on a
// screen device of the text-screen layer.
#pragma once

#include <deque>
#include <vector>

#include "wd/widget.h"

namespace zel::wd {

struct HostInput {
  enum Kind { kNone, kKey, kAlt, kMouse, kEnded } kind = kNone;
  int value = 0;          // kKey: BIOS key code; kAlt: the Alt bit
  bool button = false;    // kMouse: the button is down after this report
  int col = 0, row = 0;   // kMouse: the pointer's screen cell
};

class WdHost {
 public:
  virtual ~WdHost() = default;
  virtual bool has_mouse() const = 0;
  // Monotonic time in hundredths of a second.
  virtual long now_cs() = 0;
  // The next input; kNone when none came within timeout_ms (negative: wait).
  virtual HostInput next_input(int timeout_ms) = 0;
  // Cells of one screen row from a column on.
  virtual void put_cells(int row, int col, const Cell* cells, int count) = 0;
  // Makes what was put visible.
  virtual void flush() = 0;
  // Whether a reader that waits for input can still get some: false for a
  // scripted host whose input has run out.
  virtual bool more_input_possible() const { return true; }
};

// Test host: scripted input, a clock moved by hand, an in-memory display.
class HeadlessHost : public WdHost {
 public:
  HeadlessHost() : screen(kScreenWidth * kScreenHeight, 0) {}
  bool has_mouse() const override { return mouse; }
  long now_cs() override { return clock; }
  HostInput next_input(int) override {
    if (inputs.empty()) return {};
    HostInput in = inputs.front();
    inputs.pop_front();
    return in;
  }
  void put_cells(int row, int col, const Cell* cells, int count) override {
    for (int i = 0; i < count; ++i) screen[std::size_t(row * kScreenWidth + col + i)] = cells[i];
    cells_written += count;
  }
  void flush() override { ++flushes; }
  bool more_input_possible() const override { return !inputs.empty(); }

  void key(int code) { inputs.push_back({HostInput::kKey, code}); }
  void alt(bool down) { inputs.push_back({HostInput::kAlt, down ? 1 : 0}); }
  void mouse_at(int col, int row, bool button) { inputs.push_back({HostInput::kMouse, 0, button, col, row}); }
  Cell at(int col, int row) const { return screen[std::size_t(row * kScreenWidth + col)]; }
  // One screen row's characters (code page 437 bytes), trailing blanks kept.
  std::string row_text(int row) const {
    std::string s;
    for (int c = 0; c < kScreenWidth; ++c) s += char(at(c, row) & 0xFF);
    return s;
  }

  bool mouse = true;
  long clock = 0;
  std::deque<HostInput> inputs;
  std::vector<Cell> screen;
  long cells_written = 0;
  int flushes = 0;
};

}  // namespace zel::wd
