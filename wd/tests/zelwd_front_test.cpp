// zelwd's front end on the headless host: the command line, the menus'
// keys, the Error Window and the console's limits, and over the simulator
// with the shipped example loaded: windows whose text is zelsd's own output,
// breakpoints from the source window, searching, the RDI log and the
// messages of actions in the wrong window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "sim/sim_target.h"
#include "support/config_block.h"
#include "testlib/run_tool.h"
#include "wd/wd_frontend.h"

namespace zel::wd {
namespace {

// Every parse call uses this configuration block unless a test passes its own.
constexpr unsigned char kShippedBlock[] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 14, 5, 2, 0, 0, 1};

// The program name is prepended so the words start at argv[1]; the options come back even when
// parsing stops with a message.
WdOptions parse(std::vector<const char*> words, const unsigned char* block = kShippedBlock) {
  words.insert(words.begin(), "zelwd");
  WdOptions o;
  ParseWdCommandLine(int(words.size()), words.data(), ConfigBlock(block), o);
  return o;
}

TEST(WdCommandLine, OptionsImageAndMessages) {
  struct Case {
    std::vector<const char*> words;
    std::string message, image, arguments;
    uint32_t byte_sex, line_speed, target;
  } cases[] = {
      {{"-LINESPEED", "4800"}, "4800 is an invalid linespeed", "", "", 2, 0, 0},
      {{"-linesp", "19200", "img", "a", "b"}, "", "img", "a b", 2, 2, 0},
      {{"-big", "-ser", "-LINE", "38400", "x.zif"}, "", "x.zif", "", 1, 3, 1},
      {{"-Li", "-ZELUL", "prog", "-big"}, "", "prog", "-big", 0, 0, 0},
      // Processing stops at a problem: neither the image nor later options.
      {{"-bogus", "-big", "img"}, "unrecognised argument \"-bogus\"", "", "", 2, 0, 0},
      {{"-HELP", "img"}, "   zelwd [options] [<imagefile> [<arguments>]]", "", "", 2, 0, 0},
      {{"-LINESPEED"}, "missing value for -LINESPEED", "", "", 2, 0, 0},
  };
  // SCOPED_TRACE labels each failure with the case's first word, so a failing row can be told
  // apart.
  for (const Case& c : cases) {
    WdOptions o = parse(c.words);
    SCOPED_TRACE(c.words[0]);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.image, c.image);
    EXPECT_EQ(o.arguments, c.arguments);
    EXPECT_EQ(o.core.byte_sex, c.byte_sex);
    EXPECT_EQ(o.core.line_speed, c.line_speed);
    EXPECT_EQ(o.core.target, c.target);
  }
}

TEST(WdCommandLine, SearchPathsKeepTheirCaseAndSizesTakeSuffixes) {
  // -I takes its value attached or as the next word, and lowercase -i is also accepted; the paths
  // must come back in order with their case kept. "0x10K" is hex 16 times 1024.
  WdOptions o = parse({"-Isrc/Lib", "-I", "Inc\\Dir", "-i", "low", "-SIZE", "0x10K", "hello"});
  EXPECT_EQ(o.search_paths, (std::vector<std::string>{"src/Lib", "Inc\\Dir", "low"}));
  EXPECT_EQ(o.core.memory_size, 16u * 1024);
  EXPECT_EQ(o.image, "hello");
  EXPECT_EQ(parse({"-SIZE", "2M"}).core.memory_size, 2u * 1048576);
  // An oversized size is refused with a message that quotes the text as given.
  EXPECT_EQ(parse({"-SIZE", "5000M"}).message, "bad memory size \"5000M\"");
  // A path value for -PORT sets port_path, and the -SERIAL after it is still parsed; a numeric
  // value sets port instead.
  WdOptions port = parse({"-PORT", "/dev/pts/7", "-SERIAL"});
  EXPECT_EQ(port.core.port_path, "/dev/pts/7");
  EXPECT_EQ(parse({"-PORT", "2"}).core.port, 2u);
}

TEST(WdCommandLine, ConfigurationBlockGivesTheDefaults) {
  const unsigned char block[] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 14, 5, 1, 3, 1, 1};
  // With no words, byte_sex, line_speed and target come straight from this block.
  WdOptions o = parse({}, block);
  EXPECT_EQ(o.core.byte_sex, 1u);
  EXPECT_EQ(o.core.line_speed, 3u);
  EXPECT_EQ(o.core.target, 1u);
  // Command-line options override the block: -LITTLE yields 0 although the block yields 1.
  EXPECT_EQ(parse({"-LITTLE", "-ZELUL"}, block).core.byte_sex, 0u);
}

