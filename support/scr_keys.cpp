// Terminal byte sequences to key codes.
#include "support/scr_keys.h"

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
    if (b < 0) return kScrInputEnded;
    if (b == 0) continue;  // 0 is the prefix of extended keys, never a key itself
    if (b == '\r' || b == '\n') return kScrKeyEnter;
    if (b == 127) return kScrKeyBackspace;
    if (b != 27) return b;

    int introducer = byte();
    if (introducer != '[' && introducer != 'O') {
      if (introducer >= 0) pushed_.push_back(introducer);
      return kScrKeyEscape;
    }
    // Parameters (digits and ';'), then one final byte.
    int number = 0, first_number = -1, b2 = byte();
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

}  // namespace zel
