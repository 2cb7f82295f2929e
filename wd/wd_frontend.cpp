// The front end's start-up, windows, views, the program's console and the
// runs of the program. Menu actions and dialogs are in wd_actions.cpp.
#include "wd/wd_frontend.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "dbg/dbg_display.h"
#include "dbg/dbg_image.h"
#include "dbg/dbg_regview.h"
#include "dbg/interrupt.h"

namespace zel::wd {
namespace {

// The host interface of the program being debugged.
FrontEnd* front(void* arg) { return static_cast<FrontEnd*>(arg); }

void host_debug_print(void* arg, const char* format, va_list args) {
  char buffer[1024];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n > 0) front(arg)->LogOutput(std::string_view(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
}
// The debug pause polls the keyboard rather than waiting on it.
void host_debug_pause(void* arg) { front(arg)->PollStop(); }
void host_write_char(void* arg, int c) {
  const char ch = char(c);
  front(arg)->ConsoleOutput(std::string_view(&ch, 1));
}
int32_t host_write(void* arg, const char* buffer, int32_t count) {
  if (count <= 0) return 0;
  front(arg)->ConsoleOutput(std::string_view(buffer, size_t(count)));
  return count;
}
int host_read_char(void* arg) { return front(arg)->ConsoleReadChar(); }
char* host_read_line(void* arg, char* buffer, int32_t size) {
  if (size <= 0) return nullptr;
  std::string line;
  if (!front(arg)->ConsoleReadLine(line)) return nullptr;
  line += '\n';
  const size_t n = std::min(line.size(), size_t(size - 1));
  line.copy(buffer, n);
  buffer[n] = 0;
  return buffer;
}
int host_poll(void* arg) { return front(arg)->PollStop() ? 1 : 0; }
void host_fatal(void* arg, const char* message, int) { front(arg)->ShowError(message ? message : "target failure"); }

// Adds text to a line buffer: newlines end lines, lines are cut at the
// length limit and the oldest lines go beyond the count limit.
void append_lines(std::deque<std::string>& lines, std::string_view text, size_t max_lines, size_t max_length) {
  if (lines.empty()) lines.emplace_back();
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
      if (lines.size() > max_lines) lines.pop_front();
    } else if (c == '\r') {
      continue;
    } else if (lines.back().size() < max_length) {
      lines.back() += c == '\t' ? ' ' : c;
    }
  }
}

TextSource lines_source(const std::deque<std::string>* lines, const std::string* edit = nullptr) {
  TextSource s;
  s.line_count = [lines] { return int(lines->size()); };
  s.line_text = [lines, edit](int i) {
    if (i < 0 || size_t(i) >= lines->size()) return std::string();
    if (edit && size_t(i) + 1 == lines->size()) return (*lines)[size_t(i)] + *edit;
    return (*lines)[size_t(i)];
  };
  return s;
}

// The pane showing the end of a growing buffer.
void follow_end(OnePaneWindow* w) {
  if (!w || !w->pane) return;
  TextPaneSetCursor(w->pane, TextPaneLineCount(w->pane) - 1);
  WindowRefresh(w);
}

}  // namespace

HostInput TypeaheadHost::next_input(int timeout_ms) {
  if (!queued.empty()) {
    HostInput in = queued.front();
    queued.pop_front();
    return in;
  }
  if (ended) return {HostInput::kEnded};
  HostInput in = inner_->next_input(timeout_ms);
  if (in.kind == HostInput::kEnded) ended = true;
  return in;
}

FrontEnd::FrontEnd(WdHost* host) : typeahead_(host), host_(&typeahead_) {}

FrontEnd::~FrontEnd() { Close(); }

