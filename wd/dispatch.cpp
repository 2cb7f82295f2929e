// Recomposition, input polling, event dispatch and the main loop.
//
// Composition copies each widget's cells into the screen image, clipped to
// the image, from the dirty widget on in drawing order; the visible part is
// then compared with what the display holds and only changed runs are
// written. Polling follows the order Alt change, key, pointer; the pointer's
// repeats come from the host clock.
#include <algorithm>

#include "wd/toolkit.h"

namespace zel::wd {
namespace {

constexpr long kRepeatDelay = 20;     // cs from the press to the repeat mark
constexpr long kRepeatInterval = 12;  // cs between repeats
constexpr int kHeldPollMs = 10;       // poll time-out while the button is down

void blit(Toolkit& tk, Widget* w) {
  if (w->cells.size() != std::size_t(w->width) * std::size_t(w->height) || w->cells.empty()) {
    WdReport(tk, 0, "warning: no display buff in reblit()\n");
    return;
  }
  const int left = WidgetAbsX(w) + kImageOriginX, top = WidgetAbsY(w);
  const int c0 = std::max(0, -left), c1 = std::min(w->width, kImageWidth - left);
  const int r0 = std::max(0, -top), r1 = std::min(w->height, kImageHeight - top);
  if (c0 >= c1) return;
  for (int r = r0; r < r1; ++r) {
    const Cell* from = &w->cells[std::size_t(r * w->width + c0)];
    std::copy(from, from + (c1 - c0), &tk.image[std::size_t((top + r) * kImageWidth + left + c0)]);
    tk.cells_composed += c1 - c0;
  }
}

// Copies w and its subtree, in drawing order, once `copying` is set (it is
// set on reaching the dirty widget).
void compose(Toolkit& tk, Widget* w, bool& copying) {
  if (w == tk.dirty) copying = true;
  if (copying) blit(tk, w);
  for (Widget* c = w->children; c; c = c->next) compose(tk, c, copying);
}

void present(Toolkit& tk) {
  long written = 0;
  for (int row = 0; row < kScreenHeight; ++row) {
    const Cell* image_row = &tk.image[std::size_t(row * kImageWidth + kImageOriginX)];
    Cell* shown_row = &tk.shown[std::size_t(row * kScreenWidth)];
    for (int col = 0; col < kScreenWidth;) {
      if (!tk.full_present && image_row[col] == shown_row[col]) {
        ++col;
        continue;
      }
      int end = col;
      while (end < kScreenWidth && (tk.full_present || image_row[end] != shown_row[end])) ++end;
      std::copy(image_row + col, image_row + end, shown_row + col);
      if (tk.host) tk.host->put_cells(row, col, shown_row + col, end - col);
      written += end - col;
      col = end;
    }
  }
  tk.cells_presented += written;
  if (tk.host && (written || tk.full_present)) tk.host->flush();
  tk.full_present = false;
}

bool contains(const Widget* w, int col, int row) {
  return col >= w->x && row >= w->y && col < w->x + w->width && row < w->y + w->height;
}

Event relative(const Event& e, const Widget* w) {
  Event r = e;
  r.col = e.col - WidgetAbsX(w);
  r.row = e.row - WidgetAbsY(w);
  return r;
}

bool is_key_event(int type) { return type == kEvKey || type == kEvAlt; }

// Keys go to the key hook (while no dialog is modal), then to the focus
// widget and up through its parents while they pass it on.
void dispatch_key(Toolkit& tk, const Event& e) {
  if (tk.modal.empty() && tk.key_hook && tk.key_hook(e) == kHandled) return;
  Widget* target = tk.focus ? tk.focus : tk.root;
  if (!tk.modal.empty() && !WidgetWithin(target, tk.modal.back())) target = tk.modal.back();
  for (; target; target = target->parent) {
    if (WidgetSendEvent(target, e) != kPassOn) return;
    if (!tk.modal.empty() && target == tk.modal.back()) return;
  }
}

Widget* hit(Widget* root, int col, int row) {
  Widget* w = root;
  for (;;) {
    Widget* found = nullptr;
    int local_col = col - WidgetAbsX(w), local_row = row - WidgetAbsY(w);
    for (Widget* c = w->children; c; c = c->next)
      if (contains(c, local_col, local_row)) found = c;
    if (!found) return w;
    w = found;
  }
}

// The top-level window that holds w, if any.
Widget* top_window(Toolkit& tk, Widget* w) {
  for (; w && w->parent; w = w->parent)
    if (w->parent == tk.root) return w->kind == kOnePaneWindow || w->kind == kTwoPaneWindow ? w : nullptr;
  return nullptr;
}

void dispatch_pointer(Toolkit& tk, const Event& e) {
  if (Widget* holder = tk.holder) {
    Event local = relative(e, holder);
    bool inside = local.col >= 0 && local.row >= 0 && local.col < holder->width && local.row < holder->height;
    if (inside != tk.holder_inside) {
      tk.holder_inside = inside;
      WidgetSendEvent(holder, Event{inside ? kEvEnter : kEvLeave, local.col, local.row, 0});
    }
    if (e.type == kEvRelease) tk.holder = nullptr;
    if (WidgetSendEvent(holder, local) != kPassOn) return;
  }
  Widget* target = hit(tk.root, e.col, e.row);
  if (!tk.modal.empty() && !WidgetWithin(target, tk.modal.back())) {
    // Outside the modal widget nothing is reached; the modal widget alone
    // hears of a press there (an open menu closes, a dialog ignores it).
    if (e.type == kEvPress) WidgetSendEvent(tk.modal.back(), relative(e, tk.modal.back()));
    return;
  }
  if (target != tk.under) {
    if (tk.under) WidgetSendEvent(tk.under, Event{kEvLeave, 0, 0, 0});
    tk.under = target;
    WidgetSendEvent(target, Event{kEvEnter, 0, 0, 0});
  }
  if (e.type == kEvPress) {
    tk.holder = target;
    tk.holder_inside = true;
    if (Widget* window = top_window(tk, target)) WidgetToFront(window);
  }
  WidgetSendEvent(target, relative(e, target));
}

void absorb(Toolkit& tk, const HostInput& in) {
  switch (in.kind) {
    case HostInput::kKey:
    case HostInput::kAlt: tk.pending_keys.push_back(in); break;
    case HostInput::kMouse:
      if (in.button && !tk.button_down) {
        ++tk.presses;
        tk.press_col = in.col;
        tk.press_row = in.row;
      } else if (!in.button && tk.button_down) {
        ++tk.releases;
        tk.release_col = in.col;
        tk.release_row = in.row;
      }
      tk.button_down = in.button;
      tk.mouse_col = in.col;
      tk.mouse_row = in.row;
      break;
    default: break;
  }
}

}  // namespace

Cell WdScreenCell(const Toolkit& tk, int col, int row) {
  return tk.image[std::size_t(row * kImageWidth + kImageOriginX + col)];
}

void WdRecompose(Toolkit& tk) {
  if (tk.dirty && tk.root) {
    bool copying = false;
    compose(tk, tk.root, copying);
    tk.dirty = nullptr;
  } else if (!tk.full_present) {
    return;
  }
  present(tk);
}

void WdDispatch(Toolkit& tk, const Event& e) {
  if (!tk.root) return;
  ++tk.dispatch_depth;
  if (is_key_event(e.type))
    dispatch_key(tk, e);
  else
    dispatch_pointer(tk, e);
  if (--tk.dispatch_depth == 0) {
    while (!tk.doomed.empty()) WidgetDestroy(tk.doomed.front());
  }
}

bool WdPoll(Toolkit& tk, int timeout_ms) {
  bool ended = false;
  if (tk.pending_keys.empty() && tk.presses == 0 && tk.releases == 0) {
    int wait = tk.repeat_armed ? (timeout_ms < 0 ? kHeldPollMs : std::min(timeout_ms, kHeldPollMs)) : timeout_ms;
    HostInput in = tk.host->next_input(wait);
    ended = in.kind == HostInput::kEnded;
    absorb(tk, in);
  }
  if (!tk.pending_keys.empty()) {
    HostInput in = tk.pending_keys.front();
    tk.pending_keys.erase(tk.pending_keys.begin());
    if (in.kind == HostInput::kAlt) {
      // Only a change of the Alt bit is an event.
      bool alt = in.value != 0;
      if (alt != tk.alt_seen) {
        tk.alt_seen = alt;
        WdDispatch(tk, Event{kEvAlt, 0, 0, alt ? 1 : 0});
      }
    } else {
      WdDispatch(tk, Event{kEvKey, 0, 0, in.value});
    }
    return true;
  }
  const long now = tk.host->now_cs();
  if (tk.presses > 0) {
    --tk.presses;
    tk.pointer_col = tk.press_col;
    tk.pointer_row = tk.press_row;
    tk.repeat_armed = true;
    tk.repeat_mark = now + kRepeatDelay;
    WdDispatch(tk, Event{kEvPress, tk.press_col, tk.press_row, 0});
  } else if (tk.repeat_armed && tk.releases == 0 && now > tk.repeat_mark + kRepeatInterval) {
    tk.repeat_mark += kRepeatInterval;
    WdDispatch(tk, Event{kEvRepeat, tk.mouse_col, tk.mouse_row, 0});
  } else if (tk.releases > 0) {
    --tk.releases;
    tk.repeat_armed = false;
    tk.pointer_col = tk.release_col;
    tk.pointer_row = tk.release_row;
    WdDispatch(tk, Event{kEvRelease, tk.release_col, tk.release_row, 0});
  } else if (tk.mouse_col != tk.pointer_col || tk.mouse_row != tk.pointer_row) {
    tk.pointer_col = tk.mouse_col;
    tk.pointer_row = tk.mouse_row;
    if (tk.host->has_mouse()) WdDispatch(tk, Event{kEvMove, tk.mouse_col, tk.mouse_row, 0});
  } else if (ended) {
    return false;
  }
  return true;
}

void WdMainLoop(Toolkit& tk) {
  WdRecompose(tk);
  while (!tk.quit && tk.root) {
    if (!WdPoll(tk, -1)) break;
    WdRecompose(tk);
  }
}

}  // namespace zel::wd
