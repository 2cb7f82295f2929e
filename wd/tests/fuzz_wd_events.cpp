// Fuzz target: any bytes as a stream of keys, pointer reports, Alt changes
// and clock steps, dispatched to a screen of windows, a menu bar, a button
// and dialogs whose actions close them or open more. Windows close from
// their close boxes and menu actions destroy and create widgets, so every
// destroy path is reached while events are being dispatched; the address
// sanitizer finds any use of a freed widget.
#include <cstdint>
#include <string>
#include <vector>

#include "wd/classes.h"

using namespace zel::wd;

namespace {

struct Screen {
  Toolkit tk;
  std::vector<std::string> lines = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};

  TextSource source() {
    TextSource s;
    s.line_count = [this] { return int(lines.size()); };
    s.line_text = [this](int i) { return lines[std::size_t(i)]; };
    s.marker = [](int i) -> uint8_t { return i == 1 ? '>' : 0; };
    return s;
  }
  void open_window(int n) {
    OnePaneWindow* one = nullptr;
    TwoPaneWindow* two = nullptr;
    if (n % 2)
      OnePaneWindowCreate(&one, n * 7 % 70, 1 + n * 5 % 40, 12 + n % 20, 6 + n % 10, tk.root, "One", source());
    else
      TwoPaneWindowCreate(&two, n * 11 % 70, 1 + n * 3 % 40, 14 + n % 20, 6 + n % 9, tk.root, "Two", 5, source(),
                          source());
  }
  void open_dialog() {
    DialogBox* d = nullptr;
    InputLine* in = nullptr;
    if (DialogBoxCreate(&d, 10, 15, 40, 7, tk.root, "Ask", [this](DialogBox* box) {
          lines.push_back(box->inputs.empty() ? "" : box->inputs[0]->text);
          return true;
        }) != kWdOk)
      return;
    DialogBoxAddInputLine(d, &in, 2, 2, 20, "x", 30);
    DialogBoxAddInputLine(d, &in, 2, 3, 20, "", 5);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessHost host;
  Screen s;
  WdOpen(s.tk, &host);
  MenuBar* bar = nullptr;
  std::vector<Menu> menus = {
      {"File", 'f', {{1, 'w', 0x3C00, "F2", 0, "Window"}, {0, 0, 0, "", kMenuSeparator, ""}, {2, 'd', 0x3D00, "F3", 0, "Dialog"}}},
      {"Edit", 'e', {{3, 'c', 0x3E00, "F4", 0, "Close top"}, {4, 'b', 0x3F00, "F5", 0, "Drop menu bar"}}},
  };
  int opened = 0;
  MenuBarCreate(&bar, s.tk.root, menus, [&](int action) {
    if (action == 1) s.open_window(++opened);
    if (action == 2) s.open_dialog();
    if (action == 3) {
      Widget* last = nullptr;
      for (Widget* c = s.tk.root->children; c; c = c->next) last = c;
      if (last && last != bar) WidgetDestroy(last);
    }
    if (action == 4 && bar) {
      WidgetDestroy(bar);
      bar = nullptr;
    }
  });
  Button* button = nullptr;
  ButtonCreate(&button, 70, 45, s.tk.root, "Win", [&](void*) { s.open_window(++opened); });
  for (int i = 0; i < 3; ++i) s.open_window(++opened);
  s.open_dialog();
  WdRecompose(s.tk);

  static constexpr int kKeys[] = {kKeyEnter, kKeyTab, kKeyShiftTab, kKeyEscape, kKeyBackspace, kKeyDelete, kKeyLeft,
                                  kKeyRight, kKeyUp, kKeyDown, kKeyPageUp, kKeyPageDown, kKeyHome, kKeyEnd,
                                  0x2100, 0x1200, 0x3C00, 0x3D00, 0x3E00, 0x3F00, 'a', 'w', 'd', 'c', 0x7F};
  for (size_t i = 0; i + 2 < size && i < 3000; i += 3) {
    const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    switch (op % 6) {
      case 0: host.key(kKeys[a % (sizeof kKeys / sizeof kKeys[0])]); break;
      case 1: host.key(a | (b << 8)); break;
      case 2: host.mouse_at(a % 100 - 10, b % 60 - 5, (op & 8) != 0); break;
      case 3: host.alt((a & 1) != 0); break;
      case 4: host.clock += a; break;
      default: host.mouse_at(a % 80, b % 50, true), host.mouse_at(a % 80, b % 50, false); break;
    }
    for (int n = 0; n < 4; ++n) WdPoll(s.tk, 0);
    WdRecompose(s.tk);
  }
  WdClose(s.tk);
  return 0;
}
