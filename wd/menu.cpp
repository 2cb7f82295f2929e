// MenuBar and its pull-down menus. The bar fills its parent's top row with
// the menu titles (hot letters highlighted) and installs the toolkit's key
// hook: Alt plus a title's hot letter opens that menu, an item's accelerator
// runs its action. An open pull-down is modal: Up and Down move the
// selection, Left and Right switch menus, Enter or an item's hot letter runs
// it, Escape or a press outside closes the menu (a press on another title
// opens that one).
#include <algorithm>
#include <cctype>

#include "wd/class_support.h"

namespace zel::wd {
namespace {

// Titles start at column 2 with two blank columns between them; for "File" and "Edit" the title
// columns come out as 2 and 8 (2 + 4 + 2).
constexpr int kFirstTitleCol = 2, kTitleGap = 2;

// Separators are the only items that cannot be selected or run.
bool selectable(const MenuItem& item) { return !(item.flags & kMenuSeparator); }

// Finds the first case-insensitive match of the hot letter; -1 when the text lacks it, and then no
// cell is highlighted.
int hot_index(const std::string& text, char hot) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) == std::tolower(static_cast<unsigned char>(hot))) return int(i);
  return -1;
}

// The whole text is written first, then only the hot letter's cell gets the other attribute.
void put_with_hot(Widget* w, int col, int row, const std::string& text, char hot, uint8_t attr, uint8_t hot_attr) {
  CellPutString(w, col, row, text, attr);
  int i = hot_index(text, hot);
  if (i >= 0) CellSetAttr(w, col + i, row, hot_attr);
}

// ---- The bar

void bar_redraw(Widget* w) {
  // The open menu's title is drawn in the selected attribute, so the bar must be redrawn whenever
  // open_menu changes.
  auto* bar = static_cast<MenuBar*>(w);
  CellFillRow(bar, 0, 0, bar->width, make_cell(' ', kAttrMenuBar));
  for (std::size_t i = 0; i < bar->menus.size(); ++i) {
    const uint8_t attr = int(i) == bar->open_menu ? kAttrMenuSelected : kAttrMenuBar;
    put_with_hot(bar, bar->title_col[i], 0, bar->menus[i].title, bar->menus[i].hot, attr, kAttrMenuHot);
  }
  WidgetMarkDirty(bar);
}

// A title's span reaches one column before and one after the text, so "File" at column 2 answers
// columns 1 to 6; with the gap of 2 the next title's span starts at 7, so spans never overlap.
int title_at(const MenuBar* bar, int col) {
  for (std::size_t i = 0; i < bar->menus.size(); ++i)
    if (col >= bar->title_col[i] - 1 && col <= bar->title_col[i] + int(bar->menus[i].title.size())) return int(i);
  return -1;
}

// The pull-down is closed before the action runs, so the action starts with no modal menu in the
// way.
void run_action(MenuBar* bar, int action) {
  MenuBarCloseMenu(bar);
  if (bar->on_action) bar->on_action(action);
}

// Key dispatch consults this hook only while nothing is modal, so it never sees keys meant for an
// open pull-down. Alt plus a hot letter is tried before any accelerator; a menu with no hot letter
// or an item with accelerator 0 never matches, and separators' accelerators are ignored.
int bar_key_hook(MenuBar* bar, const Event& e) {
  if (e.type != kEvKey || e.value == 0) return kPassOn;
  for (std::size_t i = 0; i < bar->menus.size(); ++i) {
    if (bar->menus[i].hot && AltKeyCode(bar->menus[i].hot) == e.value) {
      MenuBarOpen(bar, int(i));
      return kHandled;
    }
  }
  for (const Menu& menu : bar->menus)
    for (const MenuItem& item : menu.items)
      if (item.accelerator && item.accelerator == e.value && selectable(item)) {
        run_action(bar, item.action);
        return kHandled;
      }
  return kPassOn;
}

// Any press on the bar is handled, but only a press inside a title's span opens a menu; releases
// are swallowed.
int bar_handle(Widget* w, const Event& e) {
  auto* bar = static_cast<MenuBar*>(w);
  if (e.type == kEvPress) {
    int menu = title_at(bar, e.col);
    if (menu >= 0) MenuBarOpen(bar, menu);
    return kHandled;
  }
  return e.type == kEvRelease ? kHandled : kPassOn;
}

// Clearing the pull-down's bar first stops its destroy method from redrawing this bar while the
// bar itself is being destroyed. The toolkit holds a single key hook, and it is cleared here.
void bar_destroy(Widget* w) {
  auto* bar = static_cast<MenuBar*>(w);
  if (bar->open) {
    bar->open->bar = nullptr;
    WidgetDestroy(bar->open);
    bar->open = nullptr;
  }
  bar->toolkit->key_hook = nullptr;
}

