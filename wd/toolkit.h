// The toolkit context and its core operations: the widget tree, cell
// drawing, recomposition into the screen image, input polling, dispatch and
// the main loop. The widget classes (wd/classes.h) are built on these.
#pragma once

#include <functional>
#include <vector>

#include "wd/host.h"
#include "wd/widget.h"

namespace zel::wd {

struct Toolkit {
  WdHost* host = nullptr;
  Widget* root = nullptr;
  Widget* under = nullptr;     // widget last under the pointer
  Widget* holder = nullptr;    // widget that received the press, until the release
  bool holder_inside = false;  // whether the pointer is inside the holder
  Widget* focus = nullptr;     // keyboard focus
  std::vector<Widget*> modal;  // open modal dialogs, innermost last
  Widget* dirty = nullptr;     // highest widget needing recomposition
  bool full_present = true;    // the display has not been written yet
  int pointer_col = -1, pointer_row = -1;  // last pointer cell dispatched
  // Key hook consulted before the focus widget while no dialog is modal
  // (the menu bar's accelerators); answers kHandled or kPassOn.
  std::function<int(const Event&)> key_hook;
  DiagnosticHook diagnostic;
  bool quit = false;

  // The pointer driver's record, filled from host input.
  bool alt_seen = false;
  bool button_down = false;
  int presses = 0, releases = 0;  // recorded, not yet dispatched
  int press_col = 0, press_row = 0, release_col = 0, release_row = 0;
  int mouse_col = -1, mouse_row = -1;
  bool repeat_armed = false;
  long repeat_mark = 0;
  std::vector<HostInput> pending_keys;  // keys and Alt changes in order

  // Destruction asked for while an event is being dispatched waits for the
  // dispatch to return, so no handler runs on a freed widget.
  int dispatch_depth = 0;
  std::vector<Widget*> doomed;

  std::vector<Cell> image;  // kImageWidth x kImageHeight
  std::vector<Cell> shown;  // what the display holds, kScreenWidth x kScreenHeight
  long cells_composed = 0;  // counters for tests and benchmarks
  long cells_presented = 0;
};

// Starts the toolkit on a host: the screen image and the root widget.
int WdOpen(Toolkit& tk, WdHost* host);
// What a program shows (where it chooses) when the host has no pointer; the
// toolkit then works from the keyboard alone.
inline constexpr const char* kNoMouseMessage = "Mouse NOT installed...";
// Destroys every widget.
void WdClose(Toolkit& tk);
// Reports (code, site) to the diagnostic hook.
void WdReport(Toolkit& tk, int code, const std::string& site);

// Gives a freshly allocated class record its header: size, cells (filled
// with blanks in attr 0x07), toolkit, and links it as the last child of
// parent. Returns a status; on failure the record is not linked.
int WidgetInit(Widget* w, Widget* parent, WidgetKind kind, const WidgetMethods* methods, int x, int y,
               int width, int height, const char* site);
void WidgetDestroy(Widget* w);
void DestroyChildren(Widget* w);
// Unlinks w from its parent's list; reports when the parent does not list it.
void RemoveFromParentsChildList(Widget* w);
// Whether w hangs from the root through listed links.
bool WidgetInTree(const Widget* w);
// Whether w is inside (or is) ancestor's subtree.
bool WidgetWithin(const Widget* w, const Widget* ancestor);

void WidgetRedraw(Widget* w);
void WidgetMarkDirty(Widget* w);
// Moves and resizes; the area uncovered is recomposed. Positions are kept
// within one screen beyond each edge of the parent.
void WidgetMove(Widget* w, int x, int y);
int WidgetResize(Widget* w, int width, int height);
// Makes w the last (topmost) child of its parent.
void WidgetToFront(Widget* w);
void WidgetSetFocus(Widget* w);
int WidgetAbsX(const Widget* w);
int WidgetAbsY(const Widget* w);
int WidgetSendEvent(Widget* w, const Event& e);

// Cell operations; positions outside the widget are ignored.
void CellPut(Widget* w, int col, int row, uint8_t ch, uint8_t attr);
void CellSetAttr(Widget* w, int col, int row, uint8_t attr);
void CellFillRow(Widget* w, int col, int row, int count, Cell cell);
void CellFillColumn(Widget* w, int col, int row, int count, Cell cell);
// Writes text until its end or max_length characters; returns the count.
int CellPutString(Widget* w, int col, int row, std::string_view text, uint8_t attr, int max_length = 1 << 20);

// Modal dialogs: while one is open, pointer events outside it are dropped
// and the key hook is not consulted.
void WdBeginModal(Widget* dialog);
void WdEndModal(Widget* dialog);

// Recomposes from the dirty widget and writes the changed cells.
void WdRecompose(Toolkit& tk);
// Dispatches one event: pointer events carry screen coordinates.
void WdDispatch(Toolkit& tk, const Event& e);
// One pass of the main loop's input: reads the host and dispatches at most
// one event. Returns false when input has ended.
bool WdPoll(Toolkit& tk, int timeout_ms);
// Polls, dispatches and recomposes until the quit flag is set or input ends.
void WdMainLoop(Toolkit& tk);

// The composed visible screen cell (for tests).
Cell WdScreenCell(const Toolkit& tk, int col, int row);

}  // namespace zel::wd
