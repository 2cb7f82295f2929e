// Window frames: OnePaneWindow and TwoPaneWindow with their border parts
// (CloseBox, TitleBox, FullSizeBox, ScrollBarV, ScrollBarH, ResizeBox and,
// between two panes, DividerV). The parts report clicks and drags to their
// window, which moves, resizes, toggles full size or closes, and then tells
// its owner through the window callbacks.
#include <algorithm>

#include "wd/class_support.h"

namespace zel::wd {
namespace {

constexpr uint8_t kCloseGlyph = 0xFE, kFullSizeGlyph = 0x12, kResizeGlyph = 0xD9, kDividerGlyph = 0xB3,
                  kDividerBottom = 0xC1;

// Frame parts are created with their window as parent (make_part passes win), which is what makes
// this cast valid for them.
Window* window_of(Widget* part) { return static_cast<Window*>(part->parent); }

// The frame counts as focused only when the toolkit focus is a TextPane that is a direct child of
// this window.
bool any_pane_focused(Window* w) {
  Widget* focus = w->toolkit->focus;
  return focus && focus->kind == kTextPane && focus->parent == w;
}

uint8_t frame_attr(Window* w) { return any_pane_focused(w) ? kAttrFrameFocused : kAttrFrame; }

// For a two-pane window this is the left pane, so the vertical scroll bar and the frame's
// focus-on-click act on it alone. The result can be null if pane creation failed.
TextPane* first_pane(Window* w) {
  return w->kind == kOnePaneWindow ? static_cast<OnePaneWindow*>(w)->pane : static_cast<TwoPaneWindow*>(w)->panes[0];
}

// ---- The parts

void part_redraw(Widget* w) {
  // Each kind re-renders from scratch in the colour matching the window's focus state.
  Window* win = window_of(w);
  const uint8_t attr = frame_attr(win);
  switch (w->kind) {
    case kCloseBox: CellPut(w, 0, 0, kCloseGlyph, attr); break;
    case kFullSizeBox: CellPut(w, 0, 0, kFullSizeGlyph, attr); break;
    case kResizeBox: CellPut(w, 0, 0, kResizeGlyph, attr); break;
    case kDividerV: CellFillColumn(w, 0, 0, w->height, make_cell(kDividerGlyph, attr)); break;
    case kTitleBox: {
      auto* t = static_cast<TitleBox*>(w);
      CellFillRow(t, 0, 0, t->width, make_cell(kBoxHorizontal, attr));
      // The title gets a space on each side, is cut to the box width and then centred. For
      // example, width 10 and title "abc" give " abc ", which is 5 long and starts at column
      // (10-5)/2 = 2.
      std::string text = " " + t->title + " ";
      int len = std::min(int(text.size()), t->width);
      CellPutString(t, (t->width - len) / 2, 0, text, attr, len);
      break;
    }
    default: break;
  }
  WidgetMarkDirty(w);
}

// Declared ahead because releasing the divider has to re-lay out the window.
void window_layout(Window* w);

void close_window(Window* win) {
  // An owner-supplied close callback decides what closing means; without one the window is
  // destroyed here.
  if (win->callbacks.close)
    win->callbacks.close(win);
  else
    WidgetDestroy(win);
}

// Acts only on release. The drag distance is the release position minus the press position, both
// in the part's own coordinates; for example, a press at column 3 and a release at column 8 give
// dx = 5. A zero distance counts as a plain click, and the move, resize and divider cases then do
// nothing.
void drag_released(FrameBox* box, const Event& e) {
  Window* win = window_of(box);
  const int dx = e.col - box->press_col, dy = e.row - box->press_row;
  switch (box->kind) {
    case kTitleBox:
      if (dx || dy) {
        WidgetMove(win, win->x + dx, win->y + dy);
        if (win->callbacks.move) win->callbacks.move(win, dx, dy);
      }
      break;
    case kResizeBox:
      if (dx || dy) {
        // WindowSetGeometry clamps the size, so the resize callback reads the size back from win
        // and gets the clamped values rather than the requested ones.
        WindowSetGeometry(win, win->x, win->y, win->width + dx, win->height + dy);
        if (win->callbacks.resize) win->callbacks.resize(win, win->width, win->height);
      }
      break;
    case kDividerV:
      if (dx) {
        auto* two = static_cast<TwoPaneWindow*>(win);
        // divide may leave its range here; window_layout clamps it back before placing the panes.
        two->divide += dx;
        window_layout(two);
      }
      break;
    case kCloseBox:
      // Close and full size fire only if the release is still on the part's single cell, so
      // dragging off the box cancels the click.
      if (e.col == 0 && e.row == 0) close_window(win);
      break;
    case kFullSizeBox:
      if (e.col == 0 && e.row == 0) {
        // Toggles between two states. Going full size saves the current geometry and fills the
        // parent from (0,0). A second click restores the saved geometry. The resize callback is
        // told in both directions.
        if (win->full_size) {
          win->full_size = false;
          WindowSetGeometry(win, win->saved_x, win->saved_y, win->saved_width, win->saved_height);
        } else {
          win->saved_x = win->x;
          win->saved_y = win->y;
          win->saved_width = win->width;
          win->saved_height = win->height;
          WindowSetGeometry(win, 0, 0, win->parent->width, win->parent->height);
          win->full_size = true;
        }
        if (win->callbacks.resize) win->callbacks.resize(win, win->width, win->height);
      }
      break;
    default: break;
  }
}

int part_handle(Widget* w, const Event& e) {
  auto* box = static_cast<FrameBox*>(w);
  switch (e.type) {
    case kEvPress:
      box->pressed = true;
      box->press_col = e.col;
      box->press_row = e.row;
      // Clicking a frame part focuses the first pane. This is skipped when the focus already sits
      // in any child of this same window, so clicking the frame while the right pane has focus
      // keeps it there.
      if (TextPane* pane = first_pane(window_of(w)); pane && w->toolkit->focus != pane &&
                                                     !(w->toolkit->focus && w->toolkit->focus->parent == w->parent))
        WidgetSetFocus(pane);
      return kHandled;
    case kEvRelease:
      // A release without a recorded press on this part is consumed and ignored.
      if (!box->pressed) return kHandled;
      box->pressed = false;
      drag_released(box, e);
      return kHandled;
    default: return kPassOn;
  }
}

// Parts use ParentForgetChild as their destroy hook, so the window's pointer to a destroyed part
// becomes null.
const WidgetMethods kPartMethods = {ParentForgetChild, part_redraw, part_handle};

template <typename T>
T* make_part(Window* win, WidgetKind kind, int x, int y, int width, int height, const char* site) {
  auto* p = new T;
  T* out = nullptr;
  // The part reaches the caller only through out as finish_create sets it. Callers treat a null
  // result as an absent part, which place and the title and layout code check for.
  finish_create(&out, p, WidgetInit(p, win, kind, &kPartMethods, x, y, width, height, site));
  return out;
}

// ---- The window itself

void window_draw_frame(Window* w) {
  const uint8_t attr = frame_attr(w);
  // Clears the whole window to pane-coloured spaces, then draws only the left border and the
  // bottom-left corner; the parts cover the other edges. In two-pane windows a junction glyph
  // marks the bottom row at the divider column, 1 + divide.
  for (int r = 0; r < w->height; ++r) CellFillRow(w, 0, r, w->width, make_cell(' ', kAttrPane));
  CellFillColumn(w, 0, 1, w->height - 2, make_cell(kBoxVertical, attr));
  CellPut(w, 0, w->height - 1, kBoxBottomLeft, attr);
  if (w->kind == kTwoPaneWindow) {
    auto* two = static_cast<TwoPaneWindow*>(w);
    CellPut(w, 1 + two->divide, w->height - 1, kDividerBottom, attr);
  }
  WidgetMarkDirty(w);
}

// Puts a child at a place and size, redrawing it.
void place(Widget* child, int x, int y, int width, int height) {
  // Null children, meaning parts whose creation failed, are skipped.
  if (!child) return;
  child->x = x;
  child->y = y;
  // A size change goes through WidgetResize with each side at least 1; an unchanged size only
  // needs a redraw at the new position.
  if (child->width != width || child->height != height)
    WidgetResize(child, std::max(1, width), std::max(1, height));
  else
    WidgetRedraw(child);
}

// Measures only the rows currently shown, from top to top + height and stopping at the line count.
// It gives 0 when the source has no line_text.
int longest_visible(TextPane* p) {
  int longest = 0;
  const int count = TextPaneLineCount(p);
  for (int r = 0; r < p->height && p->top + r < count; ++r)
    longest = std::max(longest, int(p->source.line_text ? p->source.line_text(p->top + r).size() : 0));
  return longest;
}

void update_bars(Window* w) {
  TextPane* pane = first_pane(w);
  if (w->scroll_v && pane) ScrollBarVChange(w->scroll_v, pane->top, TextPaneLineCount(pane), pane->height);
  auto horizontal = [](ScrollBar* bar, TextPane* p) {
    // The total is at least left + width, so a pane scrolled past its widest visible line stays in
    // range. For example, left 10, width 20 and longest 25 give a total of 30.
    if (bar && p) ScrollBarHChange(bar, p->left, std::max(p->left + p->width, longest_visible(p)), p->width);
  };
  if (w->kind == kOnePaneWindow) {
    auto* one = static_cast<OnePaneWindow*>(w);
    horizontal(one->scroll_h, one->pane);
  } else {
    auto* two = static_cast<TwoPaneWindow*>(w);
    for (int i = 0; i < 2; ++i) horizontal(two->scroll_h[i], two->panes[i]);
  }
}

void window_layout(Window* w) {
  const int width = w->width, height = w->height;
  window_draw_frame(w);
  // Fixed frame positions: close box, title and full-size box across the top row; the vertical bar
  // down the right column; the resize box in the bottom-right corner.
  place(w->close_box, 0, 0, 1, 1);
  place(w->title_box, 1, 0, width - 2, 1);
  place(w->full_size_box, width - 1, 0, 1, 1);
  place(w->scroll_v, width - 1, 1, 1, height - 2);
  place(w->resize_box, width - 1, height - 1, 1, 1);
  if (w->kind == kOnePaneWindow) {
    auto* one = static_cast<OnePaneWindow*>(w);
    place(one->scroll_h, 1, height - 1, width - 2, 1);
    place(one->pane, 1, 1, width - 2, height - 2);
  } else {
    auto* two = static_cast<TwoPaneWindow*>(w);
    // Each pane keeps at least one column.
    two->divide = std::clamp(two->divide, 1, width - 4);
    // Drawn again because the first frame draw put the divider junction at the unclamped divide.
    window_draw_frame(w);
    const int right_x = 2 + two->divide, right_width = width - 3 - two->divide;
    place(two->panes[0], 1, 1, two->divide, height - 2);
    place(two->divider, 1 + two->divide, 1, 1, height - 2);
    place(two->panes[1], right_x, 1, right_width, height - 2);
    place(two->scroll_h[0], 1, height - 1, two->divide, 1);
    place(two->scroll_h[1], right_x, height - 1, right_width, 1);
  }
  // Bars are updated last so they see the panes' new sizes.
  update_bars(w);
}

void window_redraw(Widget* w) { window_layout(static_cast<Window*>(w)); }
// The window consumes presses and releases that land on its own cells and passes everything else
// on.
int window_handle(Widget*, const Event& e) { return e.type == kEvPress || e.type == kEvRelease ? kHandled : kPassOn; }
const WidgetMethods kWindowMethods = {nullptr, window_redraw, window_handle};

// Redraws the frame parts in the focused or unfocused colours.
void refocus_frame(Window* w) {
  // Only the frame and the parts depend on focus colour; panes and scroll bars are not redrawn
  // here.
  window_draw_frame(w);
  for (Widget* c = w->children; c; c = c->next)
    if (c->methods == &kPartMethods) part_redraw(c);
}

// Steps from a scroll bar move the pane(s).
void scroll_vertical(Window* w, int step) {
  TextPane* pane = first_pane(w);
  if (!pane) return;
  // Steps of ±2 page by the pane height; any other step moves by one line, with the sign giving
  // the direction. For example, step -2 on a 20-row pane moves top up by 20.
  const int amount = (step == -2 || step == 2) ? pane->height : 1;
  TextPaneScrollTo(pane, pane->top + (step < 0 ? -amount : amount));
}

void scroll_horizontal(TextPane* pane, int step) {
  if (!pane) return;
  const int amount = (step == -2 || step == 2) ? pane->width : 1;
  // The left edge stops at 0 but has no upper bound here. on_scroll lets the window resync its
  // bars and the partner pane.
  pane->left = std::max(0, pane->left + (step < 0 ? -amount : amount));
  WidgetRedraw(pane);
  if (pane->on_scroll) pane->on_scroll(pane);
}

// Builds the parts common to both window classes.
void make_frame_parts(Window* w, const std::string& title) {
  w->close_box = make_part<FrameBox>(w, kCloseBox, 0, 0, 1, 1, "CloseBoxCreate 1");
  w->title_box = make_part<TitleBox>(w, kTitleBox, 1, 0, w->width - 2, 1, "TitleBoxCreate 1");
  if (w->title_box) w->title_box->title = title;
  w->full_size_box = make_part<FrameBox>(w, kFullSizeBox, w->width - 1, 0, 1, 1, "FullSizeBoxCreate 1");
  w->resize_box = make_part<FrameBox>(w, kResizeBox, w->width - 1, w->height - 1, 1, 1, "ResizeBoxCreate 1");
  // The vertical bar's callback captures the window and scrolls its first pane. Horizontal bars
  // differ per class and are built by each create function.
  ScrollBarVCreate(&w->scroll_v, w->width - 1, 1, w->height - 2, w, [w](int step) { scroll_vertical(w, step); });
}

FocusFn pane_focus(Window* w) {
  // Any pane gaining or losing focus recolours the frame before the owner's focus callback runs.
  return [w](Widget* pane, bool gained) {
    refocus_frame(w);
    if (w->callbacks.focus) w->callbacks.focus(pane, gained);
  };
}

}  // namespace

// Nulls whichever named pointer of the parent referred to this child, so layout and scrolling code
// skip it. Dialog boxes also drop it from inputs. Other parent kinds are left untouched.
void ParentForgetChild(Widget* child) {
  Widget* parent = child->parent;
  if (!parent) return;
  auto clear = [child](auto*& field) {
    if (field == child) field = nullptr;
  };
  if (parent->kind == kOnePaneWindow || parent->kind == kTwoPaneWindow) {
    auto* w = static_cast<Window*>(parent);
    clear(w->close_box);
    clear(w->title_box);
    clear(w->full_size_box);
    clear(w->resize_box);
    clear(w->scroll_v);
    if (parent->kind == kOnePaneWindow) {
      auto* one = static_cast<OnePaneWindow*>(parent);
      clear(one->pane);
      clear(one->scroll_h);
    } else {
      auto* two = static_cast<TwoPaneWindow*>(parent);
      for (int i = 0; i < 2; ++i) {
        clear(two->panes[i]);
        clear(two->scroll_h[i]);
      }
      clear(two->divider);
    }
  } else if (parent->kind == kDialogBox) {
    auto* d = static_cast<DialogBox*>(parent);
    clear(d->ok);
    clear(d->cancel);
    std::erase(d->inputs, child);
  }
}

int OnePaneWindowCreate(OnePaneWindow** out, int x, int y, int width, int height, Widget* parent,
                        const std::string& title, TextSource source, WindowCallbacks callbacks) {
  auto* w = new OnePaneWindow;
  w->callbacks = std::move(callbacks);
  // Sizes below kWindowMinSize are raised. If WidgetInit fails, the status is returned before any
  // part is built.
  width = std::max(width, kWindowMinSize);
  height = std::max(height, kWindowMinSize);
  int status = WidgetInit(w, parent, kOnePaneWindow, &kWindowMethods, x, y, width, height, "OnePaneWindowCreate 1");
  if (finish_create(out, w, status) != kWdOk) return status;
  make_frame_parts(w, title);
  ScrollBarHCreate(&w->scroll_h, 1, height - 1, width - 2, w,
                   [w](int step) { scroll_horizontal(w->pane, step); });
  TextPaneCreate(&w->pane, 1, 1, width - 2, height - 2, w, std::move(source), pane_focus(w));
  // Scrolling the pane keeps the bars in step.
  if (w->pane) w->pane->on_scroll = [w](TextPane*) { update_bars(w); };
  WidgetMove(w, x, y);
  window_layout(w);
  return kWdOk;
}

int TwoPaneWindowCreate(TwoPaneWindow** out, int x, int y, int width, int height, Widget* parent,
                        const std::string& title, int left_width, TextSource left, TextSource right,
                        WindowCallbacks callbacks) {
  auto* w = new TwoPaneWindow;
  w->callbacks = std::move(callbacks);
  width = std::max(width, kWindowMinSize);
  height = std::max(height, kWindowMinSize);
  // Uses the already-raised width, so the clamp range is never empty.
  w->divide = std::clamp(left_width, 1, width - 4);
  int status = WidgetInit(w, parent, kTwoPaneWindow, &kWindowMethods, x, y, width, height, "TwoPaneWindowCreate 1");
  if (finish_create(out, w, status) != kWdOk) return status;
  make_frame_parts(w, title);
  w->divider = make_part<DividerV>(w, kDividerV, 1 + w->divide, 1, 1, height - 2, "DividerVCreate 1");
  TextSource sources[2] = {std::move(left), std::move(right)};
  for (int i = 0; i < 2; ++i) {
    // Bars and panes start one column wide; window_layout at the end gives them their real widths
    // from divide.
    ScrollBarHCreate(&w->scroll_h[i], 1, height - 1, 1, w, [w, i](int step) { scroll_horizontal(w->panes[i], step); });
    TextPaneCreate(&w->panes[i], 1, 1, 1, height - 2, w, std::move(sources[i]), pane_focus(w));
  }
  // The two panes show the same lines side by side, so they scroll together.
  for (int i = 0; i < 2; ++i) {
    if (!w->panes[i]) continue;
    // Scrolling either pane copies its top and cursor line to the other. For example, scrolling
    // the left pane to top 40 sets the right pane's top to 40. The other pane is redrawn only when
    // the values differ.
    w->panes[i]->on_scroll = [w, i](TextPane* pane) {
      TextPane* other = w->panes[1 - i];
      if (other && (other->top != pane->top || other->cursor_line != pane->cursor_line)) {
        other->top = pane->top;
        other->cursor_line = pane->cursor_line;
        WidgetRedraw(other);
      }
      update_bars(w);
    };
  }
  WidgetMove(w, x, y);
  window_layout(w);
  return kWdOk;
}

void WindowSetTitle(Window* window, const std::string& title) {
  // Does nothing without a title box or when the title is unchanged.
  if (!window->title_box || window->title_box->title == title) return;
  window->title_box->title = title;
  part_redraw(window->title_box);
}

void WindowRefresh(Window* window) {
  for (Widget* c = window->children; c; c = c->next)
    if (c->kind == kTextPane) {
      auto* pane = static_cast<TextPane*>(c);
      // Lines may have gone: keep the view and selection within the text.
      const int count = TextPaneLineCount(pane);
      // For example, 5 lines in a 10-row pane give top 0 and a cursor line of at most 4; with 0
      // lines both become 0.
      pane->top = std::clamp(pane->top, 0, std::max(0, count - pane->height));
      pane->cursor_line = std::clamp(pane->cursor_line, 0, std::max(0, count - 1));
      WidgetRedraw(pane);
    }
  update_bars(window);
}

void WindowSetGeometry(Window* window, int x, int y, int width, int height) {
  // The size is clamped to between kWindowMinSize and the image size; the position is not clamped.
  width = std::clamp(width, kWindowMinSize, kImageWidth);
  height = std::clamp(height, kWindowMinSize, kImageHeight);
  WidgetMove(window, x, y);
  if (width != window->width || height != window->height) {
    // If the resize fails, the window keeps its old size at the new position.
    if (WidgetResize(window, width, height) != kWdOk) return;
  } else {
    // With the same size the window still needs a fresh layout, since its parts are positioned
    // relative to it.
    window_layout(window);
  }
}

}  // namespace zel::wd
