// The text-screen layer: grid and character set, attribute and position
// rules, key decoding, the plain-screen mode's exact output, and restoring
// the device on every way out.
#include "support/scr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/tool_name.h"

namespace zel {
namespace {

// Keys from a list; counts opens and closes, keeps the last grid shown.
class ScriptedDevice : public ScreenDevice {
 public:
  explicit ScriptedDevice(std::vector<int> keys, bool report_close = false)
      : keys_(std::move(keys)), report_close_(report_close) {}
  ScrStatus open(int, int) override {
    ++opens;
    return ScrStatus::Ok;
  }
  void close() override {
    ++closes;
    if (report_close_) std::fputs("device closed\n", stderr);
  }
  void present(const TextGrid& grid) override { shown = grid.text(); }
  int read_key() override {
    if (next_ >= keys_.size()) return kScrInputEnded;
    return keys_[next_++];
  }
  int opens = 0, closes = 0;
  std::string shown;

 private:
  std::vector<int> keys_;
  std::size_t next_ = 0;
  bool report_close_;
};

// Opens the screen on a scripted device for one test.
struct ScreenFixture : ::testing::Test {
  ScriptedDevice* device = nullptr;
  void open_with(std::vector<int> keys = {}) {
    auto d = std::make_unique<ScriptedDevice>(std::move(keys));
    device = d.get();
    scr_set_plain(false);
    scr_use_device(std::move(d));
    ASSERT_EQ(scr_open(), ScrStatus::Ok);
    scr_clear(0x17);
  }
  void TearDown() override {
    scr_close();
    scr_use_device(nullptr);
  }
};

TEST(TextGrid, CodePage437AndFrame) {
  EXPECT_EQ(cp437_to_unicode(201), U'\u2554');
  EXPECT_EQ(cp437_to_unicode(187), U'\u2557');
  EXPECT_EQ(cp437_to_unicode(200), U'\u255A');
  EXPECT_EQ(cp437_to_unicode(188), U'\u255D');
  EXPECT_EQ(cp437_to_unicode(205), U'\u2550');
  EXPECT_EQ(cp437_to_unicode(186), U'\u2551');
  EXPECT_EQ(cp437_to_unicode(0x80), U'\u00C7');
  EXPECT_EQ(cp437_to_unicode(0xFE), U'\u25A0');
  EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
  EXPECT_EQ(cp437_to_unicode('A'), U'A');

  TextGrid grid(6, 3);
  grid.clear(0x17);
  grid.frame(0x1E);
  EXPECT_EQ(grid.text(), "╔════╗\n║    ║\n╚════╝\n");
  EXPECT_EQ(grid.at(2, 5).attr, 0x1E);
  EXPECT_EQ(grid.at(1, 1).attr, 0x17);
}

TEST(TextGrid, WriteClipsAtTheEdgesAndFollowsNewlines) {
  TextGrid grid(5, 3);
  grid.clear(7);
  grid.move_cursor(0, 3);
  grid.write("abcd\nxy", 0x70);
  EXPECT_EQ(grid.text(), "   ab\nxy\n\n");
  EXPECT_EQ(grid.cursor_row(), 1);
  EXPECT_EQ(grid.cursor_column(), 2);
  grid.move_cursor(2, 0);
  grid.write("\n\n\nz", 7);  // stays on the last row
  EXPECT_EQ(grid.row_text(2), "z");
}

TEST(Screen, AttributeRules) {
  struct Case {
    int requested;
    uint8_t current, expected;
  } cases[] = {
      {0x70, 0x17, 0x70},  // reverse video as it is
      {0, 0x17, 0x17},     // the current attribute
      {8, 0x17, 0x1F},     // brighten the current one
      {128, 0x17, 0x97},   // blink the current one
      {14, 0x17, 0x1E},    // yellow on the current background
      {11, 0x17, 0x1B},    // light cyan on the current background
      {0x40, 0x17, 0x47},  // red background, current foreground
      {0x4E, 0x17, 0x4E},  // both given
      {0x88, 0x17, 0x88},  // not the exact 8 or 128: both nibbles given
  };
  for (const Case& c : cases)
    EXPECT_EQ(scr_resolve_attribute(c.requested, c.current), c.expected) << c.requested;
}

TEST_F(ScreenFixture, PositionCodes) {
  open_with();
  scr_print(kScrCentred, 2, "12345", 14);                   // 41 - 3 = 38
  scr_print(kScrFirstColumn, kScrTopRow, "first", 0);       // column 1, row 1
  scr_print(kScrRightAligned, kScrMiddleRow, "right", 0);   // column 75, row 13
  scr_print(kScrCurrent, kScrBottomRow, "bottom", 0);       // column 75, last row
  scr_print(kScrAtCursor, 7, "+more", 0);                   // where the cursor is
  scr_print(10, kScrCurrent, "ten", 0);
  const TextGrid& g = scr_grid();
  EXPECT_EQ(g.row_text(2), std::string(38, ' ') + "12345");
  EXPECT_EQ(g.at(2, 38).attr, 0x1E);
  EXPECT_EQ(g.row_text(1), " first");
  EXPECT_EQ(g.row_text(13), std::string(75, ' ') + "right");
  EXPECT_EQ(g.row_text(24), std::string(10, ' ') + "ten" + std::string(62, ' ') + "botto");
  EXPECT_EQ(g.row_text(7), "");
  // Printing does not change the current attribute; set_attribute does.
  EXPECT_EQ(scr_current_attribute(), 0x17);
  scr_set_attribute(0);
  EXPECT_EQ(scr_current_attribute(), 0x17);
  scr_set_attribute(0x4F);
  EXPECT_EQ(scr_current_attribute(), 0x4F);
  scr_clear(0);
  EXPECT_EQ(g.at(5, 5).attr, 0x4F);
}

TEST_F(ScreenFixture, KeysComeFromTheDeviceWhichSeesTheScreenFirst) {
  open_with({'q', kScrKeyUp});
  scr_print(3, 3, "hello", 0);
  EXPECT_EQ(scr_getkey(), 'q');
  EXPECT_NE(device->shown.find("   hello\n"), std::string::npos);
  EXPECT_EQ(scr_getkey(), kScrKeyUp);
  EXPECT_EQ(scr_getkey(), kScrInputEnded);
  scr_close();
  scr_close();
  EXPECT_EQ(device->opens, 1);
  EXPECT_EQ(device->closes, 1);
}

TEST(KeyDecoder, TerminalSequences) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"a\r\n\x7f\t", {'a', kScrKeyEnter, kScrKeyEnter, kScrKeyBackspace, kScrKeyTab}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {kScrKeyUp, kScrKeyDown, kScrKeyRight, kScrKeyLeft}},
      {"\x1bOA\x1bOP\x1bOS", {kScrKeyUp, kScrKeyF1, kScrKeyF1 + 3}},
      {"\x1b[15~\x1b[21~\x1b[3~\x1b[Z", {kScrKeyF1 + 4, kScrKeyF10, kScrKeyDelete, kScrKeyBackTab}},
      {"\x1b[1;5A", {kScrKeyUp}},                   // modified arrow
      {"\x1b[99~x", {'x'}},                         // unknown sequence skipped whole
      {"\x1bq", {kScrKeyEscape, 'q'}},              // bare Escape then a key
      {"\x1b", {kScrKeyEscape}},                    // Escape at the end of input
      {"\x1b[12", {}},                              // cut short
      {"\xff", {0xFF}},
      {std::string("a\0b", 3), {'a', 'b'}},        // NUL is not a key
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    KeyDecoder decoder([&]() { return at < c.bytes.size() ? int(uint8_t(c.bytes[at++])) : -1; });
    std::vector<int> got;
    for (int k; (k = decoder.next_key()) != kScrInputEnded;) got.push_back(k);
    EXPECT_EQ(got, c.keys) << c.bytes;
  }
}

