// The widget classes: their records (each starts with the Widget header),
// create operations and the few operations callers need beyond the three
// methods. Every create links the widget as the last child of its parent,
// draws it, and returns kWdOk or a status; on failure *out is null.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wd/toolkit.h"

namespace zel::wd {

// Colours (PC attributes) of the classes.
constexpr uint8_t kAttrButton = 0x70, kAttrButtonPressed = 0x0F;
constexpr uint8_t kAttrInput = 0x70, kAttrInputFocused = 0x1F, kAttrInputCursor = 0x4F;
constexpr uint8_t kAttrDialog = 0x70;
constexpr uint8_t kAttrFrame = 0x1B, kAttrFrameFocused = 0x1F;
constexpr uint8_t kAttrPane = 0x1F, kAttrPaneCursor = 0x70;
constexpr uint8_t kAttrScrollTrack = 0x13, kAttrScrollThumb = 0x13;
constexpr uint8_t kAttrMenuBar = 0x70, kAttrMenuHot = 0x74, kAttrMenu = 0x17, kAttrMenuSelected = 0x71;
constexpr uint8_t kAttrStatus = 0x70;

// ---- Button -------------------------------------------------------------
constexpr int kButtonLabelMax = 6;
struct Button : Widget {
  std::string label;
  std::function<void(void*)> action;
  void* argument = nullptr;
  bool primed = false;        // pressed, not yet released
  bool drawn_pressed = false;
};
// The button is label-width + 2 cells wide, one row high.
int ButtonCreate(Button** out, int x, int y, Widget* parent, const std::string& label,
                 std::function<void(void*)> action, void* argument = nullptr);

// ---- InputLine ----------------------------------------------------------
struct InputLine;
// Enter, Tab, Shift-Tab and Escape go to the owner; answers kHandled or kPassOn.
using InputKeyFn = std::function<int(InputLine*, int key)>;
using FocusFn = std::function<void(Widget*, bool gained)>;
struct InputLine : Widget {
  std::string text;
  int max_length = 0;
  int cursor = 0;
  int scroll = 0;  // first text column shown
  bool focused = false;
  InputKeyFn on_key;
  FocusFn on_focus;
};
int InputLineCreate(InputLine** out, int x, int y, int width, Widget* parent, const std::string& text,
                    int max_length, InputKeyFn on_key = nullptr, FocusFn on_focus = nullptr);
void InputLineSetText(InputLine* line, const std::string& text);

// ---- DialogBox ----------------------------------------------------------
struct DialogBox;
// OK and Cancel actions; answering true closes (destroys) the dialog.
using DialogFn = std::function<bool(DialogBox*)>;
struct DialogBox : Widget {
  std::string title;
  struct Prompt {
    int col, row;
    std::string text;
  };
  std::vector<Prompt> prompts;
  std::vector<InputLine*> inputs;  // in Tab order
  Button* ok = nullptr;
  Button* cancel = nullptr;
  DialogFn on_ok, on_cancel;
};
// A modal framed dialog with "  OK  " and "Cancel" on its second-last row.
int DialogBoxCreate(DialogBox** out, int x, int y, int width, int height, Widget* parent, const std::string& title,
                    DialogFn on_ok, DialogFn on_cancel = nullptr);
void DialogBoxAddPrompt(DialogBox* dialog, int col, int row, const std::string& text);
int DialogBoxAddInputLine(DialogBox* dialog, InputLine** out, int col, int row, int width, const std::string& text,
                          int max_length);
void DialogBoxOk(DialogBox* dialog);
void DialogBoxCancel(DialogBox* dialog);

// ---- Text panes and scroll bars ------------------------------------------
// What a pane shows: a count of lines and each line's text; an optional
// marker character per line drawn in the pane's first column.
struct TextSource {
  std::function<int()> line_count;
  std::function<std::string(int line)> line_text;
  std::function<uint8_t(int line)> marker;  // 0: none
};

struct TextPane : Widget {
  TextSource source;
  int top = 0;          // first line shown
  int left = 0;         // first text column shown
  int cursor_line = 0;  // the selected line
  bool focused = false;
  FocusFn on_focus;
  std::function<void(TextPane*)> on_scroll;  // after top, left or the cursor line changed
};
int TextPaneCreate(TextPane** out, int x, int y, int width, int height, Widget* parent, TextSource source,
                   FocusFn on_focus = nullptr);
// Scrolls so that top is the first line shown (kept within the text).
void TextPaneScrollTo(TextPane* pane, int top);
// Selects a line and scrolls it into view.
void TextPaneSetCursor(TextPane* pane, int line);
int TextPaneLineCount(const TextPane* pane);

// Scroll bars report steps: -1/+1 for the arrows, -2/+2 for a page (a click
// on the track before or after the thumb).
using ScrollFn = std::function<void(int step)>;
struct ScrollBar : Widget {
  int position = 0, total = 0, visible = 0;
  ScrollFn on_scroll;
};
int ScrollBarVCreate(ScrollBar** out, int x, int y, int height, Widget* parent, ScrollFn on_scroll);
int ScrollBarHCreate(ScrollBar** out, int x, int y, int width, Widget* parent, ScrollFn on_scroll);
// Sets what the bar shows: position of the view in total, visible at once.
void ScrollBarVChange(ScrollBar* bar, int position, int total, int visible);
void ScrollBarHChange(ScrollBar* bar, int position, int total, int visible);

// ---- Window frames ------------------------------------------------------
struct WindowCallbacks {
  std::function<void(Widget* window)> close;            // default: destroy the window
  std::function<void(Widget* window, int dx, int dy)> move;
  std::function<void(Widget* window, int width, int height)> resize;
  FocusFn focus;                                         // a pane gained or lost the focus
};

// One-cell boxes and the title line report drags and clicks to their window.
struct FrameBox : Widget {
  int press_col = 0, press_row = 0;
  bool pressed = false;
};
struct TitleBox : FrameBox {
  std::string title;
};
struct DividerV : FrameBox {};

constexpr int kWindowMinSize = 5;
struct Window : Widget {
  WindowCallbacks callbacks;
  FrameBox* close_box = nullptr;
  TitleBox* title_box = nullptr;
  FrameBox* full_size_box = nullptr;
  FrameBox* resize_box = nullptr;
  ScrollBar* scroll_v = nullptr;
  bool full_size = false;
  int saved_x = 0, saved_y = 0, saved_width = 0, saved_height = 0;
};
struct OnePaneWindow : Window {
  TextPane* pane = nullptr;
  ScrollBar* scroll_h = nullptr;
};
struct TwoPaneWindow : Window {
  TextPane* panes[2] = {nullptr, nullptr};
  ScrollBar* scroll_h[2] = {nullptr, nullptr};
  DividerV* divider = nullptr;
  int divide = 0;  // width of the left pane
};
int OnePaneWindowCreate(OnePaneWindow** out, int x, int y, int width, int height, Widget* parent,
                        const std::string& title, TextSource source, WindowCallbacks callbacks = {});
// left_width: columns of the left pane.
int TwoPaneWindowCreate(TwoPaneWindow** out, int x, int y, int width, int height, Widget* parent,
                        const std::string& title, int left_width, TextSource left, TextSource right,
                        WindowCallbacks callbacks = {});
void WindowSetTitle(Window* window, const std::string& title);
// Redraws the panes and scroll bars after the text sources changed.
void WindowRefresh(Window* window);
// Moves and resizes a window, laying out its parts again.
void WindowSetGeometry(Window* window, int x, int y, int width, int height);

// ---- Menus and the status bar --------------------------------------------
enum MenuItemFlags : int {
  kMenuSeparator = 1,
  kMenuEnd = 2,
  kMenuOpensWindow = 4,
};
struct MenuItem {
  int action = 0;
  char hot = 0;           // hot letter (lower case)
  int accelerator = 0;    // BIOS key code, 0 for none
  std::string accelerator_label;
  int flags = 0;
  std::string text;
};
struct Menu {
  std::string title;
  char hot = 0;
  std::vector<MenuItem> items;
};
struct PullDown;
struct MenuBar : Widget {
  std::vector<Menu> menus;
  std::vector<int> title_col;  // column of each title
  std::function<void(int action)> on_action;
  PullDown* open = nullptr;
  int open_menu = -1;
};
struct PullDown : Widget {
  MenuBar* bar = nullptr;
  int menu = 0;
  int selected = 0;
};
// The menu bar over the parent's top row; installs the toolkit's key hook
// for Alt plus hot letters and the accelerators.
int MenuBarCreate(MenuBar** out, Widget* parent, std::vector<Menu> menus, std::function<void(int action)> on_action);
void MenuBarOpen(MenuBar* bar, int menu);
void MenuBarCloseMenu(MenuBar* bar);

struct StatusBar : Widget {
  std::string text;
};
int StatusBarCreate(StatusBar** out, int x, int y, int width, Widget* parent);
void StatusBarSet(StatusBar* bar, const std::string& text);

// Alt plus a letter or digit as the BIOS gives it (scan code, character 0);
// 0 for other characters.
int AltKeyCode(char c);
// Ctrl plus a letter (scan code, control character).
int CtrlKeyCode(char c);

}  // namespace zel::wd