int FrontEnd::Start(const WdOptions& options, const WdTargetFactory& make_target) {
  // 1. The toolkit, the menus, the console and the status bar.
  if (WdOpen(tk, host_) != kWdOk) return 1;
  if (MenuBarCreate(&menu_bar_, tk.root, WdMenus(), [this](int action) { DoAction(action); }) != kWdOk) return 1;
  menu_hook_ = tk.key_hook;
  tk.key_hook = [this](const Event& e) { return KeyHook(e); };
  OpenConsole();
  StatusBarCreate(&status_bar_, 0, kScreenHeight - 1, kScreenWidth, tk.root);

  // 2-3. The options, then the target through the core.
  search_paths_ = options.search_paths;
  host_interface_.debug_print = host_debug_print;
  host_interface_.debug_pause = host_debug_pause;
  host_interface_.debug_arg = this;
  host_interface_.write_char = host_write_char;
  host_interface_.read_char = host_read_char;
  host_interface_.write = host_write;
  host_interface_.read_line = host_read_line;
  host_interface_.host_arg = this;
  host_interface_.poll = host_poll;
  host_interface_.fatal = host_fatal;
  std::string start_error;
  target_ = make_target(options.core);
  if (!target_) {
    start_error = options.core.target ? "serial target not available in this build" : "RDI Error";
  } else if (int e = dbg::DebugCore::create(options.core, &host_interface_, target_.get(), this, core_)) {
    start_error = dbg::error_text(e);
    core_.reset();
  }
  if (core_) {
    // 4. CP15: registers 0-7 of one word (four bytes) each, readable and
    // writable.
    dbg::coproc_describe(*core_, "15 0:7 1 rw 0,0,0,0");
    core_->set_vector_catch(0x13b);
    current_ = core_->execution_context();
  }

  // 5. The execution view.
  OpenView(kViewExecution, 0);

  // 6. The image, and the context "main".
  if (core_ && !options.image.empty()) {
    SetStatus("Loading");
    Refresh();
    LoadImage(options.image, options.arguments);
  }
  // 7. The About box, with any start-up problem above it.
  AboutBox();
  if (!options.message.empty()) ShowError(options.message);
  else if (!start_error.empty()) ShowError(start_error);
  Refresh();
  return 0;
}

void FrontEnd::Run() {
  while (!tk.quit && !exit_requested_) {
    if (!WdPoll(tk, 100)) break;
    // The break key means something only while the program runs.
    dbg::clear_interrupt();
    EnsureFocus();
    WdRecompose(tk);
  }
}

// When a dialog or window that held the focus has gone, the focus falls to
// the text pane of the topmost window.
void FrontEnd::EnsureFocus() {
  if (!tk.root || !tk.modal.empty() || (tk.focus && WidgetInTree(tk.focus))) return;
  Widget* top = nullptr;
  for (Widget* w = tk.root->children; w; w = w->next)
    if (w->kind == kOnePaneWindow || w->kind == kTwoPaneWindow) top = w;
  if (!top) return;
  if (top->kind == kTwoPaneWindow) WidgetSetFocus(static_cast<TwoPaneWindow*>(top)->panes[1]);
  else WidgetSetFocus(static_cast<OnePaneWindow*>(top)->pane);
}

void FrontEnd::Close() {
  if (core_) {
    core_->close();
    core_.reset();
  }
  target_.reset();
  if (tk.root) WdClose(tk);
}

// --- output of the core, the program and the target

void FrontEnd::write(std::string_view text) { AppendCommandOutput(std::string(text)); }

bool FrontEnd::interrupted() { return dbg::interrupt_pending() || stop_asked_; }

void FrontEnd::ConsoleOutput(std::string_view text) {
  append_lines(console_, text, kConsoleLines, kConsoleLineLength);
  if (!console_window_) OpenConsole();
  // While the program runs the window and the screen are brought up to date
  // now and then, so that a program that prints a lot shows its output as
  // it goes at a cost that does not grow with each character.
  const long now = host_->now_cs();
  if (!running_ || now - last_refresh_cs_ >= 5) {
    last_refresh_cs_ = now;
    follow_end(console_window_);
    Refresh();
  }
}

void FrontEnd::LogOutput(std::string_view text) {
  append_lines(log_, text, kConsoleLines, kConsoleLineLength);
  if (!log_window_) OpenLogWindow();
  follow_end(log_window_);
  if (!running_) WdRecompose(tk);
}

