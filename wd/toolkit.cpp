// The widget tree and cells: linking, destroying (deferred while an event is
// being dispatched, and forgetting every reference into the dying subtree),
// dirty marking, moving and resizing, focus and modality, cell drawing.
#include "wd/toolkit.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace zel::wd {
namespace {

// The largest widget the toolkit accepts: the whole screen image.
constexpr int kMaxWidth = kImageWidth, kMaxHeight = kImageHeight;

// The root has no content of its own: every redraw refills it with the background cell.
void root_redraw(Widget* w) {
  std::fill(w->cells.begin(), w->cells.end(), kRootCell);
  WidgetMarkDirty(w);
}
// Any event reaching the root is left unhandled.
int root_handle(Widget*, const Event&) { return kPassOn; }
const WidgetMethods kRootMethods = {nullptr, root_redraw, root_handle};

// Walks the parent's list through pointers to the links, so removing the first child needs no
// special case; false when w has no parent or is not listed.
bool unlink(Widget* w) {
  if (!w->parent) return false;
  for (Widget** link = &w->parent->children; *link; link = &(*link)->next) {
    if (*link == w) {
      *link = w->next;
      w->next = nullptr;
      return true;
    }
  }
  return false;
}

// Appending makes w its parent's last, topmost child; w->parent must be set.
void link_last(Widget* w) {
  Widget** link = &w->parent->children;
  while (*link) link = &(*link)->next;
  *link = w;
  w->next = nullptr;
}

// Clears every toolkit reference into w's subtree.
void forget(Toolkit& tk, Widget* w) {
  // The lambda accepts null so that empty toolkit slots are simply skipped.
  auto inside = [w](const Widget* p) { return p && WidgetWithin(p, w); };
  if (inside(tk.under)) tk.under = nullptr;
  if (inside(tk.holder)) {
    tk.holder = nullptr;
    // Disarming the repeat stops held-button repeats from being aimed at a widget that is going
    // away.
    tk.repeat_armed = false;
  }
  if (inside(tk.focus)) tk.focus = nullptr;
  // The dirty mark moves up to the dying subtree's parent, which is where the uncovered area must
  // be recomposed.
  if (inside(tk.dirty)) tk.dirty = w->parent;
  std::erase_if(tk.modal, inside);
  // Queued descendants die with w right here, so they leave the queue; w itself was already erased
  // by destroy_now.
  std::erase_if(tk.doomed, [&](Widget* d) { return d != w && inside(d); });
}

void destroy_now(Widget* w) {
  Toolkit& tk = *w->toolkit;
  std::erase(tk.doomed, w);
  // Membership is tested before anything is unlinked, since afterwards it could no longer be told.
  const bool in_tree = WidgetInTree(w);
  if (!in_tree) WdReport(tk, 0, "WidgetDieWarning: Dying widget not in tree");
  forget(tk, w);
  // Children go first, each unlinked from w by its own destroy_now, so the class's destroy hook
  // then runs on a widget with no children.
  DestroyChildren(w);
  if (w->methods && w->methods->destroy) w->methods->destroy(w);
  Widget* parent = w->parent;
  // A widget already unlinked leaves its parent's list alone.
  bool listed = false;
  // Only a widget still listed by its parent is unlinked, so RemoveFromParentsChildList does not
  // report for one that was unlinked earlier.
  for (Widget* c = parent ? parent->children : nullptr; c && !listed; c = c->next) listed = c == w;
  if (listed) RemoveFromParentsChildList(w);
  // Only a widget that was in the tree uncovers an area needing recomposition.
  if (in_tree && parent) WidgetMarkDirty(parent);
  if (tk.root == w) tk.root = nullptr;
  delete w;
}

}  // namespace

void WdPrintingHook(int code, const std::string& site) {
  std::fprintf(stderr, "**** Error %i detected in %s\n", code, site.c_str());
}

void WdReport(Toolkit& tk, int code, const std::string& site) {
  if (tk.diagnostic) tk.diagnostic(code, site);
}

int WdOpen(Toolkit& tk, WdHost* host) {
  tk.host = host;
  tk.image.assign(std::size_t(kImageWidth * kImageHeight), kRootCell);
  // The shown copy starts zeroed with full_present set, so the first present writes every screen
  // cell.
  tk.shown.assign(std::size_t(kScreenWidth * kScreenHeight), 0);
  tk.full_present = true;
  auto* root = new Widget;
  root->toolkit = &tk;
  root->kind = kRoot;
  root->methods = &kRootMethods;
  root->width = kScreenWidth;
  root->height = kScreenHeight;
  root->cells.assign(std::size_t(kScreenWidth * kScreenHeight), kRootCell);
  tk.root = root;
  // Marking the root dirty makes the first recompose paint the whole screen.
  tk.dirty = root;
  return kWdOk;
}

