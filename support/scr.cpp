// The text-screen layer: position and attribute rules, the plain-screen
// mode, the choice of device, and restoring the terminal on every way out.
#include "support/scr.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {
namespace {

// Column and row are the 1-based cursor that kScrCurrent reuses, and attribute is the colour a
// request of 0 keeps. open is true only between a successful device open and the next close.
struct ScreenState {
  bool plain = false;
  bool open = false;
  uint8_t attribute = 7;
  int column = 1, row = 1;
  TextGrid grid{kScrWidth, kScrHeight};
  std::unique_ptr<ScreenDevice> device;
  bool device_given = false;
  bool exit_hooks_installed = false;
};

ScreenState& state() {
  // Built on first use and shared by every function here and by the exit and signal hooks.
  static ScreenState s;
  return s;
}

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_at_exit() { scr_close(); }

void restore_on_signal(int signal_number) {
  ScreenState& s = state();
  // open is cleared so the atexit hook's scr_close does nothing more. The default action is
  // restored and the signal raised again, so the process ends as that signal would end it.
  if (s.open && s.device) s.device->close();
  s.open = false;
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_exit_hooks() {
  ScreenState& s = state();
  // Installed once, after the first successful open; later opens reuse them.
  if (s.exit_hooks_installed) return;
  s.exit_hooks_installed = true;
  std::atexit(restore_at_exit);
  for (int sig : kRestoreSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

std::unique_ptr<ScreenDevice> default_device() {
  const char* choice = std::getenv("ZEL_SCREEN");
  // ZEL_SCREEN set to "dump" or "dump-attr" picks the dump device, reading standard input and
  // writing standard output. Any other value, or none, gives the terminal device.
  if (choice && std::strcmp(choice, "dump") == 0) return make_dump_screen_device(STDIN_FILENO, stdout);
  if (choice && std::strcmp(choice, "dump-attr") == 0) return make_dump_screen_device(STDIN_FILENO, stdout, true);
  return make_terminal_screen_device();
}

int visible_length(const char* text) {
  int n = 0;
  for (const char* p = text; *p; ++p)
    if (*p != '\n') ++n;
  return n;
}

int resolve_column(int column, int length, int current) {
  switch (column) {
    // Example: text of length 10 starts at 41 - 5 = 36. Right-aligned text ends one column before
    // kScrWidth.
    case kScrCentred: return 41 - (length + 1) / 2;
    case kScrFirstColumn: return 1;
    case kScrRightAligned: return kScrWidth - length;
    case kScrCurrent: return current;
    default: return column;
  }
}

int resolve_row(int row, int current) {
  switch (row) {
    case kScrMiddleRow: return 13;
    case kScrTopRow: return 1;
    case kScrBottomRow: return kScrHeight - 1;
    case kScrCurrent: return current;
    default: return row;
  }
}

}  // namespace

void scr_set_plain(bool plain) { state().plain = plain; }
bool scr_plain() { return state().plain; }

ScrStatus scr_open() {
  ScreenState& s = state();
  // Plain mode never opens a device, so keys and text then go through the standard streams.
  if (s.plain || s.open) return ScrStatus::Ok;
  if (!s.device) s.device = default_device();
  ScrStatus status = s.device->open(kScrWidth, kScrHeight);
  if (status != ScrStatus::Ok) return status;
  s.open = true;
  install_exit_hooks();
  s.grid.clear(s.attribute);
  return ScrStatus::Ok;
}

void scr_close() {
  ScreenState& s = state();
  if (!s.open) return;
  // open is cleared first, so a second call from atexit or a signal returns at once. The grid is
  // presented before closing so its last contents reach the device.
  s.open = false;
  s.device->present(s.grid);
  s.device->close();
}

int scr_getkey() {
  ScreenState& s = state();
  if (!s.open) {
    // Plain-screen mode: keys straight from standard input.
    unsigned char b;
    ssize_t n = ::read(STDIN_FILENO, &b, 1);
    if (n != 1) return kScrInputEnded;
    return b == '\n' ? int(kScrKeyEnter) : int(b);
  }
  // The grid is presented first so everything printed shows before the key is awaited.
  s.device->present(s.grid);
  return s.device->read_key();
}

uint8_t scr_resolve_attribute(int requested, uint8_t current) {
  if (requested == 0x70) return 0x70;
  if (requested == 0) return current;
  // Example: 8 over 0x17 gives 0x1F. Otherwise each nonzero nibble of requested replaces
  // current's, so 0x04 over 0x17 gives 0x14.
  if (requested == 8 || requested == 128) return uint8_t(current | requested);
  uint8_t background = (requested & 0xF0) ? uint8_t(requested & 0xF0) : uint8_t(current & 0xF0);
  uint8_t foreground = (requested & 0x0F) ? uint8_t(requested & 0x0F) : uint8_t(current & 0x0F);
  return uint8_t(background | foreground);
}

void scr_print(int column, int row, const char* text, int attribute) {
  ScreenState& s = state();
  if (s.plain) {
    std::fputs(text, stdout);
    return;
  }
  uint8_t attr = scr_resolve_attribute(attribute, s.attribute);
  // kScrAtCursor in either coordinate writes at the grid's cursor and leaves the stored column and
  // row unchanged.
  if (column != kScrAtCursor && row != kScrAtCursor) {
    s.column = resolve_column(column, visible_length(text), s.column);
    s.row = resolve_row(row, s.row);
    s.grid.move_cursor(s.row, s.column);
  }
  s.grid.write(text, attr);
}

void scr_set_attribute(int attribute) {
  ScreenState& s = state();
  if (s.plain) return;
  if (attribute != 0) s.attribute = uint8_t(attribute);
}

void scr_clear(int attribute) {
  ScreenState& s = state();
  if (s.plain) {
    std::fputs("\n----------------\n\n", stdout);
    return;
  }
  if (attribute != 0) s.attribute = uint8_t(attribute);
  s.grid.clear(s.attribute);
}

void scr_frame() {
  ScreenState& s = state();
  if (s.plain) return;
  s.grid.frame(s.attribute);
}

void scr_refresh() {
  ScreenState& s = state();
  if (s.open) s.device->present(s.grid);
}

int scr_current_attribute() { return state().attribute; }

const TextGrid& scr_grid() { return state().grid; }

void scr_use_device(std::unique_ptr<ScreenDevice> device) {
  ScreenState& s = state();
  // Closing first presents the grid to the old device and closes it before the new one takes its
  // place.
  if (s.open) scr_close();
  s.device = std::move(device);
}

}  // namespace zel
