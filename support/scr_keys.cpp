// Terminal byte sequences to key codes.
#include "support/scr_keys.h"

#include <algorithm>

namespace zel {
namespace {

struct FinalKey {
  char final;
  int key;
};

// CSI or SS3 sequences without a number, by their final byte.
constexpr FinalKey kLetterKeys[] = {
    {'A', kScrKeyUp},   {'B', kScrKeyDown},   {'C', kScrKeyRight},  {'D', kScrKeyLeft},
    {'H', kScrKeyHome}, {'F', kScrKeyEnd},    {'Z', kScrKeyBackTab}, {'P', kScrKeyF1},
    {'Q', kScrKeyF1 + 1}, {'R', kScrKeyF1 + 2}, {'S', kScrKeyF1 + 3},
};

struct NumberKey {
  int number;
  int key;
};

// CSI number ~ sequences.
constexpr NumberKey kTildeKeys[] = {
    {1, kScrKeyHome},       {2, kScrKeyInsert},     {3, kScrKeyDelete},     {4, kScrKeyEnd},
    {5, kScrKeyPageUp},     {6, kScrKeyPageDown},   {7, kScrKeyHome},       {8, kScrKeyEnd},
    {11, kScrKeyF1},        {12, kScrKeyF1 + 1},    {13, kScrKeyF1 + 2},    {14, kScrKeyF1 + 3},
    {15, kScrKeyF1 + 4},    {17, kScrKeyF1 + 5},    {18, kScrKeyF1 + 6},    {19, kScrKeyF1 + 7},
    {20, kScrKeyF1 + 8},    {21, kScrKeyF10},
};

// Zero works as the not-found mark because neither table maps to 0 and the 0 byte is never
// returned as a key.
constexpr int kNoKey = 0;

int letter_key(int final) {
  for (const FinalKey& k : kLetterKeys)
    if (k.final == final) return k.key;
  return kNoKey;
}

int tilde_key(int number) {
  for (const NumberKey& k : kTildeKeys)
    if (k.number == number) return k.key;
  return kNoKey;
}

}  // namespace

// Bytes pushed back by the decoders are handed out first, in order, before the source is asked
// again.
int KeyDecoder::byte() {
  if (!pushed_.empty()) {
    int b = pushed_.front();
    pushed_.pop_front();
    return b;
  }
  return next_byte_();
}

int KeyDecoder::next_key() {
  for (;;) {
    int b = byte();
    // Any negative byte ends input here, kScrNoByte included.
    if (b < 0) return kScrInputEnded;
    if (b == 0) continue;  // 0 is the prefix of extended keys, never a key itself
    if (b == '\r' || b == '\n') return kScrKeyEnter;
    if (b == 127) return kScrKeyBackspace;
    if (b != 27) return b;

    int introducer = byte();
    if (introducer != '[' && introducer != 'O') {
      // The byte after a lone Escape is kept, so "ESC x" yields Escape and then 'x' on the next
      // call.
      if (introducer >= 0) pushed_.push_back(introducer);
      return kScrKeyEscape;
    }
    // Parameters (digits and ';'), then one final byte.
    int number = 0, first_number = -1, b2 = byte();
    // Only the first parameter matters: "ESC [ 1 ; 5 A" gives 1 and then 'A' picks Up, while "ESC
    // [ 1 5 ~" gives 15, which is F5. Digits stop accumulating once the value reaches 1000.
    while (b2 >= 0 && ((b2 >= '0' && b2 <= '9') || b2 == ';')) {
      if (b2 == ';') {
        if (first_number < 0) first_number = number;
        number = 0;
      } else if (number < 1000) {
        number = number * 10 + (b2 - '0');
      }
      b2 = byte();
    }
    if (b2 < 0) return kScrInputEnded;
    if (first_number < 0) first_number = number;
    int key = b2 == '~' ? tilde_key(first_number) : letter_key(b2);
    if (key != kNoKey) return key;
    // Unknown sequence: skipped.
  }
}

ScrInput KeyDecoder::next_input() {
  ScrInput in;
  for (;;) {
    int b = byte();
    // kScrNoByte must be tested before b < 0, since it is negative too; a time-out with nothing
    // read returns the default kNone.
    if (b == kScrNoByte) return in;
    if (b < 0) return {ScrInput::kEnded};
    if (b == 0) continue;
    in.kind = ScrInput::kKey;
    if (b == '\r' || b == '\n') return in.key = kScrKeyEnter, in;
    if (b == 127) return in.key = kScrKeyBackspace, in;
    if (b != 27) return in.key = b, in;

    int introducer = byte();
    // A time-out after Escape makes it a lone key, and a second Escape is pushed back, so "ESC
    // ESC" gives two Escape keys.
    if (introducer == kScrNoByte || introducer == 27) {
      if (introducer == 27) pushed_.push_back(introducer);
      return in.key = kScrKeyEscape, in;
    }
    if (introducer < 0) return in.key = kScrKeyEscape, in;
    if (introducer != '[' && introducer != 'O') {
      // Escape and a key at once: the terminal's form of Alt and that key.
      if (introducer > ' ' && introducer < 127) return in.key = introducer, in.alt = true, in;
      pushed_.push_back(introducer);
      return in.key = kScrKeyEscape, in;
    }
    int b2 = byte();
    const bool mouse = introducer == '[' && b2 == '<';
    if (mouse) b2 = byte();
    int numbers[3] = {0, 0, 0}, count = 0;
    while (b2 >= 0 && ((b2 >= '0' && b2 <= '9') || b2 == ';')) {
      if (b2 == ';') {
        // Fields beyond the third all overwrite the third slot, since count stops at 2.
        if (count < 2) ++count;
        numbers[count] = 0;
      } else {
        numbers[count] = std::min(numbers[count] * 10 + (b2 - '0'), 10000);
      }
      b2 = byte();
    }
    if (b2 == kScrNoByte) continue;  // a cut sequence is dropped
    if (b2 < 0) return {ScrInput::kEnded};
    if (mouse) {
      if (b2 != 'M' && b2 != 'm') continue;
      const int code = numbers[0];
      if (code & 64) continue;           // wheel
      // Presses of other buttons are skipped, but any release 'm' is reported. A drag with the
      // left button (code 32) passes both tests and is reported as down.
      if ((code & 3) != 0 && b2 == 'M') continue;  // other buttons
      in.kind = ScrInput::kMouse;
      in.button = b2 == 'M';
      // The report is 1-based: "ESC [ < 0 ; 10 ; 5 M" becomes a press at column 9, row 4, and a 0
      // or missing field is clamped to 0.
      in.column = numbers[1] > 0 ? numbers[1] - 1 : 0;
      in.row = numbers[2] > 0 ? numbers[2] - 1 : 0;
      return in;
    }
    // Outside the pointer form, a key takes its number from the first field, as in next_key.
    int key = b2 == '~' ? tilde_key(numbers[0]) : letter_key(b2);
    if (key != kNoKey) return in.key = key, in;
  }
}

}  // namespace zel
