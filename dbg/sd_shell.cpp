// zelsd start-up, output routines, the log, command sources and the loop.
#include "dbg/sd_shell.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include "dbg/dbg_image.h"
#include "dbg/prefix_match.h"
#include "dbg/target_options.h"
#include "support/fname.h"
#include "support/tool_name.h"

namespace zel::dbg {
namespace {

// The banner constants are printed by start before the options are parsed, so they appear even for
// -help or a bad option.
constexpr const char* kBannerName = "Z.E.L. Source-level Debugger";
constexpr const char* kVersion = "4.41 (Z.E.L.)";
constexpr const char* kVersionDate = "Dec 16 1993";

// --- host interface of the program being debugged: its console is ours.

void host_debug_print(void* arg, const char* format, va_list args) {
  // vsnprintf returns the full length even when it truncates, so the view is clamped to the 1023
  // characters that fit; for example, a 2000-character message yields 1023.
  auto* shell = static_cast<Shell*>(arg);
  char buffer[1024];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n > 0) shell->to_stderr(std::string_view(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1));
}

// Each character the program writes goes to the error stream, and the debugger's pending output is
// flushed first.
void host_write_char(void* arg, int c) {
  char ch = char(c);
  static_cast<Shell*>(arg)->to_stderr(std::string_view(&ch, 1));
}

// A count of zero or less writes nothing and reports 0; otherwise the whole count is reported as
// written.
int32_t host_write(void* arg, const char* buffer, int32_t count) {
  if (count <= 0) return 0;
  static_cast<Shell*>(arg)->to_stderr(std::string_view(buffer, size_t(count)));
  return count;
}

int host_read_char(void*) {
  int c = std::fgetc(stdin);
  return c == EOF ? -1 : c;
}

// A size of zero or less gives null, which is the same answer as end of input.
char* host_read_line(void*, char* buffer, int32_t size) {
  if (size <= 0) return nullptr;
  // At the end of input there is no line: the program sees end of file
  // rather than a debugger that waits for ever.
  return std::fgets(buffer, int(size), stdin);
}

int host_poll(void*) { return interrupt_pending() ? 1 : 0; }

// After each trace line the traced run waits for a key, as `pause` does.
void host_debug_pause(void* arg) { static_cast<Shell*>(arg)->read_key(); }

// A null message becomes empty; target_fatal keeps only the first failure.
void host_fatal(void* arg, const char* message, int exit_status) {
  static_cast<Shell*>(arg)->target_fatal(message ? message : "", exit_status);
}

}  // namespace

// The shell does not own the streams: the destructor closes the log and the obey files, never out,
// err or stdin.
Shell::Shell(FILE* out, FILE* err) : out_(out), err_(err) {}

Shell::~Shell() {
  if (log_) std::fclose(log_);
  // Starts at 1 because entry 0 is stdin, the console.
  for (size_t i = 1; i < inputs_.size(); ++i) std::fclose(inputs_[i].stream);
}

// --- output

void Shell::output(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  if (log_) log_text(text);
}

// Formats in two passes: it measures with a null buffer, then formats into a string of n+1 chars
// and trims the terminator. va_copy is needed because the first pass consumes the argument list.
void Shell::outputf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, copy);
    text.resize(size_t(n));
    output(text);
  }
  va_end(copy);
}

// Unlike output, in the log a message always begins on a fresh line and leaves the log at the
// start of a line.
void Shell::message(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  if (log_) {
    if (!log_at_line_start_) log_char('\n');
    log_text(text);
    log_at_line_start_ = true;
  }
}

void Shell::error(int code) { message("** Error: " + core_->error_text(code) + "\n"); }

void Shell::warning(int code) { message("** Warning: " + core_->error_text(code) + "\n"); }