// Polled by the target while the program runs: the break key (SIGINT, or
// Escape or Ctrl-C read as keys) stops it; the screen is kept current.
bool FrontEnd::PollStop() {
  for (int i = 0; i < 16 && !typeahead_.ended; ++i) {
    HostInput in = typeahead_.inner()->next_input(0);
    if (in.kind == HostInput::kNone) break;
    if (in.kind == HostInput::kEnded) {
      typeahead_.ended = true;
      break;
    }
    if (in.kind == HostInput::kKey && (in.value == kKeyEscape || (in.value & 0xFF) == 3)) {
      stop_asked_ = true;
      continue;
    }
    typeahead_.queued.push_back(in);
  }
  const long now = host_->now_cs();
  if (now - last_refresh_cs_ >= 10) {
    last_refresh_cs_ = now;
    Refresh();
  }
  return stop_asked_ || dbg::interrupt_pending();
}

// A line typed into the Console Window for the program: printable keys,
// Backspace, Enter; Escape or the end of input give no line.
bool FrontEnd::ConsoleReadLine(std::string& line) {
  Widget* previous_focus = tk.focus;
  const std::string previous_status = status_text_;
  if (!console_window_) OpenConsole();
  WindowSetTitle(console_window_, "Active Console Window");
  RaiseWindow(console_window_);
  WidgetSetFocus(console_window_->pane);
  SetStatus("Console awaits input");
  console_reading_ = true;
  console_edit_.clear();
  bool got = false;
  for (;;) {
    follow_end(console_window_);
    Refresh();
    // Waits in short steps so that the break key (a signal) is seen too.
    HostInput in = host_->next_input(100);
    if (dbg::interrupt_pending()) {
      stop_asked_ = true;
      break;
    }
    if (in.kind == HostInput::kNone && !host_->more_input_possible()) break;
    if (in.kind == HostInput::kEnded) break;
    if (in.kind != HostInput::kKey) continue;
    const int key = in.value, ch = key & 0xFF;
    if (key == kKeyEnter) {
      got = true;
      break;
    }
    if (key == kKeyEscape || ch == 3) {
      stop_asked_ = true;
      break;
    }
    if (key == kKeyBackspace) {
      if (!console_edit_.empty()) console_edit_.pop_back();
    } else if (ch >= 32 && ch < 127 && console_edit_.size() + 1 < kConsoleLineLength) {
      console_edit_ += char(ch);
    }
  }
  console_reading_ = false;
  line = console_edit_;
  console_edit_.clear();
  append_lines(console_, got ? line + "\n" : std::string("\n"), kConsoleLines, kConsoleLineLength);
  follow_end(console_window_);
  SetStatus(previous_status == "Console awaits input" ? "Executing" : previous_status);
  if (previous_focus && WidgetInTree(previous_focus)) WidgetSetFocus(previous_focus);
  return got;
}

int FrontEnd::ConsoleReadChar() {
  SetStatus("Console awaits input");
  for (;;) {
    Refresh();
    HostInput in = host_->next_input(100);
    if (dbg::interrupt_pending()) {
      stop_asked_ = true;
      return -1;
    }
    if (in.kind == HostInput::kEnded || (in.kind == HostInput::kNone && !host_->more_input_possible())) return -1;
    if (in.kind != HostInput::kKey) continue;
    SetStatus("Executing");
    if (in.value == kKeyEnter) return '\n';
    return in.value & 0xFF;
  }
}

// --- screen pieces

void FrontEnd::SetStatus(const std::string& text) {
  status_text_ = text;
  if (status_bar_) StatusBarSet(status_bar_, text);
}

void FrontEnd::Refresh() {
  if (tk.root) WdRecompose(tk);
}

void FrontEnd::RaiseWindow(Window* w) {
  if (!w) return;
  WidgetToFront(w);
  // The status bar and menu bar stay above every window.
  if (status_bar_) WidgetToFront(status_bar_);
  if (menu_bar_) WidgetToFront(menu_bar_);
  if (menu_bar_ && menu_bar_->open) WidgetToFront(menu_bar_->open);
  for (Widget* d : tk.modal) WidgetToFront(d);
}

