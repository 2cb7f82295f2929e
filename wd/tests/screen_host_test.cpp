// The toolkit's host over the screen layer: BIOS key codes, Alt around
// Escape-prefixed keys, pointer reports; and wd_demo driven through the dump
// device, pointer included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "testlib/run_tool.h"
#include "wd/screen_host.h"

namespace zel::wd {
namespace {

// Each case turns one key input into a BIOS code: the scan code sits in the high byte and the
// character in the low byte, so an Alt letter such as 'f' gives 0x2100 with a zero low byte, and
// '1' gives just 0x31.
TEST(ScreenHost, BiosKeyCodes) {
  struct Case {
    int key;
    bool alt;
    int bios;
  } cases[] = {
      {kScrKeyEnter, false, 0x1C0D},      {kScrKeyTab, false, 0x0F09},     {kScrKeyBackTab, false, 0x0F00},
      {kScrKeyEscape, false, 0x011B},     {kScrKeyBackspace, false, 0x0E08}, {kScrKeyDelete, false, 0x5300},
      {kScrKeyUp, false, 0x4800},         {kScrKeyLeft, false, 0x4B00},    {kScrKeyF1 + 1, false, 0x3C00},
      {kScrKeyF10, false, 0x4400},        {2, false, 0x3002},              {'f', true, 0x2100},
      {'a', false, 0x1E61},               {'A', false, 0x1E41},            {'1', false, 0x31},
      {'-', true, '-'},  // no Alt code: the character itself
  };
  for (const Case& c : cases) {
    ScrInput in;
    in.kind = ScrInput::kKey;
    in.key = c.key;
    in.alt = c.alt;
    EXPECT_EQ(BiosKeyCode(in), c.bios) << std::hex << c.key;
  }
}

TEST(ScreenHost, AltKeysAndPointerReportsFromTheDevice) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The literal is split so that "\x1b" and "f" are not read as the single hex escape "\x1bf"; the
  // bytes are Escape f, a pointer press at column 3, row 4, then 'x'.
  const char bytes[] = "\x1b" "f\x1b[<0;3;4Mx";
  ASSERT_EQ(write(fds[1], bytes, sizeof bytes - 1), ssize_t(sizeof bytes - 1));
  // Closing the write end lets the device run out of bytes, so the loop below reaches kEnded.
  close(fds[1]);
  std::FILE* out = std::tmpfile();
  {
    ScreenHost host(make_dump_screen_device(fds[0], out));
    ASSERT_EQ(host.open(), ScrStatus::Ok);
    EXPECT_TRUE(host.has_mouse());
    std::vector<std::string> got;
    for (int guard = 0; guard < 10; ++guard) {
      HostInput in = host.next_input(-1);
      if (in.kind == HostInput::kEnded) break;
      switch (in.kind) {
        case HostInput::kAlt: got.push_back("alt " + std::to_string(in.value)); break;
        case HostInput::kKey: got.push_back("key " + std::to_string(in.value)); break;
        case HostInput::kMouse:
          got.push_back("mouse " + std::to_string(in.col) + " " + std::to_string(in.row) + " " +
                        std::to_string(in.button));
          break;
        default: got.push_back("?");
      }
    }
    // Escape f becomes Alt on, key 0x2100 and Alt off; the one-based report 3;4 comes out as
    // column 2, row 3, button 1; 'x' gives 0x2D78.
    EXPECT_EQ(got, (std::vector<std::string>{"alt 1", "key 8448", "alt 0", "mouse 2 3 1",
                                             "key " + std::to_string(0x2D78)}));
  }
  std::fclose(out);
  close(fds[0]);
}

TEST(WdDemo, DrivenThroughTheDumpDevice) {
  // Edit the dialog's line, accept it, then click Quit (columns 60-65, row 5).
  const std::string input = "abc\x1b[DX\x7f\x1b[3~\r\x1b[<0;62;6M\x1b[<0;62;6m";
  test::RunOptions options;
  // Tracing the keys: "abc", Left puts the cursor before c, X makes "abXc", DEL removes X, Delete
  // removes c, leaving "ab"; Enter accepts, then the press and release at one-based 62;6 hit Quit.
  options.input = input;
  options.env = {"ZEL_SCREEN=dump"};
  test::RunResult r = test::run_tool(ZEL_TOOL_WD_DEMO, {}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the last dump shows the screen as it stood at exit.
  const std::size_t last = r.out.rfind("=== screen ===\n");
  ASSERT_NE(last, std::string::npos);
  const std::string screen = r.out.substr(last);
  EXPECT_NE(screen.find("\n Text: ab\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" Edit "), std::string::npos);  // the dialog closed
}

}  // namespace
}  // namespace zel::wd