void WdClose(Toolkit& tk) {
  // With depth 0, any WidgetDestroy called from a destroy hook during teardown runs at once
  // instead of queueing into doomed, which is cleared right after.
  tk.dispatch_depth = 0;
  if (tk.root) destroy_now(tk.root);
  tk.doomed.clear();
  tk.modal.clear();
  tk.under = tk.holder = tk.focus = tk.dirty = nullptr;
}

int WidgetInit(Widget* w, Widget* parent, WidgetKind kind, const WidgetMethods* methods, int x, int y,
               int width, int height, const char* site) {
  // Without a parent there is no toolkit to report to, so this failure returns silently.
  if (!parent) return kWdBadParent;
  // Both sides must lie in 1 up to the screen image size; e.g. width 0, or one past kImageWidth,
  // is refused and reported.
  if (width < 1 || height < 1 || width > kMaxWidth || height > kMaxHeight) {
    WdReport(*parent->toolkit, kWdBadSize, site);
    return kWdBadSize;
  }
  w->toolkit = parent->toolkit;
  w->parent = parent;
  w->kind = kind;
  w->methods = methods;
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  try {
    // Cells are allocated before linking, so on failure the record never enters the tree.
    w->cells.assign(std::size_t(width * height), make_cell(' ', 0x07));
  } catch (const std::bad_alloc&) {
    char text[64];
    std::snprintf(text, sizeof text, "malloc of %d by %d failed\n", width, height);
    WdReport(*parent->toolkit, kWdNoMemory, text);
    return kWdNoMemory;
  }
  link_last(w);
  WidgetMarkDirty(w);
  return kWdOk;
}

void WidgetDestroy(Widget* w) {
  if (!w) return;
  Toolkit& tk = *w->toolkit;
  if (tk.dispatch_depth > 0) {
    // During dispatch a widget is queued once, however many times its destruction is asked for.
    if (std::find(tk.doomed.begin(), tk.doomed.end(), w) == tk.doomed.end()) tk.doomed.push_back(w);
    return;
  }
  destroy_now(w);
}

// The loop ends only because each destroy_now unlinks the child it destroys; the list head is read
// afresh on every pass.
void DestroyChildren(Widget* w) {
  while (w->children) destroy_now(w->children);
}

void RemoveFromParentsChildList(Widget* w) {
  if (!unlink(w)) WdReport(*w->toolkit, 0, "RemoveFromParentsChildList - Child Not Found\n");
}

bool WidgetInTree(const Widget* w) {
  const Toolkit& tk = *w->toolkit;
  // Every step up must be listed by its parent; a chain that ends before the root, or a parent
  // that does not list its child, puts w outside the tree.
  for (; w != tk.root; w = w->parent) {
    if (!w->parent) return false;
    bool listed = false;
    for (const Widget* c = w->parent->children; c && !listed; c = c->next) listed = c == w;
    if (!listed) return false;
  }
  return true;
}