void Shell::to_stderr(std::string_view text) {
  std::fflush(out_);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

// Each output line in the log gets a "| " prefix, while command lines are written raw (see
// read_command). Obey files skip lines that start with '|', so a log can be obeyed to replay its
// commands.
void Shell::log_char(char c) {
  if (log_at_line_start_) std::fputs("| ", log_);
  std::fputc(c, log_);
  log_at_line_start_ = c == '\n';
}

void Shell::log_text(std::string_view text) {
  for (char c : text) log_char(c);
}

// Only one log is open at a time. The file is truncated, and the header names the image when one
// is loaded.
int Shell::open_log(std::string_view name) {
  if (log_) return kErrAlreadyLogging;
  std::string path(name);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return kErrCannotOpen;
  log_ = f;
  log_name_ = path;
  std::fputs("| ZEL Symbolic Debugger command interaction log\n", log_);
  if (!image_name.empty()) std::fprintf(log_, "| Program file %s\n| \n", image_name.c_str());
  log_at_line_start_ = true;
  return kOk;
}

int Shell::close_log() {
  if (!log_) return kErrNoLog;
  std::fclose(log_);
  log_ = nullptr;
  log_name_.clear();
  return kOk;
}

// --- core client

bool Shell::interrupted() { return interrupt_pending(); }

// The do-list is queued rather than run here; command_loop runs it after the current line.
int Shell::breakpoint_action(const std::string& data) {
  // The do-list runs as the next line; the program stops without a report.
  pending_commands = data;
  has_pending = true;
  return 1;
}

// Only after start-up completes does a reset throw; during start-up the reset code goes back to
// the caller.
int32_t Shell::rdi_result(int32_t result) {
  if (started_ && result == RDI_Err_Reset) throw TargetReset{};
  return result;
}

// Linear, case-insensitive search that takes the first match; since aliases are kept most recent
// first, the newest definition wins.
const Alias* Shell::find_alias(std::string_view name) const {
  for (const Alias& a : aliases)
    if (equal_ignoring_case(a.name, name)) return &a;
  return nullptr;
}

// --- input

int Shell::push_obey_file(std::string_view name) {
  // inputs_ includes the console, so this allows at most 32 stacked obey files; one more is
  // reported as a file that cannot be opened.
  if (inputs_.size() > kMaxObeyDepth) return kErrCannotOpen;
  // Tries the name translated by host_file_name first, then the name as typed.
  std::string path = host_file_name(name);
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) f = std::fopen(std::string(name).c_str(), "r");
  if (!f) return kErrCannotOpen;
  inputs_.push_back({f, std::string(name)});
  return kOk;
}

void Shell::pop_input() {
  if (inputs_.size() <= 1) return;
  std::fclose(inputs_.back().stream);
  inputs_.pop_back();
}

// When out is stdout the prompt goes through to_stderr, which keeps it out of the standard output
// and the log; otherwise output writes and logs it.
void Shell::prompt() {
  std::string text = program_name_ + ": ";
  if (out_ == stdout) to_stderr(text);
  else output(text);
}

Shell::ReadResult Shell::read_stream_line(FILE* stream, bool console, std::string& line) {
  line.clear();
  int c = std::fgetc(stream);
  // A read interrupted by a signal is retried rather than taken as end of input; clearerr is
  // needed because the error flag stays set.
  while (c == EOF && std::ferror(stream) && errno == EINTR) {
    std::clearerr(stream);
    c = std::fgetc(stream);
  }
  if (c == EOF) return ReadResult::End;
  // A first character from 1 to 25, other than newline, CR or tab, is a hot key when an alias is
  // named by that single character; for example, Ctrl-A (1) with an alias named "\x01".
  if (console && c > 0 && c < 26 && c != '\n' && c != '\r' && c != '\t') {
    if (const Alias* a = find_alias(std::string(1, char(c)))) {
      // A hot key: the rest of what arrived with it is dropped.
      while (c != EOF && c != '\n') c = std::fgetc(stream);
      to_stderr("\n");
      line = a->expansion;
      return ReadResult::Line;
    }
  }
  bool overlong = false;
  while (c != EOF && c != '\n') {
    // Characters past kMaxLine are still consumed so the next read starts on the next line, but
    // they are dropped.
    if (line.size() < kMaxLine) line += char(c);
    else overlong = true;
    c = std::fgetc(stream);
  }
  // Strips the CR of a CRLF line ending.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A line of exactly kMaxLine characters also counts as overlong, so usable lines have at most
  // 199 characters.
  if (overlong || line.size() >= kMaxLine) return ReadResult::Overlong;
  return ReadResult::Line;
}

Shell::ReadResult Shell::read_console_line(std::string& line) {
  if (!console_is_tty_) return read_stream_line(stdin, true, line);
  std::fflush(out_);
  std::string text = program_name_ + ": ";
  // readline shows the prompt itself, which is why command_loop does not prompt at a terminal
  // console.
  char* got = readline(text.c_str());
  if (!got) return ReadResult::End;
  line = got;
  std::free(got);
  if (!line.empty()) add_history(line.c_str());
  // At a terminal, a hot key has to be the whole line: the single control character followed by
  // Enter.
  if (line.size() == 1 && line[0] > 0 && line[0] < 26) {
    if (const Alias* a = find_alias(line)) line = a->expansion;
  }
  return line.size() >= kMaxLine ? ReadResult::Overlong : ReadResult::Line;
}

