// The menus of zelwd and what their items do: opening views, running the
// program, breakpoints and watchpoints, searching, the dialogs, and the keys
// taken before the menus' accelerators (the Command Window's line, register
// overtyping).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "dbg/dbg_evl2.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_lines.h"
#include "support/pattern.h"
#include "wd/wd_frontend.h"

namespace zel::wd {
namespace {

constexpr int kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00, kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200,
              kF9 = 0x4300, kF10 = 0x4400;

// Arguments follow the order the menu table reads best in; MenuItem itself takes the accelerator
// and label before the text.
MenuItem item(int action, char hot, const char* text, int accelerator = 0, const char* label = "", int flags = 0) {
  return MenuItem{action, hot, accelerator, label, flags, text};
}
// A separator has no action, hot letter or accelerator, only the separator flag.
MenuItem separator() { return MenuItem{0, 0, 0, "", kMenuSeparator, ""}; }
int ctrl(char c) { return CtrlKeyCode(c); }

// Only spaces are stripped, not tabs or other whitespace.
std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Memory... has ^M on the PC keyboard, where Ctrl-M and Enter are told
// apart by their scan codes; a terminal sends the same byte for both, so it
// answers to ^Y here and Enter stays Enter everywhere.
std::vector<Menu> WdMenus() {
  const int kOpens = kMenuOpensWindow;
  // Each menu gives its title, its hot letter and its items; an item's accelerator is a key code,
  // and its label is the text shown beside it.
  return {
      {"File", 'f',
       {item(kActAbout, 'a', "About zelwd..."), item(kActLoad, 'l', "Load File..."), separator(),
        item(kActExit, 'x', "Exit")}},
      {"Window", 'w',
       {item(kActBack, 'b', "Back"), item(kActFront, 'f', "Front"), item(kActClose, 'c', "Close"), separator(),
        item(kActSearch, 's', "Search...", kF2, "F2"), item(kActSearchRepeat, 'r', "Search Repeat", kF3, "F3"),
        item(kActGotoLine, 'g', "Goto Source Line...", kF4, "F4"), separator(),
        item(kActInterleave, 'i', "Toggle Interleaving", kF7, "F7")}},
      {"View", 'v',
       {item(kActLocals, 'l', "Local Variables", ctrl('l'), "^L", kOpens),
        item(kActGlobals, 'g', "Global Variables", ctrl('g'), "^G", kOpens),
        item(kActExpression, 'e', "Expression...", ctrl('e'), "^E", kOpens), separator(),
        item(kActSearchPaths, 'p', "Search Paths", ctrl('p'), "^P", kOpens),
        item(kActSourceFiles, 'f', "Source Files", ctrl('f'), "^F", kOpens),
        item(kActFunctions, 'n', "Function Names", ctrl('n'), "^N", kOpens),
        item(kActBacktrace, 't', "Backtrace", ctrl('t'), "^T", kOpens), separator(),
        item(kActMemory, 'm', "Memory...", ctrl('y'), "^Y", kOpens),
        item(kActDisassembly, 'd', "Disassembly...", ctrl('d'), "^D", kOpens),
        item(kActLowSymbols, 'v', "Low Level Symbols", ctrl('z'), "^Z", kOpens), separator(),
        item(kActBreakpoints, 'b', "Breakpoints", ctrl('b'), "^B", kOpens),
        item(kActWatchpoints, 'w', "Watchpoints", ctrl('w'), "^W", kOpens), separator(),
        item(kActConsole, 'n', "Console", 0, "", kOpens), item(kActRdiLog, 'r', "RDI Protocol Log", 0, "", kOpens),
        item(kActStatusBar, 's', "Status Bar", 0, "", kOpens),
        item(kActCommandWindow, 'c', "Command Window", ctrl('k'), "^K", kOpens)}},
      {"Registers", 'r',
       {item(kActUserRegs, 'u', "User Regs", kF5, "F5", kOpens), item(kActFiqRegs, 'f', "Fiq Regs", 0, "", kOpens),
        item(kActIrqRegs, 'i', "Irq Regs", 0, "", kOpens), item(kActSvcRegs, 's', "Svc Regs", 0, "", kOpens),
        item(kActAbortRegs, 'a', "Abort Regs", 0, "", kOpens), item(kActUndefRegs, 'n', "Undef Regs", 0, "", kOpens),
        separator(), item(kActFpRegs, 'n', "FP Regs", kF6, "F6", kOpens),
        item(kActRawFpRegs, 'n', "Raw FP Regs", 0, "", kOpens), separator(),
        item(kActCp15Regs, 'n', "CoPro15 Regs", 0, "", kOpens),
        item(kActRawCp15Regs, 'n', "Raw CoPro15 Regs", 0, "", kOpens)}},
      {"Execute", 'e',
       {item(kActGo, 'g', "Go", kF8, "F8"), item(kActStep, 's', "Step", kF9, "F9"),
        item(kActStepIn, 'i', "Step In", kF10, "F10"), separator(), item(kActSetBreakpoint, 'b', "Set Breakpoint..."),
        item(kActSetWatchpoint, 'w', "Set Watchpoint"), separator(),
        item(kActCurrentContext, 'x', "Current Context", ctrl('x'), "^X")}},
      {"Options", 'o',
       {item(kActLogLevel, 's', "Set RDI Log Level..."),
        item(kActAddSearchPath, 'a', "Add Search Path...", ctrl('a'), "^A")}},
  };
}

void FrontEnd::DoAction(int action) {
  // Every action from kActLocals on in the enumeration needs a loaded core, except the four
  // windows that can open without one, so the check depends on the enum's order.
  const bool needs_core = action >= kActLocals && action != kActConsole && action != kActRdiLog &&
                          action != kActStatusBar && action != kActCommandWindow;
  if (needs_core && !core_) {
    ShowError("No target");
    return;
  }
  switch (action) {
    case kActAbout: AboutBox(); break;
    case kActLoad: LoadDialog(); break;
    // exit_requested_ records the choice; tk.quit is what makes WdMainLoop stop.
    case kActExit: exit_requested_ = true, tk.quit = true; break;
    case kActBack: WindowCycle(true); break;
    case kActFront: WindowCycle(false); break;
    case kActClose: CloseFocusedWindow(); break;
    case kActSearch: SearchDialog(); break;
    case kActSearchRepeat: SearchAgain(nullptr); break;
    case kActGotoLine: GotoLineDialog(); break;
    case kActInterleave: ToggleInterleave(); break;
    case kActLocals: OpenView(kViewLocals, 0); break;
    case kActGlobals: OpenView(kViewGlobals, 0); break;
    case kActExpression: ExpressionDialog(); break;
    case kActSearchPaths: OpenView(kViewSearchPaths, 0); break;
    case kActSourceFiles: OpenView(kViewSourceFiles, 0); break;
    case kActFunctions: OpenView(kViewFunctions, 0); break;
    case kActBacktrace: OpenView(kViewBacktrace, 0); break;
    case kActMemory: AddressDialog("View Memory", kViewMemory); break;
    case kActDisassembly: AddressDialog("Disassemble Memory", kViewDisassembly); break;
    case kActLowSymbols: OpenView(kViewLowSymbols, 0); break;
    case kActBreakpoints: OpenView(kViewBreakpoints, 0); break;
    case kActWatchpoints: OpenView(kViewWatchpoints, 0); break;
    case kActConsole:
      OpenConsole();
      // The console pane takes the focus once opened, so the next keys go to it; the log window
      // below works the same way.
      WidgetSetFocus(console_window_->pane);
      break;
    case kActRdiLog:
      OpenLogWindow();
      WidgetSetFocus(log_window_->pane);
      break;
    case kActStatusBar:
      if (status_bar_) WidgetToFront(status_bar_);
      break;
    case kActCommandWindow: OpenCommandWindow(); break;
    case kActUserRegs: case kActFiqRegs: case kActIrqRegs: case kActSvcRegs: case kActAbortRegs: case kActUndefRegs:
      // The mode index is the action's offset from kActUserRegs, so kActUserRegs gives 0; the six
      // register actions must stay consecutive in this order.
      OpenView(kViewRegisters, action - kActUserRegs);
      break;
    // The second argument is the coprocessor number, 1 for the FP views and 15 for the CoPro15
    // views.
    case kActFpRegs: OpenView(kViewCoproc, 1); break;
    case kActRawFpRegs: OpenView(kViewRawCoproc, 1); break;
    case kActCp15Regs: OpenView(kViewCoproc, 15); break;
    case kActRawCp15Regs: OpenView(kViewRawCoproc, 15); break;
    case kActGo: case kActStep: case kActStepIn: Execute(action); break;
    case kActSetBreakpoint: SetBreakpointDialog(); break;
    case kActSetWatchpoint: SetWatchpoint(); break;
    case kActCurrentContext:
      // Any context the user moved to is dropped for the execution point before every view
      // regenerates.
      current_ = core_->execution_context();
      UpdateAllViews();
      if (Window* w = ViewWindow(kViewExecution)) RaiseWindow(w);
      break;
    case kActLogLevel: LogLevelDialog(); break;
    case kActAddSearchPath: SearchPathDialog(); break;
    default: break;
  }
}

// Keys for the Command Window's line are taken before the accelerators, so
// that no accelerator can take a key the line needs; the rest go to the
// menu bar's hook.
int FrontEnd::KeyHook(const Event& e) {
  // Applies only while the Command Window's pane has the focus.
  if (e.type == kEvKey && command_window_ && tk.focus == command_window_->pane) {
    const int key = e.value, ch = key & 0xFF;
    bool taken = true;
    if (key == kKeyEnter) {
      std::string line = command_edit_;
      command_edit_.clear();
      // The typed text is appended to the last line, which holds the "> " prompt, and a fresh
      // prompt line is added before the command runs, so RunCommand's output follows the echoed
      // line.
      command_lines_.back() += line;
      command_lines_.emplace_back("> ");
      RunCommand(line);
    } else if (key == kKeyBackspace) {
      if (!command_edit_.empty()) command_edit_.pop_back();
    } else if (ch >= 32 && ch < 127) {
      // Lines are capped at 200 characters; further printable keys are still taken, but dropped.
      if (command_edit_.size() < 200) command_edit_ += char(ch);
    } else {
      // Other keys, such as arrows and function keys, fall through to the register check and then
      // the menu hook.
      taken = false;
    }
    if (taken) {
      // command_window_ is tested again because RunCommand may have closed it.
      if (command_window_) {
        // The cursor goes to the last line so the prompt stays in view.
        TextPaneSetCursor(command_window_->pane, TextPaneLineCount(command_window_->pane) - 1);
        WindowRefresh(command_window_);
      }
      return kHandled;
    }
  }
  // Overtyping a register: a printable key or Enter in a register view.
  if (e.type == kEvKey && core_) {
    ViewSlot* slot = FocusedSlot();
    TextPane* pane = FocusedPane();
    const int ch = e.value & 0xFF;
    // Space (32) is excluded, so only Enter or a visible character starts an edit, and the cursor
    // must sit on one of the view's generated lines.
    if (slot && pane && slot->view.type == kViewRegisters && (e.value == kKeyEnter || (ch > 32 && ch < 127)) &&
        pane->cursor_line >= 0 && size_t(pane->cursor_line) < slot->view.lines.size()) {
      // Enter opens the dialog on the register's current value; a character opens it holding just
      // that character, so typing replaces the value.
      EditRegister(slot->view.param, pane->cursor_line, e.value == kKeyEnter ? std::string() : std::string(1, char(ch)));
      return kHandled;
    }
  }
  return menu_hook_ ? menu_hook_(e) : kPassOn;
}

// The register on a line of a register view gets the value of the text: an
// expression, or on the cpsr and spsr lines a PSR written with '%'. Enter
// (the dialog's OK) commits it.
void FrontEnd::EditRegister(int mode_index, int line, const std::string& typed) {
  View* view = FindView(kViewRegisters, mode_index);
  if (!view || size_t(line) >= view->lines.size()) return;
  const std::string name = view->lines[size_t(line)].left;
  const std::string initial = typed.empty() ? view->lines[size_t(line)].right : typed;
  // name, line and mode_index are captured by value, since the view's lines are regenerated before
  // the dialog is confirmed.
  OpenDialog("Edit Register", {{name, initial, 80}}, {}, [this, mode_index, line, name](const std::vector<std::string>& v) {
    const std::string text = v.empty() ? std::string() : trim(v[0]);
    const bool psr = name == "cpsr" || name == "spsr";
    uint32_t value = 0;
    int e = 0;
    // The '%' form is accepted only on the cpsr and spsr lines; anywhere else it is a syntax
    // error.
    if (!text.empty() && text[0] == '%') {
      e = psr ? dbg::parse_psr_text(text, value) : dbg::kErrSyntax;
    } else {
      // An expression evaluates in the context the user is viewing while that is still valid,
      // otherwise at the execution point.
      const dbg::Context context = core_->context_valid(current_) ? current_ : core_->execution_context();
      e = dbg::evaluate_integer(*core_, context, text, value);
    }
    if (e) {
      ShowError(core_->error_text(e));
      return;
    }
    const uint32_t mask = line < 15 ? 1u << line : line == 15 ? RDIReg_PC : line == 16 ? RDIReg_CPSR : RDIReg_SPSR;
    const uint32_t mode = RegisterViewMode(mode_index, core_->mode32());
    if (core_->rdi(core_->target().RDI_CPUwrite(mode, mask, &value)) != 0) {
      ShowError(core_->error_text(dbg::kRdiError));
      return;
    }
    // The core's register cache and execution point follow the target (a
    // new PC moves the execution view); every view is regenerated.
    core_->refresh_registers();
    core_->refresh_execution_context();
    current_ = core_->execution_context();
    UpdateAllViews();
  });
}

// --- dialogs

void FrontEnd::OpenDialog(const std::string& title, const std::vector<DialogField>& fields,
                          const std::vector<std::string>& notes, DialogAction action) {
  const int width = 60;
  // Two rows per field, one per note and five for the frame and margins; e.g. one field and seven
  // notes give 1*2 + 7 + 5 = 14 rows.
  const int height = int(fields.size()) * 2 + int(notes.size()) + 5;
  // The input lines, shared by the dialog's actions and freed with them.
  auto inputs = std::make_shared<std::vector<InputLine*>>();
  DialogBox* d = nullptr;
  // The OK action reads the inputs' text when the dialog is confirmed; inputs is filled only after
  // the box exists, which is why the vector is shared rather than copied into the lambda.
  DialogFn ok = [action, inputs](DialogBox*) {
    std::vector<std::string> values;
    for (InputLine* in : *inputs) values.push_back(in->text);
    action(values);
    return true;
  };
  // The box is centred on the screen; if it cannot be created, the action never runs.
  if (DialogBoxCreate(&d, (kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height, tk.root, title, ok,
                      nullptr) != kWdOk)
    return;
  int row = 2;
  for (const DialogField& f : fields) {
    DialogBoxAddPrompt(d, 2, row, f.prompt);
    InputLine* in = nullptr;
    // An input starts three columns after its prompt, e.g. "File" at column 2 puts it at column 7,
    // or at column 2 with no prompt; width - col - 2 keeps two columns clear on the right.
    const int col = f.prompt.empty() ? 2 : int(f.prompt.size()) + 3;
    DialogBoxAddInputLine(d, &in, col, row, width - col - 2, f.initial, f.max_length);
    inputs->push_back(in);
    row += 2;
  }
  // Notes are indented to column 4, one per row below the last field.
  for (const std::string& n : notes) DialogBoxAddPrompt(d, 4, row++, n);
}

void FrontEnd::AboutBox() {
  DialogBox* d = nullptr;
  const int width = 36, height = 7;
  if (DialogBoxCreate(&d, (kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height, tk.root,
                      "About zelwd", nullptr, nullptr) != kWdOk)
    return;
  // The text "\n       zelwd Version 1.01\n": its line after the first.
  DialogBoxAddPrompt(d, 1, 2, "       zelwd Version 1.01");
  // The box takes the focus so keys reach it at once.
  WidgetSetFocus(d);
}

void FrontEnd::LoadDialog() {
  // The two fields start with the current image name and its arguments.
  OpenDialog("Load File", {{"File", image_name_}, {"Args", image_arguments_}}, {},
             [this](const std::vector<std::string>& v) {
               // Nothing happens without a core or with a blank file name; Refresh follows the
               // load so the new image's state is shown.
               if (!core_ || v.size() < 2 || trim(v[0]).empty()) return;
               LoadImage(trim(v[0]), trim(v[1]));
               Refresh();
             });
}

void FrontEnd::AddressDialog(const std::string& title, int view_type) {
  OpenDialog(title, {{"Address", "0x8000"}}, {}, [this, view_type](const std::vector<std::string>& v) {
    uint32_t address = 0;
    // The address evaluates in the context being viewed while it is valid, otherwise at the
    // execution point.
    const dbg::Context context = core_->context_valid(current_) ? current_ : core_->execution_context();
    if (int e = dbg::evaluate_integer(*core_, context, v.empty() ? "" : v[0], address)) {
      ShowError(core_->error_text(e));
      return;
    }
    OpenView(view_type, 0, address);
  });
}

void FrontEnd::ExpressionDialog() {
  OpenDialog("View Expression", {{"", "", 80}}, {}, [this](const std::vector<std::string>& v) {
    if (v.empty() || trim(v[0]).empty()) return;
    // Each confirmed expression is added to the list the expressions view shows.
    expressions_.push_back(trim(v[0]));
    OpenView(kViewExpressions, 0);
  });
}

void FrontEnd::LogLevelDialog() {
  OpenDialog("Set RDI log level", {{"Value", "0"}}, {}, [this](const std::vector<std::string>& v) {
    uint32_t level = 0;
    // The level is always evaluated at the execution point, never at current_.
    const dbg::Context context = core_->execution_context();
    if (int e = dbg::evaluate_integer(*core_, context, v.empty() ? "" : v[0], level)) {
      ShowError(core_->error_text(e));
      return;
    }
    if (core_->rdi(core_->target().RDI_info(RDI_Set_Log_Level, &level, nullptr)) != 0) {
      ShowError(core_->error_text(dbg::kRdiError));
      return;
    }
    // A nonzero level opens the log window so its entries can be seen.
    if (level) OpenLogWindow();
  });
}

void FrontEnd::SearchPathDialog() {
  OpenDialog("Add Search Path", {{"", "", 80}}, {}, [this](const std::vector<std::string>& v) {
    if (v.empty() || trim(v[0]).empty()) return;
    search_paths_.push_back(trim(v[0]));
    // Every view is regenerated once the new list has been applied.
    ApplySearchPaths();
    UpdateAllViews();
  });
}

// --- breakpoints and watchpoints

void FrontEnd::SetBreakpointDialog() {
  ViewSlot* slot = FocusedSlot();
  TextPane* pane = FocusedPane();
  // Only execution and disassembly views qualify, since their lines carry source line numbers or
  // addresses.
  if (!slot || !pane || (slot->view.type != kViewExecution && slot->view.type != kViewDisassembly)) {
    ShowError("Cannot set a breakpoint in current window");
    return;
  }
  const int index = pane->cursor_line;
  if (index < 0 || size_t(index) >= slot->view.lines.size()) {
    ShowError("Cannot set a breakpoint in current window");
    return;
  }
  const ViewLine& line = slot->view.lines[size_t(index)];
  char location[48];
  // The Location field is prefilled with the line's source line number, else its address as
  // "@0x...", else nothing.
  if (line.line) std::snprintf(location, sizeof location, "%lu", (unsigned long)line.line);
  else if (line.has_address) std::snprintf(location, sizeof location, "@0x%lx", (unsigned long)line.address);
  else location[0] = 0;
  const dbg::Section* section = slot->view.section;
  const uint32_t file = slot->view.file;
  // section and file are copied into the resolver, so it keeps working from the view as it was
  // when the dialog opened.
  auto resolve = [this, section, file](const std::string& text, dbg::BreakLocation& loc) -> int {
    uint32_t line_number = 0, address = 0;
    // Text starting with '@' goes through parse_context and makes an address breakpoint.
    if (!text.empty() && text[0] == '@') {
      dbg::Context c;
      if (int e = core_->parse_context(text, core_->execution_context(), c)) return e;
      loc.kind = dbg::kBreakAddress;
      loc.address = c.address;
      return 0;
    }
    // Any other text must be a decimal line number in the view's file; a view with no section or
    // file refuses it.
    if (!section || !file || text.empty() || std::sscanf(text.c_str(), "%u", &line_number) != 1) return dbg::kErrSyntax;
    if (int e = dbg::position_address(*section, file, line_number, 1, 0, address)) return e;
    dbg::Context c;
    core_->context_at(address, c);
    // The line's address must fall inside a known scope; the breakpoint records that scope's name
    // together with file, line and statement 1.
    if (!c.section || c.scope <= 0) return dbg::kErrIncompleteBreak;
    loc.kind = dbg::kBreakSource;
    loc.section = c.section;
    loc.scope = c.scope;
    loc.name = c.section->scopes[size_t(c.scope)].name;
    loc.file = file;
    loc.line = line_number;
    loc.statement = 1;
    loc.address = address;
    return 0;
  };
  const int width = 56, height = 10;
  DialogBox* d = nullptr;
  auto inputs = std::make_shared<std::vector<InputLine*>>();
  DialogFn ok = [this, inputs, resolve](DialogBox*) {
    std::vector<std::string> v;
    for (InputLine* in : *inputs) v.push_back(in->text);
    dbg::BreakLocation loc;
    if (int e = resolve(trim(v[0]), loc)) {
      ShowError(core_->error_text(e));
      return true;
    }
    // atoi gives 0 for text that is not a number.
    int count = std::atoi(v[1].c_str());
    int e = core_->set_breakpoint(loc, count, trim(v[2]), false, "");
    // Views are regenerated even when setting fails, so they keep matching the core.
    UpdateAllViews();
    if (e) ShowError(core_->error_text(e));
    return true;
  };
  if (DialogBoxCreate(&d, (kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height, tk.root,
                      "Edit Break Point", ok, nullptr) != kWdOk)
    return;
  // Fields sit on rows 2, 4 and 6 with inputs at column 14; v[0], v[1] and v[2] in the OK action
  // follow this order.
  const char* prompts[3] = {"Location", "Count", "Expression"};
  const std::string initial[3] = {location, "1", ""};
  for (int i = 0; i < 3; ++i) {
    DialogBoxAddPrompt(d, 2, 2 + i * 2, prompts[i]);
    InputLine* in = nullptr;
    DialogBoxAddInputLine(d, &in, 14, 2 + i * 2, width - 16, initial[i], 80);
    inputs->push_back(in);
  }
  Button* del = nullptr;
  // Delete resolves the same Location text as OK but removes the breakpoint, then closes the
  // dialog.
  ButtonCreate(&del, width - 10, height - 2, d, "Delete", [this, d, inputs, resolve](void*) {
    dbg::BreakLocation loc;
    int e = resolve(trim((*inputs)[0]->text), loc);
    if (!e) e = core_->delete_breakpoint(loc);
    // Closing the dialog destroys this button and its captures: only
    // locals are used after it.
    FrontEnd* self = this;
    DialogBoxCancel(d);
    self->UpdateAllViews();
    if (e) self->ShowError(self->core_->error_text(e));
  });
}

void FrontEnd::SetWatchpoint() {
  ViewSlot* slot = FocusedSlot();
  TextPane* pane = FocusedPane();
  // Only views listing named items (locals, globals, expressions) can take a watchpoint; the
  // watched name is the cursor line's left column.
  const bool items = slot && (slot->view.type == kViewLocals || slot->view.type == kViewGlobals ||
                              slot->view.type == kViewExpressions);
  if (!items || !pane || pane->cursor_line < 0 || size_t(pane->cursor_line) >= slot->view.lines.size()) {
    ShowError("Cannot set a watchpoint in current window");
    return;
  }
  const dbg::Context context = core_->context_valid(current_) ? current_ : core_->execution_context();
  int e = core_->set_watchpoint(context, slot->view.lines[size_t(pane->cursor_line)].left);
  UpdateAllViews();
  if (e) ShowError(core_->error_text(e));
}

// --- windows, searching and the execution view

void FrontEnd::WindowCycle(bool back) {
  // Top-level windows in stacking order, bottom first, so the last is the topmost.
  std::vector<Window*> windows;
  for (Widget* w = tk.root->children; w; w = w->next)
    if (w->kind == kOnePaneWindow || w->kind == kTwoPaneWindow) windows.push_back(static_cast<Window*>(w));
  if (windows.size() < 2) return;
  // With [A, B, C] and C on top, raising A then B gives [C, A, B]: the old top sinks to the bottom
  // and B comes up. Front raises the bottom window instead: [B, C, A].
  if (back) {
    // Every other window comes in front of the top one, in order.
    Window* top = windows.back();
    for (Window* w : windows)
      if (w != top) RaiseWindow(w);
  } else {
    RaiseWindow(windows.front());
  }
  // The window now last among the root's children gets the focus; in a two-pane window it goes to
  // panes[1].
  Window* now = nullptr;
  for (Widget* w = tk.root->children; w; w = w->next)
    if (w->kind == kOnePaneWindow || w->kind == kTwoPaneWindow) now = static_cast<Window*>(w);
  if (!now) return;
  if (now->kind == kOnePaneWindow) WidgetSetFocus(static_cast<OnePaneWindow*>(now)->pane);
  else WidgetSetFocus(static_cast<TwoPaneWindow*>(now)->panes[1]);
}

void FrontEnd::CloseFocusedWindow() {
  // Climbs from the focus to the top-level window holding it; with the focus outside every window
  // nothing is closed.
  for (Widget* w = tk.focus; w; w = w->parent) {
    if (w->parent == tk.root && (w->kind == kOnePaneWindow || w->kind == kTwoPaneWindow)) {
      auto* window = static_cast<Window*>(w);
      // A window's own close callback, when set, replaces plain destruction.
      if (window->callbacks.close) window->callbacks.close(window);
      else WidgetDestroy(window);
      return;
    }
  }
}

namespace {

// Searches the lines after `from` (wrapping round) for the pattern; the
// line index or -1.
int search_lines(const ReProgram& program, const TextSource& a, const TextSource* b, int from) {
  const int count = a.line_count ? a.line_count() : 0;
  // The scan starts after `from` and wraps: count 5 and from 3 check 4, 0, 1, 2, 3, so the current
  // line is tried last; a source with no lines gives -1.
  for (int step = 1; step <= count; ++step) {
    const int i = (from + step) % count;
    if (re_search(program, a.line_text(i)) >= 0) return i;
    // A match in the other source's line at the same index counts too, which keeps both panes of a
    // window on one row.
    if (b && b->line_text && re_search(program, b->line_text(i)) >= 0) return i;
  }
  return -1;
}

}  // namespace

void FrontEnd::SearchDialog() {
  TextPane* pane = FocusedPane();
  if (!pane) {
    ShowError("Cannot search in current window");
    return;
  }
  const std::vector<std::string> notes = {"* 0 or more", "? 0 or 1", "+ 1 or more", "\\ Quotes Special Character",
                                          "() Brackets", ".  Any char", "[] One of set"};
  // The search runs in the pane that had the focus when the dialog opened.
  OpenDialog("Regular Expression Search", {{"", last_search_, 80}}, notes, [this, pane](const std::vector<std::string>& v) {
    if (v.empty()) return;
    last_search_ = v[0];
    // If the pane has left the tree by the time the dialog is confirmed, the search falls back to
    // the focused pane.
    SearchAgain(WidgetInTree(pane) ? pane : nullptr);
  });
}

void FrontEnd::SearchAgain(TextPane* pane) {
  if (!pane) pane = FocusedPane();
  if (!pane) {
    ShowError("Cannot search in current window");
    return;
  }
  if (last_search_.empty()) {
    ShowError("No search expression");
    return;
  }
  ReProgram program;
  if (re_compile_search(last_search_, program) != ReStatus::Ok) {
    ShowError("Bad Regular Expression");
    return;
  }
  // The status is saved and Refresh shows "Searching" while the search runs; the old text is
  // restored afterwards whether or not anything is found.
  const std::string previous = status_text_;
  SetStatus("Searching");
  Refresh();
  Widget* window = pane->parent;
  TwoPaneWindow* two = window && window->kind == kTwoPaneWindow ? static_cast<TwoPaneWindow*>(window) : nullptr;
  const TextSource* other = nullptr;
  // In a two-pane window the other pane's source is searched as well.
  if (two) other = two->panes[0] == pane ? (two->panes[1] ? &two->panes[1]->source : nullptr)
                                         : (two->panes[0] ? &two->panes[0]->source : nullptr);
  const int found = search_lines(program, pane->source, other, pane->cursor_line);
  SetStatus(previous);
  if (found < 0) {
    ShowError("Expression Not Found");
    return;
  }
  if (two) {
    // Both panes move to the found row so they stay aligned.
    for (TextPane* p : two->panes)
      if (p) TextPaneSetCursor(p, found);
  } else {
    TextPaneSetCursor(pane, found);
  }
  WindowRefresh(static_cast<Window*>(window));
}

void FrontEnd::GotoLineDialog() {
  if (!FocusedPane()) {
    ShowError("Cannot search in current window");
    return;
  }
  ViewSlot* slot = FocusedSlot();
  if (!slot || slot->view.type != kViewExecution || !slot->view.file) {
    ShowError("Current window is not a source window");
    return;
  }
  OpenDialog("Goto Source Line", {{"Line", ""}}, {}, [this, slot](const std::vector<std::string>& v) {
    // Text that is not a number gives 0.
    const unsigned long n = v.empty() ? 0 : std::strtoul(v[0].c_str(), nullptr, 10);
    // The first view line with that source line number is selected in both panes; with no match
    // the window is left as it was.
    for (size_t i = 0; i < slot->view.lines.size(); ++i) {
      if (slot->view.lines[i].line == n && slot->window) {
        auto* w = static_cast<TwoPaneWindow*>(slot->window);
        for (TextPane* p : w->panes)
          if (p) TextPaneSetCursor(p, int(i));
        WindowRefresh(w);
        return;
      }
    }
  });
}

void FrontEnd::ToggleInterleave() {
  ViewSlot* slot = FocusedSlot();
  // Any code view may be focused, but the toggle is applied to the execution views.
  if (!slot || (slot->view.type != kViewExecution && slot->view.type != kViewDisassembly)) {
    ShowError("The current window does not contain code");
    return;
  }
  for (auto& s : views_)
    if (s->view.type == kViewExecution) {
      // Each execution view is regenerated and the execution point shown again.
      s->view.interleave = !s->view.interleave;
      UpdateView(*s);
      ShowExecutionPoint();
    }
}

}  // namespace zel::wd
