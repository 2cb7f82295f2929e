// The line executor of zelsd: alias expansion, splitting at ';' outside
// quotes and braces, dispatch through the command table, stop reports, and
// the repetition asked for by `while`.
#include <cctype>
#include <cstring>

#include "dbg/dbg_display.h"
#include "dbg/prefix_match.h"
#include "dbg/sd_shell.h"

namespace zel::dbg {
namespace {

// Word characters for alias names are letters, digits and '_'. Any other character ends the word,
// including a backquote, '-' or '.'.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

bool Shell::expand_aliases(std::string_view line, std::string& out) { return expand_alias_line(line, aliases, out); }

// Splits at each ';' that nest reports as outside. For example, "a ; b" gives "a" and "b", and an
// empty string gives one empty piece, which dispatch treats as kOk.
std::vector<std::string> split_commands(std::string_view expanded) {
  std::vector<std::string> pieces;
  Nesting nest;
  size_t start = 0;
  // The extra pass at i == size flushes the final piece, including an empty one after a trailing
  // ';'.
  for (size_t i = 0; i <= expanded.size(); ++i) {
    if (i < expanded.size()) {
      char c = expanded[i];
      // The split decision is taken before the ';' is fed to nest, so it reflects the state up to
      // that character.
      bool split = c == ';' && nest.outside();
      nest.see(c);
      if (!split) continue;
    }
    std::string_view command = expanded.substr(start, i - start);
    start = i + 1;
    while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\t')) command.remove_suffix(1);
    // Leading spaces and trailing spaces or tabs have already been stripped.
    pieces.emplace_back(command);
  }
  return pieces;
}

// Returns false when the output reaches Shell::kMaxExpanded, leaving out partly filled. For
// example, with alias p mapped to print, "p x;p y" becomes "print x;print y", and spaces after a
// splitting ';' are dropped.
bool expand_alias_line(std::string_view line, const std::vector<Alias>& aliases, std::string& out) {
  auto find_alias = [&](std::string_view name) -> const Alias* {
    for (const Alias& a : aliases)
      if (equal_ignoring_case(a.name, name)) return &a;
    return nullptr;
  };
  const size_t kMaxExpanded = Shell::kMaxExpanded;
  out.clear();
  Nesting nest;
  size_t i = 0;
  bool command_start = true;
  auto expand_word = [&]() {
    size_t start = i;
    while (i < line.size() && is_word_char(line[i])) ++i;
    std::string_view word = line.substr(start, i - start);
    const Alias* alias = word.empty() ? nullptr : find_alias(word);
    out += alias ? std::string_view(alias->expansion) : word;
    // The closing backquote is optional and is consumed only when it directly follows the word.
    if (i < line.size() && line[i] == '`') ++i;  // closing backquote
  };
  while (i < line.size()) {
    if (command_start) {
      while (i < line.size() && line[i] == ' ') ++i;
      command_start = false;
      if (i >= line.size()) break;
      char c = line[i];
      // A doubled backquote yields one literal backquote and nothing is expanded.
      if (c == '`' && i + 1 < line.size() && line[i + 1] == '`') {
        out += '`';
        i += 2;
        continue;
      }
      // A leading '-' gives an empty word and appends nothing. The '-' is then copied by the
      // general branch on the next pass.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '`') {
        if (c == '`') ++i;
        expand_word();
        if (out.size() >= kMaxExpanded) return false;
        continue;
      }
    }
    char c = line[i];
    // Inside quotes or braces a backquote is copied literally through the else branch.
    if (c == '`' && nest.outside()) {
      if (i + 1 < line.size() && line[i + 1] == '`') {
        out += '`';
        i += 2;
        continue;
      }
      ++i;
      expand_word();
    } else {
      nest.see(c);
      out += c;
      ++i;
      if (c == ';' && nest.outside()) command_start = true;
    }
    if (out.size() >= kMaxExpanded) return false;
  }
  return out.size() < kMaxExpanded;
}

// Alias expansion happens once per line. The while repetition reruns the already-expanded text.
void Shell::execute_line(std::string_view line) {
  has_pending = false;
  pending_commands.clear();
  std::string expanded;
  if (!expand_aliases(line, expanded)) {
    message("Overlong input line\n");
    return;
  }
  repeat_line = false;
  line_aborted = false;
  line_failed = false;
  clear_interrupt();
  for (;;) {
    run_expanded(expanded);
    if (!repeat_line || line_aborted || quit_requested || interrupted()) break;
    repeat_line = false;
  }
  repeat_line = false;
}

void Shell::run_expanded(const std::string& expanded) {
  for (const std::string& command : split_commands(expanded)) {
    if (line_aborted || quit_requested) break;
    int result = dispatch(command);
    if (target_failed()) break;
    if (result == kStopReport) {
      // A procedure called from an expression stopped on the way.
      exec_state = core_->stop_state();
      report_stop();
    } else if (stop_to_report) {
      // A breakpoint stop with pending commands gets no report here. Any stop other than a step
      // aborts the rest of the line, so "go; print x" skips the print after a breakpoint.
      if (!(exec_state == kStopBreakpoint && has_pending)) report_stop();
      stop_to_report = false;
      if (exec_state != kStopStepped) line_aborted = true;
    }
  }
}

void Shell::report_stop() {
  current_ = core_->execution_context();
  output(core_->stop_description() + " at ");
  std::string text;
  show_location(*core_, current_, kShowLine | kShowSource, text);
  output(text);
}

// Returns 0 for an empty or ignored command. A non-zero result aborts the rest of the line and
// sets line_failed.
int Shell::dispatch(std::string_view command) {
  size_t i = 0;
  while (i < command.size() && command[i] == ' ') ++i;
  command.remove_prefix(i);
  if (command.empty()) return kOk;
  if (command[0] == '!') {
    std::string text(command.substr(1));
    // A guard veto returns kOk, so the line goes on without an error.
    if (command_guard && !command_guard("!", text)) return kOk;
    run_system(text);
    return kOk;
  }
  std::string word;
  std::string_view rest;
  if (command[0] == '?') {
    word = "help";
    rest = command.substr(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  } else {
    size_t end = 0;
    while (end < command.size() && !std::strchr(" /=:,'\"", command[end])) ++end;
    size_t next = end;
    while (next < command.size() && command[next] == ' ') ++next;
    // Routes assignments to let: "x = 3" or "x: 3" pass the whole command, while "x:3" does not
    // match and is looked up as a command name.
    if (next < command.size() &&
        (command[next] == '=' ||
         (command[next] == ':' && next + 1 < command.size() && command[next + 1] == ' '))) {
      word = "let";
      rest = command;
    } else {
      word = std::string(command.substr(0, end));
      for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
      rest = command.substr(end);
    }
  }
  size_t count;
  const CommandEntry* table = command_table(count);
  const CommandEntry* entry = nullptr;
  // The first prefix match wins, and an empty word, as from a command beginning with '/', matches
  // nothing.
  for (size_t k = 0; k < count && !entry; ++k)
    if (!word.empty() && std::string_view(table[k].name).substr(0, word.size()) == word) entry = &table[k];
  int result;
  if (!entry) {
    message("Unrecognised command: <" + word + ">\n");
    result = kErrSyntax;
  } else if (exec_state == kStopTerminated && !entry->after_termination) {
    result = kErrTerminated;
  } else if (exec_state == kStopNotStarted && !entry->before_start) {
    result = kErrNotStarted;
  } else if (command_guard) {
    std::string args(rest);
    result = command_guard(entry->name, args) ? entry->handler(*this, args) : kOk;
  } else {
    result = entry->handler(*this, rest);
  }
  // A stop report counts as neither success nor command error, yet it still aborts the line below
  // without printing an error.
  last_command_error = result != 0 && result != kStopReport;
  if (result != 0) {
    line_aborted = true;
    line_failed = true;
    if (result != kStopReport && !target_failed()) {
      error(result);
      if (result == kErrSyntax && entry) message(std::string("Syntax: ") + entry->syntax + "\n");
    }
  }
  return result;
}

}  // namespace zel::dbg
