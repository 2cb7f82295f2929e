// Key codes of the text-screen layer and the decoder that turns a terminal's
// byte stream into them. A key is its character code (1-255), or, for keys
// without one, kScrExtended plus the PC keyboard scan code, so that callers
// written for PC key codes work unchanged: up is kScrExtended + 'H' (72).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace zel {

constexpr int kScrInputEnded = -1;  // the keyboard's input has ended
constexpr int kScrExtended = 0x100;

enum ScrKey : int {
  kScrKeyBackspace = 8,
  kScrKeyTab = 9,
  kScrKeyEnter = 13,
  kScrKeyEscape = 27,
  kScrKeyBackTab = kScrExtended + 15,
  kScrKeyF1 = kScrExtended + 59,  // F1-F10 are consecutive
  kScrKeyF10 = kScrExtended + 68,
  kScrKeyHome = kScrExtended + 71,
  kScrKeyUp = kScrExtended + 72,
  kScrKeyPageUp = kScrExtended + 73,
  kScrKeyLeft = kScrExtended + 75,
  kScrKeyRight = kScrExtended + 77,
  kScrKeyEnd = kScrExtended + 79,
  kScrKeyDown = kScrExtended + 80,
  kScrKeyPageDown = kScrExtended + 81,
  kScrKeyInsert = kScrExtended + 82,
  kScrKeyDelete = kScrExtended + 83,
};

// Decodes keys from bytes as an ANSI terminal sends them: CSI and SS3
// sequences for arrows, editing and function keys, CR or LF for Enter, DEL
// for Backspace; NUL bytes are dropped. An Escape not followed by '[' or 'O' is the Escape key;
// sequences it does not know are skipped whole.
class KeyDecoder {
 public:
  // next_byte returns the next input byte, or -1 when input has ended.
  explicit KeyDecoder(std::function<int()> next_byte) : next_byte_(std::move(next_byte)) {}
  int next_key();

 private:
  int byte();
  std::function<int()> next_byte_;
  std::deque<int> pushed_;
};

}  // namespace zel
