// The toolkit core: composition and clipping, incremental redraw, polling
// order and pointer repeats, dispatch (holder, hit test, modality, key hook)
// and the lifetime rules of destroyed widgets.
#include <algorithm>

#include "wd/tests/wd_fixture.h"

namespace zel::wd::test {
namespace {

TEST_F(WdTest, EmptyScreenIsRootCellsWrittenOnce) {
  for (int row = 0; row < kScreenHeight; ++row)
    for (int col = 0; col < kScreenWidth; ++col) ASSERT_EQ(host.at(col, row), kRootCell) << col << "," << row;
  EXPECT_EQ(host.cells_written, kScreenWidth * kScreenHeight);
  // Nothing dirty: another pass writes nothing.
  WdRecompose(tk);
  EXPECT_EQ(host.cells_written, kScreenWidth * kScreenHeight);
}

TEST_F(WdTest, LaterChildCoversEarlierAndClickGoesToIt) {
  Recorder* low = make_recorder(tk.root, 10, 10, 20, 10);
  Recorder* high = make_recorder(tk.root, 20, 15, 20, 10);
  settle();
  click(25, 17);  // in both rectangles
  EXPECT_TRUE(high->has(kEvPress));
  EXPECT_TRUE(high->has(kEvRelease));
  EXPECT_FALSE(low->has(kEvPress));
  click(12, 11);  // only in the lower one
  EXPECT_TRUE(low->has(kEvPress));
  // Coordinates are relative to the receiver.
  const Event& e = low->events.back();
  EXPECT_EQ(e.col, 2);
  EXPECT_EQ(e.row, 1);
}

TEST_F(WdTest, WidgetsFarOffTheImageAreClipped) {
  // Positions beyond the 240 x 100 image in every direction must neither
  // write outside it (the address sanitizer watches) nor show on screen.
  struct Place {
    int x, y;
  } places[] = {{-500, 0}, {500, 0}, {0, -500}, {0, 300}, {-170, -120}, {150, 90}};
  Recorder* holder = make_recorder(tk.root, 0, 0, 1, 1);
  for (const Place& p : places) {
    Recorder* r = make_recorder(holder, 0, 0, 100, 60);
    r->x = p.x;
    r->y = p.y;
    WidgetMarkDirty(r);
  }
  WdRecompose(tk);
  EXPECT_EQ(ch(0, 0), 'r');  // the holder itself
  // {150, 90} starts past the bottom of the screen; {-170,-120} covers
  // nothing visible but reaches column 0... only through its clipped part.
  EXPECT_EQ(host.at(79, 49), kRootCell);
  EXPECT_EQ(host.at(40, 25), kRootCell);
}

TEST_F(WdTest, DraggedWindowStaysReachableAndNeverCoversALaterWindow) {
  std::vector<std::string> lines = {"one", "two"};
  OnePaneWindow *under = nullptr, *over = nullptr;
  ASSERT_EQ(OnePaneWindowCreate(&under, 0, 2, 20, 8, tk.root, "Under", lines_source(&lines)), kWdOk);
  ASSERT_EQ(OnePaneWindowCreate(&over, 40, 20, 20, 8, tk.root, "Over", lines_source(&lines)), kWdOk);
  settle();
  std::vector<Cell> over_cells;
  for (int r = 20; r < 28; ++r)
    for (int c = 40; c < 60; ++c) over_cells.push_back(host.at(c, r));
  // Give the lower window a new position without raising it: the top one's
  // cells must stay as they were.
  WidgetMove(under, 45, 22);
  WdRecompose(tk);
  std::vector<Cell> after;
  for (int r = 20; r < 28; ++r)
    for (int c = 40; c < 60; ++c) after.push_back(host.at(c, r));
  EXPECT_EQ(after, over_cells);
  // Dragging a title far past the edges keeps a column and the title row on
  // screen.
  drag(50, 20, 79 + 300, 49 + 300);
  EXPECT_EQ(over->x, kScreenWidth - 2);
  EXPECT_EQ(over->y, kScreenHeight - 1);
  drag(79, 49, -400, -400);
  EXPECT_EQ(over->x, 2 - over->width);
  EXPECT_EQ(over->y, 0);
}

TEST_F(WdTest, ButtonFiresOnlyWhenReleasedOverIt) {
  int fired = 0;
  Button* b = nullptr;
  ASSERT_EQ(ButtonCreate(&b, 10, 10, tk.root, "Go", [&](void*) { ++fired; }), kWdOk);
  settle();
  press(11, 10);
  EXPECT_EQ(attr(11, 10), kAttrButtonPressed);
  move(30, 30, true);  // off: drawn released
  EXPECT_EQ(attr(11, 10), kAttrButton);
  release(30, 30);
  EXPECT_EQ(fired, 0);

  click(11, 10);
  EXPECT_EQ(fired, 1);

  press(11, 10);
  move(30, 30, true);
  move(12, 10, true);  // back on: drawn pressed again
  EXPECT_EQ(attr(11, 10), kAttrButtonPressed);
  release(12, 10);
  EXPECT_EQ(fired, 2);
}

TEST_F(WdTest, HeldButtonRepeatsAfterPointThreeTwoSecondsThenEveryPointOneTwo) {
  Recorder* r = make_recorder(tk.root, 5, 5, 4, 4);
  settle();
  host.clock = 0;
  press(6, 6);
  std::vector<long> repeats;
  for (long t = 0; t <= 60; ++t) {
    host.clock = t;
    std::size_t before = r->events.size();
    WdPoll(tk, 0);
    for (std::size_t i = before; i < r->events.size(); ++i)
      if (r->events[i].type == kEvRepeat) repeats.push_back(t);
  }
  EXPECT_EQ(repeats, (std::vector<long>{33, 45, 57}));
  release(6, 6);
  EXPECT_TRUE(r->has(kEvRelease));
  std::size_t after_release = r->events.size();
  for (long t = 61; t < 200; ++t) {
    host.clock = t;
    WdPoll(tk, 0);
  }
  EXPECT_EQ(r->events.size(), after_release);
}

TEST_F(WdTest, PollTakesAltChangeThenKeyThenPointer) {
  Recorder* r = make_recorder(tk.root, 0, 0, 80, 50);
  WidgetSetFocus(r);
  r->events.clear();
  host.mouse_at(3, 3, true);
  host.alt(true);
  host.alt(true);  // no change: no event
  host.key(0x2100);
  host.alt(false);
  settle();
  std::vector<int> types;
  for (const Event& e : r->events) types.push_back(e.type);
  // The press is read first but reported after the keys the driver holds.
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types[0], kEvEnter);  // pointer arrives with the press
  std::vector<int> rest(types.begin() + 1, types.end());
  EXPECT_EQ(rest, (std::vector<int>{kEvPress, kEvAlt, kEvKey, kEvAlt}));
}

TEST_F(WdTest, KeysGoToHookThenFocusAndUpThroughParents) {
  Recorder* parent = make_recorder(tk.root, 0, 0, 40, 20);
  Recorder* child = make_recorder(parent, 1, 1, 5, 5);
  child->answer = kPassOn;
  std::vector<int> hooked;
  tk.key_hook = [&](const Event& e) {
    hooked.push_back(e.value);
    return e.value == 'h' ? kHandled : kPassOn;
  };
  // A button held on another widget does not draw the keys to it.
  Recorder* held = make_recorder(tk.root, 60, 30, 5, 5);
  WidgetSetFocus(child);
  press(61, 31);
  ASSERT_EQ(tk.holder, held);
  key('h');
  key('x');
  release(61, 31);
  EXPECT_FALSE(held->has(kEvKey));
  EXPECT_EQ(hooked, (std::vector<int>{'h', 'x'}));
  ASSERT_TRUE(child->has(kEvKey));
  EXPECT_EQ(child->events.back().value, 'x');
  EXPECT_EQ(parent->events.back().value, 'x');  // passed on
}

TEST_F(WdTest, ModalWidgetDropsOutsidePointerEventsAndBypassesHook) {
  Recorder* outside = make_recorder(tk.root, 0, 0, 10, 10);
  Recorder* dialog = make_recorder(tk.root, 20, 20, 10, 10);
  int hooked = 0;
  tk.key_hook = [&](const Event&) {
    ++hooked;
    return kHandled;
  };
  WdBeginModal(dialog);
  click(2, 2);
  EXPECT_FALSE(outside->has(kEvPress));
  key('a');
  EXPECT_EQ(hooked, 0);
  EXPECT_TRUE(dialog->has(kEvKey));  // keys reach the modal widget
  WdEndModal(dialog);
  click(2, 2);
  EXPECT_TRUE(outside->has(kEvPress));
}

TEST_F(WdTest, CloseBoxClickDestroysWindowSafely) {
  std::vector<std::string> lines = {"a"};
  OnePaneWindow* w = nullptr;
  int closed = 0;
  WindowCallbacks cb;
  cb.close = [&](Widget* window) {
    ++closed;
    WidgetDestroy(window);  // while the close box holds the pointer
  };
  ASSERT_EQ(OnePaneWindowCreate(&w, 10, 10, 20, 10, tk.root, "W", lines_source(&lines), cb), kWdOk);
  settle();
  click(12, 12);  // focus the pane
  ASSERT_EQ(tk.focus, w->pane);
  click(10, 10);  // the close box
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(tk.root->children, nullptr);
  EXPECT_EQ(tk.holder, nullptr);
  EXPECT_EQ(tk.under, nullptr);
  EXPECT_EQ(tk.focus, nullptr);
  EXPECT_EQ(host.at(15, 12), kRootCell);  // the uncovered area is recomposed
  move(11, 11, false);                    // events after the close reach nothing freed
  click(11, 11);
}

TEST_F(WdTest, DestroyClearsHolderFocusModalAndRepeat) {
  Recorder* r = make_recorder(tk.root, 0, 0, 10, 10);
  WidgetSetFocus(r);
  WdBeginModal(r);
  press(1, 1);
  ASSERT_EQ(tk.holder, r);
  WidgetDestroy(r);
  EXPECT_EQ(tk.holder, nullptr);
  EXPECT_EQ(tk.focus, nullptr);
  EXPECT_TRUE(tk.modal.empty());
  EXPECT_FALSE(tk.repeat_armed);
  for (long t = 0; t < 100; ++t) {
    host.clock = t;
    WdPoll(tk, 0);
  }
  release(1, 1);
  key('q');
}

TEST_F(WdTest, DiagnosticsForUnlistedWidgets) {
  Recorder* r = make_recorder(tk.root, 0, 0, 3, 3);
  RemoveFromParentsChildList(r);
  RemoveFromParentsChildList(r);
  WidgetDestroy(r);
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"RemoveFromParentsChildList - Child Not Found\n",
                                                   "WidgetDieWarning: Dying widget not in tree"}));
}

