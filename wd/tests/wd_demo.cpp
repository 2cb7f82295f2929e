// Test-only demonstration program for scripted runs of the toolkit on a real
// terminal (tmux) or the dump device: a menu bar, a window, a status bar, a
// "Quit" button and an "Edit" dialog whose text is shown in the status bar.
// Exit status 0 after Quit or File / Exit, 2 when the screen cannot be had.
#include <cstdio>

#include "wd/classes.h"
#include "wd/screen_host.h"

using namespace zel;
using namespace zel::wd;

namespace {

enum Action { kActionEdit = 1, kActionExit = 2 };

struct Demo {
  Toolkit tk;
  StatusBar* status = nullptr;
  std::vector<std::string> lines = {"Hello from the window toolkit.", "Drag the title line to move me,",
                                    "the corner to resize me."};

  void open_edit() {
    DialogBox* d = nullptr;
    InputLine* in = nullptr;
    if (DialogBoxCreate(&d, 20, 20, 40, 6, tk.root, "Edit", [this](DialogBox* box) {
          StatusBarSet(status, "Text: " + box->inputs[0]->text);
          return true;
        }) != kWdOk)
      return;
    DialogBoxAddPrompt(d, 2, 2, "Text");
    DialogBoxAddInputLine(d, &in, 8, 2, 28, "", 40);
  }
};

}  // namespace

int main() {
  ScreenHost host(WdDefaultScreenDevice());
  switch (host.open()) {
    case ScrStatus::Ok: break;
    case ScrStatus::TooSmall: std::fputs("wd_demo: the terminal must be at least 80 x 50\n", stderr); return 2;
    case ScrStatus::NoTerminal: std::fputs("wd_demo: standard input and output must be a terminal\n", stderr); return 2;
  }
  Demo demo;
  WdOpen(demo.tk, &host);
  MenuBar* bar = nullptr;
  std::vector<Menu> menus = {{"File", 'f', {{kActionEdit, 'e', 0x3C00, "F2", 0, "Edit..."}, {kActionExit, 'x', 0, "", 0, "Exit"}}}};
  MenuBarCreate(&bar, demo.tk.root, menus, [&](int action) {
    if (action == kActionEdit) demo.open_edit();
    if (action == kActionExit) demo.tk.quit = true;
  });
  StatusBarCreate(&demo.status, 0, kScreenHeight - 1, kScreenWidth, demo.tk.root);
  StatusBarSet(demo.status, host.has_mouse() ? "Ready" : kNoMouseMessage);
  OnePaneWindow* window = nullptr;
  TextSource source;
  source.line_count = [&] { return int(demo.lines.size()); };
  source.line_text = [&](int i) { return demo.lines[std::size_t(i)]; };
  OnePaneWindowCreate(&window, 2, 3, 40, 8, demo.tk.root, "Hello", source);
  Button* quit = nullptr;
  ButtonCreate(&quit, 60, 5, demo.tk.root, "Quit", [&](void*) { demo.tk.quit = true; });
  demo.open_edit();
  WdMainLoop(demo.tk);
  WdClose(demo.tk);
  host.close();
  return 0;
}
