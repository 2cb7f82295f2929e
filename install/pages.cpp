// The page engine: drawing, focus, the one-line editor, toggles and buttons.
#include "install/pages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "install/installer.h"
#include "install/messages.h"
#include "support/scr.h"

namespace zel::install {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

namespace {

// A toggle is drawn as wide as its longer text, so "no" covers "yes".
std::string shown_value(const Field& field) {
  // A toggle is padded to its widest text: with "yes"/"no", the value "no" becomes "no ". The room
  // is kScrWidth - 1 - column, at least 1, and a longer value keeps only its last room characters.
  std::string text = field.value;
  if (field.type == FieldType::Toggle) {
    std::size_t width = 0;
    for (const char* t : field.toggle) width = std::max(width, std::string(t ? t : "").size());
    text.resize(std::max(width, text.size()), ' ');
  }
  // A long text shows its end, within the frame.
  const std::size_t room = std::size_t(std::max(1, kScrWidth - 1 - field.column));
  if (text.size() > room) text = text.substr(text.size() - room);
  return text;
}

void draw_field(const Field& field, bool focused) {
  scr_print(field.column, field.row, shown_value(field).c_str(), focused ? kHighlight : field.attribute);
}

bool is_previous(int key) {
  // Extended keys carry their code in the low byte. Four codes, or back-tab, mean "previous";
  // ordinary keys never do.
  if (key < kScrExtended) return false;
  const int code = key & 0xFF;
  return code == 72 || code == 65 || code == 75 || code == 68 || key == kScrKeyBackTab;
}

bool is_next(int key) {
  if (key == kScrKeyTab) return true;
  if (key < kScrExtended) return false;
  const int code = key & 0xFF;
  return code == 80 || code == 66 || code == 77 || code == 67;
}

// The one-line editor opened by a printable key on a text field; false when
// input ended.
bool edit_field(Installer& installer, Field& field, int first) {
  // The old value's cells are blanked, and the first key starts a new text, so typing replaces the
  // value rather than adding to it.
  scr_print(field.column, field.row, std::string(shown_value(field).size(), ' ').c_str(), field.attribute);
  std::string text(1, char(first));
  for (;;) {
    Field shown = field;
    shown.value = text;
    const std::string visible = shown_value(shown);
    // The trailing space rubs out the cell freed by a Backspace. Printing "" at the end of the
    // text puts the cursor there.
    scr_print(field.column, field.row, (visible + " ").c_str(), kHighlight);
    scr_print(field.column + int(visible.size()), field.row, "", kHighlight);
    const int key = scr_getkey();
    if (key == kScrInputEnded) {
      installer.input_ended = true;
      return false;
    }
    if (key == kScrKeyEnter) break;
    if (key == kScrKeyBackspace) {
      // The old cells are blanked in the field's own attribute; the next pass repaints the shorter
      // text highlighted.
      if (!text.empty()) text.pop_back();
      // Rub out the cell the text no longer covers.
      scr_print(field.column, field.row, std::string(visible.size() + 1, ' ').c_str(), field.attribute);
    } else if (key >= 0x20 && key < 0x7F && text.size() < kMaxFieldLength) {
      text += char(key);
    }
  }
  // A text backspaced to nothing leaves the old value in place. Other keys, and characters past
  // kMaxFieldLength, are ignored.
  if (!text.empty()) field.value = text;
  return true;
}

void move_focus(Page& page, int step) {
  const int count = int(page.fields.size());
  // Adding count keeps the sum non-negative: with 10 fields, focus 0 and step -1, (0 - 1 + 10) %
  // 10 gives 9.
  page.focus = (page.focus + step + count) % count;
}

// A key's meaning on the page: the code for the handler, or kCodeQuit when
// input ended.
int process_key(Installer& installer, Page& page, int key) {
  Field& field = page.fields[std::size_t(page.focus)];
  // Enter on a text field or toggle moves on like Tab. Moves return 0, which every handler passes
  // back, so the page goes on.
  if (is_next(key) || (key == kScrKeyEnter && field.type != FieldType::Button)) {
    move_focus(page, 1);
    return 0;
  }
  if (is_previous(key)) {
    move_focus(page, -1);
    return 0;
  }
  switch (field.type) {
    case FieldType::Button:
      return key == kScrKeyEnter ? field.code : 0;
    case FieldType::Toggle:
      if (key == ' ') {
        // A value matching neither text becomes toggle[0].
        field.value = field.value == field.toggle[0] ? field.toggle[1] : field.toggle[0];
        return field.code;
      }
      for (int i = 0; i < 2; ++i)
        if (key == field.keys[i]) {
          field.value = field.toggle[i];
          return kCodeStart;
        }
      return 0;
    case FieldType::Text:
      // A finished edit reports kCodeStart so the handler can refresh from the new value.
      if (key >= 0x20 && key < 0x7F) return edit_field(installer, field, key) ? kCodeStart : kCodeQuit;
      return 0;
  }
  return 0;
}

}  // namespace

void draw_page_frame(const Page& page) {
  // The help rows drawn here are the ones blank_row and show_and_wait later overwrite.
  scr_clear(0);
  scr_frame();
  scr_print(kScrCentred, 1, msg::kTitle, kBright);
  scr_print(kScrCentred, 3, page.title, kYellow);
  scr_print(kScrCentred, kResultRow, msg::kHelp1, kYellow);
  scr_print(kScrCentred, kContinueRow, msg::kHelp2, kYellow);
  for (const StaticText& text : page.texts) scr_print(text.column, text.row, text.text, text.attribute);
}

void draw_page_values(const Page& page) {
  for (std::size_t i = 0; i < page.fields.size(); ++i) draw_field(page.fields[i], int(i) == page.focus);
  for (const Message& message : page.messages)
    scr_print(message.column, message.row, message.texts[std::size_t(message.shown)], message.attribute);
  for (const DataRecord& record : page.records) scr_print(record.column, record.row, record.value.c_str(), record.attribute);
}

int run_page(Installer& installer, Page& page) {
  draw_page_frame(page);
  // Focus is reset on every run, so a page repeated with kCodeAgain starts again at its initial
  // field.
  page.focus = page.initial_focus;
  // The handler sees kCodeStart before any key and may end the page at once by returning a
  // negative code. After that it is called for every key, including moves that give 0.
  int result = page.handler(installer, page, kCodeStart);
  while (result >= 0 && !installer.input_ended) {
    draw_page_values(page);
    const int key = scr_getkey();
    if (key == kScrInputEnded) {
      installer.input_ended = true;
      break;
    }
    const int code = process_key(installer, page, key);
    if (installer.input_ended) break;
    result = page.handler(installer, page, code);
  }
  // Ended input gives kCodeQuit whatever the handler last returned.
  return installer.input_ended ? kCodeQuit : result;
}

// Example: for the text "Documentation\n1234 KB\n", the record labelled "Documentation" gets
// "1234". A label at the last line gives an empty value, and a record with no matching line keeps
// its value. The final carriage return of CRLF lines is dropped.
void read_data_records(const std::string& text, std::vector<DataRecord>& records) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  for (DataRecord& record : records) {
    const std::string label = record.label;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      // This is a prefix match, so a label also matches a longer line that begins with it.
      if ((!line.empty() && line[0] == '#') || line.compare(0, label.size(), label) != 0) continue;
      std::string word;
      // The following line is taken even if it starts with '#'.
      if (i + 1 < lines.size()) std::istringstream(lines[i + 1]) >> word;
      record.value = word;
      break;
    }
  }
}