const WidgetMethods kBarMethods = {bar_destroy, bar_redraw, bar_handle};

// ---- The pull-down

const Menu& menu_of(const PullDown* p) { return p->bar->menus[std::size_t(p->menu)]; }

// Item i sits on row i + 1, below the top border. Once closing has cleared bar, only the box is
// drawn.
void pull_redraw(Widget* w) {
  auto* p = static_cast<PullDown*>(w);
  draw_box(p, kAttrMenu);
  if (!p->bar) return;
  const Menu& menu = menu_of(p);
  for (std::size_t i = 0; i < menu.items.size(); ++i) {
    const MenuItem& item = menu.items[i];
    const int row = 1 + int(i);
    if (item.flags & kMenuSeparator) {
      CellPut(p, 0, row, kBoxTeeLeft, kAttrMenu);
      CellFillRow(p, 1, row, p->width - 2, make_cell(kBoxHorizontal, kAttrMenu));
      CellPut(p, p->width - 1, row, kBoxTeeRight, kAttrMenu);
      continue;
    }
    const uint8_t attr = int(i) == p->selected ? kAttrMenuSelected : kAttrMenu;
    CellFillRow(p, 1, row, p->width - 2, make_cell(' ', attr));
    // The hot letter keeps the background nibble of the row's attribute and takes its own
    // foreground.
    put_with_hot(p, 2, row, item.text, item.hot, attr, uint8_t((attr & 0xF0) | 0x0E));
    const int label = int(item.accelerator_label.size());
    // The label ends at column width - 3, leaving one blank before the right border.
    CellPutString(p, p->width - 2 - label, row, item.accelerator_label, attr);
  }
  WidgetMarkDirty(p);
}

// Steps from the selection in the given direction, wrapping and skipping separators; the double
// modulo keeps the index non-negative, so with n = 4 and selection 0, direction -1 gives (-1 + 4)
// % 4 = 3. From selection -1 with +1 the first selectable item is chosen; if every item is a
// separator the selection stays as it was.
void pull_select(PullDown* p, int direction) {
  const Menu& menu = menu_of(p);
  const int n = int(menu.items.size());
  if (n == 0) return;
  for (int step = 1; step <= n; ++step) {
    int i = ((p->selected + direction * step) % n + n) % n;
    if (selectable(menu.items[std::size_t(i)])) {
      p->selected = i;
      pull_redraw(p);
      return;
    }
  }
}

int pull_key(PullDown* p, int key) {
  MenuBar* bar = p->bar;
  const Menu& menu = menu_of(p);
  const int n_menus = int(bar->menus.size());
  switch (key) {
    case kKeyUp: pull_select(p, -1); return kHandled;
    case kKeyDown: pull_select(p, +1); return kHandled;
    // Left and Right wrap among the menus: with three menus, Left from menu 0 opens menu 2.
    case kKeyLeft: MenuBarOpen(bar, (p->menu + n_menus - 1) % n_menus); return kHandled;
    case kKeyRight: MenuBarOpen(bar, (p->menu + 1) % n_menus); return kHandled;
    case kKeyEscape: MenuBarCloseMenu(bar); return kHandled;
    // With no selection (-1) Enter does nothing but is still swallowed.
    case kKeyEnter:
      if (p->selected >= 0 && p->selected < int(menu.items.size()))
        run_action(bar, menu.items[std::size_t(p->selected)].action);
      return kHandled;
    default: break;
  }
  // A hot letter that one item has runs it; one that several items share
  // selects the next of them after the selection (Enter then runs it).
  const int ch = std::tolower(key & 0xFF);
  // The key's low byte is lowered and compared with item.hot as it is stored; an extended key has
  // low byte 0 and matches nothing. With hot 's' on items 1 and 4 and selection 1, item 4 is
  // chosen; from 4 the search wraps to item 1.
  const int n = int(menu.items.size());
  int first = -1, count = 0, next = -1;
  for (int i = 0; i < n; ++i) {
    const MenuItem& item = menu.items[std::size_t(i)];
    if (!ch || !selectable(item) || item.hot != ch) continue;
    if (first < 0) first = i;
    if (next < 0 && i > p->selected) next = i;
    ++count;
  }
  if (count == 1) {
    run_action(bar, menu.items[std::size_t(first)].action);
  } else if (count > 1) {
    p->selected = next >= 0 ? next : first;
    pull_redraw(p);
  }
  return kHandled;  // an open menu swallows other keys
}

