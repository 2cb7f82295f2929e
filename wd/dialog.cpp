// DialogBox: a modal framed box with prompts, input lines and the buttons
// "  OK  " and "Cancel". Enter runs OK, Escape runs Cancel, Tab and
// Shift-Tab move the focus through the input lines, wrapping.
#include <algorithm>

#include "wd/class_support.h"

namespace zel::wd {
namespace {

void dialog_redraw(Widget* w) {
  auto* d = static_cast<DialogBox*>(w);
  draw_box(d, kAttrDialog);
  if (!d->title.empty()) {
    // The title is padded with a blank on each side and centred. At width 20, " Save " is 6 cells
    // long and starts at column 7.
    const std::string title = " " + d->title + " ";
    int len = std::min(int(title.size()), d->width - 2);
    CellPutString(d, (d->width - len) / 2, 0, title, kAttrDialog, len);
  }
  // Each prompt is clipped at width-1-col so that it never covers the right frame column.
  for (const DialogBox::Prompt& p : d->prompts) CellPutString(d, p.col, p.row, p.text, kAttrDialog, d->width - 1 - p.col);
  WidgetMarkDirty(d);
}

void run(DialogBox* d, const DialogFn& fn) {
  // With no callback, or a callback that answers true, the dialog is destroyed. An answer of false
  // keeps it open.
  if (!fn || fn(d)) WidgetDestroy(d);
}

void cycle_focus(DialogBox* d, int direction) {
  if (d->inputs.empty()) return;
  int n = int(d->inputs.size());
  auto it = std::find(d->inputs.begin(), d->inputs.end(), d->toolkit->focus);
  // When the focus is outside the input lines, forward goes to the first line (-1 + 1) and
  // backward goes to the last one (0 - 1, wrapped). The doubled modulo keeps -1 in range: ((-1) %
  // n + n) % n = n - 1.
  int index = it == d->inputs.end() ? (direction > 0 ? -1 : 0) : int(it - d->inputs.begin());
  WidgetSetFocus(d->inputs[std::size_t(((index + direction) % n + n) % n)]);
}

int dialog_key(DialogBox* d, int key) {
  switch (key) {
    case kKeyEnter: DialogBoxOk(d); return kHandled;
    case kKeyEscape: DialogBoxCancel(d); return kHandled;
    case kKeyTab: cycle_focus(d, +1); return kHandled;
    case kKeyShiftTab: cycle_focus(d, -1); return kHandled;
    default: return kPassOn;
  }
}

int dialog_handle(Widget* w, const Event& e) {
  auto* d = static_cast<DialogBox*>(w);
  if (e.type == kEvKey) return dialog_key(d, e.value);
  // Presses on the frame (or outside, while modal) do nothing.
  return e.type == kEvPress || e.type == kEvRelease ? kHandled : kPassOn;
}

const WidgetMethods kDialogMethods = {nullptr, dialog_redraw, dialog_handle};

}  // namespace

int DialogBoxCreate(DialogBox** out, int x, int y, int width, int height, Widget* parent, const std::string& title,
                    DialogFn on_ok, DialogFn on_cancel) {
  auto* d = new DialogBox;
  d->title = title;
  d->on_ok = std::move(on_ok);
  d->on_cancel = std::move(on_cancel);
  // The size is checked before WidgetInit. The unlinked record is freed here directly.
  if (width < 20 || height < 4) {
    delete d;
    *out = nullptr;
    return kWdBadSize;
  }
  int status = WidgetInit(d, parent, kDialogBox, &kDialogMethods, x, y, width, height, "DialogBoxCreate 1");
  // On failure finish_create has already freed d and nulled *out, so d must not be touched.
  if (finish_create(out, d, status) != kWdOk) return status;
  const int row = height - 2;
  // The spare width is split into thirds around the two buttons. At width 40, spare is 22, which
  // puts OK at column 8 and Cancel at column 23.
  int spare = width - 2 - 16;  // two 8-cell buttons
  ButtonCreate(&d->ok, 1 + spare / 3, row, d, "  OK  ", [d](void*) { DialogBoxOk(d); });
  ButtonCreate(&d->cancel, 1 + spare / 3 * 2 + 8, row, d, "Cancel", [d](void*) { DialogBoxCancel(d); });
  // The modal state begins only after both buttons exist.
  WdBeginModal(d);
  return kWdOk;
}

void DialogBoxAddPrompt(DialogBox* dialog, int col, int row, const std::string& text) {
  dialog->prompts.push_back({col, row, text});
  dialog_redraw(dialog);
}

int DialogBoxAddInputLine(DialogBox* dialog, InputLine** out, int col, int row, int width, const std::string& text,
                          int max_length) {
  // Each line hands Enter, Escape, Tab and Shift-Tab to dialog_key. These keys therefore keep
  // working while the line holds the focus.
  int status = InputLineCreate(out, col, row, width, dialog, text, max_length,
                               [dialog](InputLine*, int key) { return dialog_key(dialog, key); });
  if (status != kWdOk) return status;
  dialog->inputs.push_back(*out);
  // The first line takes the focus.
  if (dialog->inputs.size() == 1) WidgetSetFocus(*out);
  return kWdOk;
}

void DialogBoxOk(DialogBox* dialog) { run(dialog, dialog->on_ok); }
void DialogBoxCancel(DialogBox* dialog) { run(dialog, dialog->on_cancel); }

}  // namespace zel::wd