bool WidgetWithin(const Widget* w, const Widget* ancestor) {
  for (; w; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

void WidgetRedraw(Widget* w) {
  if (w->methods && w->methods->redraw) w->methods->redraw(w);
  WidgetMarkDirty(w);
}

// Keeps a single dirty mark covering both: it climbs from the current mark to the first ancestor
// that also contains w. E.g. dirty at window A and w a button in A keeps A; w in another window
// climbs to the root.
void WidgetMarkDirty(Widget* w) {
  Toolkit& tk = *w->toolkit;
  if (!tk.dirty) {
    tk.dirty = w;
    return;
  }
  // The lowest common ancestor of the two.
  for (Widget* a = tk.dirty; a; a = a->parent) {
    if (WidgetWithin(w, a)) {
      tk.dirty = a;
      return;
    }
  }
  // Reached only when no ancestor of the old mark contains w.
  tk.dirty = tk.root;
}

// Adds the offsets of w and every ancestor, giving screen coordinates.
int WidgetAbsX(const Widget* w) {
  int x = 0;
  for (; w; w = w->parent) x += w->x;
  return x;
}

int WidgetAbsY(const Widget* w) {
  int y = 0;
  for (; w; w = w->parent) y += w->y;
  return y;
}

void WidgetMove(Widget* w, int x, int y) {
  if (w->parent && w->parent == w->toolkit->root) {
    // A window keeps a cell of its title line (columns 1 to width - 2) on
    // screen, so it can always be dragged back.
    x = std::clamp(x, std::min(0, 2 - w->width), kScreenWidth - 2);
    // For width 20 the lower bound on x is -18; for widths of 1 or 2 min(0, 2 - width) keeps it at
    // 0.
    y = std::clamp(y, 0, kScreenHeight - 1);
  }
  if (x == w->x && y == w->y) return;
  w->x = x;
  w->y = y;
  // The parent is marked rather than w because the area w just left must be recomposed as well.
  if (w->parent) WidgetMarkDirty(w->parent);
}

int WidgetResize(Widget* w, int width, int height) {
  if (width < 1 || height < 1 || width > kMaxWidth || height > kMaxHeight) return kWdBadSize;
  try {
    // New cells are allocated before width and height change, so on failure the widget keeps its
    // old size and contents.
    w->cells.assign(std::size_t(width * height), make_cell(' ', 0x07));
  } catch (const std::bad_alloc&) {
    char text[64];
    std::snprintf(text, sizeof text, "malloc of %d by %d failed\n", width, height);
    WdReport(*w->toolkit, kWdNoMemory, text);
    return kWdNoMemory;
  }
  w->width = width;
  w->height = height;
  // The parent covers the old area; WidgetRedraw then repaints w into its fresh blank cells.
  if (w->parent) WidgetMarkDirty(w->parent);
  WidgetRedraw(w);
  return kWdOk;
}

void WidgetToFront(Widget* w) {
  // A widget with no next sibling is already last, so nothing changes.
  if (!w->parent || !w->next) return;
  unlink(w);
  link_last(w);
  WidgetMarkDirty(w);
}

int WidgetSendEvent(Widget* w, const Event& e) {
  // A missing widget or handler counts as unhandled.
  if (!w || !w->methods || !w->methods->handle_event) return kPassOn;
  return w->methods->handle_event(w, e);
}

void WidgetSetFocus(Widget* w) {
  if (!w) return;
  Toolkit& tk = *w->toolkit;
  if (tk.focus == w) return;
  Widget* old = tk.focus;
  // focus moves before the old widget hears FocusOut, so that handler already sees the new owner.
  tk.focus = w;
  if (old) WidgetSendEvent(old, Event{kEvFocusOut, 0, 0, 0});
  // The old widget's handler may have moved the focus on.
  if (tk.focus == w) WidgetSendEvent(w, Event{kEvFocusIn, 0, 0, 0});
}

void CellPut(Widget* w, int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 0 || row < 0 || col >= w->width || row >= w->height) return;
  // Cells are row-major: column 3, row 2 of a 10-wide widget is index 23.
  w->cells[std::size_t(row * w->width + col)] = make_cell(ch, attr);
}

void CellSetAttr(Widget* w, int col, int row, uint8_t attr) {
  if (col < 0 || row < 0 || col >= w->width || row >= w->height) return;
  Cell& c = w->cells[std::size_t(row * w->width + col)];
  // The character in the low byte is kept; only the attribute in the high byte changes.
  c = make_cell(uint8_t(c & 0xFF), attr);
}

void CellFillRow(Widget* w, int col, int row, int count, Cell cell) {
  // Each cell goes through CellPut, so the part of a run outside the widget is dropped.
  for (int i = 0; i < count; ++i) CellPut(w, col + i, row, uint8_t(cell & 0xFF), uint8_t(cell >> 8));
}

void CellFillColumn(Widget* w, int col, int row, int count, Cell cell) {
  for (int i = 0; i < count; ++i) CellPut(w, col, row + i, uint8_t(cell & 0xFF), uint8_t(cell >> 8));
}

int CellPutString(Widget* w, int col, int row, std::string_view text, uint8_t attr, int max_length) {
  // The count includes characters that CellPut clipped beyond the widget's edge.
  int n = 0;
  for (char c : text) {
    if (n >= max_length) break;
    CellPut(w, col + n, row, uint8_t(c), attr);
    ++n;
  }
  return n;
}

void WdBeginModal(Widget* dialog) {
  Toolkit& tk = *dialog->toolkit;
  // Erasing first means reopening a dialog moves it to the innermost place instead of listing it
  // twice.
  std::erase(tk.modal, dialog);
  tk.modal.push_back(dialog);
}

void WdEndModal(Widget* dialog) { std::erase(dialog->toolkit->modal, dialog); }

}  // namespace zel::wd
