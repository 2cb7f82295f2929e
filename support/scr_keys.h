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

// One input of a full-screen program that also takes the pointer: a key
// (with Alt when the terminal sent it as Escape and the key), a report of
// the pointer (SGR form: ESC [ < button ; column ; row M or m), nothing
// within a time-out, or the end of input.
struct ScrInput {
  enum Kind { kNone, kKey, kMouse, kEnded } kind = kNone;
  int key = 0;          // kKey: a code as next_key returns
  bool alt = false;     // kKey: Escape came just before it
  bool button = false;  // kMouse: the left button is down after this report
  int column = 0, row = 0;  // kMouse: 0-based cell
};

// The byte source may answer kScrNoByte when no byte came within its short
// wait; next_input then takes a lone Escape as the Escape key.
constexpr int kScrNoByte = -2;

// Decodes keys from bytes as an ANSI terminal sends them: CSI and SS3
// sequences for arrows, editing and function keys, CR or LF for Enter, DEL
// for Backspace; NUL bytes are dropped. An Escape not followed by '[' or 'O' is the Escape key;
// sequences it does not know are skipped whole.
class KeyDecoder {
 public:
  // next_byte returns the next input byte, or -1 when input has ended.
  explicit KeyDecoder(std::function<int()> next_byte) : next_byte_(std::move(next_byte)) {}
  int next_key();
  // Keys, Alt keys and pointer reports; wheel reports and unknown sequences
  // are skipped. Returns kNone when the source answered kScrNoByte first.
  ScrInput next_input();

 private:
  int byte();
  std::function<int()> next_byte_;
  std::deque<int> pushed_;
};

}  // namespace zel
