// Full-screen mode: the start screen that reads every tool, the menu of
// tools, each tool's options screen with its numeric entry field, and the
// closing question whether to write the changes back.
#include <cstdio>
#include <cstring>

#include "support/scr.h"
#include "support/tool_name.h"
#include "toolcfg/messages.h"
#include "toolcfg/toolcfg.h"

namespace zel::toolcfg {
namespace {

// Attributes of the screens.
constexpr int kScreenAttr = 0x17;     // white on blue
constexpr int kYellow = 14;
constexpr int kLightCyan = 11;
constexpr int kDarkGrey = 8;          // brightens the current attribute
// Marks the menu entry, the setting and the entry field under the cursor.
constexpr int kHighlight = 0x70;
constexpr int kBlink = 128;

// Screen layout.
constexpr int kMenuColumn = 18, kMenuFirstRow = 4, kMenuHelpRow = 13;
// The three columns of the options screen: option title, current setting, then the available
// settings laid out from kAvailableColumn.
constexpr int kTitleColumn = 5, kSettingColumn = 35, kAvailableColumn = 50;
constexpr int kHeadingRow = 4, kFirstOptionRow = 6;
constexpr int kMessageRow = 11, kContinueRow = 20;

enum class Move { None, Up, Down, Left, Right };

// Arrow keys as PC scan codes, as the letters of raw ANSI sequences, or as vi keys.
Move move_of(int key) {
  if (key >= kScrExtended) key &= 0xFF;  // scan codes 72/80/77/75 are 'H' 'P' 'M' 'K'
  switch (key) {
    // Upper-case H means Up here, as a scan code, while lower-case h is the vi key for Left.
    case 'A': case 'H': case 'k': return Move::Up;
    case 'B': case 'P': case 'j': return Move::Down;
    case 'C': case 'M': case 'l': return Move::Right;
    case 'D': case 'K': case 'h': return Move::Left;
    default: return Move::None;
  }
}

// Only q and Q quit a screen; apart from them, only the end of input leaves one.
bool is_quit(int key) { return key == 'q' || key == 'Q'; }

// State shared by every screen of one run. Once input has ended or a corrupt block is met, each
// loop stops and run_full_screen reports why.
struct Ui {
  ToolcfgRun& run;
  bool input_ended = false;
  const char* corrupt = nullptr;  // set when a corrupt block ends the run
  bool stopped() const { return input_ended || corrupt; }
};

// Every key is read through here, so the end of input is recorded in one place and every loop sees
// it.
int next_key(Ui& ui) {
  int key = scr_getkey();
  if (key == kScrInputEnded) ui.input_ended = true;
  return key;
}

// Also returns when input ends, so an exhausted input never loops here.
void wait_for_enter(Ui& ui) {
  while (!ui.input_ended && next_key(ui) != kScrKeyEnter) {
  }
}

void new_screen() {
  scr_clear(0);
  scr_frame();
}

void centred(int row, const std::string& text, int attr = 0) { scr_print(kScrCentred, row, text.c_str(), attr); }

// Reads a line typed at the cursor, echoed, with Backspace; at most max characters.
std::string read_line(Ui& ui, std::size_t max) {
  // The field starts where the prompt left the cursor.
  const int row = scr_grid().cursor_row(), column = scr_grid().cursor_column();
  std::string line;
  for (;;) {
    int key = next_key(ui);
    // On end of input the partial line is returned; callers check ui.input_ended.
    if (key == kScrKeyEnter || key == kScrInputEnded) return line;
    if (key == kScrKeyBackspace && !line.empty()) {
      line.pop_back();
    } else if (key >= 0x20 && key < 0x7F && line.size() < max) {
      line += char(key);
    } else {
      // Any other key changes nothing and skips the redraw.
      continue;
    }
    // The trailing space erases the character that Backspace removed; the empty print then puts
    // the cursor back after the text.
    scr_print(column, row, (line + " ").c_str(), 0);
    scr_print(column + int(line.size()), row, "", 0);
  }
}

// The start screen: every tool read and its status line shown.
void read_all_tools(Ui& ui) {
  new_screen();
  centred(2, msg::kTitle, kYellow);
  scr_print(3, 4, msg::kReading, 0);
  // Example with five tools: status lines on rows 6 to 10, then a blank row 11. The view-only note
  // goes on row 12 if needed, with the prompt on 14, or the prompt on 13 when every tool loaded.
  int row = 6;
  bool all_loaded = true;
  for (ToolState& tool : ui.run.tools) {
    std::string line;
    switch (load_tool(tool, ui.run.dir)) {
      case LoadStatus::Loaded: line = format(msg::kToolOk, tool.file.c_str()); break;
      case LoadStatus::NotWritable: line = format(msg::kNotWritable, tool.file.c_str()); break;
      case LoadStatus::NoBlock: line = format(msg::kNoBlock, tool.file.c_str()); break;
      case LoadStatus::WrongTool: line = format(msg::kWrongTool, tool.file.c_str(), tool.entry->title); break;
      // A corrupt block ends the start screen at once, without the prompt, and run_full_screen
      // then skips the menus.
      case LoadStatus::Corrupt: ui.corrupt = msg::kReadCorrupt; return;
    }
    // The reset means nothing partly read is shown or written. The menu then marks the tool as not
    // configurable, and its screen is view only.
    if (!tool.loaded) {
      // Nothing of a failed read is kept but the file name.
      all_loaded = false;
      const std::string file = tool.file;
      tool = unloaded_tool(*tool.entry);
      tool.file = file;
    }
    centred(row++, line);
  }
  ++row;
  if (!all_loaded) centred(row++, msg::kViewOnly, kYellow);
  centred(row + 1, msg::kPressEnter, kBlink);
  wait_for_enter(ui);
}

// Options that are shown: inside the block and enabled.
std::vector<int> shown_options(const ToolState& tool) {
  std::vector<int> shown;
  for (int i = 0; i < tool.option_count; ++i)
    if (option_enabled(tool, i)) shown.push_back(i);
  return shown;
}

// Column of each setting's text in the available list.
std::vector<int> setting_columns(const OptionEntry& option) {
  std::vector<int> columns;
  int column = kAvailableColumn;
  for (int k = 0; k < option.setting_count(); ++k) {
    columns.push_back(column);
    // Each text is followed by two spaces, e.g. texts "yes" and "no" give columns 50 and 55.
    column += int(std::strlen(option.settings[k].text)) + 2;
  }
  return columns;
}

// cursor indexes shown, not the option table; highlight is a setting index within the cursor row's
// option.
void draw_options(const ToolState& tool, const std::vector<int>& shown, std::size_t cursor, int highlight) {
  new_screen();
  centred(2, format(msg::kToolTitle, tool.entry->title), kYellow);
  scr_print(kTitleColumn, kHeadingRow, msg::kHeadingOption, kLightCyan);
  scr_print(kSettingColumn, kHeadingRow, msg::kHeadingSetting, kLightCyan);
  scr_print(kAvailableColumn, kHeadingRow, msg::kHeadingAvailable, kLightCyan);
  int row = kFirstOptionRow;
  for (std::size_t j = 0; j < shown.size(); ++j, ++row) {
    const OptionEntry& option = tool.entry->options[std::size_t(shown[j])];
    scr_print(kTitleColumn, row, option.title, kDarkGrey);
    scr_print(kSettingColumn, row, current_text(tool, shown[j]).c_str(), 0);
    std::vector<int> columns = setting_columns(option);
    for (int k = 0; k < option.setting_count(); ++k) {
      // Only a loaded tool shows the highlight, and only on the cursor's row.
      const bool lit = tool.loaded && j == cursor && k == highlight;
      scr_print(columns[std::size_t(k)], row, option.settings[k].text, lit ? kHighlight : 0);
      // The gap is printed at the cursor after each text, matching the two columns that
      // setting_columns allows.
      scr_print(kScrAtCursor, kScrAtCursor, "  ", 0);
    }
  }
  centred(kScrBottomRow, tool.loaded ? msg::kOptionsHelp : msg::kViewOnlyHelp);
}

// The entry field of a numeric setting: digits, Backspace, Enter. The number
// typed if it is 1 to 254, else 0.
int read_number(Ui& ui, int column, int row) {
  std::string digits;
  for (;;) {
    // The field is three characters wide, padded with spaces and redrawn before every key.
    scr_print(column, row, (digits + std::string(3 - digits.size(), ' ')).c_str(), kHighlight);
    int key = next_key(ui);
    if (key == kScrKeyEnter || key == kScrInputEnded) break;
    if (key == kScrKeyBackspace && !digits.empty()) digits.pop_back();
    // At most three digits are kept, so stoi below sees at most 999.
    if (key >= '0' && key <= '9' && digits.size() < 3) digits += char(key);
  }
  int value = digits.empty() ? 0 : std::stoi(digits);
  // Empty input, 0, and 255 to 999 all give 0, which the caller takes as no change.
  return value >= 1 && value <= 254 ? value : 0;
}

void options_screen(Ui& ui, ToolState& tool) {
  // Only enabled options get rows, so screen row j shows option shown[j].
  const std::vector<int> shown = shown_options(tool);
  // A tool with no enabled option ends the whole run as corrupt, once the message has been
  // acknowledged.
  if (shown.empty()) {
    new_screen();
    centred(kMessageRow, msg::kNewOptionCorrupt);
    centred(kContinueRow, msg::kPressEnter, kBlink);
    wait_for_enter(ui);
    ui.corrupt = msg::kNewOptionCorrupt;
    return;
  }
  std::size_t cursor = 0;
  // The highlight starts on the option's current setting, and go_to puts it back there on every
  // move between options.
  int highlight = tool.current[std::size_t(shown[0])];
  auto go_to = [&](std::size_t j) {
    cursor = j;
    highlight = tool.current[std::size_t(shown[cursor])];
  };
  while (!ui.stopped()) {
    draw_options(tool, shown, cursor, highlight);
    const int key = next_key(ui);
    if (key == kScrInputEnded || is_quit(key)) return;
    // A view-only tool responds only to quit and to the end of input.
    if (!tool.loaded) continue;
    const int option = shown[cursor];
    const int count = tool.entry->options[std::size_t(option)].setting_count();
    const Move move = move_of(key);
    if (key == kScrKeyTab || move == Move::Down) {
      // Moves wrap: with three options, Down from the last goes back to the first, (2 + 1) % 3 =
      // 0.
      go_to((cursor + 1) % shown.size());
    } else if (move == Move::Up) {
      // Up from the first of three options goes to (0 + 3 - 1) % 3 = 2, the last.
      go_to((cursor + shown.size() - 1) % shown.size());
    } else if (key == ' ' || move == Move::Right) {
      // Settings wrap as well, within the current option's count.
      highlight = (highlight + 1) % count;
    } else if (move == Move::Left) {
      highlight = (highlight + count - 1) % count;
    } else if (key == kScrKeyEnter) {
      const OptionEntry& entry = tool.entry->options[std::size_t(option)];
      // A numeric setting takes its number in an entry field drawn over the setting's text on the
      // option's row; a 0 from read_number leaves the option unchanged.
      if (entry.settings[highlight].numeric) {
        const int row = kFirstOptionRow + int(cursor);
        const int value = read_number(ui, setting_columns(entry)[std::size_t(highlight)], row);
        if (value) choose_setting(tool, option, highlight, uint8_t(value));
      } else {
        choose_setting(tool, option, highlight);
      }
      // After Enter the cursor moves to the next option, whether or not anything changed.
      go_to((cursor + 1) % shown.size());
    }
  }
}

void draw_menu(const Ui& ui, int highlight) {
  new_screen();
  centred(1, msg::kMenuTitle, kYellow);
  const auto menu = menu_table();
  for (std::size_t i = 0; i < menu.size(); ++i) {
    std::string text = menu[i].text;
    // Entries with a negative tool are not tools. An entry whose tool did not load gets the
    // not-configurable suffix.
    if (menu[i].tool >= 0 && !ui.run.tools[std::size_t(menu[i].tool)].loaded)
      text = format(msg::kNotConfigurable, text.c_str());
    scr_print(kMenuColumn, kMenuFirstRow + int(i), text.c_str(), int(i) == highlight ? kHighlight : 0);
  }
  centred(kMenuHelpRow, msg::kMenuHelp, kYellow);
}

void menu(Ui& ui) {
  const int entries = int(menu_table().size());
  int highlight = 0;
  while (!ui.stopped()) {
    draw_menu(ui, highlight);
    const int key = next_key(ui);
    if (key == kScrInputEnded || is_quit(key)) return;
    const Move move = move_of(key);
    if (key == kScrKeyEnter) {
      // The highlight moves on before the screen opens, so on return the next entry is selected.
      const int tool = menu_table()[std::size_t(highlight)].tool;
      highlight = (highlight + 1) % entries;
      // An entry without a tool ends the menu, as q does; both lead on to the closing question.
      if (tool < 0) return;
      options_screen(ui, ui.run.tools[std::size_t(tool)]);
    } else if (move == Move::Up || move == Move::Left) {
      highlight = (highlight + entries - 1) % entries;
    } else if (move != Move::None || key == kScrKeyTab || key == ' ') {
      highlight = (highlight + 1) % entries;
    }
  }
}

// The closing question; the exit status.
int save_and_leave(Ui& ui) {
  bool any_loaded = false;
  for (const ToolState& tool : ui.run.tools) any_loaded = any_loaded || tool.loaded;
  new_screen();
  int status = kExitOk;
  // With no loaded tool there is nothing to write, and the status stays kExitOk.
  if (!any_loaded) {
    centred(kMessageRow, msg::kNothingToSave);
  } else {
    centred(kMessageRow, msg::kAskSave);
    // Reads at most 20 characters. Only an answer that starts with y or Y writes, so Enter alone
    // keeps the default n.
    const std::string answer = read_line(ui, 20);
    // If input ends at the question, nothing is written, and input_ended stays set so that
    // run_full_screen reports it.
    if (ui.input_ended) return kExitFailed;
    if (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) {
      int row = kMessageRow + 2;
      for (const ToolState& tool : ui.run.tools) {
        if (!tool.loaded) continue;
        // Tools are written in turn. A corrupt block stops the loop at once, and tools already
        // written stay written. A failed write is reported and the remaining tools are still
        // tried.
        switch (write_tool(tool)) {
          case WriteStatus::Written:
          case WriteStatus::Unchanged: break;
          case WriteStatus::Corrupt: ui.corrupt = msg::kSetCorrupt; return kExitCorrupt;
          case WriteStatus::Failed:
            centred(row++, format(msg::kWriteFailed, tool.file.c_str()));
            status = kExitFailed;
            break;
        }
      }
      // The updated message appears only when every write succeeded.
      if (status == kExitOk) centred(row, msg::kUpdated);
    } else {
      centred(kMessageRow + 2, msg::kNotUpdated);
    }
  }
  centred(kContinueRow, msg::kPressEnter, kBlink);
  wait_for_enter(ui);
  ui.input_ended = false;  // the run is complete either way
  return status;
}

}  // namespace

int run_full_screen(ToolcfgRun& run) {
  // A missing or too small terminal is reported through tool_message, and the screen is left
  // untouched.
  switch (scr_open()) {
    case ScrStatus::Ok: break;
    case ScrStatus::NoTerminal: tool_message("%s", msg::kNoTerminal); return kExitFailed;
    case ScrStatus::TooSmall: tool_message("%s", msg::kTooSmall); return kExitFailed;
  }
  Ui ui{run};
  scr_clear(kScreenAttr);
  read_all_tools(ui);
  // Each stage runs only if the stage before it neither met a corrupt block nor saw the end of
  // input.
  if (!ui.stopped()) menu(ui);
  int status = kExitOk;
  if (!ui.stopped()) status = save_and_leave(ui);
  // The screen is reset to attribute 7 and closed before any final message, so those messages
  // reach a normal terminal.
  scr_set_attribute(7);
  scr_clear(7);
  scr_close();
  // ui.corrupt always points at one of the msg texts. kNewOptionCorrupt is the one without a
  // trailing newline, so one is added.
  if (ui.corrupt) {
    std::fputs(ui.corrupt, stdout);
    if (ui.corrupt == msg::kNewOptionCorrupt) std::fputc('\n', stdout);
    return kExitCorrupt;
  }
  // An end of input before the run finished means nothing was written; save_and_leave clears the
  // flag after its own final prompt.
  if (ui.input_ended) {
    tool_message("%s", msg::kInputEnded);
    return kExitFailed;
  }
  return status;
}

}  // namespace zel::toolcfg