TEST_F(WdTest, BadSizesAreRefused) {
  Button* b = nullptr;
  TextPane* p = nullptr;
  EXPECT_EQ(TextPaneCreate(&p, 0, 0, 0, 5, tk.root, {}), kWdBadSize);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(TextPaneCreate(&p, 0, 0, 100000, 100000, tk.root, {}), kWdBadSize);
  EXPECT_EQ(ButtonCreate(&b, 0, 0, nullptr, "x", nullptr), kWdBadParent);
  EXPECT_EQ(tk.root->children, nullptr);
}

TEST_F(WdTest, PrintingHookFormat) {
  testing::internal::CaptureStderr();
  WdPrintingHook(2, "TextPaneCreate 1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "**** Error 2 detected in TextPaneCreate 1\n");
}

TEST_F(WdTest, KeystrokeRedrawsOnlyTheChangedCells) {
  std::vector<std::string> lines(100, std::string(60, 'x'));
  OnePaneWindow* w = nullptr;
  ASSERT_EQ(OnePaneWindowCreate(&w, 0, 1, 80, 40, tk.root, "Big", lines_source(&lines)), kWdOk);
  DialogBox* d = nullptr;
  InputLine* in = nullptr;
  ASSERT_EQ(DialogBoxCreate(&d, 20, 10, 40, 6, tk.root, "Ask", nullptr), kWdOk);
  ASSERT_EQ(DialogBoxAddInputLine(d, &in, 2, 2, 30, "", 30), kWdOk);
  settle();
  const long composed = tk.cells_composed, written = host.cells_written;
  key('k');
  EXPECT_EQ(in->text, "k");
  // Only the input line is recomposed, and only the two cells that changed
  // (the new character and the cursor) reach the display.
  EXPECT_LE(tk.cells_composed - composed, 30);
  EXPECT_EQ(host.cells_written - written, 2);
}

}  // namespace
}  // namespace zel::wd::test
