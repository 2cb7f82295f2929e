// Helpers shared by the widget classes' implementations: finishing a create
// call and drawing single-line boxes.
#pragma once

#include "wd/classes.h"

namespace zel::wd {

// Code-page-437 single-line box characters.
constexpr uint8_t kBoxTopLeft = 0xDA, kBoxTopRight = 0xBF, kBoxBottomLeft = 0xC0, kBoxBottomRight = 0xD9,
                  kBoxHorizontal = 0xC4, kBoxVertical = 0xB3, kBoxTeeLeft = 0xC3, kBoxTeeRight = 0xB4;

// Ends a create call: on failure the unlinked record is freed and *out is
// null; on success the widget is drawn.
template <typename T>
int finish_create(T** out, T* w, int status) {
  if (status != kWdOk) {
    delete w;
    *out = nullptr;
    return status;
  }
  WidgetRedraw(w);
  *out = w;
  return kWdOk;
}

// The Destroy method of every class that may sit inside a window or a
// dialog: the parent's record stops pointing at the dying child.
void ParentForgetChild(Widget* child);

// A single-line box around the whole widget, its inside filled with blanks.
inline void draw_box(Widget* w, uint8_t attr) {
  for (int r = 0; r < w->height; ++r) CellFillRow(w, 0, r, w->width, make_cell(' ', attr));
  CellFillRow(w, 1, 0, w->width - 2, make_cell(kBoxHorizontal, attr));
  CellFillRow(w, 1, w->height - 1, w->width - 2, make_cell(kBoxHorizontal, attr));
  CellFillColumn(w, 0, 1, w->height - 2, make_cell(kBoxVertical, attr));
  CellFillColumn(w, w->width - 1, 1, w->height - 2, make_cell(kBoxVertical, attr));
  CellPut(w, 0, 0, kBoxTopLeft, attr);
  CellPut(w, w->width - 1, 0, kBoxTopRight, attr);
  CellPut(w, 0, w->height - 1, kBoxBottomLeft, attr);
  CellPut(w, w->width - 1, w->height - 1, kBoxBottomRight, attr);
}

}  // namespace zel::wd
