// The full-screen mode driven as a person would, through the dump screen
// device: keys on standard input, every screen printed as text before each
// key is read.
#include <gtest/gtest.h>

#include "testlib/run_tool.h"
#include "toolcfg/tests/fixtures.h"

namespace zel::toolcfg {
namespace {

using test::executable_with_block;
using test::shipped_block;
using zel::test::RunOptions;
using zel::test::RunResult;
using zel::test::ScratchDir;

// The block's marker starts at byte 3000 of a 6000-byte file. ToolDir::byte counts from the
// marker's first byte, so position 8 is the length byte, 9 the tool id and 10 onward the option
// bytes.
constexpr std::size_t kSize = 6000, kAt = 3000;

// Runs the configurator with no arguments in the scratch directory. The keys arrive on standard
// input, and ZEL_SCREEN=dump prints each screen as text. The 30-second limit ends a run that waits
// for more input.
RunResult menus(const ScratchDir& dir, const std::string& keys) {
  RunOptions o;
  o.cwd = dir.path();
  o.input = keys;
  o.env = {"ZEL_SCREEN=dump"};
  o.timeout_seconds = 30;
  return zel::test::run_tool(ZEL_TOOL_TOOLCFG, {}, o);
}

// The screens printed, in order.
std::vector<std::string> screens(const std::string& out) {
  // Cuts the output at every "=== screen ===\n" mark. Text before the first mark is dropped, and
  // each screen runs up to the next mark, or to the end of the output for the last one.
  std::vector<std::string> result;
  const std::string mark = "=== screen ===\n";
  // When no further mark is found, next is npos: the last piece takes the rest of the output and
  // the loop ends.
  for (std::size_t at = out.find(mark); at != std::string::npos;) {
    std::size_t next = out.find(mark, at + mark.size());
    result.push_back(out.substr(at + mark.size(), next == std::string::npos ? std::string::npos : next - at - mark.size()));
    at = next;
  }
  return result;
}

// Zero-based line n of a screen: each step moves just past the next newline. For example,
// row("a\nb\nc", 1) gives "b".
std::string row(const std::string& screen, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = screen.find('\n', at) + 1;
  return screen.substr(at, screen.find('\n', at) - at);
}

// A row inside the frame: without its borders and trailing blanks.
std::string inside(const std::string& screen, int n) {
  // The frame character is compared by bytes, so border.size() counts its encoded bytes rather
  // than one character.
  const std::string border = "║";
  std::string text = row(screen, n);
  // rfind with position 0 can only match at the start, so this tests whether the row begins with
  // the border.
  if (text.rfind(border, 0) == 0) text.erase(0, border.size());
  if (text.size() >= border.size() && text.compare(text.size() - border.size(), border.size(), border) == 0)
    text.resize(text.size() - border.size());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Only zelasm, zelsd and zellink are written, each with its shipped block at kAt. zelcc and zelwd
// are absent, which the start screen reports as "File not found/writable".
struct ToolDir {
  ScratchDir dir;
  ToolDir() {
    dir.write("zelasm", executable_with_block(kSize, kAt, shipped_block(kToolZelasm)));
    dir.write("zelsd", executable_with_block(kSize, kAt, shipped_block(kToolZelsd)));
    dir.write("zellink", executable_with_block(kSize, kAt, shipped_block(kToolZellink)));
  }
  // Reads the file again after the run, so it sees what the configurator wrote.
  uint8_t byte(const std::string& name, std::size_t position) const { return dir.read_bytes(name)[kAt + position]; }
};

// Screen 0 is the start screen and screen 1 the menu reached by the single Enter. Input then ends
// in the menu.
TEST(Menus, StartScreenAndMenuLayout) {
  ToolDir t;
  RunResult r = menus(t.dir, "\r");
  std::vector<std::string> s = screens(r.out);
  ASSERT_GE(s.size(), 2u) << r.out;
  const std::string& start = s[0];
  // Two corners around 78 double-line characters make the frame 80 columns wide.
  EXPECT_EQ(row(start, 0), "╔" + [] { std::string h; for (int i = 0; i < 78; ++i) h += "═"; return h; }() + "╗");
  EXPECT_EQ(inside(start, 2), "                    *** ZEL Tools configuration utility ***");
  EXPECT_EQ(inside(start, 4), "  Reading Tool configurations - please wait ...");
  EXPECT_NE(start.find(" zelcc - File not found/writable "), std::string::npos) << start;
  EXPECT_NE(start.find(" zelasm - OK "), std::string::npos);
  EXPECT_NE(start.find(" zelwd - File not found/writable "), std::string::npos);
  EXPECT_NE(start.find("Missing/Corrupted Tool options can only be viewed."), std::string::npos);
  EXPECT_NE(start.find("Press ENTER to continue"), std::string::npos);

  const std::string& menu = s[1];
  EXPECT_EQ(inside(menu, 1), "                      *** ZEL Tools configuration Menu ***");
  EXPECT_EQ(inside(menu, 4), "                 zelcc          ZEL C Compiler            - not configurable");
  EXPECT_EQ(inside(menu, 5), "                 zelasm         ZEL Assembler");
  EXPECT_EQ(inside(menu, 9), "                 Quit           and ask to save");
  EXPECT_EQ(inside(menu, 13), "             <SPACE> between options, <ENTER> to select, Q to Quit");
  // Input ended in the menu: nothing written, a message, a failure status.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "toolcfg: input ended; no settings were changed\n");
}

// The attribute of a cell in the n-th snapshot of a dump-attr run.
int attribute_at(const std::string& out, int snapshot, int row_number, int column) {
  // Skips to the snapshot-th "=== attributes ===" mark, counting from 0. Each line gives two hex
  // digits per column, so column 21 is read from characters 42 and 43, and "1E" gives 0x1E.
  const std::string mark = "=== attributes ===\n";
  std::size_t at = 0;
  for (int i = 0; i <= snapshot; ++i) at = out.find(mark, at) + mark.size();
  const std::string line = row(out.substr(at), row_number);
  return std::stoi(line.substr(std::size_t(column) * 2, 2), nullptr, 16);
}

// With keys Enter, j, Enter: snapshot 0 is the start screen, 1 the menu, 2 the menu after j, and 3
// the zelasm options screen.
TEST(Menus, Colours) {
  ToolDir t;
  RunOptions o;
  o.cwd = t.dir.path();
  o.input = "\rj\r";
  o.env = {"ZEL_SCREEN=dump-attr"};
  RunResult r = zel::test::run_tool(ZEL_TOOL_TOOLCFG, {}, o);
  struct Case {
    int snapshot, row, column, attr;
    const char* what;
  } cases[] = {
      {0, 0, 0, 0x17, "frame: white on blue"},
      {0, 2, 21, 0x1E, "title: yellow"},
      {0, 14, 29, 0x97, "Press ENTER: blinking"},
      {1, 4, 18, 0x70, "highlighted menu entry"},
      {1, 5, 18, 0x17, "other menu entry"},
      {1, 13, 14, 0x1E, "menu help: yellow"},
      {2, 5, 18, 0x70, "highlight moved down"},
      {3, 4, 5, 0x1B, "heading: light cyan"},
      {3, 6, 5, 0x1F, "option title: bright"},
      {3, 6, 50, 0x70, "current option's highlighted setting"},
      {3, 7, 50, 0x17, "setting of another option"},
  };
  // Each case's text names the cell being checked, so a failure shows which one differs.
  for (const Case& c : cases) EXPECT_EQ(attribute_at(r.out, c.snapshot, c.row, c.column), c.attr) << c.what;
}

TEST(Menus, ChangeTheAssemblerCpuAndSave) {
  ToolDir t;
  // Continue; down to zelasm and select; Tab to CPU (sixth option); next
  // setting and select; back to the menu; quit; answer y; continue.
  RunResult r = menus(t.dir, "\rj\r\t\t\t\t\t \rqqy\r\r");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> s = screens(r.out);
  // Screens: 0 start, 1 menu, 2 after j, 3 the assembler's options, before any Tab.
  ASSERT_GE(s.size(), 12u);
  const std::string& options = s[3];
  EXPECT_EQ(inside(options, 2), "                               *** Assembler ***");
  EXPECT_EQ(inside(options, 4), "    Option                        Setting        Available Settings");
  EXPECT_EQ(inside(options, 6), "    Bytesex                       host           host  little  big");
  EXPECT_EQ(inside(options, 9), "    Width of page                 default        default  0<user_value<255");
  EXPECT_EQ(inside(options, 11), "    CPU                           ZEL6           ZEL6  ZEL7  ZEL7m");
  EXPECT_NE(row(options, 24).find(" TAB between options, SPACE between settings, ENTER to select, Q back to Menu"),
            std::string::npos);
  // The question and the confirmation appear on screens whose position depends on the keys, so
  // every screen is searched.
  bool asked = false, updated = false;
  for (const std::string& screen : s) {
    asked = asked || screen.find("Do you want to apply these settings to the tools (y/n) [n] ") != std::string::npos;
    updated = updated || screen.find("OK - Tool settings have been updated.") != std::string::npos;
  }
  EXPECT_TRUE(asked);
  EXPECT_TRUE(updated);
  // Position 15 is the last byte of the 16-byte block, the CPU byte: the shipped 6 becomes 7. Byte
  // 10, the first option, stays 0 because only the chosen option changed.
  EXPECT_EQ(t.byte("zelasm", 15), 7);
  EXPECT_EQ(t.byte("zelasm", 10), 0);
}

// The shipped width byte is 0xFF, read as "default". ESC [ B and ESC [ C are the down and right
// arrow keys. The fourth case shows 80 on screen but answers n, so the file keeps 0xFF.
TEST(Menus, NumericEntryArrowsAndDecliningToSave) {
  struct Case {
    const char* keys;
    uint8_t width;  // zelasm byte 13 afterwards
    const char* shown;
  } cases[] = {
      // Down with the arrow key to Width, right to the numeric setting, Enter, type 80.
      {"\r\x1b[B\r\x1b[B\x1b[B\x1b[B\x1b[C\r80\rqqy\r\r", 80, "Width of page                 80"},
      // 300 is out of range: the default stays.
      {"\r\x1b[B\r\x1b[B\x1b[B\x1b[B\x1b[C\r300\rqqy\r\r", 255, "Width of page                 default"},
      // Backspace corrects the entry.
      {"\r\x1b[B\r\x1b[B\x1b[B\x1b[B\x1b[C\r9\x7f" "72\rqqy\r\r", 72, "Width of page                 72"},
      // Answering no writes nothing.
      {"\r\x1b[B\r\x1b[B\x1b[B\x1b[B\x1b[C\r80\rqqn\r\r", 255, "Width of page                 80"},
  };
  // Each case gets its own directory, since a saved case would change the file the next case
  // reads.
  for (const Case& c : cases) {
    ToolDir t;
    RunResult r = menus(t.dir, c.keys);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(t.byte("zelasm", 13), c.width) << c.keys;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.keys;
  }
}

TEST(Menus, ViewOnlyToolsAndHiddenOptions) {
  ToolDir t;
  // zelsd is rewritten with byte 13 cleared. A zero there hides the debugger's third option, as
  // ReadsShippedAndEditedBlocks in the tool_state tests shows.
  std::vector<uint8_t> sd = t.dir.read_bytes("zelsd");
  sd[kAt + 13] = 0;  // defaulttool not shown
  t.dir.write("zelsd", sd);
  // zelsd's screen, then zelwd's (missing: view only), keys ignored there.
  RunResult r = menus(t.dir, "\rjj\rq\r \rqqn\r\r");
  // Screens: 0 start, 1 menu, 2 and 3 after each j, and 4 the zelsd options.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> s = screens(r.out);
  ASSERT_GE(s.size(), 8u);
  EXPECT_EQ(inside(s[4], 8), "");  // only two options on the debugger's screen
  EXPECT_EQ(inside(s[4], 7), "    Linespeed                     9600           9600  19200  38400");
  const std::string& view = s[6];
  EXPECT_EQ(inside(view, 2), "                           *** Windowing Debugger ***");
  // A tool that was not loaded shows "<Unknown>" as its setting, but still lists the settings it
  // could take.
  EXPECT_EQ(inside(view, 6), "    Bytesex                       <Unknown>      little  big  dontcare");
  EXPECT_NE(row(view, 24).find(" (View only)     Q back to Menu"), std::string::npos);
  EXPECT_EQ(s[7], s[6]);  // Space changed nothing
}

// Linespeed code 1 matches no setting, so reading zelsd fails. The run then ends with status 1
// after printing the ReadTool message.
TEST(Menus, CorruptBlockEndsWithStatusOne) {
  ToolDir t;
  t.dir.write("zelsd", executable_with_block(kSize, kAt, {14, 3, 2, 1, 0, 1}));
  RunResult r = menus(t.dir, "\r");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ReadTool() : Corrupted file\n"), std::string::npos);
}

TEST(Menus, ToolWithNoOptionToShowEndsWithStatusOne) {
  ToolDir t;
  // A length of 10 is just the header. The block loads, but opening zellink, the fifth menu entry
  // reached by four j's, finds no option to show.
  t.dir.write("zellink", executable_with_block(kSize, kAt, {10, 4}));  // no option bytes
  RunResult r = menus(t.dir, "\rjjjj\r\r");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> s = screens(r.out);
  ASSERT_GE(s.size(), 7u);
  EXPECT_NE(s[6].find("new_option() : Corrupted file"), std::string::npos) << s[6];
  EXPECT_NE(s[6].find("Press ENTER to continue"), std::string::npos);
  // The message is exactly 30 bytes including its newline, so it must be the very end of the
  // output.
  EXPECT_EQ(r.out.substr(r.out.size() - 30), "new_option() : Corrupted file\n");
}

// With an empty directory no tool loads, and quitting from the menu reports that nothing can be
// saved, with status 0.
TEST(Menus, NoToolsNothingToSave) {
  ScratchDir dir;
  RunResult r = menus(dir, "\rq\r");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("There are no Tools to save"), std::string::npos);
}

}  // namespace
}  // namespace zel::toolcfg
