// Button, InputLine and StatusBar, and the BIOS codes of Alt and Ctrl keys.
#include <algorithm>
#include <cctype>

#include "wd/class_support.h"

namespace zel::wd {
namespace {

// Scan codes of the letter keys a-z (PC keyboard), then of the digits 1-9, 0.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// ---- Button

void button_redraw(Widget* w) {
  auto* b = static_cast<Button*>(w);
  // The whole row is refilled before the label so that the pressed and released colours cover both
  // padding cells.
  uint8_t attr = b->drawn_pressed ? kAttrButtonPressed : kAttrButton;
  CellFillRow(b, 0, 0, b->width, make_cell(' ', attr));
  CellPutString(b, 1, 0, b->label, attr, kButtonLabelMax);
  WidgetMarkDirty(b);
}

void button_show(Button* b, bool pressed) {
  // Redrawing only on a change keeps repeated Enter/Leave events from marking the button dirty.
  if (b->drawn_pressed == pressed) return;
  b->drawn_pressed = pressed;
  button_redraw(b);
}

int button_handle(Widget* w, const Event& e) {
  auto* b = static_cast<Button*>(w);
  switch (e.type) {
    // Press primes the button. While it is primed, Leave draws it released and Enter draws it
    // pressed again.
    case kEvPress:
      b->primed = true;
      button_show(b, true);
      return kHandled;
    case kEvEnter:
    case kEvLeave:
      if (b->primed) button_show(b, e.type == kEvEnter);
      return kHandled;
    case kEvRelease: {
      b->primed = false;
      // The fire decision is taken before button_show clears drawn_pressed. A release after
      // dragging off the button therefore runs no action.
      bool fire = b->drawn_pressed;
      button_show(b, false);
      if (fire && b->action) b->action(b->argument);
      return kHandled;
    }
    default: return kPassOn;
  }
}

const WidgetMethods kButtonMethods = {ParentForgetChild, button_redraw, button_handle};

// ---- InputLine

void input_redraw(Widget* w) {
  auto* in = static_cast<InputLine*>(w);
  // Keep the cursor inside the visible columns.
  if (in->cursor < in->scroll) in->scroll = in->cursor;
  if (in->cursor >= in->scroll + in->width) in->scroll = in->cursor - in->width + 1;
  uint8_t attr = in->focused ? kAttrInputFocused : kAttrInput;
  CellFillRow(in, 0, 0, in->width, make_cell(' ', attr));
  // When the text ends before the scroll column, only blanks are drawn.
  if (in->scroll < int(in->text.size()))
    CellPutString(in, 0, 0, std::string_view(in->text).substr(std::size_t(in->scroll)), attr, in->width);
  // The cursor may sit just past the text, where it colours a blank cell.
  if (in->focused) CellSetAttr(in, in->cursor - in->scroll, 0, kAttrInputCursor);
  WidgetMarkDirty(in);
}

bool is_owner_key(int key) {
  return key == kKeyEnter || key == kKeyTab || key == kKeyShiftTab || key == kKeyEscape;
}

int input_key(InputLine* in, int key) {
  const int ch = key & 0xFF;
  // Enter, Tab, Shift-Tab and Escape go to the owner's on_key. Without one, they are passed on.
  if (is_owner_key(key)) return in->on_key ? in->on_key(in, key) : kPassOn;
  // DEL (127) is what terminals send for Backspace, never a character.
  if (key == kKeyBackspace || ch == 0x7F) {
    if (in->cursor > 0) in->text.erase(std::size_t(--in->cursor), 1);
  } else if (key == kKeyDelete) {
    if (in->cursor < int(in->text.size())) in->text.erase(std::size_t(in->cursor), 1);
  } else if (key == kKeyLeft) {
    if (in->cursor > 0) --in->cursor;
  } else if (key == kKeyRight) {
    if (in->cursor < int(in->text.size())) ++in->cursor;
  } else if (ch >= 32 && ch < 127) {
    // At max_length a printable key is swallowed without redrawing.
    if (int(in->text.size()) >= in->max_length) return kHandled;
    in->text.insert(std::size_t(in->cursor++), 1, char(ch));
  } else {
    // Any other key is passed on, and no redraw happens.
    return kPassOn;
  }
  input_redraw(in);
  return kHandled;
}

int input_handle(Widget* w, const Event& e) {
  auto* in = static_cast<InputLine*>(w);
  switch (e.type) {
    case kEvKey: return input_key(in, e.value);
    case kEvPress:
      // The clicked column plus the scroll gives the text position, clamped to 0 through the text
      // length, so a click past the end puts the cursor at the end.
      in->cursor = std::clamp(e.col + in->scroll, 0, int(in->text.size()));
      // Focus is only requested when the line lacks it.
      if (w->toolkit->focus != w) WidgetSetFocus(w);
      input_redraw(in);
      return kHandled;
    case kEvFocusIn:
    case kEvFocusOut:
      // The focus flag changes the colour and whether the cursor cell is drawn. on_focus is told
      // after the redraw.
      in->focused = e.type == kEvFocusIn;
      input_redraw(in);
      if (in->on_focus) in->on_focus(in, in->focused);
      return kHandled;
    case kEvRelease: return kHandled;
    default: return kPassOn;
  }
}

const WidgetMethods kInputMethods = {ParentForgetChild, input_redraw, input_handle};

// ---- StatusBar

void status_redraw(Widget* w) {
  auto* s = static_cast<StatusBar*>(w);
  CellFillRow(s, 0, 0, s->width, make_cell(' ', kAttrStatus));
  CellPutString(s, 1, 0, s->text, kAttrStatus, s->width - 1);
  WidgetMarkDirty(s);
}
int status_handle(Widget*, const Event&) { return kPassOn; }
// The status bar has no Destroy method and passes every event on.
const WidgetMethods kStatusMethods = {nullptr, status_redraw, status_handle};

}  // namespace

int ButtonCreate(Button** out, int x, int y, Widget* parent, const std::string& label,
                 std::function<void(void*)> action, void* argument) {
  auto* b = new Button;
  // The label is cut to kButtonLabelMax characters before the width is taken from it, so the
  // widest button is 8 cells.
  b->label = label.substr(0, kButtonLabelMax);
  b->action = std::move(action);
  b->argument = argument;
  int status = WidgetInit(b, parent, kButton, &kButtonMethods, x, y, int(b->label.size()) + 2, 1, "ButtonCreate 1");
  return finish_create(out, b, status);
}

int InputLineCreate(InputLine** out, int x, int y, int width, Widget* parent, const std::string& text,
                    int max_length, InputKeyFn on_key, FocusFn on_focus) {
  auto* in = new InputLine;
  // A negative max_length becomes 0, which leaves the line empty and refuses all typing.
  in->max_length = std::max(0, max_length);
  in->text = text.substr(0, std::size_t(in->max_length));
  in->cursor = int(in->text.size());
  in->on_key = std::move(on_key);
  in->on_focus = std::move(on_focus);
  int status = WidgetInit(in, parent, kInputLine, &kInputMethods, x, y, width, 1, "InputLineCreate 1");
  return finish_create(out, in, status);
}

void InputLineSetText(InputLine* line, const std::string& text) {
  line->text = text.substr(0, std::size_t(line->max_length));
  line->cursor = int(line->text.size());
  // The scroll is reset to 0, and input_redraw then scrolls forward far enough to show the cursor
  // at the end of the new text.
  line->scroll = 0;
  input_redraw(line);
}

int StatusBarCreate(StatusBar** out, int x, int y, int width, Widget* parent) {
  auto* s = new StatusBar;
  int status = WidgetInit(s, parent, kStatusBar, &kStatusMethods, x, y, width, 1, "StatusBarCreate 1");
  return finish_create(out, s, status);
}

void StatusBarSet(StatusBar* bar, const std::string& text) {
  // Setting the same text again skips the redraw.
  if (bar->text == text) return;
  bar->text = text;
  status_redraw(bar);
}

int AltKeyCode(char c) {
  unsigned char u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
  // The BIOS reports an Alt key as its scan code in the high byte with character 0. Upper-case
  // letters are lowered first.
  if (u >= 'a' && u <= 'z') return kLetterScan[u - 'a'] << 8;
  // Digits 1 to 9 map to scan codes 0x78 to 0x80 in order, so '3' gives 0x7A00. '0' follows as
  // 0x81.
  if (u >= '1' && u <= '9') return (0x78 + (u - '1')) << 8;
  if (u == '0') return 0x81 << 8;
  return 0;
}

int CtrlKeyCode(char c) {
  unsigned char u = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
  if (u < 'a' || u > 'z') return 0;
  // The low byte is the control character, 1 to 26. For example, 'C' is lowered to 'c' and gives
  // low byte 3 under the scan code of c.
  return (kLetterScan[u - 'a'] << 8) | (u - 'a' + 1);
}

}  // namespace zel::wd
