// Test fixture: a toolkit on the headless host, helpers to inject keys and
// pointer actions, and a widget that records the events it receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wd/classes.h"

namespace zel::wd::test {

// A plain widget that records every event and answers `answer`.
struct Recorder : Widget {
  std::vector<Event> events;
  int answer = kHandled;
  bool has(int type) const {
    for (const Event& e : events)
      if (e.type == type) return true;
    return false;
  }
};

inline int recorder_handle(Widget* w, const Event& e) {
  auto* r = static_cast<Recorder*>(w);
  r->events.push_back(e);
  return r->answer;
}
inline void recorder_redraw(Widget* w) {
  std::fill(w->cells.begin(), w->cells.end(), make_cell('r', 0x2F));
}
inline const WidgetMethods kRecorderMethods = {nullptr, recorder_redraw, recorder_handle};

inline Recorder* make_recorder(Widget* parent, int x, int y, int width, int height) {
  auto* r = new Recorder;
  if (WidgetInit(r, parent, kButton, &kRecorderMethods, x, y, width, height, "Recorder") != kWdOk) {
    delete r;
    return nullptr;
  }
  WidgetRedraw(r);
  return r;
}

class WdTest : public ::testing::Test {
 protected:
  // The diagnostic collector is installed after WdOpen, and settle runs only after that, so any
  // site reported while start-up input is processed reaches diagnostics.
  void SetUp() override {
    WdOpen(tk, &host);
    tk.diagnostic = [this](int, const std::string& site) { diagnostics.push_back(site); };
    settle();
  }
  void TearDown() override { WdClose(tk); }

  // Runs the main loop's passes until the scripted input is used up.
  void settle() {
    // At most 1000 passes, so input that never stops being pending cannot hang a test; WdRecompose
    // still runs after the loop either way.
    for (int guard = 0; guard < 1000; ++guard) {
      // Work is pending while the host has queued input or the toolkit has pending keys, press or
      // release counts, or a pointer position that differs from the mouse position.
      bool pending = !host.inputs.empty() || !tk.pending_keys.empty() || tk.presses || tk.releases ||
                     tk.mouse_col != tk.pointer_col || tk.mouse_row != tk.pointer_row;
      if (!pending) break;
      WdPoll(tk, 0);
    }
    WdRecompose(tk);
  }
  // Each key is settled before the next one is queued, so type delivers characters one pass at a
  // time.
  void key(int code) {
    host.key(code);
    settle();
  }
  void type(const std::string& text) {
    // The cast through unsigned char keeps bytes above 127 positive as key codes.
    for (char c : text) key(static_cast<unsigned char>(c));
  }
  void press(int col, int row) {
    host.mouse_at(col, row, true);
    settle();
  }
  void release(int col, int row) {
    host.mouse_at(col, row, false);
    settle();
  }
  void move(int col, int row, bool button) {
    host.mouse_at(col, row, button);
    settle();
  }
  void click(int col, int row) {
    press(col, row);
    release(col, row);
  }
  void drag(int from_col, int from_row, int to_col, int to_row) {
    press(from_col, from_row);
    move(to_col, to_row, true);
    release(to_col, to_row);
  }
  // Bits 0 to 7 of the host cell are the character and bits 8 to 15 are the attribute.
  uint8_t ch(int col, int row) const { return uint8_t(host.at(col, row) & 0xFF); }
  uint8_t attr(int col, int row) const { return uint8_t(host.at(col, row) >> 8); }
  // substr throws std::out_of_range if col is past the end of the row's text.
  std::string text(int col, int row, int length) const { return host.row_text(row).substr(std::size_t(col), std::size_t(length)); }

  HeadlessHost host;
  Toolkit tk;
  std::vector<std::string> diagnostics;
};

// Lines for text panes.
inline TextSource lines_source(const std::vector<std::string>* lines) {
  // The lambdas capture the pointer and not a copy, so the vector must outlive the source, and
  // each call sees the vector's current contents.
  TextSource s;
  s.line_count = [lines] { return int(lines->size()); };
  s.line_text = [lines](int i) { return (*lines)[std::size_t(i)]; };
  return s;
}

}  // namespace zel::wd::test