// No accelerator may take a key that Enter, Backspace, Tab, Escape or a
// text field needs; each accelerator runs one item.
TEST(WdMenus, AcceleratorsLeaveTextKeysAlone) {
  // One set covers every menu, so an accelerator shared by items of two different menus also
  // fails.
  std::set<int> seen;
  for (const Menu& menu : WdMenus()) {
    for (const MenuItem& item : menu.items) {
      if (!item.accelerator) continue;
      SCOPED_TRACE(item.text);
      for (int key : {kKeyEnter, kKeyBackspace, kKeyTab, kKeyShiftTab, kKeyEscape, kKeyDelete})
        EXPECT_NE(item.accelerator, key);
      // Only the low byte is checked for printable ASCII, '\r' and '\b'. Such a key would run a
      // menu item instead of reaching a text field.
      const int ch = item.accelerator & 0xFF;
      EXPECT_FALSE(ch >= 32 && ch < 127) << "a printable key";
      EXPECT_NE(ch, '\r');
      EXPECT_NE(ch, '\b');
      EXPECT_TRUE(seen.insert(item.accelerator).second) << "accelerator used twice";
    }
  }
  // Requiring at least 20 distinct accelerators keeps an empty menu table from passing the loop
  // trivially.
  EXPECT_GE(seen.size(), 20u);
}

// --- The front end over the simulator.

std::unique_ptr<RDI_ProcTable> sim_target(const dbg::CoreOptions&) {
  SimTargetOptions sim;
  // Only the three standard streams count as terminals for the simulator's console.
  sim.console.is_terminal = [](std::FILE* f) { return f == stdin || f == stdout || f == stderr; };
  return make_sim_target(std::move(sim));
}

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getcwd returns its buffer on success. The old directory is saved so TearDown can return to
    // it, and every relative name below resolves in the scratch directory.
    ASSERT_EQ(getcwd(saved_, sizeof saved_), saved_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    dir_.write("hello.s", test::read_text_file(std::string(ZEL_SOURCE_DIR) + "/examples/hello.s"));
    // hello is assembled and linked in the scratch directory, and each tool must exit with status
    // 0.
    ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELASM, {"-g", "hello.s", "-o", "hello.o"}, opts()).status, 0);
    ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELLINK, {"-d", "-o", "hello", "hello.o"}, opts()).status, 0);
  }
  void TearDown() override {
    // The front end is destroyed before the working directory is restored.
    front_.reset();
    ASSERT_EQ(chdir(saved_), 0);
  }
  test::RunOptions opts() {
    test::RunOptions o;
    o.cwd = dir_.path();
    return o;
  }
  // Start must return 0 with the words parsed against the shipped block. Unless close_about is
  // false, Escape closes the About box, and no modal may remain afterwards.
  void start(std::vector<const char*> words, bool close_about = true) {
    front_ = std::make_unique<FrontEnd>(&host_);
    ASSERT_EQ(front_->Start(parse(words), sim_target), 0);
    if (!close_about) return;
    press(kKeyEscape);  // the About box
    ASSERT_TRUE(front_->tk.modal.empty());
  }
  // Search... with a pattern typed over the one the dialog offers.
  void search_for(const std::string& pattern) {
    front_->DoAction(kActSearch);
    // Twenty backspaces clear the dialog's offered pattern, provided it is no longer than that.
    for (int i = 0; i < 20; ++i) press(kKeyBackspace);
    type(pattern);
    press(kKeyEnter);
  }
  void press(int key) {
    // Keys go straight to the toolkit's dispatcher rather than through the host's input queue.
    // EnsureFocus and a recompose follow each key, as the main loop would do.
    WdDispatch(front_->tk, Event{kEvKey, 0, 0, key});
    front_->EnsureFocus();
    WdRecompose(front_->tk);
  }
  void type(const std::string& text) {
    for (char c : text) press(c);
  }
  // The text of every line of a view.
  std::vector<std::string> view_text(int type, int param = 0) {
    std::vector<std::string> lines;
    if (View* v = front_->FindView(type, param))
      for (const ViewLine& l : v->lines) lines.push_back(l.left);
    return lines;
  }
  // The commands are zelsd's standard input for a run on hello; its standard output is returned.
  std::string zelsd(const std::string& commands) {
    test::RunOptions o = opts();
    o.input = commands;
    return test::run_tool(ZEL_TOOL_ZELSD, {"hello"}, o).out;
  }
  TextPane* exec_pane() {
    auto* w = static_cast<TwoPaneWindow*>(front_->ViewWindow(kViewExecution));
    // Pane 1 of the execution window is the source text; nullptr means the window is not open.
    return w ? w->panes[1] : nullptr;
  }

  test::ScratchDir dir_;
  char saved_[4096];
  HeadlessHost host_;
  std::unique_ptr<FrontEnd> front_;
};