// Inputs of pointer-taking programs, written as text: "k<code>", "a<code>"
// for an Alt key, "m<col>,<row>,<0|1>" for a pointer report, "-" for a
// time-out.
std::string describe(const ScrInput& in) {
  switch (in.kind) {
    case ScrInput::kKey: return (in.alt ? "a" : "k") + std::to_string(in.key);
    case ScrInput::kMouse:
      return "m" + std::to_string(in.column) + "," + std::to_string(in.row) + "," + (in.button ? "1" : "0");
    case ScrInput::kNone: return "-";
    default: return "end";
  }
}

TEST(KeyDecoder, PointerReportsAndAltKeys) {
  // '~' in a case stands for a source that had no byte within its wait.
  struct Case {
    std::string bytes;
    std::vector<std::string> inputs;
  } cases[] = {
      {"\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m", {"m9,4,1", "m10,4,1", "m10,4,0"}},
      {"\x1b[<64;1;1M\x1b[<2;3;3Mx", {"k120"}},              // wheel and right button skipped
      {"\x1b[<0;0;0M", {"m0,0,1"}},                            // zero coordinates stay on screen
      {"\x1b[<0;99999999;7M", {"m9999,6,1"}},                  // huge numbers are capped
      {"\x1b" "f\x1bX\x1b[A", {"a102", "a88", "k" + std::to_string(kScrKeyUp)}},
      {"\x1b~x", {"k27", "k120"}},                              // lone Escape, then a key
      {"~a", {"-", "k97"}},
      {"\x1b[<0;3~", {}},                                      // cut report dropped
      {"\x1b[<0;3", {}},
      {"\r\x7f", {"k" + std::to_string(kScrKeyEnter), "k" + std::to_string(kScrKeyBackspace)}},
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    KeyDecoder decoder([&]() {
      if (at >= c.bytes.size()) return -1;
      char b = c.bytes[at++];
      return b == '~' ? kScrNoByte : int(uint8_t(b));
    });
    std::vector<std::string> got;
    for (int guard = 0; guard < 20; ++guard) {
      ScrInput in = decoder.next_input();
      if (in.kind == ScrInput::kEnded) break;
      got.push_back(describe(in));
    }
    EXPECT_EQ(got, c.inputs) << c.bytes;
  }
}