void FrontEnd::OpenConsole() {
  if (console_window_) {
    RaiseWindow(console_window_);
    return;
  }
  WindowCallbacks cb;
  cb.close = [this](Widget* w) {
    console_window_ = nullptr;
    WidgetDestroy(w);
  };
  OnePaneWindowCreate(&console_window_, 0, 42, 80, 8, tk.root, running_ ? "Active Console Window" : "Console Window",
                      lines_source(&console_, &console_edit_), cb);
  follow_end(console_window_);
  RaiseWindow(console_window_);
}

void FrontEnd::OpenLogWindow() {
  if (log_window_) {
    RaiseWindow(log_window_);
    return;
  }
  WindowCallbacks cb;
  cb.close = [this](Widget* w) {
    log_window_ = nullptr;
    WidgetDestroy(w);
  };
  OnePaneWindowCreate(&log_window_, 0, 44, 80, 6, tk.root, "RDI log", lines_source(&log_), cb);
  follow_end(log_window_);
  RaiseWindow(log_window_);
}

void FrontEnd::OpenCommandWindow() {
  if (command_window_) {
    RaiseWindow(command_window_);
    WidgetSetFocus(command_window_->pane);
    return;
  }
  if (command_lines_.empty()) command_lines_.emplace_back("> ");
  WindowCallbacks cb;
  cb.close = [this](Widget* w) {
    command_window_ = nullptr;
    WidgetDestroy(w);
  };
  OnePaneWindowCreate(&command_window_, 0, 32, 55, 10, tk.root, "Command Window",
                      lines_source(&command_lines_, &command_edit_), cb);
  follow_end(command_window_);
  RaiseWindow(command_window_);
  WidgetSetFocus(command_window_->pane);
}

void FrontEnd::AppendCommandOutput(const std::string& text) {
  if (command_lines_.empty()) command_lines_.emplace_back();
  // Output goes before the prompt line, which stays last.
  std::string prompt = command_lines_.back();
  command_lines_.pop_back();
  command_lines_.emplace_back();
  append_lines(command_lines_, text, kConsoleLines, kConsoleLineLength);
  if (command_lines_.back().empty()) command_lines_.pop_back();
  command_lines_.push_back(prompt);
  while (command_lines_.size() > kConsoleLines) command_lines_.pop_front();
  follow_end(command_window_);
}

void FrontEnd::ShowError(const std::string& message) {
  if (error_window_) DialogBoxCancel(error_window_);
  error_text_ = message;
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.size() > 78) text.resize(78);
  // The message's width between 14 and 78, and the frame; never narrower
  // than the two buttons need.
  int width = std::clamp(int(text.size()), 14, 78) + 2;
  width = std::max(width, 20);
  const int height = 6;
  DialogFn done = [this](DialogBox*) {
    error_window_ = nullptr;
    return true;
  };
  if (DialogBoxCreate(&error_window_, (kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height,
                      tk.root, "Error Window", done, done) != kWdOk)
    return;
  DialogBoxAddPrompt(error_window_, (width - int(text.size())) / 2, 2, text);
  WidgetSetFocus(error_window_);
}

// --- views

View* FrontEnd::FindView(int type, int param) {
  for (auto& s : views_)
    if (s->view.type == type && s->view.param == param) return &s->view;
  return nullptr;
}

Window* FrontEnd::ViewWindow(int type, int param) {
  for (auto& s : views_)
    if (s->view.type == type && s->view.param == param) return s->window;
  return nullptr;
}

FrontEnd::ViewSlot& FrontEnd::Slot(int type, int param, uint32_t address) {
  for (auto& s : views_)
    if (s->view.type == type && s->view.param == param) return *s;
  auto slot = std::make_unique<ViewSlot>();
  slot->view.type = type;
  slot->view.param = param;
  slot->view.address = address;
  views_.push_back(std::move(slot));
  return *views_.back();
}

FrontEnd::ViewSlot* FrontEnd::SlotOfWindow(const Widget* w) {
  for (; w; w = w->parent)
    for (auto& s : views_)
      if (s->window && s->window == w) return s.get();
  return nullptr;
}

FrontEnd::ViewSlot* FrontEnd::FocusedSlot() { return SlotOfWindow(tk.focus); }