// Lines are split at newlines, and a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The Memory and Disassembly windows show what zelsd's examine and list
// print for the same addresses.
TEST_F(FrontTest, WindowsShowZelsdsOwnText) {
  start({"hello"});
  front_->DoAction(kActMemory);
  ASSERT_EQ(front_->tk.modal.size(), 1u);
  // Enter accepts the dialog's offered address.
  press(kKeyEnter);  // the default address 0x8000
  std::vector<std::string> memory = view_text(kViewMemory);
  ASSERT_EQ(memory.size(), 32u);
  std::string examine = zelsd("examine 0x8000\n");
  std::vector<std::string> expected;
  // Each examine line is kept from "0x0008" on, which drops any prompt in front. The 8 lines found
  // must equal the first 8 lines of the Memory view.
  for (const std::string& l : lines_of(examine)) {
    size_t at = l.find("0x0008");
    if (at != std::string::npos) expected.push_back(l.substr(at));
  }
  ASSERT_EQ(expected.size(), 8u) << examine;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(memory[i], expected[i]);

  front_->DoAction(kActDisassembly);
  press(kKeyEnter);
  std::vector<std::string> code = view_text(kViewDisassembly);
  std::string list = zelsd("list 0x8000,+0x10\n");
  int compared = 0;
  // Each list line with the address is cut from six characters before it, and the cut must equal
  // some whole line of the Disassembly view. Exactly four lines must be compared.
  for (const std::string& l : lines_of(list)) {
    size_t at = l.find("0x00008");
    if (at == std::string::npos || at < 5) continue;
    const std::string from_zelsd = l.substr(at - 6);
    EXPECT_NE(std::find(code.begin(), code.end(), from_zelsd), code.end()) << from_zelsd;
    ++compared;
  }
  EXPECT_EQ(compared, 4) << list;
}

TEST_F(FrontTest, BreakpointFromTheSourceWindowThenGoAndStep) {
  start({"hello"});
  TextPane* pane = exec_pane();
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(front_->tk.focus, pane);
  // The cursor starts on main's line.
  View* exec = front_->FindView(kViewExecution);
  ASSERT_EQ(exec->lines[size_t(pane->cursor_line)].line, 27u);
  front_->DoAction(kActSetBreakpoint);
  ASSERT_EQ(front_->tk.modal.size(), 1u);
  press(kKeyEnter);
  ASSERT_EQ(front_->core()->breakpoints().size(), 1u);
  // '*' marks a breakpoint on a row, and '>' marks the execution point.
  EXPECT_EQ(exec->lines[26].marker, '*');

  // The User Regs window is opened before Go so its view exists to be checked after the steps.
  front_->DoAction(kActUserRegs);
  front_->DoAction(kActGo);
  EXPECT_EQ(front_->status(), "Breakpoint #1 at #hello, line 27 of hello.s");
  EXPECT_EQ(exec->lines[26].marker, '>');
  EXPECT_EQ(front_->console_window()->title_box->title, "Console Window");
  for (int i = 0; i < 3; ++i) front_->DoAction(kActStep);
  EXPECT_EQ(front_->status(), "Stepped at #hello, line 29 of hello.s");
  EXPECT_EQ(exec->lines[28].marker, '>');
  View* regs = front_->FindView(kViewRegisters, 0);
  ASSERT_NE(regs, nullptr);
  // The register rows show r4 in row 4, pc in row 15 and cpsr in row 16.
  EXPECT_EQ(regs->lines[4].left, "r4");
  EXPECT_EQ(regs->lines[4].right, "0x00000031");
  EXPECT_EQ(regs->lines[15].left, "pc");
  EXPECT_EQ(regs->lines[16].left, "cpsr");
  const auto& console = front_->console_lines();
  EXPECT_NE(std::find(console.begin(), console.end(), "Hello, world!"), console.end());

  // The breakpoint's dialog again, with Delete.
  front_->DoAction(kActCurrentContext);
  WidgetSetFocus(exec_pane());
  TextPaneSetCursor(exec_pane(), 26);
  front_->DoAction(kActSetBreakpoint);
  auto* dialog = static_cast<DialogBox*>(front_->tk.modal.back());
  Button* del = nullptr;
  // The Delete button is found among the dialog's children by its label, and its action is called
  // directly with nullptr.
  for (Widget* w = dialog->children; w; w = w->next)
    if (w->kind == kButton && static_cast<Button*>(w)->label == "Delete") del = static_cast<Button*>(w);
  ASSERT_NE(del, nullptr);
  del->action(nullptr);
  EXPECT_TRUE(front_->core()->breakpoints().empty());
}

