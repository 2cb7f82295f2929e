// Where the text screen is shown and keys come from. The screen layer
// (support/scr.h) composes a TextGrid and hands it to one device:
//   - the terminal device (ncurses; the only code that links the library),
//   - the dump device: no terminal at all; it prints each grid as text to a
//     stream before every key read and when closed, and decodes keys from a
//     byte stream. ZEL_SCREEN=dump selects it, for scripted runs and tests.
#pragma once

#include <cstdio>
#include <memory>

#include "support/scr_grid.h"
#include "support/scr_keys.h"

namespace zel {

enum class ScrStatus {
  Ok,
  NoTerminal,  // standard input or output is not a terminal
  TooSmall,    // the terminal has fewer columns or rows than asked for
};

class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;
  // Enters the full-screen mode for a width x height grid.
  virtual ScrStatus open(int width, int height) = 0;
  // Restores the terminal as it was before open. Safe to call twice, and
  // from a signal handler's exit path.
  virtual void close() = 0;
  // Makes the grid visible.
  virtual void present(const TextGrid& grid) = 0;
  // Waits for the next key (support/scr_keys.h codes) or kScrInputEnded.
  virtual int read_key() = 0;
  // For programs that take the pointer too: the next key or pointer report,
  // waiting at most timeout_ms (negative: no limit). A device without a
  // pointer or a time-out waits for a key.
  virtual ScrInput read_input(int timeout_ms) {
    (void)timeout_ms;
    int key = read_key();
    if (key == kScrInputEnded) return {ScrInput::kEnded};
    ScrInput in;
    in.kind = ScrInput::kKey;
    in.key = key;
    return in;
  }
  // Asks the terminal for pointer reports (press, release and drag); false
  // when the device has no pointer.
  virtual bool enable_mouse() { return false; }
};

std::unique_ptr<ScreenDevice> make_terminal_screen_device();
// Keys read from the file descriptor, grids printed to out: each as
// "=== screen ===" and its rows, then with attributes "=== attributes ===" and
// a row of two hex digits a cell for each row.
std::unique_ptr<ScreenDevice> make_dump_screen_device(int key_fd, std::FILE* out, bool attributes = false);

}  // namespace zel
