// The terminal screen device over ncursesw: the alternate screen, 16 PC
// colours on 8 backgrounds (blink as A_BLINK), code-page-437 characters as
// Unicode cells, keys decoded by the library and mapped to PC key codes.
// This is the only file that includes the terminal library.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "support/scr_device.h"
#include "support/scr_keys.h"

namespace zel {
namespace {

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown,
// grey) as curses colours.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN,   COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct CursesKey {
  int curses;
  int key;
};

constexpr CursesKey kKeyMap[] = {
    {KEY_UP, kScrKeyUp},         {KEY_DOWN, kScrKeyDown},       {KEY_LEFT, kScrKeyLeft},
    {KEY_RIGHT, kScrKeyRight},   {KEY_HOME, kScrKeyHome},       {KEY_END, kScrKeyEnd},
    {KEY_PPAGE, kScrKeyPageUp},  {KEY_NPAGE, kScrKeyPageDown},  {KEY_IC, kScrKeyInsert},
    {KEY_DC, kScrKeyDelete},     {KEY_BTAB, kScrKeyBackTab},    {KEY_ENTER, kScrKeyEnter},
    {KEY_BACKSPACE, kScrKeyBackspace}, {'\n', kScrKeyEnter},    {'\r', kScrKeyEnter},
    {127, kScrKeyBackspace},
};

// The frame's characters where the locale cannot show Unicode.
struct AcsBox {
  uint8_t ch;
  char acs;
};
constexpr AcsBox kAcsBoxes[] = {{kCp437TopLeft, 'l'},    {kCp437TopRight, 'k'}, {kCp437BottomLeft, 'm'},
                                {kCp437BottomRight, 'j'}, {kCp437Horizontal, 'q'}, {kCp437Vertical, 'x'}};

class TerminalScreenDevice : public ScreenDevice {
 public:
  ~TerminalScreenDevice() override { close(); }

  ScrStatus open(int width, int height) override {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return ScrStatus::NoTerminal;
    std::setlocale(LC_ALL, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) return ScrStatus::NoTerminal;
    if (COLS < width || LINES < height) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      return ScrStatus::TooSmall;
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    init_colours();
    return ScrStatus::Ok;
  }

  void close() override {
    if (!screen_) return;
    if (mouse_) {
      std::fputs("\033[?1006l\033[?1002l", stdout);
      std::fflush(stdout);
      mouse_ = false;
    }
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
  }

  void present(const TextGrid& grid) override {
    if (!screen_) return;
    for (int r = 0; r < grid.height() && r < LINES; ++r) {
      for (int c = 0; c < grid.width() && c < COLS; ++c) {
        const ScreenCell& cell = grid.at(r, c);
        cchar_t cc;
        attr_t attrs;
        short pair;
        attributes_for(cell.attr, attrs, pair);
        wchar_t text[2] = {wchar_t(cp437_to_unicode(cell.ch)), 0};
        if (!unicode_) text[0] = wchar_t(ascii_for(cell.ch, attrs));
        setcchar(&cc, text, attrs, pair, nullptr);
        mvadd_wchnstr(r, c, &cc, 1);
      }
    }
    wnoutrefresh(stdscr);
    doupdate();
  }

  // Raw bytes through our own decoder, so that pointer reports in SGR form
  // and Escape-prefixed Alt keys are understood whatever the terminfo says.
  ScrInput read_input(int timeout_ms) override {
    if (!screen_) return {ScrInput::kEnded};
    if (!raw_input_) {
      keypad(stdscr, FALSE);
      raw_input_ = true;
    }
    first_wait_ms_ = timeout_ms;
    return raw_keys_.next_input();
  }

  bool enable_mouse() override {
    if (!screen_) return false;
    std::fputs("\033[?1002h\033[?1006h", stdout);
    std::fflush(stdout);
    mouse_ = true;
    return true;
  }

  int read_key() override {
    if (!screen_) return kScrInputEnded;
    for (int failures = 0; failures < 100;) {
      int k = getch();
      if (k == ERR) {
        ++failures;  // interrupted, or the terminal has gone
        continue;
      }
      if (k == KEY_RESIZE) continue;
      if (k >= KEY_F(1) && k <= KEY_F(10)) return kScrKeyF1 + (k - KEY_F(1));
      for (const CursesKey& m : kKeyMap)
        if (m.curses == k) return m.key;
      if (k > 0 && k < 256) return k;
    }
    return kScrInputEnded;
  }

 private:
  void init_colours() {
    if (!has_colors()) return;
    start_color();
    full_colours_ = COLORS >= 16 && COLOR_PAIRS > 128;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < (full_colours_ ? 16 : 8); ++fg) {
        short curses_fg = short(kPcToCurses[fg & 7] + (fg & 8));
        init_pair(pair_number(fg, bg), curses_fg, kPcToCurses[bg]);
      }
    }
  }

  short pair_number(int fg, int bg) const {
    return short(full_colours_ ? 1 + bg * 16 + fg : 1 + bg * 8 + (fg & 7));
  }

  void attributes_for(uint8_t attr, attr_t& attrs, short& pair) const {
    int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    attrs = A_NORMAL;
    if (attr & 0x80) attrs |= A_BLINK;
    if ((fg & 8) && !full_colours_) attrs |= A_BOLD;
    pair = has_colors() ? pair_number(fg, bg) : 0;
    if (!has_colors() && bg != 0) attrs |= A_REVERSE;
  }

  static chtype ascii_for(uint8_t ch, attr_t& attrs) {
    for (const AcsBox& box : kAcsBoxes) {
      if (box.ch == ch) {
        attrs |= A_ALTCHARSET;
        return chtype(box.acs);
      }
    }
    return ch >= 0x20 && ch < 0x7F ? ch : '?';
  }

  // The next raw byte: the first of an input waits as read_input asked, the
  // rest of a sequence only briefly (so a lone Escape is a key).
  int raw_byte() {
    for (int failures = 0; failures < 100;) {
      const int wait = first_wait_ms_;
      first_wait_ms_ = kSequenceWaitMs;
      wtimeout(stdscr, wait);
      int k = wgetch(stdscr);
      if (k == KEY_RESIZE) continue;
      if (k != ERR) return k & 0xFF;
      if (wait >= 0) return kScrNoByte;
      ++failures;  // interrupted, or the terminal has gone
    }
    return -1;
  }

  static constexpr int kSequenceWaitMs = 25;
  SCREEN* screen_ = nullptr;
  bool raw_input_ = false;
  bool mouse_ = false;
  int first_wait_ms_ = -1;
  KeyDecoder raw_keys_{[this] { return raw_byte(); }};
  bool unicode_ = false;
  bool full_colours_ = false;
};

}  // namespace

std::unique_ptr<ScreenDevice> make_terminal_screen_device() {
  return std::make_unique<TerminalScreenDevice>();
}

}  // namespace zel