bool Shell::read_command(std::string& line) {
  for (;;) {
    bool console = inputs_.size() == 1;
    ReadResult r = console ? read_console_line(line) : read_stream_line(inputs_.back().stream, false, line);
    if (r == ReadResult::End) {
      if (!console) {
        // The loop prompted before this read only when echo was on. With echo off, a piped console
        // would otherwise read its next line with no prompt.
        pop_input();
        if (inputs_.size() == 1 && echo() == 0 && !console_is_tty_) prompt();
        continue;
      }
      // The console ended: at a terminal the user typed the end-of-file key
      // on an empty line, which leaves as `quit` does; piped or redirected
      // input simply ends the session.
      if (console_is_tty_) {
        to_stderr("\n");
        output("Quitting\n");
        quit_requested = true;
        quit_status = 0;
      }
      return false;
    }
    // The cleared line is skipped by command_loop, so nothing from an overlong line runs.
    if (r == ReadResult::Overlong) {
      message("Overlong input line\n");
      line.clear();
      return true;
    }
    if (!console) {
      if (line.empty() || line[0] == '|') continue;
      if (echo()) {
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fputc('\n', out_);
      }
    } else {
      // A console line that begins with the prompt text has it removed, so a pasted "zelsd: go"
      // runs as "go".
      std::string prefix = program_name_ + ": ";
      if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    }
    if (log_) {
      std::fwrite(line.data(), 1, line.size(), log_);
      std::fputc('\n', log_);
      log_at_line_start_ = true;
    }
    return true;
  }
}

// --- start-up

void Shell::setup_host_interface() {
  // Resets every callback before setting them; both argument pointers are this shell, which the
  // host_* functions cast back.
  host_ = HostInterface{};
  host_.debug_print = host_debug_print;
  host_.debug_pause = host_debug_pause;
  host_.debug_arg = this;
  host_.write_char = host_write_char;
  host_.read_char = host_read_char;
  host_.write = host_write;
  host_.read_line = host_read_line;
  host_.host_arg = this;
  host_.poll = host_poll;
  host_.fatal = host_fatal;
}

void Shell::target_fatal(std::string_view message, int exit_status) {
  if (fatal_status_) return;
  // A zero exit status becomes 1, so target_failed stays true and the session cannot end with
  // status 0.
  fatal_status_ = exit_status ? exit_status : 1;
  std::string text(message);
  if (text.empty() || text.back() != '\n') text += '\n';
  to_stderr(text);
  quit_requested = true;
  quit_status = fatal_status_;
}

int Shell::run(int argc, char** argv, const ConfigBlock& config, const TargetFactory& make_target) {
  // start returns -1 when the command loop should run; any other value is the exit status, and the
  // loop is skipped.
  int status = start(argc, argv, config, make_target);
  if (status >= 0) {
    std::fflush(out_);
    return status;
  }
  command_loop();
  if (core_) core_->close();
  std::fflush(out_);
  return quit_status;
}

int Shell::start(int argc, char** argv, const ConfigBlock& config, const TargetFactory& make_target) {
  // State is reset here because start can also be reached through start_session.
  exec_state = 0;
  started_ = false;
  char name[12];
  program_name_ = program_name(argc > 0 ? argv[0] : nullptr, name, sizeof name, "zelsd");
  set_tool_name(program_name_.c_str());
  inputs_.clear();
  // The console is always entry 0 of the input stack.
  inputs_.push_back({stdin, "console"});
  console_is_tty_ = isatty(STDIN_FILENO) != 0;

  ShellOptions options;
  // The configuration block gives the defaults, and command-line options override them because
  // they are parsed afterwards.
  target_options_from_config(config, options.core);

  std::fprintf(out_, "%s version %s [%s]\n", kBannerName, kVersion, kVersionDate);
  OptionOutcome outcome = parse_options(argc, argv, 1, options);
  if (outcome.usage) {
    std::fputs(usage_text(program_name_).c_str(), out_);
    return 0;
  }
  if (!outcome.proceed) {
    std::fprintf(out_, "%s\n", outcome.message.c_str());
    return outcome.status;
  }

  target_ = make_target(options.core);
  if (!target_) {
    std::fprintf(out_, "%s\n", options.core.target ? "serial target not available in this build" : "RDI Error");
    return 1;
  }
  setup_host_interface();
  int e = DebugCore::create(options.core, &host_, target_.get(), this, core_);
  // A failure the target reported through host_fatal while opening takes precedence over create's
  // error code.
  if (fatal_status_) return fatal_status_;
  if (e) {
    std::fprintf(out_, "%s\n", dbg::error_text(e).c_str());
    return 1;
  }
  // Until this variable exists echo() returns 1; from here on it follows the variable, which
  // starts at 1.
  echo_ = &core_->define_variable("echo", TypeRef::of(kUnsignedInt), 1);
  current_ = core_->execution_context();

  if (options.image_index) load_initial_image(argc, argv, options.image_index);
  if (fatal_status_) {
    core_->close();
    return fatal_status_;
  }
  core_->set_vector_catch(0x13b);
  aliases.clear();
  core_->set_language(core_->image() ? core_->image()->language : 0);
  // The start-up file is pushed above the console, so its commands run before any typed command.
  run_startup_file();
  install_signal_handlers();
  // From here on a target reset throws TargetReset (see rdi_result).
  started_ = true;
  return -1;
}