TextPane* FrontEnd::FocusedPane() {
  return tk.focus && tk.focus->kind == kTextPane ? static_cast<TextPane*>(tk.focus) : nullptr;
}

void FrontEnd::OpenView(int type, int param, uint32_t address) {
  ViewSlot& slot = Slot(type, param, address);
  if (type == kViewMemory || type == kViewDisassembly) slot.view.address = address;
  if (slot.window) {
    // Opening a view that has a window brings that window to the front.
    UpdateView(slot);
    RaiseWindow(slot.window);
    if (slot.window->kind == kTwoPaneWindow) WidgetSetFocus(static_cast<TwoPaneWindow*>(slot.window)->panes[1]);
    else WidgetSetFocus(static_cast<OnePaneWindow*>(slot.window)->pane);
    return;
  }
  UpdateView(slot);
  CreateViewWindow(slot);
}

void FrontEnd::CreateViewWindow(ViewSlot& slot) {
  ViewGeometry g = GeometryOf(slot.view);
  if (g.title.empty()) return;
  int height = std::max(int(slot.view.lines.size()) + 2, kWindowMinSize);
  if (slot.view.type == kViewExecution) height = 23;
  height = std::min(height, kScreenHeight - 1 - g.y);
  View* view = &slot.view;
  ViewSlot* s = &slot;
  WindowCallbacks cb;
  cb.close = [this, s](Widget* w) {
    s->window = nullptr;
    WidgetDestroy(w);
  };
  const bool exec = view->type == kViewExecution;
  if (g.two_pane) {
    TextSource left, right;
    left.line_count = right.line_count = [view] { return int(view->lines.size()); };
    left.line_text = [view, exec](int i) {
      if (i < 0 || size_t(i) >= view->lines.size()) return std::string();
      const ViewLine& l = view->lines[size_t(i)];
      return exec && !l.line ? std::string() : " " + l.left;
    };
    left.marker = [view](int i) -> uint8_t {
      return i >= 0 && size_t(i) < view->lines.size() ? uint8_t(view->lines[size_t(i)].marker) : 0;
    };
    right.line_text = [view, exec](int i) {
      if (i < 0 || size_t(i) >= view->lines.size()) return std::string();
      const ViewLine& l = view->lines[size_t(i)];
      return exec && !l.line ? l.left : l.right;
    };
    TwoPaneWindow* w = nullptr;
    TwoPaneWindowCreate(&w, g.x, g.y, g.width, height, tk.root, g.title, g.left_width, left, right, cb);
    slot.window = w;
  } else {
    TextSource src;
    src.line_count = [view] { return int(view->lines.size()); };
    src.line_text = [view](int i) {
      return i >= 0 && size_t(i) < view->lines.size() ? view->lines[size_t(i)].left : std::string();
    };
    src.marker = [view](int i) -> uint8_t {
      return i >= 0 && size_t(i) < view->lines.size() ? uint8_t(view->lines[size_t(i)].marker) : 0;
    };
    OnePaneWindow* w = nullptr;
    OnePaneWindowCreate(&w, g.x, g.y, g.width, height, tk.root, g.title, src, cb);
    slot.window = w;
  }
  RaiseWindow(slot.window);
  // The new window takes the focus (a two-pane window in its text pane).
  if (slot.window) {
    if (slot.window->kind == kTwoPaneWindow) WidgetSetFocus(static_cast<TwoPaneWindow*>(slot.window)->panes[1]);
    else WidgetSetFocus(static_cast<OnePaneWindow*>(slot.window)->pane);
  }
  if (exec) ShowExecutionPoint();
}

void FrontEnd::UpdateView(ViewSlot& slot) {
  if (!core_) return;
  const dbg::Context context = core_->context_valid(current_) ? current_ : core_->execution_context();
  if (GenerateView(*core_, context, expressions_, slot.view) == kViewUnimplemented) {
    char b[64];
    std::snprintf(b, sizeof b, "  WFE_UpdateView type %i (unimplemented)\n", slot.view.type);
    WdReport(tk, 0, b);
    return;
  }
  if (slot.window) WindowRefresh(slot.window);
}