TEST_F(FrontTest, ActionsInTheWrongWindowSayWhy) {
  start({"hello"});
  struct Case {
    int action;
    const char* message;
  } cases[] = {
      {kActSetBreakpoint, "Cannot set a breakpoint in current window"},
      {kActSetWatchpoint, "Cannot set a watchpoint in current window"},
      {kActInterleave, "The current window does not contain code"},
  };
  for (const Case& c : cases) {
    // The focus is put on the console pane before each action, since it is neither source nor
    // code. Each Escape must remove the Error Window before the next case.
    WidgetSetFocus(front_->console_window()->pane);
    front_->DoAction(c.action);
    EXPECT_EQ(front_->error_message(), c.message);
    ASSERT_NE(front_->error_window(), nullptr);
    press(kKeyEscape);
    EXPECT_EQ(front_->error_window(), nullptr);
  }
  // Searching needs a text pane; going to a line needs the source window.
  for (int action : {kActSearch, kActSearchRepeat, kActGotoLine}) {
    // With no focused widget there is no text pane, so all three actions give the search message,
    // Goto Line included.
    front_->tk.focus = nullptr;
    front_->DoAction(action);
    EXPECT_EQ(front_->error_message(), "Cannot search in current window");
    press(kKeyEscape);
  }
  front_->DoAction(kActBreakpoints);
  // Opening Breakpoints leaves the focus in that window, so Goto Line finds a text pane that is
  // not a source window.
  front_->DoAction(kActGotoLine);
  EXPECT_EQ(front_->error_message(), "Current window is not a source window");
}

TEST_F(FrontTest, SearchInTheSourceWindow) {
  start({"hello"});
  // Repeat before any search has no pattern to use.
  front_->DoAction(kActSearchRepeat);
  EXPECT_EQ(front_->error_message(), "No search expression");
  press(kKeyEscape);
  ASSERT_EQ(front_->tk.focus, exec_pane());
  struct Case {
    const char* pattern;
    const char* message;
  } cases[] = {{"(ab", "Bad Regular Expression"}, {"zzzq", "Expression Not Found"}};
  for (const Case& c : cases) {
    search_for(c.pattern);
    EXPECT_EQ(front_->error_message(), c.message);
    press(kKeyEscape);
  }
  // From the cursor (main, line 27) forward, then round from the start.
  search_for("KSWI_E.it");
  View* exec = front_->FindView(kViewExecution);
  EXPECT_EQ(exec->lines[size_t(exec_pane()->cursor_line)].line, 37u);  // SWI KSWI_Exit
  front_->DoAction(kActSearchRepeat);
  EXPECT_EQ(exec->lines[size_t(exec_pane()->cursor_line)].line, 14u);  // KSWI_Exit EQU
  front_->DoAction(kActSearchRepeat);
  EXPECT_EQ(exec->lines[size_t(exec_pane()->cursor_line)].line, 37u);
}

TEST_F(FrontTest, InterleavingAddsTheInstructions) {
  start({"hello"});
  const size_t plain = front_->FindView(kViewExecution)->lines.size();
  // The comment's F7 key turns interleaving on, which adds instruction lines to the execution
  // view.
  press(0x4100);  // F7
  View* exec = front_->FindView(kViewExecution);
  ASSERT_GT(exec->lines.size(), plain);
  const auto it = std::find_if(exec->lines.begin(), exec->lines.end(), [](const ViewLine& l) { return l.line == 28; });
  ASSERT_NE(it, exec->lines.end());
  EXPECT_NE((it + 1)->left.find("mov      r4,#0x31"), std::string::npos) << (it + 1)->left;
}

TEST_F(FrontTest, RdiLogShowsTheCallsAtLevelOne) {
  start({"hello"});
  front_->DoAction(kActLogLevel);
  // One backspace removes the offered level, and "1" is typed in its place.
  press(kKeyBackspace);
  type("1");
  press(kKeyEnter);
  ASSERT_NE(front_->log_window(), nullptr);
  EXPECT_EQ(front_->log_window()->title_box->title, "RDI log");
  front_->DoAction(kActStep);
  // After one step at level 1, the log holds more than two lines, and one of them names
  // RDI_execute.
  EXPECT_GT(TextPaneLineCount(front_->log_window()->pane), 2);
  std::string all;
  for (int i = 0; i < TextPaneLineCount(front_->log_window()->pane); ++i)
    all += front_->log_window()->pane->source.line_text(i) + "\n";
  EXPECT_NE(all.find("RDI_execute"), std::string::npos) << all;
}

TEST_F(FrontTest, CommandWindowPrintsThroughTheCore) {
  start({"hello"});
  front_->DoAction(kActCommandWindow);
  ASSERT_NE(front_->command_window(), nullptr);
  // Each Enter echoes the command after "> " and then the result, and a final "> " prompt is left.
  // The Backspace turns "print 0x10" into "print 0x1", and "1" makes it 0x11, which is 17.
  type("print 6*7");
  press(kKeyEnter);
  // Keys that are menu accelerators elsewhere are text here.
  type("print 0x10");
  press(kKeyBackspace);
  type("1");
  press(kKeyEnter);
  TextPane* pane = front_->command_window()->pane;
  std::vector<std::string> lines;
  for (int i = 0; i < TextPaneLineCount(pane); ++i) lines.push_back(pane->source.line_text(i));
  EXPECT_EQ(lines, (std::vector<std::string>{"> print 6*7", "42", "> print 0x11", "17", "> "}));
}

