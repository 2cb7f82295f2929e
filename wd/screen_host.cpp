// ScreenHost: BIOS key codes from screen-layer keys, Alt synthesised from
// Escape-prefixed keys, pointer reports passed through, a monotonic clock.
#include "wd/screen_host.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "wd/classes.h"

namespace zel::wd {
namespace {

// These keys are looked up before the range rules in BiosKeyCode, so the table decides their
// codes.
struct KeyCode {
  int scr;
  int bios;
};
constexpr KeyCode kKeysWithCharacters[] = {
    {kScrKeyEnter, kKeyEnter}, {kScrKeyTab, kKeyTab}, {kScrKeyEscape, kKeyEscape}, {kScrKeyBackspace, kKeyBackspace}};

}  // namespace

// Alt wins when AltKeyCode gives a nonzero code. Extended keys put their offset from kScrExtended
// in the high byte with low byte 0. Codes 1 to 26 are Ctrl plus a letter, 1 being Ctrl-A. A letter
// takes the high byte of its Ctrl code and keeps its own character, so case is preserved ('A' |
// 0x20 gives 'a'). Anything else keeps only its low byte.
int BiosKeyCode(const ScrInput& in) {
  const int key = in.key;
  if (in.alt) {
    if (int alt = AltKeyCode(char(key))) return alt;
  }
  for (const KeyCode& k : kKeysWithCharacters)
    if (k.scr == key) return k.bios;
  if (key >= kScrExtended) return (key - kScrExtended) << 8;
  if (key >= 1 && key <= 26) return CtrlKeyCode(char('a' + key - 1));
  const int lower = key | 0x20;
  if (lower >= 'a' && lower <= 'z') return (CtrlKeyCode(char(lower)) & 0xFF00) | key;
  return key & 0xFF;
}

std::unique_ptr<ScreenDevice> WdDefaultScreenDevice() {
  const char* choice = std::getenv("ZEL_SCREEN");
  if (choice && std::strcmp(choice, "dump") == 0) return make_dump_screen_device(STDIN_FILENO, stdout);
  if (choice && std::strcmp(choice, "dump-attr") == 0) return make_dump_screen_device(STDIN_FILENO, stdout, true);
  return make_terminal_screen_device();
}

ScreenHost::ScreenHost(std::unique_ptr<ScreenDevice> device) : device_(std::move(device)) {}

// close checks open_, so an explicit close followed by the destructor closes the device once.
ScreenHost::~ScreenHost() { close(); }

ScrStatus ScreenHost::open() {
  ScrStatus status = device_->open(kScreenWidth, kScreenHeight);
  if (status != ScrStatus::Ok) return status;
  open_ = true;
  mouse_ = device_->enable_mouse();
  return status;
}

void ScreenHost::close() {
  if (!open_) return;
  open_ = false;
  device_->close();
}

long ScreenHost::now_cs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds divided by 10,000,000 are hundredths: 2 s and 345,000,000 ns give 234.
  return long(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}

// The device is read only when the queue is empty; a key can become three queued entries handed
// out over successive calls, while end, time-out and pointer reports are returned at once.
HostInput ScreenHost::next_input(int timeout_ms) {
  if (queued_.empty()) {
    const ScrInput in = device_->read_input(timeout_ms);
    switch (in.kind) {
      case ScrInput::kEnded: return {HostInput::kEnded};
      case ScrInput::kNone: return {};
      case ScrInput::kMouse: return {HostInput::kMouse, 0, in.button, in.column, in.row};
      case ScrInput::kKey:
        // A terminal never reports Alt alone: it is pressed around the key.
        if (in.alt) queued_.push_back({HostInput::kAlt, 1});
        queued_.push_back({HostInput::kKey, BiosKeyCode(in)});
        if (in.alt) queued_.push_back({HostInput::kAlt, 0});
        break;
    }
  }
  HostInput next = queued_.front();
  queued_.pop_front();
  return next;
}

void ScreenHost::put_cells(int row, int col, const Cell* cells, int count) {
  // The low byte of a cell is the character and the high byte its attribute; flush then presents
  // the whole grid.
  for (int i = 0; i < count; ++i) grid_.put(row, col + i, uint8_t(cells[i] & 0xFF), uint8_t(cells[i] >> 8));
}

void ScreenHost::flush() { device_->present(grid_); }

}  // namespace zel::wd
