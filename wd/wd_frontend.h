// zelwd's front end: the debugger core driven from windows. It owns the
// toolkit on its host, the menu bar and status bar, the console, RDI log,
// command and error windows, the views, and the one DebugCore with its
// target; it is the core's client and gives the target its host interface
// (the program's console is the Console Window, the target's log the RDI
// log window).
//
// There is no second copy of debugger logic here: running, breakpoints,
// expressions and every view's text are the core's (wd_views).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbg/dbg_core.h"
#include "wd/classes.h"
#include "wd/wd_options.h"
#include "wd/wd_views.h"

namespace zel::wd {

// The menu actions.
enum WdAction : int {
  kActAbout = 1, kActLoad, kActExit,
  kActBack, kActFront, kActClose, kActSearch, kActSearchRepeat, kActGotoLine, kActInterleave,
  kActLocals, kActGlobals, kActExpression, kActSearchPaths, kActSourceFiles, kActFunctions, kActBacktrace,
  kActMemory, kActDisassembly, kActLowSymbols, kActBreakpoints, kActWatchpoints, kActConsole, kActRdiLog,
  kActStatusBar,
  kActUserRegs, kActFiqRegs, kActIrqRegs, kActSvcRegs, kActAbortRegs, kActUndefRegs,
  kActFpRegs, kActRawFpRegs, kActCp15Regs, kActRawCp15Regs,
  kActGo, kActStep, kActStepIn, kActSetBreakpoint, kActSetWatchpoint, kActCurrentContext,
  kActLogLevel, kActAddSearchPath, kActCommandWindow,
};

// The menus of the menu bar, left to right.
std::vector<Menu> WdMenus();

// Builds the target that the options choose; null when there is none.
using WdTargetFactory = std::function<std::unique_ptr<RDI_ProcTable>(const dbg::CoreOptions&)>;

// Console Window limits: lines kept and characters a line.
constexpr size_t kConsoleLines = 1000;
constexpr size_t kConsoleLineLength = 256;

// The host as the front end's toolkit sees it: input read while the
// program ran (all but the stop keys) waits here and comes first, so that
// keys typed ahead are not lost.
class TypeaheadHost : public WdHost {
 public:
  explicit TypeaheadHost(WdHost* inner) : inner_(inner) {}
  bool has_mouse() const override { return inner_->has_mouse(); }
  long now_cs() override { return inner_->now_cs(); }
  HostInput next_input(int timeout_ms) override;
  void put_cells(int row, int col, const Cell* cells, int count) override { inner_->put_cells(row, col, cells, count); }
  void flush() override { inner_->flush(); }
  bool more_input_possible() const override {
    return !queued.empty() || (!ended && inner_->more_input_possible());
  }
  WdHost* inner() { return inner_; }

  std::deque<HostInput> queued;
  bool ended = false;  // the inner host's input has ended

 private:
  WdHost* inner_;
};

class FrontEnd : public dbg::CoreClient {
 public:
  explicit FrontEnd(WdHost* host);
  ~FrontEnd() override;
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // Start-up: toolkit, menus, console and status; the target through the
  // core; the execution view; the image; the About box and any message of
  // the command line in the Error Window. 0, or 1 when the toolkit could not
  // start.
  int Start(const WdOptions& options, const WdTargetFactory& make_target);
  // The main loop until Exit or the end of input.
  void Run();
  // Closes the target and the toolkit.
  void Close();

  void DoAction(int action);

  // --- CoreClient
  void write(std::string_view text) override;
  bool interrupted() override;

  // --- the program's console (the host interface's ends)
  void ConsoleOutput(std::string_view text);
  bool ConsoleReadLine(std::string& line);
  int ConsoleReadChar();
  void LogOutput(std::string_view text);
  bool PollStop();