TEST_F(FrontTest, ErrorWindowGeometryAndOneAtATime) {
  // The bad line speed does not stop Start; its message is shown, and with close_about false the
  // About box stays open.
  start({"-LINESPEED", "4800"}, false);
  // The start-up message is above the About box.
  ASSERT_NE(front_->error_window(), nullptr);
  EXPECT_EQ(front_->error_message(), "4800 is an invalid linespeed");
  EXPECT_EQ(front_->error_window()->width, 30);
  EXPECT_EQ(front_->error_window()->height, 6);
  EXPECT_EQ(front_->error_window()->x, 25);
  // Two more messages reuse the one Error Window, which is counted by title among the root's
  // children. The 100-character text widens it to 80.
  front_->ShowError("another");
  front_->ShowError(std::string(100, 'x'));
  int error_windows = 0;
  for (Widget* w = front_->tk.root->children; w; w = w->next)
    if (w->kind == kDialogBox && static_cast<DialogBox*>(w)->title == "Error Window") ++error_windows;
  EXPECT_EQ(error_windows, 1);
  EXPECT_EQ(front_->error_window()->width, 80);
  press(kKeyEscape);
  EXPECT_EQ(front_->error_window(), nullptr);
  // After Escape, the About box is the only modal left.
  ASSERT_EQ(front_->tk.modal.size(), 1u);
  EXPECT_EQ(static_cast<DialogBox*>(front_->tk.modal.back())->title, "About zelwd");
}

TEST_F(FrontTest, ConsoleKeepsItsLastLinesCut) {
  start({});
  for (int i = 0; i < 1100; ++i) front_->ConsoleOutput("line " + std::to_string(i) + "\n");
  front_->ConsoleOutput(std::string(300, 'y'));
  const auto& lines = front_->console_lines();
  EXPECT_EQ(lines.size(), kConsoleLines);
  EXPECT_EQ(lines.back().size(), kConsoleLineLength);
  EXPECT_EQ(lines[lines.size() - 2], "line 1099");
}

TEST_F(FrontTest, ViewsOpenOnceAndFollowTheirTypeGeometry) {
  start({"hello"});
  front_->DoAction(kActBreakpoints);
  Window* first = front_->ViewWindow(kViewBreakpoints);
  ASSERT_NE(first, nullptr);
  // A second Breakpoints action returns the existing window instead of opening another.
  front_->DoAction(kActBreakpoints);
  EXPECT_EQ(front_->ViewWindow(kViewBreakpoints), first);
  EXPECT_EQ(first->x, 55);
  EXPECT_EQ(first->y, 24);
  EXPECT_EQ(first->width, 25);
  EXPECT_EQ(first->height, 5);
  front_->DoAction(kActSvcRegs);
  // Parameter 3 selects the Svc register set of the registers view.
  Window* svc = front_->ViewWindow(kViewRegisters, 3);
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(svc->y, 11);
  EXPECT_EQ(svc->title_box->title, "Svc Regs");
  front_->DoAction(kActFunctions);
  // An assembler program has no procedures: its code symbols stand in.
  std::vector<std::string> functions = view_text(kViewFunctions);
  // main must appear among the Functions view's lines.
  EXPECT_NE(std::find(functions.begin(), functions.end(), "main"), functions.end());
  front_->DoAction(kActCp15Regs);
  // CP15 as zelsd's cregisters shows it, a register a row.
  View* cp15 = front_->FindView(kViewCoproc, 15);
  ASSERT_NE(cp15, nullptr);
  // CP15 shows 8 rows, with c1 in row 1.
  ASSERT_EQ(cp15->lines.size(), 8u);
  EXPECT_EQ(cp15->lines[1].left, "c1");
  EXPECT_EQ(cp15->lines[1].right, "0x00000030");
}


