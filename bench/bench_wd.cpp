// Window toolkit figures: a full recomposition of a screen of overlapping
// windows, and a keystroke that moves the selection in the topmost pane
// (time, cells composed and cells written to the display per key).
#include <chrono>
#include <cstdio>

#include "wd/classes.h"

using namespace zel::wd;

int main() {
  HeadlessHost host;
  Toolkit tk;
  WdOpen(tk, &host);
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i) + " of a long listing in a pane");
  TextSource source;
  source.line_count = [&] { return int(lines.size()); };
  source.line_text = [&](int i) { return lines[std::size_t(i)]; };
  OnePaneWindow* top = nullptr;
  for (int i = 0; i < 12; ++i) OnePaneWindowCreate(&top, i * 3, 1 + i * 2, 44, 24, tk.root, "Window", source);
  WdRecompose(tk);

  using Clock = std::chrono::steady_clock;
  const int kFull = 2000;
  auto t0 = Clock::now();
  for (int i = 0; i < kFull; ++i) {
    WidgetMarkDirty(tk.root);
    WdRecompose(tk);
  }
  double full_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kFull;

  WidgetSetFocus(top->pane);
  WdRecompose(tk);
  const int kKeys = 4000;
  const long composed0 = tk.cells_composed, written0 = host.cells_written;
  t0 = Clock::now();
  for (int i = 0; i < kKeys; ++i) {
    host.key(i < kKeys / 2 ? kKeyDown : kKeyUp);
    WdPoll(tk, 0);
    WdRecompose(tk);
  }
  double key_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kKeys;
  std::printf("full recomposition (12 windows): %8.1f us\n", full_us);
  std::printf("selection key in a pane:         %8.1f us, %ld cells composed, %ld cells written per key\n", key_us,
              (tk.cells_composed - composed0) / kKeys, (host.cells_written - written0) / kKeys);
  WdClose(tk);
  return 0;
}