  // --- pieces the tests look at
  Toolkit tk;
  dbg::DebugCore* core() { return core_.get(); }
  const std::string& status() const { return status_text_; }
  const std::string& error_message() const { return error_text_; }
  DialogBox* error_window() { return error_window_; }
  View* FindView(int type, int param = 0);
  Window* ViewWindow(int type, int param = 0);
  OnePaneWindow* console_window() { return console_window_; }
  OnePaneWindow* command_window() { return command_window_; }
  OnePaneWindow* log_window() { return log_window_; }
  const std::deque<std::string>& console_lines() const { return console_; }
  // Runs one command of the Command Window (its output goes there).
  void RunCommand(const std::string& line);
  // Shows a message in the Error Window (one at a time: a newer message
  // replaces the one shown).
  void ShowError(const std::string& message);
  void SetStatus(const std::string& text);
  // Recomposes the screen now.
  void Refresh();
  bool exit_requested() const { return exit_requested_; }
  // Gives the focus to the topmost window when nothing holds it.
  void EnsureFocus();

 private:
  struct ViewSlot {
    View view;
    Window* window = nullptr;
  };

  // Views and windows.
  ViewSlot& Slot(int type, int param, uint32_t address = 0);
  void OpenView(int type, int param, uint32_t address = 0);
  void UpdateView(ViewSlot& slot);
  void UpdateAllViews();
  void CreateViewWindow(ViewSlot& slot);
  void RaiseWindow(Window* w);
  ViewSlot* SlotOfWindow(const Widget* w);
  ViewSlot* FocusedSlot();
  TextPane* FocusedPane();
  void OpenConsole();
  void OpenLogWindow();
  void OpenCommandWindow();
  void ShowExecutionPoint();

  // Actions.
  void Execute(int kind);  // kActGo, kActStep, kActStepIn
  void LoadImage(const std::string& name, const std::string& arguments);
  void SetBreakpointDialog();
  void SetWatchpoint();
  void EditRegister(int mode_index, int line, const std::string& typed);
  void SearchDialog();
  void SearchAgain(TextPane* pane);  // null: the focused pane
  void GotoLineDialog();
  void ToggleInterleave();
  void AboutBox();
  void AddressDialog(const std::string& title, int view_type);
  void ExpressionDialog();
  void LogLevelDialog();
  void SearchPathDialog();
  void LoadDialog();
  void WindowCycle(bool back);
  void CloseFocusedWindow();
  using DialogAction = std::function<void(const std::vector<std::string>& values)>;
  struct DialogField {
    std::string prompt, initial;
    int max_length = 80;
  };
  void OpenDialog(const std::string& title, const std::vector<DialogField>& fields,
                  const std::vector<std::string>& notes, DialogAction action);

  // Keys before the menu accelerators: text for the Command Window.
  int KeyHook(const Event& e);
  void ApplySearchPaths();
  std::string StopMessage();
  void AppendCommandOutput(const std::string& text);

  TypeaheadHost typeahead_;
  WdHost* host_;  // &typeahead_
  std::function<int(const Event&)> menu_hook_;
  MenuBar* menu_bar_ = nullptr;
  StatusBar* status_bar_ = nullptr;
  std::string status_text_;
  OnePaneWindow* console_window_ = nullptr;
  OnePaneWindow* log_window_ = nullptr;
  OnePaneWindow* command_window_ = nullptr;
  DialogBox* error_window_ = nullptr;
  std::string error_text_;

  std::deque<std::string> console_;
  std::string console_edit_;      // the line being typed for the program
  bool console_reading_ = false;
  std::deque<std::string> log_;
  std::deque<std::string> command_lines_;
  std::string command_edit_;

  std::unique_ptr<RDI_ProcTable> target_;
  std::unique_ptr<dbg::DebugCore> core_;
  HostInterface host_interface_{};
  dbg::Context current_;
  std::vector<std::unique_ptr<ViewSlot>> views_;
  std::vector<std::string> expressions_;
  std::vector<std::string> search_paths_;
  std::string image_name_, image_arguments_;
  std::string last_search_;
  bool running_ = false;
  bool exit_requested_ = false;
  bool stop_asked_ = false;
  long last_refresh_cs_ = 0;
};

}  // namespace zel::wd