// Locals and Globals of a C program show each name with the value zelsd's
// print gives it.
TEST_F(FrontTest, VariablesShowWhatPrintShows) {
  const std::string seeds = std::string(ZEL_SOURCE_DIR) + "/fuzz/seeds/dbg_image/cprog.zif";
  // The seed image is binary but read through read_text_file, and its bytes are written out
  // unchanged.
  std::string image = test::read_text_file(seeds);
  dir_.write("cprog.zif", std::vector<uint8_t>(image.begin(), image.end()));
  start({"cprog.zif"});
  ASSERT_NE(exec_pane(), nullptr);
  front_->DoAction(kActSetBreakpoint);
  ASSERT_EQ(front_->tk.modal.size(), 1u);
  // The offered breakpoint text is cleared, and "@main" is typed in its place.
  for (int i = 0; i < 20; ++i) press(kKeyBackspace);
  type("@main");
  press(kKeyEnter);
  front_->DoAction(kActGo);
  EXPECT_EQ(front_->status(), "Breakpoint #1 at #moda:main, line 3 of moda.c");
  front_->DoAction(kActLocals);
  front_->DoAction(kActGlobals);
  View* locals = front_->FindView(kViewLocals);
  View* globals = front_->FindView(kViewGlobals);
  ASSERT_NE(locals, nullptr);
  ASSERT_NE(globals, nullptr);
  ASSERT_EQ(locals->lines.size(), 1u);
  EXPECT_EQ(locals->lines[0].left, "i");
  std::vector<const ViewLine*> shown;
  for (const ViewLine& l : locals->lines) shown.push_back(&l);
  for (const ViewLine& l : globals->lines) shown.push_back(&l);
  ASSERT_GE(globals->lines.size(), 5u);
  // zelsd repeats the same breakpoint and run, then prints every name shown in either view. Each
  // value in the views must equal some whole line of its output.
  std::string commands = "break @main\ngo\n";
  for (const ViewLine* l : shown) commands += "print " + l->left + "\n";
  test::RunOptions o = opts();
  o.input = commands;
  std::vector<std::string> printed;
  for (const std::string& line : lines_of(test::run_tool(ZEL_TOOL_ZELSD, {"cprog.zif"}, o).out)) {
    std::string rest = line;
    while (rest.rfind("zelsd: ", 0) == 0) rest = rest.substr(7);
    printed.push_back(rest);
  }
  for (const ViewLine* l : shown) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), l->right), printed.end()) << l->left << " = " << l->right;
  }

  // Set Watchpoint on the selected global.
  auto* gw = static_cast<TwoPaneWindow*>(front_->ViewWindow(kViewGlobals));
  ASSERT_NE(gw, nullptr);
  // Row 0 of the Globals value pane is selected, so Set Watchpoint watches the first global
  // without a dialog. The Watchpoints view then shows "#1 " followed by its name.
  WidgetSetFocus(gw->panes[1]);
  TextPaneSetCursor(gw->panes[1], 0);
  front_->DoAction(kActSetWatchpoint);
  ASSERT_EQ(front_->core()->watchpoints().size(), 1u);
  EXPECT_EQ(front_->core()->watchpoints()[0].text, globals->lines[0].left);
  front_->DoAction(kActWatchpoints);
  EXPECT_EQ(view_text(kViewWatchpoints), (std::vector<std::string>{"#1 " + globals->lines[0].left}));
}

// The dialogs of the menus: an image loaded through Load File, a watched
// expression, a search path, a source line to go to, and a watchpoint set
// on a variable of the Expressions view.
TEST_F(FrontTest, DialogsOfTheMenus) {
  start({});
  // With no image on the command line, the core starts without one.
  EXPECT_EQ(front_->core()->image(), nullptr);
  front_->DoAction(kActLoad);
  type("hello");
  // Tab moves from the image field to the arguments field, and "one two" becomes the program's
  // command line.
  press(kKeyTab);
  type("one two");
  press(kKeyEnter);
  ASSERT_NE(front_->core()->image(), nullptr);
  EXPECT_EQ(front_->core()->command_line(), "one two");
  const std::string source = dir_.read("hello.s");
  // The execution view holds one row per newline in hello.s.
  EXPECT_EQ(front_->FindView(kViewExecution)->lines.size(), size_t(std::count(source.begin(), source.end(), '\n')));

  // A file that is no image: the message, and the views still work.
  dir_.write("junk", std::string(300, 'j'));
  front_->DoAction(kActLoad);
  // Eight backspaces clear the image name the dialog offers from the last load.
  for (int i = 0; i < 8; ++i) press(kKeyBackspace);
  type("junk");
  press(kKeyEnter);
  EXPECT_NE(front_->error_window(), nullptr);
  press(kKeyEscape);
  // After the failed load, Step and a new expression must still work; the Expressions view shows
  // "6*7" with the value 42.
  front_->DoAction(kActStep);
  front_->DoAction(kActExpression);
  type("6*7");
  press(kKeyEnter);
  View* expressions = front_->FindView(kViewExpressions);
  ASSERT_NE(expressions, nullptr);
  ASSERT_EQ(expressions->lines.size(), 1u);
  EXPECT_EQ(expressions->lines[0].left, "6*7");
  EXPECT_EQ(expressions->lines[0].right, "42");

  front_->DoAction(kActAddSearchPath);
  type("src/Lib");
  press(kKeyEnter);
  front_->DoAction(kActSearchPaths);
  // The search path is listed with a '/' appended.
  EXPECT_EQ(view_text(kViewSearchPaths), (std::vector<std::string>{"src/Lib/"}));

  WidgetSetFocus(exec_pane());
  press(0x3E00);  // F4
  type("35");
  press(kKeyEnter);
  View* exec = front_->FindView(kViewExecution);
  EXPECT_EQ(exec->lines[size_t(exec_pane()->cursor_line)].line, 35u);

  // F6: the floating-point registers a row each, "%g" values; the raw
  // view in their stored forms, with fpcr.
  press(0x4000);
  View* fp = front_->FindView(kViewCoproc, 1);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(fp->lines.size(), 9u);
  EXPECT_EQ(fp->lines[0].left, "f0");
  EXPECT_EQ(fp->lines[0].right, "0");
  EXPECT_EQ(fp->lines[8].left, "fpsr");
  EXPECT_EQ(fp->lines[8].right.size(), 12u);  // %izoux_izoux
  EXPECT_EQ(front_->ViewWindow(kViewCoproc, 1)->title_box->title, "FP Registers");
  front_->DoAction(kActRawFpRegs);
  View* raw = front_->FindView(kViewRawCoproc, 1);
  ASSERT_EQ(raw->lines.size(), 10u);
  EXPECT_EQ(raw->lines[0].right, "E + 0x0000 0 0x0000000000000000");
  EXPECT_EQ(raw->lines[9].left, "fpcr");
}

