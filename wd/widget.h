// The window toolkit's data model: cells, events, the widget header every
// class starts with, the class codes and the toolkit context that owns the
// composition buffer and the pointer, focus and modal state.
//
// Widgets form a tree under one root; each draws only into its own `cells`
// and the toolkit composes them, in drawing order, into the screen image.
// This header knows nothing of terminals: input and the display come through
// a WdHost (wd/host.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel::wd {

// Character in the low byte, PC attribute in the high byte.
using Cell = uint16_t;
constexpr Cell make_cell(uint8_t ch, uint8_t attr) { return Cell(ch | (attr << 8)); }

enum EventType : int {
  kEvKey = 0,         // value: BIOS key code (scan code 15-8, character 7-0)
  kEvAlt = 1,         // value: the Alt bit
  kEvFocusIn = 2,
  kEvFocusOut = 3,
  kEvEnter = 4,
  kEvLeave = 5,
  kEvMove = 6,
  kEvPress = 7,
  kEvRepeat = 8,
  kEvRelease = 9,
};

struct Event {
  int type = kEvKey;
  int col = 0, row = 0;  // relative to the widget receiving the event
  int value = 0;
};

// HandleEvent answers.
constexpr int kHandled = 0;
constexpr int kPassOn = 3;

// Status codes of the create operations.
enum WdStatus : int {
  kWdOk = 0,
  kWdNoMemory = 1,    // a cell buffer could not be had
  kWdBadSize = 2,     // a size below the class's minimum, or absurdly large
  kWdBadParent = 4,   // no parent given
};

enum WidgetKind : int {
  kButton = 1,
  kCloseBox = 2,
  kDialogBox = 3,
  kDividerV = 4,
  kFullSizeBox = 5,
  kInputLine = 6,
  kMenuBar = 7,
  kOnePaneWindow = 9,
  kResizeBox = 10,
  kRoot = 11,
  kScrollBarH = 12,
  kScrollBarV = 13,
  kTitleBox = 14,
  kTextPane = 15,
  kTwoPaneWindow = 16,
  kStatusBar = 17,
};

struct Widget;
struct Toolkit;

struct WidgetMethods {
  void (*destroy)(Widget*);   // frees the class's own resources (children and cells are the toolkit's)
  void (*redraw)(Widget*);    // re-renders cells from the widget's state
  int (*handle_event)(Widget*, const Event&);
};

struct Widget {
  const WidgetMethods* methods = nullptr;
  int x = 0, y = 0;
  int height = 0, width = 0;
  Widget* parent = nullptr;
  Widget* children = nullptr;  // first child; drawing order follows `next`
  Widget* next = nullptr;      // the next sibling
  std::vector<Cell> cells;
  WidgetKind kind = kRoot;
  Toolkit* toolkit = nullptr;
  virtual ~Widget() = default;  // class records derive from this header
};

// Error codes and site tags reach the diagnostic hook; it is silent unless
// the program installs one (WdPrintingHook prints the classic form).
using DiagnosticHook = std::function<void(int code, const std::string& site)>;
void WdPrintingHook(int code, const std::string& site);

// Screen geometry.
constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 50;
constexpr int kImageWidth = 240;   // three screen widths
constexpr int kImageHeight = 100;  // two screen heights
constexpr int kImageOriginX = 80;  // the visible screen starts here in the image
constexpr Cell kRootCell = 0x48DB;

// Key codes the classes act on (BIOS form).
constexpr int kKeyEnter = 0x1C0D, kKeyTab = 0x0F09, kKeyShiftTab = 0x0F00, kKeyEscape = 0x011B,
              kKeyBackspace = 0x0E08, kKeyDelete = 0x5300, kKeyLeft = 0x4B00, kKeyRight = 0x4D00,
              kKeyUp = 0x4800, kKeyDown = 0x5000, kKeyPageUp = 0x4900, kKeyPageDown = 0x5100,
              kKeyHome = 0x4700, kKeyEnd = 0x4F00;

}  // namespace zel::wd