// Standard output of f, captured through a temporary file.
template <typename F>
std::string capture_stdout(F f) {
  std::fflush(stdout);
  std::FILE* tmp = std::tmpfile();
  int saved = dup(STDOUT_FILENO);
  dup2(fileno(tmp), STDOUT_FILENO);
  f();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::rewind(tmp);
  std::string out;
  for (int c; (c = std::fgetc(tmp)) != EOF;) out += char(c);
  std::fclose(tmp);
  return out;
}

TEST(Screen, PlainModeWritesBareText) {
  auto device = std::make_unique<ScriptedDevice>(std::vector<int>{});
  ScriptedDevice* d = device.get();
  scr_use_device(std::move(device));
  scr_set_plain(true);
  std::string out = capture_stdout([] {
    EXPECT_EQ(scr_open(), ScrStatus::Ok);
    scr_clear(0x17);
    scr_frame();
    scr_set_attribute(0x70);
    scr_print(kScrCentred, 3, "Bytesex\n    bytesex=host\n\n", 14);
    scr_print(kScrAtCursor, kScrAtCursor, "x", 0);
    scr_close();
  });
  scr_set_plain(false);
  EXPECT_EQ(out, "\n----------------\n\nBytesex\n    bytesex=host\n\nx");
  EXPECT_EQ(d->opens, 0);
  EXPECT_EQ(scr_current_attribute(), 7);
  scr_use_device(nullptr);
}

using ScreenDeathTest = ::testing::Test;

TEST(ScreenDeathTest, DeviceRestoredOnFatalExitAndSignals) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto open_reporting = [] {
    scr_set_plain(false);
    scr_use_device(std::make_unique<ScriptedDevice>(std::vector<int>{}, true));
    if (scr_open() != ScrStatus::Ok) std::_Exit(3);
  };
  EXPECT_EXIT(
      {
        open_reporting();
        tool_fatal("gave up");
      },
      ::testing::ExitedWithCode(255), "gave up\ndevice closed\n");
  EXPECT_EXIT(
      {
        open_reporting();
        std::raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "device closed\n");
}

}  // namespace
}  // namespace zel