// While a program runs the stop key stops it; other keys typed meanwhile
// are kept for after the run.
TEST_F(FrontTest, StopKeyStopsARunAndTypeaheadIsKept) {
  // main loops forever, branching back to itself, so only the stop key can end the run.
  dir_.write("spin.s",
             "        AREA    |spin|, CODE, READONLY\n"
             "        EXPORT  main\n"
             "        ENTRY\n"
             "main    MOV     r0, #46\n"
             "        SWI     0\n"
             "        B       main\n"
             "        END\n");
  ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELASM, {"-g", "spin.s", "-o", "spin.o"}, opts()).status, 0);
  ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELLINK, {"-d", "-o", "spin", "spin.o"}, opts()).status, 0);
  start({"spin"});
  // Both keys are queued on the host before Go. Escape stops the run, 'q' is left unread, and
  // next_input(0) must return it.
  host_.key('q');
  host_.key(kKeyEscape);
  front_->DoAction(kActGo);
  EXPECT_EQ(front_->status().rfind("Interrupted", 0), 0u) << front_->status();
  EXPECT_EQ(front_->console_window()->title_box->title, "Console Window");
  ASSERT_FALSE(front_->console_lines().empty());
  EXPECT_EQ(front_->console_lines()[1].find_first_not_of('.'), std::string::npos);
  HostInput next = front_->tk.host->next_input(0);
  EXPECT_EQ(next.kind, HostInput::kKey);
  EXPECT_EQ(next.value, 'q');
}

// Window / Close closes the window with the focus (its view stays, and
// opens again); Front and Back move through the windows.
TEST_F(FrontTest, WindowMenuClosesAndCycles) {
  start({"hello"});
  front_->DoAction(kActBacktrace);
  ASSERT_NE(front_->ViewWindow(kViewBacktrace), nullptr);
  // Close removes the window, but the view survives. EnsureFocus then returns the focus to the
  // source pane.
  front_->DoAction(kActClose);
  EXPECT_EQ(front_->ViewWindow(kViewBacktrace), nullptr);
  ASSERT_NE(front_->FindView(kViewBacktrace), nullptr);
  front_->EnsureFocus();
  EXPECT_EQ(front_->tk.focus, exec_pane());
  front_->DoAction(kActBacktrace);
  Window* backtrace = front_->ViewWindow(kViewBacktrace);
  ASSERT_NE(backtrace, nullptr);
  // The last window among the root's children counts as the top one; a reopened window becomes
  // that last child.
  auto top_window = [&] {
    Widget* top = nullptr;
    for (Widget* w = front_->tk.root->children; w; w = w->next)
      if (w->kind == kOnePaneWindow || w->kind == kTwoPaneWindow) top = w;
    return top;
  };
  EXPECT_EQ(top_window(), backtrace);
  // Back must move the Backtrace window off the top, and Front must bring it back.
  front_->DoAction(kActBack);
  EXPECT_NE(top_window(), backtrace);
  front_->DoAction(kActFront);
  EXPECT_EQ(top_window(), backtrace);
}

