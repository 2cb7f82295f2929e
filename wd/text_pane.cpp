// TextPane and the scroll bars. A pane shows lines its source supplies,
// from `top` down and from column `left` across, with a marker column when
// the source has markers and the selected line highlighted while focused.
// Keys: Up, Down, PageUp, PageDown, Home, End move the selection; Left and
// Right scroll sideways. A press selects the line under it.
#include <algorithm>

#include "wd/class_support.h"

namespace zel::wd {
namespace {

constexpr uint8_t kArrowUp = 0x18, kArrowDown = 0x19, kArrowRight = 0x1A, kArrowLeft = 0x1B;
constexpr uint8_t kTrack = 0xB0, kThumb = 0xDB;

// Returns 0 when the source has no line_count function and clamps a negative count to 0, so
// callers can use the result directly as an upper bound.
int line_count(const TextPane* p) { return p->source.line_count ? std::max(0, p->source.line_count()) : 0; }

// Repaints every row from scratch: each row is first blanked in its attribute, then the marker and
// the visible slice of the line's text are written over it.
void pane_redraw(Widget* w) {
  auto* p = static_cast<TextPane*>(w);
  const int count = line_count(p);
  // The marker column takes column 0 only when the source supplies a marker function; the text
  // then starts at column 1.
  const int text_col = p->source.marker ? 1 : 0;
  for (int r = 0; r < p->height; ++r) {
    const int line = p->top + r;
    // Only a real line can carry the cursor attribute, so rows below the last line stay in the
    // plain pane colour even when cursor_line points past the end.
    const uint8_t attr = (p->focused && line == p->cursor_line && line < count) ? kAttrPaneCursor : kAttrPane;
    CellFillRow(p, 0, r, p->width, make_cell(' ', attr));
    if (line >= count) continue;
    if (text_col) {
      uint8_t m = p->source.marker(line);
      // A zero marker shows as a blank.
      CellPut(p, 0, r, m ? m : ' ', attr);
    }
    std::string text = p->source.line_text ? p->source.line_text(line) : std::string();
    // A line no longer than `left` leaves the row blank; otherwise the slice from `left` is cut to
    // the width left after the marker column, e.g. width 40 with markers shows at most 39
    // characters.
    if (p->left < int(text.size()))
      CellPutString(p, text_col, r, std::string_view(text).substr(std::size_t(p->left)), attr, p->width - text_col);
  }
  WidgetMarkDirty(p);
}

// Every change to top, left or the cursor goes through here, so the owner's on_scroll always sees
// the new position after the pane has been repainted.
void changed(TextPane* p) {
  pane_redraw(p);
  if (p->on_scroll) p->on_scroll(p);
}

int pane_key(TextPane* p, int key) {
  const int count = line_count(p);
  int line = p->cursor_line;
  switch (key) {
    case kKeyUp: line -= 1; break;
    case kKeyDown: line += 1; break;
    case kKeyPageUp: line -= p->height; break;
    case kKeyPageDown: line += p->height; break;
    case kKeyHome: line = 0; break;
    case kKeyEnd: line = count - 1; break;
    case kKeyLeft:
      if (p->left > 0) {
        --p->left;
        changed(p);
      }
      return kHandled;
    case kKeyRight:
      // No upper limit is kept on `left`; scrolling past the end of every line just shows blank
      // rows.
      ++p->left;
      changed(p);
      return kHandled;
    default: return kPassOn;
  }
  TextPaneSetCursor(p, line);
  return kHandled;
}

int pane_handle(Widget* w, const Event& e) {
  auto* p = static_cast<TextPane*>(w);
  switch (e.type) {
    case kEvKey: return pane_key(p, e.value);
    case kEvPress:
      // The press takes the focus before the cursor moves, so the newly selected row is drawn
      // highlighted.
      if (w->toolkit->focus != w) WidgetSetFocus(w);
      if (p->top + e.row < line_count(p)) TextPaneSetCursor(p, p->top + e.row);
      return kHandled;
    case kEvFocusIn:
    case kEvFocusOut:
      // The flag is set before repainting because pane_redraw reads it to decide whether the
      // cursor row is highlighted.
      p->focused = e.type == kEvFocusIn;
      pane_redraw(p);
      if (p->on_focus) p->on_focus(p, p->focused);
      return kHandled;
    case kEvRelease: return kHandled;
    default: return kPassOn;
  }
}

const WidgetMethods kPaneMethods = {ParentForgetChild, pane_redraw, pane_handle};

// ---- Scroll bars: arrows at both ends, a track with a one-cell thumb.

struct BarShape {
  int length;
  bool vertical;
};

BarShape shape(const ScrollBar* b) {
  bool vertical = b->kind == kScrollBarV;
  return {vertical ? b->height : b->width, vertical};
}

// The thumb's cell along the track (1 .. length-2), or -1 with no track.
int thumb_cell(const ScrollBar* b) {
  // The track leaves out the two arrow cells at the ends.
  const int track = shape(b).length - 2;
  if (track < 1) return -1;
  const int range = b->total - b->visible;
  if (range <= 0) return 1;
  long pos = std::clamp(b->position, 0, range);
  // The position is clamped into 0..range and scaled onto cells 1..track; e.g. length 10 (track
  // 8), total 100, visible 20: range 80, and position 40 gives 1 + 40*7/80 = 4. When everything
  // fits (range <= 0) the thumb rests on cell 1.
  return 1 + int(pos * (track - 1) / range);
}

void bar_put(ScrollBar* b, int i, uint8_t ch, uint8_t attr) {
  if (shape(b).vertical)
    CellPut(b, 0, i, ch, attr);
  else
    CellPut(b, i, 0, ch, attr);
}

void bar_redraw(Widget* w) {
  auto* b = static_cast<ScrollBar*>(w);
  const BarShape s = shape(b);
  for (int i = 0; i < s.length; ++i) bar_put(b, i, kTrack, kAttrScrollTrack);
  // Arrows are drawn only when both fit; a one-cell bar shows only track.
  if (s.length >= 2) {
    bar_put(b, 0, s.vertical ? kArrowUp : kArrowLeft, kAttrScrollTrack);
    bar_put(b, s.length - 1, s.vertical ? kArrowDown : kArrowRight, kAttrScrollTrack);
  }
  int thumb = thumb_cell(b);
  // Drawn last so the thumb replaces a track cell; -1 (no track) draws nothing.
  if (thumb > 0) bar_put(b, thumb, kThumb, kAttrScrollThumb);
  WidgetMarkDirty(b);
}

int bar_handle(Widget* w, const Event& e) {
  auto* b = static_cast<ScrollBar*>(w);
  if (e.type == kEvRelease) return kHandled;
  // A press steps once; holding the button repeats the step.
  if (e.type != kEvPress && e.type != kEvRepeat) return kPassOn;
  const BarShape s = shape(b);
  const int i = s.vertical ? e.row : e.col;
  // Presses off the bar, or on a bar with no on_scroll, are still reported handled so they go no
  // further.
  if (i < 0 || i >= s.length || !b->on_scroll) return kHandled;
  int step;
  if (i == 0)
    step = -1;
  else if (i == s.length - 1)
    step = +1;
  else
    step = i < thumb_cell(b) ? -2 : i > thumb_cell(b) ? +2 : 0;
  if (step) b->on_scroll(step);
  return kHandled;
}

const WidgetMethods kBarMethods = {ParentForgetChild, bar_redraw, bar_handle};

void bar_change(ScrollBar* bar, int position, int total, int visible) {
  // Unchanged values skip the repaint.
  if (bar->position == position && bar->total == total && bar->visible == visible) return;
  bar->position = position;
  bar->total = total;
  bar->visible = visible;
  bar_redraw(bar);
}

}  // namespace

int TextPaneCreate(TextPane** out, int x, int y, int width, int height, Widget* parent, TextSource source,
                   FocusFn on_focus) {
  auto* p = new TextPane;
  p->source = std::move(source);
  p->on_focus = std::move(on_focus);
  int status = WidgetInit(p, parent, kTextPane, &kPaneMethods, x, y, width, height, "TextPaneCreate 1");
  return finish_create(out, p, status);
}

int TextPaneLineCount(const TextPane* pane) { return line_count(pane); }

void TextPaneScrollTo(TextPane* pane, int top) {
  // The largest top still fills the pane: 100 lines in a pane of height 20 allow 0..80, and fewer
  // lines than rows pin top to 0.
  top = std::clamp(top, 0, std::max(0, line_count(pane) - pane->height));
  if (top == pane->top) return;
  pane->top = top;
  changed(pane);
}

void TextPaneSetCursor(TextPane* pane, int line) {
  const int count = line_count(pane);
  line = std::clamp(line, 0, std::max(0, count - 1));
  int top = pane->top;
  if (line < top) top = line;
  if (line >= top + pane->height) top = line - pane->height + 1;
  // When neither the cursor nor top moves, there is no repaint and no on_scroll call.
  if (line == pane->cursor_line && top == pane->top) return;
  pane->cursor_line = line;
  pane->top = top;
  changed(pane);
}

int ScrollBarVCreate(ScrollBar** out, int x, int y, int height, Widget* parent, ScrollFn on_scroll) {
  auto* b = new ScrollBar;
  b->on_scroll = std::move(on_scroll);
  // A vertical bar is always one column wide, a horizontal one (below) one row high.
  int status = WidgetInit(b, parent, kScrollBarV, &kBarMethods, x, y, 1, height, "ScrollBarVCreate 1");
  return finish_create(out, b, status);
}

int ScrollBarHCreate(ScrollBar** out, int x, int y, int width, Widget* parent, ScrollFn on_scroll) {
  auto* b = new ScrollBar;
  b->on_scroll = std::move(on_scroll);
  int status = WidgetInit(b, parent, kScrollBarH, &kBarMethods, x, y, width, 1, "ScrollBarHCreate 1");
  return finish_create(out, b, status);
}

void ScrollBarVChange(ScrollBar* bar, int position, int total, int visible) { bar_change(bar, position, total, visible); }
void ScrollBarHChange(ScrollBar* bar, int position, int total, int visible) { bar_change(bar, position, total, visible); }

}  // namespace zel::wd