// Every key other than Enter is ignored.
bool wait_for_enter(Installer& installer) {
  for (;;) {
    const int key = scr_getkey();
    if (key == kScrInputEnded) {
      installer.input_ended = true;
      return false;
    }
    if (key == kScrKeyEnter) return true;
  }
}

bool read_line(Installer& installer, int column, int row, std::string& line, bool& escaped) {
  line.clear();
  escaped = false;
  // Two columns less than shown_value allows, which keeps the cursor cell inside the frame.
  const std::size_t room = std::size_t(std::max(1, kScrWidth - 2 - column));
  for (;;) {
    const int key = scr_getkey();
    if (key == kScrInputEnded) {
      installer.input_ended = true;
      return false;
    }
    if (key == kScrKeyEnter) return true;
    if (key == kScrKeyEscape) {
      escaped = true;
      return true;
    }
    // Backspace on an empty line and unhandled keys fall to continue and cause no redraw. Escape
    // returns true with escaped set and the typed text kept in line.
    if (key == kScrKeyBackspace && !line.empty()) {
      line.pop_back();
    } else if (key >= 0x20 && key < 0x7F && line.size() < kMaxFieldLength) {
      line += char(key);
    } else {
      continue;
    }
    // A long line shows its end.
    const std::string shown = line.size() > room ? line.substr(line.size() - room) : line;
    // Padding to room rubs out the characters a Backspace removed, and the empty print puts the
    // cursor after the text.
    scr_print(column, row, (shown + std::string(room - shown.size(), ' ')).c_str(), 0);
    scr_print(column + int(shown.size()), row, "", 0);
  }
}

}  // namespace zel::install