// Pointer events arrive relative to the pull-down, so row 0 is the top border and gives item -1,
// which is never on an item.
int pull_handle(Widget* w, const Event& e) {
  auto* p = static_cast<PullDown*>(w);
  if (!p->bar) return kPassOn;
  MenuBar* bar = p->bar;
  const bool inside = e.col >= 0 && e.row >= 0 && e.col < p->width && e.row < p->height;
  const int item = e.row - 1;
  const Menu& menu = menu_of(p);
  const bool on_item = inside && item >= 0 && item < int(menu.items.size()) && selectable(menu.items[std::size_t(item)]);
  switch (e.type) {
    case kEvKey: return pull_key(p, e.value);
    case kEvPress:
      if (!inside) {
        // A press outside closes the menu; on another title it opens that one.
        const int col = WidgetAbsX(p) + e.col - WidgetAbsX(bar), row = WidgetAbsY(p) + e.row - WidgetAbsY(bar);
        const int other = row == 0 ? title_at(bar, col) : -1;
        if (other >= 0 && other != p->menu)
          MenuBarOpen(bar, other);
        else
          MenuBarCloseMenu(bar);
        return kHandled;
      }
      // A press inside behaves as a move, selecting the item under it; the item runs on release.
      [[fallthrough]];
    case kEvMove:
      if (on_item && item != p->selected) {
        p->selected = item;
        pull_redraw(p);
      }
      return kHandled;
    case kEvRelease:
      if (on_item) run_action(bar, menu.items[std::size_t(item)].action);
      return kHandled;
    default: return kPassOn;
  }
}

// Only a pull-down that is still the bar's open one resets the bar; MenuBarCloseMenu clears bar
// beforehand, so it skips this and redraws the bar itself.
void pull_destroy(Widget* w) {
  auto* p = static_cast<PullDown*>(w);
  if (p->bar && p->bar->open == p) {
    p->bar->open = nullptr;
    p->bar->open_menu = -1;
    bar_redraw(p->bar);
  }
}

const WidgetMethods kPullMethods = {pull_destroy, pull_redraw, pull_handle};

}  // namespace

// Title columns are fixed before the widget is set up; the bar spans its parent's width, or 1
// column with no parent. The key hook is installed only after creation succeeds and replaces any
// hook already there.
int MenuBarCreate(MenuBar** out, Widget* parent, std::vector<Menu> menus, std::function<void(int action)> on_action) {
  auto* bar = new MenuBar;
  bar->menus = std::move(menus);
  bar->on_action = std::move(on_action);
  int col = kFirstTitleCol;
  for (const Menu& m : bar->menus) {
    bar->title_col.push_back(col);
    col += int(m.title.size()) + kTitleGap;
  }
  int status = WidgetInit(bar, parent, kMenuBar, &kBarMethods, 0, 0, parent ? parent->width : 1, 1, "MenuBarCreate 1");
  if (finish_create(out, bar, status) != kWdOk) return status;
  bar->toolkit->key_hook = [bar](const Event& e) { return bar_key_hook(bar, e); };
  return kWdOk;
}

// open and p->bar are cleared before the modal state ends and the widget is destroyed, so
// pull_destroy does no second round of bar bookkeeping and the bar is redrawn once here.
void MenuBarCloseMenu(MenuBar* bar) {
  if (!bar->open) return;
  PullDown* p = bar->open;
  bar->open = nullptr;
  bar->open_menu = -1;
  p->bar = nullptr;
  WdEndModal(p);
  WidgetDestroy(p);
  bar_redraw(bar);
}

// An out-of-range index is ignored; any open menu is closed first.
void MenuBarOpen(MenuBar* bar, int menu) {
  if (menu < 0 || menu >= int(bar->menus.size())) return;
  MenuBarCloseMenu(bar);
  const Menu& m = bar->menus[std::size_t(menu)];
  int width = 0;
  // The widest item's text plus its label and two blanks: "Open" with "F3" gives 8, so the box is
  // 12 wide, text at columns 2 to 5 and the label at 8 and 9.
  for (const MenuItem& item : m.items)
    width = std::max(width, int(item.text.size() + (item.accelerator_label.empty() ? 0 : item.accelerator_label.size() + 2)));
  auto* p = new PullDown;
  p->bar = bar;
  p->menu = menu;
  p->selected = -1;
  PullDown* created = nullptr;
  // The box sits one column left of the title, matching title_at's span, one row below the bar, as
  // a child of the bar's parent.
  int status = WidgetInit(p, bar->parent, kMenuBar, &kPullMethods, bar->x + bar->title_col[std::size_t(menu)] - 1,
                          bar->y + 1, width + 4, int(m.items.size()) + 2, "MenuBarOpen 1");
  if (finish_create(&created, p, status) != kWdOk) return;
  bar->open = created;
  bar->open_menu = menu;
  // The first selectable item is preselected before the menu becomes modal.
  pull_select(created, +1);
  bar_redraw(bar);
  WdBeginModal(created);
}

}  // namespace zel::wd
