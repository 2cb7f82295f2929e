// The widget classes: InputLine editing, DialogBox keys and modality, text
// panes and scroll bars, window frame parts, the two-pane window, menus.
#include "wd/tests/wd_fixture.h"

namespace zel::wd::test {
namespace {

TEST_F(WdTest, InputLineEditing) {
  InputLine* in = nullptr;
  ASSERT_EQ(InputLineCreate(&in, 5, 5, 10, tk.root, "", 6), kWdOk);
  WidgetSetFocus(in);
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* text;
    int cursor;
  } cases[] = {
      {"left, insert, backspace, delete", {'a', 'b', 'c', kKeyLeft, 'X', kKeyBackspace, kKeyDelete}, "ab", 2},
      // Terminals send DEL (127) for Backspace: it is no character.
      {"DEL deletes", {'a', 'b', 0x0E7F}, "a", 1},
      {"full line refuses", {'1', '2', '3', '4', '5', '6', '7'}, "123456", 6},
      {"cursor stays in the text", {'a', kKeyRight, kKeyLeft, kKeyLeft, kKeyBackspace, kKeyDelete}, "", 0},
      {"home is no editing key", {'a', kKeyHome, 'b'}, "ab", 2},
  };
  for (const Case& c : cases) {
    InputLineSetText(in, "");
    for (int k : c.keys) key(k);
    EXPECT_EQ(in->text, c.text) << c.name;
    EXPECT_EQ(in->cursor, c.cursor) << c.name;
  }
  InputLineSetText(in, "abc");
  settle();
  EXPECT_EQ(text(5, 5, 3), "abc");
  click(6, 5);
  EXPECT_EQ(in->cursor, 1);
  click(14, 5);  // past the end: at the end
  EXPECT_EQ(in->cursor, 3);
}

TEST_F(WdTest, InputLineScrollsToKeepTheCursorVisible) {
  InputLine* in = nullptr;
  ASSERT_EQ(InputLineCreate(&in, 0, 5, 4, tk.root, "", 20), kWdOk);
  WidgetSetFocus(in);
  type("abcdefg");
  EXPECT_EQ(text(0, 5, 4), "efg ");
  EXPECT_EQ(attr(3, 5), kAttrInputCursor);
}

struct DialogCounts {
  int ok = 0, cancel = 0;
};

TEST_F(WdTest, DialogKeysAndModality) {
  int outside = 0;
  Button* behind = nullptr;
  ASSERT_EQ(ButtonCreate(&behind, 0, 2, tk.root, "Behind", [&](void*) { ++outside; }), kWdOk);
  DialogCounts counts;
  DialogBox* d = nullptr;
  ASSERT_EQ(DialogBoxCreate(
                &d, 20, 10, 40, 9, tk.root, "Edit",
                [&](DialogBox*) { ++counts.ok; return false; }, [&](DialogBox*) { ++counts.cancel; return false; }),
            kWdOk);
  InputLine* lines[3] = {};
  for (int i = 0; i < 3; ++i) {
    DialogBoxAddPrompt(d, 2, 1 + i, "F" + std::to_string(i));
    ASSERT_EQ(DialogBoxAddInputLine(d, &lines[i], 6, 1 + i, 20, "", 20), kWdOk);
  }
  settle();
  EXPECT_EQ(text(37, 10, 6), " Edit ");
  EXPECT_EQ(tk.focus, lines[0]);
  click(2, 2);  // outside: dropped
  EXPECT_EQ(outside, 0);
  const int tab_order[][2] = {{kKeyTab, 1}, {kKeyTab, 2}, {kKeyTab, 0}, {kKeyShiftTab, 2}, {kKeyShiftTab, 1}};
  for (const auto& [k, expected] : tab_order) {
    key(k);
    EXPECT_EQ(tk.focus, lines[expected]) << "after key " << std::hex << k;
  }
  key(kKeyEnter);
  key(kKeyEscape);
  EXPECT_EQ(counts.ok, 1);
  EXPECT_EQ(counts.cancel, 1);
  // The buttons run the same actions.
  click(d->x + d->ok->x + 1, d->y + d->ok->y);
  click(d->x + d->cancel->x + 1, d->y + d->cancel->y);
  EXPECT_EQ(counts.ok, 2);
  EXPECT_EQ(counts.cancel, 2);
}

TEST_F(WdTest, DialogClosesWhenItsActionSaysSo) {
  std::string seen;
  DialogBox* d = nullptr;
  InputLine* in = nullptr;
  ASSERT_EQ(DialogBoxCreate(&d, 10, 10, 30, 6, tk.root, "Load", [&](DialogBox* box) {
              seen = box->inputs[0]->text;
              return true;
            }),
            kWdOk);
  ASSERT_EQ(DialogBoxAddInputLine(d, &in, 2, 2, 20, "prog", 40), kWdOk);
  settle();
  type(".zif");
  key(kKeyEnter);
  EXPECT_EQ(seen, "prog.zif");
  EXPECT_EQ(tk.root->children, nullptr);
  EXPECT_TRUE(tk.modal.empty());
  EXPECT_EQ(tk.focus, nullptr);
  EXPECT_EQ(host.at(15, 12), kRootCell);
}

TEST_F(WdTest, TextPaneShowsScrollsAndSelects) {
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back("line " + std::to_string(i));
  OnePaneWindow* w = nullptr;
  TextSource source = lines_source(&lines);
  source.marker = [](int line) -> uint8_t { return line == 2 ? '>' : 0; };
  ASSERT_EQ(OnePaneWindowCreate(&w, 0, 1, 20, 7, tk.root, "Src", source), kWdOk);
  settle();
  // The pane sits at (1, 2) on screen: 5 rows, marker column then text.
  EXPECT_EQ(text(1, 2, 7), " line 0");
  EXPECT_EQ(text(1, 4, 7), ">line 2");
  EXPECT_EQ(text(1, 0, 1), "\xDB");  // root above the window
  click(3, 3);
  EXPECT_EQ(tk.focus, w->pane);
  EXPECT_EQ(w->pane->cursor_line, 1);
  EXPECT_EQ(attr(3, 3), kAttrPaneCursor);
  struct Step {
    int key, top, cursor;
  } steps[] = {{kKeyDown, 0, 2},  {kKeyPageDown, 3, 7}, {kKeyEnd, 25, 29},
               {kKeyDown, 25, 29}, {kKeyHome, 0, 0},     {kKeyUp, 0, 0}};
  for (const Step& s : steps) {
    key(s.key);
    EXPECT_EQ(w->pane->top, s.top) << std::hex << s.key;
    EXPECT_EQ(w->pane->cursor_line, s.cursor) << std::hex << s.key;
  }
  // The vertical bar's lower arrow scrolls by a line, the track by a page,
  // and holding the arrow repeats.
  const int bar_col = 19, bottom_arrow = 6;
  click(bar_col, bottom_arrow);
  EXPECT_EQ(w->pane->top, 1);
  click(bar_col, bottom_arrow - 1);
  EXPECT_EQ(w->pane->top, 6);
  host.clock = 0;
  press(bar_col, bottom_arrow);
  for (long t = 0; t <= 60; ++t) {
    host.clock = t;
    WdPoll(tk, 0);
  }
  release(bar_col, bottom_arrow);
  EXPECT_EQ(w->pane->top, 6 + 1 + 3);
  EXPECT_EQ(text(2, 2, 7), "line 10");
}

TEST_F(WdTest, FramePartsMoveResizeAndToggleFullSize) {
  std::vector<std::string> lines = {"a"};
  OnePaneWindow* w = nullptr;
  std::vector<std::string> calls;
  WindowCallbacks cb;
  cb.move = [&](Widget*, int dx, int dy) { calls.push_back("move " + std::to_string(dx) + " " + std::to_string(dy)); };
  cb.resize = [&](Widget*, int width, int height) {
    calls.push_back("resize " + std::to_string(width) + " " + std::to_string(height));
  };
  ASSERT_EQ(OnePaneWindowCreate(&w, 10, 10, 20, 8, tk.root, "Frame", lines_source(&lines), cb), kWdOk);
  settle();
  drag(15, 10, 18, 12);  // the title line
  EXPECT_EQ(w->x, 13);
  EXPECT_EQ(w->y, 12);
  drag(13 + 19, 12 + 7, 13 + 19 - 30, 12 + 7 - 30);  // the resize box, far past the minimum
  EXPECT_EQ(w->width, kWindowMinSize);
  EXPECT_EQ(w->height, kWindowMinSize);
  EXPECT_EQ(w->pane->width, kWindowMinSize - 2);
  click(13 + 4, 12);  // the full-size box
  EXPECT_EQ(w->width, kScreenWidth);
  EXPECT_EQ(w->height, kScreenHeight);
  click(79, 0);
  EXPECT_EQ(w->x, 13);
  EXPECT_EQ(w->width, kWindowMinSize);
  EXPECT_EQ(calls, (std::vector<std::string>{"move 3 2", "resize 5 5", "resize 80 50", "resize 5 5"}));
  // The parts sit on the border: close box, title, full-size box, bars.
  EXPECT_EQ(w->close_box->x, 0);
  EXPECT_EQ(w->full_size_box->x, 4);
  EXPECT_EQ(w->resize_box->y, 4);
  EXPECT_EQ(w->scroll_v->height, 3);
}

TEST_F(WdTest, TwoPaneWindowScrollsPanesTogetherAndMovesItsDivider) {
  std::vector<std::string> names, values;
  for (int i = 0; i < 20; ++i) {
    names.push_back("r" + std::to_string(i));
    values.push_back(std::to_string(i * 100));
  }
  TwoPaneWindow* w = nullptr;
  ASSERT_EQ(TwoPaneWindowCreate(&w, 0, 1, 21, 7, tk.root, "User Regs", 5, lines_source(&names), lines_source(&values)),
            kWdOk);
  settle();
  EXPECT_EQ(text(1, 2, 2), "r0");
  EXPECT_EQ(ch(6, 2), 0xB3);  // the divider
  EXPECT_EQ(text(7, 3, 3), "100");
  click(8, 2);
  EXPECT_EQ(tk.focus, w->panes[1]);
  key(kKeyPageDown);
  key(kKeyPageDown);
  EXPECT_EQ(w->panes[0]->top, w->panes[1]->top);
  EXPECT_GT(w->panes[0]->top, 0);
  drag(6, 3, 9, 3);  // divider three columns right
  EXPECT_EQ(w->divide, 8);
  EXPECT_EQ(w->panes[1]->x, 10);
  EXPECT_EQ(w->panes[1]->width, 21 - 3 - 8);
  drag(9, 3, 60, 3);  // the right pane keeps a column
  EXPECT_EQ(w->panes[1]->width, 1);
}

TEST_F(WdTest, PartsDestroyedOnTheirOwnLeaveNoDanglingFields) {
  std::vector<std::string> lines(30, "text");
  OnePaneWindow* one = nullptr;
  TwoPaneWindow* two = nullptr;
  ASSERT_EQ(OnePaneWindowCreate(&one, 0, 1, 20, 8, tk.root, "One", lines_source(&lines)), kWdOk);
  ASSERT_EQ(TwoPaneWindowCreate(&two, 30, 1, 20, 8, tk.root, "Two", 8, lines_source(&lines), lines_source(&lines)),
            kWdOk);
  WidgetDestroy(one->pane);
  WidgetDestroy(one->title_box);
  WidgetDestroy(two->panes[1]);
  WidgetDestroy(two->divider);
  EXPECT_EQ(one->pane, nullptr);
  EXPECT_EQ(two->panes[1], nullptr);
  settle();
  click(19, 7);           // one's scroll bar: no pane to scroll
  click(49, 7);           // two's scroll bar: the left pane scrolls alone
  EXPECT_EQ(two->panes[0]->top, 1);
  drag(19, 8, 25, 10);    // resizing lays out what is left
  click(19 + 6, 1);       // full size and back
  click(79, 0);
  click(35, 3);
  key(kKeyDown);

  DialogBox* d = nullptr;
  InputLine *a = nullptr, *b = nullptr;
  ASSERT_EQ(DialogBoxCreate(&d, 10, 20, 40, 8, tk.root, "D", nullptr), kWdOk);
  ASSERT_EQ(DialogBoxAddInputLine(d, &a, 2, 2, 10, "", 10), kWdOk);
  ASSERT_EQ(DialogBoxAddInputLine(d, &b, 2, 3, 10, "", 10), kWdOk);
  WidgetDestroy(a);
  WidgetDestroy(d->ok);
  EXPECT_EQ(d->inputs, (std::vector<InputLine*>{b}));
  EXPECT_EQ(d->ok, nullptr);
  key(kKeyTab);
  EXPECT_EQ(tk.focus, b);
  key(kKeyEnter);  // closes the dialog (no OK action given)
  EXPECT_TRUE(tk.modal.empty());
}

std::vector<Menu> test_menus() {
  return {
      {"File", 'f', {{1, 'a', 0, "", 0, "About..."}, {0, 0, 0, "", kMenuSeparator, ""}, {2, 'x', 0, "", 0, "Exit"}}},
      {"Window", 'w', {{3, 's', 0x3C00, "F2", 0, "Search..."}, {4, 'r', 0x3D00, "F3", 0, "Search Repeat"}}},
  };
}

TEST_F(WdTest, MenuBarKeysAndAccelerators) {
  std::vector<int> actions;
  MenuBar* bar = nullptr;
  ASSERT_EQ(MenuBarCreate(&bar, tk.root, test_menus(), [&](int a) { actions.push_back(a); }), kWdOk);
  settle();
  EXPECT_EQ(text(2, 0, 12), "File  Window");
  EXPECT_EQ(attr(2, 0), kAttrMenuHot);
  EXPECT_EQ(attr(3, 0), kAttrMenuBar);

  key(AltKeyCode('f'));  // opens File
  ASSERT_NE(bar->open, nullptr);
  EXPECT_EQ(ch(1, 1), 0xDA);
  EXPECT_EQ(ch(2, 1), 0xC4);
  EXPECT_EQ(attr(2, 1), kAttrMenu);
  EXPECT_EQ(text(3, 2, 8), "About...");
  key(kKeyDown);  // skips the separator
  key(kKeyEnter);
  EXPECT_EQ(actions, (std::vector<int>{2}));
  EXPECT_EQ(bar->open, nullptr);
  EXPECT_EQ(ch(2, 1), uint8_t(kRootCell & 0xFF));

  key(0x3D00);  // F3 accelerator
  key(AltKeyCode('w'));
  key('s');  // hot letter in the open menu
  key(AltKeyCode('f'));
  key(kKeyRight);  // to Window
  key(kKeyEscape);
  EXPECT_EQ(bar->open, nullptr);
  EXPECT_EQ(actions, (std::vector<int>{2, 4, 3}));

  // While a dialog is modal the accelerators are off.
  DialogBox* d = nullptr;
  ASSERT_EQ(DialogBoxCreate(&d, 10, 10, 30, 6, tk.root, "Ask", nullptr), kWdOk);
  key(0x3C00);
  EXPECT_EQ(actions.size(), 3u);
}

// A hot letter several items share moves the selection through them, round
// to the first; Enter runs the one selected. A unique letter runs at once.
TEST_F(WdTest, SharedHotLettersSelectInTurn) {
  std::vector<int> actions;
  MenuBar* bar = nullptr;
  std::vector<Menu> menus = {{"Regs", 'r',
                              {{1, 'u', 0, "", 0, "User"}, {2, 'n', 0, "", 0, "Undef"}, {0, 0, 0, "", kMenuSeparator, ""},
                               {3, 'n', 0, "", 0, "FP"}, {4, 'n', 0, "", 0, "Raw FP"}}}};
  ASSERT_EQ(MenuBarCreate(&bar, tk.root, menus, [&](int a) { actions.push_back(a); }), kWdOk);
  settle();
  key(AltKeyCode('r'));
  ASSERT_NE(bar->open, nullptr);
  key('n');
  EXPECT_EQ(bar->open->selected, 1);
  key('n');
  EXPECT_EQ(bar->open->selected, 3);
  key('n');
  key('n');  // round to the first again
  EXPECT_EQ(bar->open->selected, 1);
  EXPECT_TRUE(actions.empty());
  key('n');
  key(kKeyEnter);
  EXPECT_EQ(actions, (std::vector<int>{3}));
  key(AltKeyCode('r'));
  key('u');
  EXPECT_EQ(actions, (std::vector<int>{3, 1}));
}

TEST_F(WdTest, MenuBarPointer) {
  std::vector<int> actions;
  MenuBar* bar = nullptr;
  ASSERT_EQ(MenuBarCreate(&bar, tk.root, test_menus(), [&](int a) { actions.push_back(a); }), kWdOk);
  settle();
  click(3, 0);  // File
  ASSERT_NE(bar->open, nullptr);
  click(9, 0);  // Window, while File is open: switches
  ASSERT_NE(bar->open, nullptr);
  EXPECT_EQ(bar->open_menu, 1);
  click(10, 3);  // second item
  EXPECT_EQ(actions, (std::vector<int>{4}));
  click(3, 0);
  click(40, 40);  // outside: closes, nothing run
  EXPECT_EQ(bar->open, nullptr);
  EXPECT_EQ(actions.size(), 1u);
  // Destroying the bar with a menu open leaves no hook or modal behind.
  click(3, 0);
  WidgetDestroy(bar);
  EXPECT_TRUE(tk.modal.empty());
  EXPECT_FALSE(tk.key_hook);
  key(AltKeyCode('f'));
}

TEST_F(WdTest, StatusBarAndKeyCodes) {
  StatusBar* s = nullptr;
  ASSERT_EQ(StatusBarCreate(&s, 0, 49, 80, tk.root), kWdOk);
  StatusBarSet(s, "Executing");
  settle();
  EXPECT_EQ(text(1, 49, 9), "Executing");
  EXPECT_EQ(attr(0, 49), kAttrStatus);
  EXPECT_EQ(AltKeyCode('f'), 0x2100);
  EXPECT_EQ(AltKeyCode('X'), 0x2D00);
  EXPECT_EQ(CtrlKeyCode('b'), 0x3002);
  EXPECT_EQ(CtrlKeyCode('m'), 0x320D);  // not Enter (0x1C0D)
  EXPECT_EQ(AltKeyCode('-'), 0);
}

}  // namespace
}  // namespace zel::wd::test