void Shell::load_initial_image(int argc, char** argv, int image_index) {
  image_name = argv[image_index];
  outputf("Object program file %s\n", image_name.c_str());
  try {
    Section* section = nullptr;
    int e = load_image(*core_, image_name, section);
    if (e) {
      // After a fatal target failure its message has already been shown, so no error is added.
      if (!fatal_status_) error(e);
      return;
    }
    exec_state = core_->stop_state();
    if (section->executable && section->code_end != section->data_start) warning(kErrSplitImage);
    std::string args;
    // Joins the image's arguments with a leading space each: "prog a b" gives " a b", and then "a
    // b" is kept.
    for (int i = image_index + 1; i < argc; ++i) {
      args += ' ';
      args += argv[i];
    }
    // One space separates the image name and the arguments when the
    // command line is sent, so the text kept has no leading space.
    core_->set_command_line(args.empty() ? args : args.substr(1));
    current_ = core_->execution_context();
  } catch (const TargetReset&) {
  }
}

void Shell::run_startup_file() {
  // The current directory is tried first, then $HOME; only the first file found is used.
  FILE* f = std::fopen("zelsd.ini", "r");
  std::string name = "zelsd.ini";
  if (!f) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
      name = host_file_name(home);
      if (!name.empty() && name.back() != '/') name += '/';
      name += "zelsd.ini";
      f = std::fopen(name.c_str(), "r");
    }
  }
  if (f) inputs_.push_back({f, name});
}

void Shell::command_loop() {
  std::string line;
  while (!quit_requested) {
    try {
      // A piped console prompts here, while a terminal gets its prompt from readline; inside obey
      // files the prompt appears only when echo is on, alongside the echoed line.
      if (inputs_.size() == 1 ? !console_is_tty_ : echo() != 0) prompt();
      if (!read_command(line)) {
        // A piped session that ends after a failed command exits with status 1, unless a quit set
        // the status.
        if (!quit_requested && !console_is_tty_ && last_command_error) quit_status = 1;
        break;
      }
      if (line.empty() || line[0] == '|') continue;
      execute_line(line);
      // Breakpoint do-lists queued by a line run after it, and a queued line may queue more. This
      // stops once a line fails or quit is requested.
      while (has_pending && !line_failed && !quit_requested) {
        std::string queued = pending_commands;
        has_pending = false;
        pending_commands.clear();
        execute_line(queued);
      }
    } catch (const TargetReset&) {
      // After a reset, queued commands are dropped and the registers are refreshed; a reset during
      // a refresh is retried, up to 8 attempts.
      message("\nRDI reset\n");
      has_pending = false;
      for (int tries = 0; tries < 8; ++tries) {
        try {
          core_->refresh_registers();
          break;
        } catch (const TargetReset&) {
        }
      }
    }
  }
  std::fflush(out_);
}

// One key from the terminal, read without echo or line editing; -1 when
// there is no terminal to read. Only a session whose commands come from the
// terminal waits: piped or redirected commands must neither stop nor lose a
// line to a key read, so the key is never taken from standard input itself.
int Shell::read_key() {
  if (!console_is_tty_) return -1;
  // The key comes from /dev/tty, not stdin, so no command text is taken by the read.
  int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios saved, raw;
  if (tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return -1;
  }
  raw = saved;
  // Non-canonical mode with no echo; VMIN 1 and VTIME 0 make the read block until exactly one byte
  // arrives.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
  unsigned char key = 0;
  ssize_t n;
  do n = ::read(fd, &key, 1);
  while (n < 0 && errno == EINTR && !interrupt_pending());
  tcsetattr(fd, TCSANOW, &saved);
  ::close(fd);
  return n == 1 ? key : -1;
}

// 27 is the ASCII escape code.
bool Shell::wait_for_key_closes_obey() { return read_key() == 27; }

void Shell::run_system(std::string_view text) {
  // Both streams are flushed so the command's output follows ours in order; its status is ignored.
  std::fflush(out_);
  std::fflush(err_);
  std::string command(text);
  int status = std::system(command.c_str());
  (void)status;
}

}  // namespace zel::dbg
