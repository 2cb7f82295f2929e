// The zelsd command layer: start-up (options, configuration block, target,
// image, start-up file), the stack of command sources, the log, the line
// executor with aliases, `while` and queued breakpoint commands, and the
// command table. It drives the debugger core and is its client: the core's
// output reaches the terminal and the log through this layer.
//
// Nothing here exits the process: `run` returns the exit status, and main
// returns it.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbg/dbg_core.h"
#include "dbg/interrupt.h"
#include "support/config_block.h"

namespace zel::dbg {

struct ShellOptions {
  CoreOptions core;
  int image_index = 0;  // argv index of the image name, 0 when none
};

// Builds the RDI procedure table of target 0 (simulator) or 1 (serial);
// null when the build has no such target.
using TargetFactory = std::function<std::unique_ptr<RDI_ProcTable>(const CoreOptions&)>;

class Shell;
using CommandHandler = int (*)(Shell& shell, std::string_view args);

struct CommandEntry {
  const char* name;
  CommandHandler handler;
  const char* syntax;
  const char* const* help;  // lines, ended by null
  bool after_termination;
  bool before_start;
};

const CommandEntry* command_table(size_t& count);

struct Alias {
  std::string name;
  std::string expansion;
};

// Expands the aliases of a line (words at a command start, backquoted words
// elsewhere; not recursive, not inside braces). False when the result would
// not fit the line buffer.
bool expand_alias_line(std::string_view line, const std::vector<Alias>& aliases, std::string& out);
// Tracks quotes and braces while scanning a line.
struct Nesting {
  char quote = 0;
  int braces = 0;
  bool outside() const { return quote == 0 && braces == 0; }
  void see(char c) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++braces;
    } else if (c == '}' && braces > 0) {
      --braces;
    }
  }
};

// The commands of an expanded line: split at ';' outside quotes and braces,
// spaces trimmed.
std::vector<std::string> split_commands(std::string_view expanded);

// Thrown by the result handler when the target was reset while the command
// loop runs; caught by the loop (or the initial load), which carries on.
struct TargetReset {};

class Shell : public CoreClient {
 public:
  Shell(FILE* out, FILE* err);
  ~Shell() override;

  // The whole program: start-up, then the command loop. Returns the exit
  // status.
  int run(int argc, char** argv, const ConfigBlock& config, const TargetFactory& make_target);

  // --- CoreClient
  void write(std::string_view text) override { output(text); }
  bool interrupted() override;
  int32_t rdi_result(int32_t result) override;
  int breakpoint_action(const std::string& data) override;

  // --- output routines
  void output(std::string_view text);
  void outputf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void message(std::string_view text);
  void error(int code);
  void warning(int code);
  // Writes text to the error stream, flushing the output first so that the
  // two keep their order when they share a file.
  void to_stderr(std::string_view text);

  // --- state the commands use
  DebugCore& core() { return *core_; }
  bool has_core() const { return core_ != nullptr; }
  Context& current_context() { return current_; }
  int exec_state = 0;
  std::string pending_commands;
  bool has_pending = false;
  bool repeat_line = false;
  bool line_aborted = false;
  bool line_failed = false;
  // The last command ended with an error (a stop of the program is not one):
  // a session whose commands came from a pipe or file then ends with status 1.
  bool last_command_error = false;
  bool stop_to_report = false;
  bool quit_requested = false;
  int quit_status = 0;
  std::string image_name;
  const std::string& program() const { return program_name_; }

  // A host that drives the shell line by line (the command fuzz target)
  // may guard every command: given the command's name ("!" for a host
  // command) and its argument text, it refuses it (false) or lets it run,
  // possibly with other arguments. Null: every command runs.
  std::function<bool(const char* command, std::string& args)> command_guard;
  // Start-up without the command loop, for such a host: -1 when commands
  // may follow, otherwise the exit status.
  int start_session(int argc, char** argv, const ConfigBlock& config, const TargetFactory& make_target) {
    return start(argc, argv, config, make_target);
  }

  // Aliases, most recent first.
  std::vector<Alias> aliases;
  const Alias* find_alias(std::string_view name) const;

  // Log.
  int open_log(std::string_view name);
  int close_log();
  bool logging() const { return log_ != nullptr; }

  // Input sources.
  int push_obey_file(std::string_view name);
  bool reading_obey_file() const { return inputs_.size() > 1; }
  void pop_input();

  // Executes one line as typed (aliases expanded first).
  void execute_line(std::string_view line);
  // Dispatches one command (no aliases, no separators).
  int dispatch(std::string_view command);

  uint32_t echo() const { return echo_ ? echo_->word() : 1; }
  // A key for `pause` and the traced run's pauses; -1 at once when the
  // commands do not come from a terminal. Escape closes an obey file.
  int read_key();
  bool wait_for_key_closes_obey();
  void run_system(std::string_view text);

  // The target met a failure it cannot survive (HostInterface::fatal): the
  // message goes to the error stream at once, nothing more is shown, and the
  // session ends with the target's exit status. The first failure decides.
  void target_fatal(std::string_view message, int exit_status);
  bool target_failed() const { return fatal_status_ != 0; }

  static constexpr size_t kMaxLine = 200;
  static constexpr size_t kMaxExpanded = 768;
  static constexpr size_t kMaxObeyDepth = 32;

 private:
  struct InputSource {
    FILE* stream = nullptr;
    std::string name;
  };

  int start(int argc, char** argv, const ConfigBlock& config, const TargetFactory& make_target);
  void load_initial_image(int argc, char** argv, int image_index);
  void run_startup_file();
  void command_loop();
  void prompt();
  // One command line; false at the end of all input.
  bool read_command(std::string& line);
  enum class ReadResult { Line, End, Overlong };
  ReadResult read_stream_line(FILE* stream, bool console, std::string& line);
  ReadResult read_console_line(std::string& line);
  void log_char(char c);
  void log_text(std::string_view text);
  bool expand_aliases(std::string_view line, std::string& out);
  void run_expanded(const std::string& expanded);
  void report_stop();
  void setup_host_interface();

  FILE* out_;
  FILE* err_;
  FILE* log_ = nullptr;
  std::string log_name_;
  bool log_at_line_start_ = true;
  std::vector<InputSource> inputs_;  // [0] is the console
  bool console_is_tty_ = false;
  bool started_ = false;
  std::string program_name_;
  std::unique_ptr<RDI_ProcTable> target_;
  std::unique_ptr<DebugCore> core_;
  HostInterface host_;
  Context current_;
  DebugVar* echo_ = nullptr;
  int fatal_status_ = 0;
};

// Parses the command line into options; on a fatal problem returns false
// with the message (without newline) and the exit status.
struct OptionOutcome {
  bool proceed = true;   // false: stop with `status` after printing `message`
  bool usage = false;    // -HELP: print the usage text
  int status = 0;
  std::string message;
};
OptionOutcome parse_options(int argc, char** argv, int first, ShellOptions& options);
std::string usage_text(const std::string& program);


}  // namespace zel::dbg