// An image without "main": the execution view shows the instructions at the
// execution point, marked.
TEST_F(FrontTest, ImageWithoutMainShowsTheExecutionPoint) {
  dir_.write("nomain.s",
             "        AREA    |nomain|, CODE, READONLY\n"
             "        ENTRY\n"
             "start   MOV     r0, #1\n"
             "        SWI     0x11\n"
             "        END\n");
  // Built without -g or -d and with no main, the image opens without an error. The '>' row's
  // address equals the pc, and its text contains the pc written as "0x%.8x:".
  ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELASM, {"nomain.s", "-o", "nomain.o"}, opts()).status, 0);
  ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELLINK, {"-o", "nomain", "nomain.o"}, opts()).status, 0);
  start({"nomain"});
  EXPECT_EQ(front_->error_window(), nullptr) << front_->error_message();
  View* exec = front_->FindView(kViewExecution);
  ASSERT_NE(exec, nullptr);
  const uint32_t pc = front_->core()->pc();
  const auto here = std::find_if(exec->lines.begin(), exec->lines.end(), [](const ViewLine& l) { return l.marker == '>'; });
  ASSERT_NE(here, exec->lines.end());
  EXPECT_EQ(here->address, pc);
  char address[16];
  std::snprintf(address, sizeof address, "0x%.8x:", pc);
  EXPECT_NE(here->left.find(address), std::string::npos) << here->left;
}

// Overtyping registers: an expression, a PSR in '%' form on the cpsr line
// (refused elsewhere), and a new PC that moves the execution view.
TEST_F(FrontTest, RegistersAreOvertyped) {
  start({"hello"});
  front_->DoAction(kActUserRegs);
  auto* w = static_cast<TwoPaneWindow*>(front_->ViewWindow(kViewRegisters, 0));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(front_->tk.focus, w->panes[1]);
  View* regs = front_->FindView(kViewRegisters, 0);
  // Typing on row 4 overtypes r4 with the expression 6*7, so the register becomes 42, shown as
  // 0x0000002a.
  TextPaneSetCursor(w->panes[1], 4);
  press('6');
  type("*7");
  press(kKeyEnter);
  EXPECT_EQ(regs->lines[4].right, "0x0000002a");
  EXPECT_EQ(front_->core()->reg(4), 42u);

  TextPaneSetCursor(w->panes[1], 0);
  // The '%' form is refused on r0's row with an error, and r0 keeps its value.
  press('%');
  type("nzcv");
  press(kKeyEnter);
  EXPECT_NE(front_->error_window(), nullptr);
  press(kKeyEscape);
  EXPECT_EQ(regs->lines[0].right, "0x00000000");

  // On row 16, the cpsr row, the same form is accepted.
  TextPaneSetCursor(w->panes[1], 16);
  press('%');
  type("NzCv_User32");
  press(kKeyEnter);
  EXPECT_EQ(regs->lines[16].right, "0xa0000010");

  // The PC at main's second line: the marker follows.
  uint32_t main_line28 = 0;
  for (const ViewLine& l : front_->FindView(kViewExecution)->lines)
    if (l.line == 28) main_line28 = l.address;
  ASSERT_NE(main_line28, 0u);
  TextPaneSetCursor(w->panes[1], 15);
  press(kKeyEnter);
  for (int i = 0; i < 12; ++i) press(kKeyBackspace);
  type(std::to_string(main_line28));
  press(kKeyEnter);
  EXPECT_EQ(front_->core()->pc(), main_line28);
  EXPECT_EQ(front_->FindView(kViewExecution)->lines[27].marker, '>');
}

// A program that reads the console gets what is typed into the Console
// Window, a line ended by Enter.
TEST_F(FrontTest, ProgramReadsTheConsoleWindow) {
  // main loops until r0 holds 10 and then makes its last SWI, after which the status reports
  // normal termination.
  dir_.write("echo.s",
             "        AREA    |echo|, CODE, READONLY\n"
             "        EXPORT  main\n"
             "        ENTRY\n"
             "main    SWI     4\n"
             "        SWI     0\n"
             "        CMP     r0, #10\n"
             "        BNE     main\n"
             "        SWI     0x11\n"
             "        END\n");
  ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELASM, {"-g", "echo.s", "-o", "echo.o"}, opts()).status, 0);
  ASSERT_EQ(test::run_tool(ZEL_TOOL_ZELLINK, {"-d", "-o", "echo", "echo.o"}, opts()).status, 0);
  start({"echo"});
  // The characters and Enter are queued before Go, so the running program reads them as one
  // console line, which "hi!" then appears as.
  for (char c : std::string("hi!")) host_.key(c);
  host_.key(kKeyEnter);
  front_->DoAction(kActGo);
  const auto& console = front_->console_lines();
  EXPECT_NE(std::find(console.begin(), console.end(), "hi!"), console.end());
  EXPECT_EQ(front_->status().rfind("Program terminated normally", 0), 0u) << front_->status();
}

}  // namespace
}  // namespace zel::wd