void FrontEnd::UpdateAllViews() {
  for (auto& s : views_)
    if (s->window || s->view.type == kViewExecution) UpdateView(*s);
  ShowExecutionPoint();
}

// Moves the execution view's panes to the current line.
void FrontEnd::ShowExecutionPoint() {
  ViewSlot* slot = nullptr;
  for (auto& s : views_)
    if (s->view.type == kViewExecution) slot = s.get();
  if (!slot || !slot->window || slot->window->kind != kTwoPaneWindow) return;
  int line = -1;
  for (size_t i = 0; i < slot->view.lines.size() && line < 0; ++i)
    if (slot->view.lines[i].marker == '>') line = int(i);
  if (line < 0 && core_ && current_.file) {
    for (size_t i = 0; i < slot->view.lines.size() && line < 0; ++i)
      if (slot->view.lines[i].line == current_.line) line = int(i);
  }
  if (line < 0) return;
  auto* w = static_cast<TwoPaneWindow*>(slot->window);
  for (TextPane* p : w->panes) {
    if (!p) continue;
    // The line comes to the middle of the pane when it has to move.
    if (line < p->top || line >= p->top + p->height) TextPaneScrollTo(p, line - p->height / 2);
    TextPaneSetCursor(p, line);
  }
  WindowRefresh(w);
}

// --- running

std::string FrontEnd::StopMessage() {
  std::string location;
  dbg::show_location(*core_, core_->execution_context(), dbg::kShowLine, location);
  size_t end = location.find('\n');
  if (end != std::string::npos) location.resize(end);
  return core_->stop_description() + " at " + location;
}

void FrontEnd::Execute(int kind) {
  if (!core_) {
    ShowError("No target");
    return;
  }
  if (running_) return;
  if (!console_window_) OpenConsole();
  WindowSetTitle(console_window_, "Active Console Window");
  RaiseWindow(console_window_);
  SetStatus("Executing");
  Refresh();
  running_ = true;
  stop_asked_ = false;
  dbg::clear_interrupt();
  // As zelsd: statements in a high-level language; instructions in
  // assembler (each its own statement) or without source.
  const int language = core_->language();
  const int mode = language == 0 || language == 4 ? 1 : 0;
  int e = 0;
  switch (kind) {
    case kActGo: e = core_->go(); break;
    case kActStep: e = core_->step(1, mode); break;
    default: e = core_->step(1, mode | 2); break;
  }
  running_ = false;
  stop_asked_ = false;
  dbg::clear_interrupt();
  follow_end(console_window_);
  if (console_window_) WindowSetTitle(console_window_, "Console Window");
  current_ = core_->execution_context();
  SetStatus(StopMessage());
  UpdateAllViews();
  if (e) ShowError(core_->error_text(e));
  Refresh();
}

void FrontEnd::LoadImage(const std::string& name, const std::string& arguments) {
  SetStatus("Loading");
  Refresh();
  dbg::Section* section = nullptr;
  int e = dbg::load_image(*core_, name, section);
  SetStatus("");
  // A failed load may have taken the old image away: nothing may keep
  // pointing into it.
  for (auto& s : views_)
    if (s->view.type == kViewExecution) s->view.section = nullptr, s->view.file = 0;
  if (e) {
    if (!core_->context_valid(current_)) current_ = core_->execution_context();
    UpdateAllViews();
    ShowError(core_->error_text(e));
    return;
  }
  image_name_ = name;
  image_arguments_ = arguments;
  core_->set_command_line(arguments);
  core_->set_language(section->language);
  ApplySearchPaths();
  current_ = core_->execution_context();
  dbg::Context main;
  if (core_->parse_context("main", current_, main) == dbg::kOk) current_ = main;
  UpdateAllViews();
}

void FrontEnd::ApplySearchPaths() {
  if (!core_ || !core_->image()) return;
  std::string text;
  for (const std::string& p : search_paths_) text += (text.empty() ? "" : " ") + p;
  if (!text.empty()) core_->set_search_path(*core_->image(), text);
}

}  // namespace zel::wd
