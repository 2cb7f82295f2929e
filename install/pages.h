// The page engine: a page is tables of static texts, fields, messages and
// data records plus a handler. The engine draws a page, moves the focus,
// edits text fields, flips toggles and passes what happened to the handler
// as a code; the handler's negative answer ends the page.
#pragma once

#include <string>
#include <vector>

namespace zel::install {

// Codes passed to handlers (and a field's own code when it acts).
constexpr int kCodeStart = 1;     // the page starts, or an edit ended
constexpr int kCodeQuit = -1;     // end the installer
constexpr int kCodeAct = -2;      // carry out the page's action
constexpr int kCodeSkip = -3;     // go on to the next page
constexpr int kCodeAgain = -4;    // (from a handler) show the page again

enum class FieldType { Text = 1, Toggle = 5, Button = 100 };

struct StaticText {
  const char* text;
  int column, row, attribute;
};

struct Field {
  FieldType type;
  std::string value;  // the text, the toggle's text or the button's label
  int column, row, attribute, code;
  char keys[2] = {0, 0};                 // a toggle's key characters
  const char* toggle[2] = {nullptr, nullptr};  // and its texts
};

struct Message {
  std::vector<const char*> texts;  // up to three alternatives
  int shown = 0;
  int column, row, attribute;
};

struct DataRecord {
  const char* label;
  const char* directory;
  std::string value;  // from the data file
  int column, row, attribute;
};

struct Page;
struct Installer;
using PageHandler = int (*)(Installer&, Page&, int code);

struct Page {
  const char* title;
  std::vector<StaticText> texts;
  std::vector<Field> fields;
  std::vector<Message> messages;
  std::vector<DataRecord> records;
  PageHandler handler;
  const char* data_file = nullptr;
  int initial_focus = 0;
  int focus = 0;
};

// Edits longer than this are not taken.
constexpr std::size_t kMaxFieldLength = 254;

// The frame, the titles, the help rows and the page's static texts.
void draw_page_frame(const Page& page);
// Fields, messages and data records, with the focused field highlighted.
void draw_page_values(const Page& page);

// Runs a page until its handler returns a negative code, which is returned.
// Input that ends returns kCodeQuit and marks the installer.
int run_page(Installer& installer, Page& page);

// The data records' values from a data file's text: for each record, the
// first line not beginning with '#' that begins with the label; the first word
// of the line after it.
void read_data_records(const std::string& text, std::vector<DataRecord>& records);

// Waits for Enter; false when input ends first (the installer is marked).
bool wait_for_enter(Installer& installer);

// Reads a line typed at a place, echoed, with Backspace. `escaped` is set
// when Escape ends it; false when input ends.
bool read_line(Installer& installer, int column, int row, std::string& line, bool& escaped);

}  // namespace zel::install
