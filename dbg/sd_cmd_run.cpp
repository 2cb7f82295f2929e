// Commands that run the program and manage its breakpoints and watchpoints:
// go, step, istep, break, unbreak, watch, unwatch, return, call, out, in,
// backtrace.
#include <cctype>
#include <cstdio>

#include "dbg/dbg_display.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_lines.h"
#include "dbg/dbg_symbols.h"
#include "dbg/dbg_value.h"
#include "dbg/prefix_match.h"
#include "dbg/sd_commands.h"

namespace zel::dbg {
namespace {

// The first word of text and the rest after it.
std::string_view first_word(std::string_view text, std::string_view& rest) {
  // Only a space ends the word; a tab inside the text stays part of it.
  text = trim(text);
  size_t end = 0;
  while (end < text.size() && text[end] != ' ') ++end;
  rest = trim(text.substr(end));
  return text.substr(0, end);
}

bool parse_count(std::string_view text, uint32_t& count) {
  // A count of 0 is rejected along with text that is not a number.
  return parse_unsigned(trim(text), count) && count > 0;
}

// After a run: the stop becomes the shell's state and is reported.
int after_run(Shell& shell, int error) {
  DebugCore& core = shell.core();
  // The shell's stop state follows the core even when the run fails. The context and the report
  // are updated only on success.
  shell.exec_state = core.stop_state();
  if (error) return error;
  shell.current_context() = core.execution_context();
  shell.stop_to_report = true;
  return kOk;
}

// go / step with `while`: run once at a time while the expression holds
// and the stop is the one expected.
int repeated_run(Shell& shell, std::string_view condition, int expected, const std::function<int()>& once) {
  DebugCore& core = shell.core();
  Expr expr;
  size_t end = 0;
  // The condition is compiled once and evaluated again after every run.
  if (int e = compile_expression(core, shell.current_context(), condition, 0, expr, end)) return e;
  if (!trim(condition.substr(end)).empty()) return kErrBadTermination;
  for (;;) {
    int e = once();
    shell.exec_state = core.stop_state();
    if (e) return e;
    shell.current_context() = core.execution_context();
    shell.stop_to_report = true;
    Value v, s;
    // Warnings from evaluation are ignored; only errors end the loop.
    int ve = evaluate(core, shell.current_context(), expr, v);
    if (ve && !is_warning(ve)) return ve;
    if (int e2 = value_of(core, v, s)) return e2;
    // Doubles test their real part, and every other sort tests its word.
    bool holds = s.sort == kSortDouble ? s.re != 0 : s.word != 0;
    // The loop also ends when the stop is not the expected one, such as a step that lands on a
    // breakpoint instead of stepping.
    if (!holds || core.stop_state() != expected || shell.interrupted()) return kOk;
  }
}

int step_command(Shell& shell, std::string_view args, bool instructions) {
  DebugCore& core = shell.core();
  // Bit 0 is set for istep, and also for languages 0 and 4 (NONE and ASM in the shell's kLanguages
  // table), so step there passes the same mode bit as istep.
  int mode = instructions || core.language() == 0 || core.language() == 4 ? 1 : 0;
  std::string_view rest;
  std::string_view word = first_word(args, rest);
  // "step in 3" sets bit 1 and then takes 3 as the count.
  if (!word.empty() && is_leading_part(word, "IN")) {
    mode |= 2;
    word = first_word(rest, rest);
  }
  if (!word.empty() && is_leading_part(word, "WHILE"))
    return repeated_run(shell, rest, kStopStepped, [&] { return core.step(1, mode); });
  uint32_t count = 1;
  if (!word.empty()) {
    std::string text(word);
    if (!rest.empty()) text += " " + std::string(rest);
    // The rest is joined back onto the word so that extra text, as in "step 3 x", fails parsing as
    // a count.
    if (!parse_count(text, count)) return kErrSyntax;
  }
  return after_run(shell, core.step(count, mode));
}

// Parses a breakpoint location (text up to the next space).
int parse_break_location(Shell& shell, std::string_view text, BreakLocation& loc) {
  DebugCore& core = shell.core();
  const Context& current = shell.current_context();
  // "@..." names an address directly through the context syntax.
  if (!text.empty() && text[0] == '@') {
    Context c;
    if (int e = core.parse_context(text, current, c)) return e;
    loc.kind = kBreakAddress;
    loc.address = c.address;
    return kOk;
  }
  // Requires at least one character before ":$exit". The named scope must be a procedure, and the
  // breakpoint records its section, scope and name.
  if (text.size() >= 7 && equal_ignoring_case(text.substr(text.size() - 6), ":$exit")) {
    Context c;
    if (int e = core.parse_context(text.substr(0, text.size() - 6), current, c)) return e;
    if (!c.section || c.scope <= 0 || c.section->scopes[size_t(c.scope)].kind != Scope::Procedure) return kNoCodeInModule;
    loc.kind = kBreakExit;
    loc.section = c.section;
    loc.scope = c.scope;
    loc.name = c.section->scopes[size_t(c.scope)].name;
    return kOk;
  }
  // A line in a named file: the context syntax says it all.
  if (text.find('(') != std::string_view::npos) {
    Context c;
    if (int e = core.parse_context(text, current, c)) return e;
    if (!c.section || c.scope <= 0) return kErrIncompleteBreak;
    loc.kind = kBreakSource;
    loc.section = c.section;
    loc.scope = c.scope;
    loc.name = c.section->scopes[size_t(c.scope)].name;
    loc.file = c.file;
    loc.line = c.line;
    loc.statement = c.statement;
    loc.address = c.address;
    return kOk;
  }
  // [name:]line[.statement], or a name alone.
  std::string_view name = text, digits;
  size_t colon = text.rfind(':');
  std::string_view last = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (!last.empty() && (std::isdigit(static_cast<unsigned char>(last[0])) || last[0] == '.')) {
    digits = last;
    name = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  }
  uint32_t line = 0, statement = 0;
  if (!digits.empty()) {
    size_t dot = digits.find('.');
    std::string_view l = digits.substr(0, dot);
    // ".3" alone is rejected because the line part is empty.
    if (l.empty()) return kErrSyntax;
    if (!parse_unsigned(l, line)) return kErrSyntax;
    if (dot != std::string_view::npos && !parse_unsigned(digits.substr(dot + 1), statement)) return kErrSyntax;
  }
  Context c;
  if (!name.empty()) {
    if (int e = core.parse_context(name, current, c)) return e;
  } else {
    // Without a name, the current context is used, and it must have a file.
    c = current;
    if (!c.file) return kErrIncompleteBreak;
  }
  if (!c.section || c.scope <= 0) return kErrIncompleteBreak;
  const Scope& scope = c.section->scopes[size_t(c.scope)];
  loc.kind = kBreakSource;
  loc.section = c.section;
  loc.scope = c.scope;
  loc.name = scope.name;
  if (line == 0) {
    // The statement holding the procedure's body.
    Context body;
    core.context_at(scope.kind == Scope::Procedure ? scope.body : scope.start, body);
    loc.file = body.file;
    loc.line = body.line;
    loc.statement = body.statement;
    loc.column = body.column;
    loc.address = body.address;
    return kOk;
  }
  uint32_t file = c.file ? c.file : scope.file;
  if (!file) return kErrIncompleteBreak;
  if (statement == 0) statement = 1;
  uint32_t address;
  // position_address turns the file, line and statement into the code address, or returns its
  // error.
  if (int e = position_address(*c.section, file, line, statement, 0, address)) return e;
  loc.file = file;
  loc.line = line;
  loc.statement = statement;
  loc.address = address;
  return kOk;
}

}  // namespace

int cmd_go(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  std::string_view rest;
  std::string_view word = first_word(args, rest);
  // A plain go runs once. With while, it repeats for as long as each stop is a breakpoint and the
  // condition holds.
  if (word.empty()) return after_run(shell, core.go());
  if (!is_leading_part(word, "WHILE")) return kErrSyntax;
  return repeated_run(shell, rest, kStopBreakpoint, [&] { return core.go(); });
}

int cmd_step(Shell& shell, std::string_view args) { return step_command(shell, args, false); }
int cmd_istep(Shell& shell, std::string_view args) { return step_command(shell, args, true); }

int cmd_break(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  args = trim(args);
  if (args.empty()) {
    std::string text;
    for (const Breakpoint& b : core.breakpoints()) {
      char head[48];
      // Each breakpoint is listed as "#n break <location>", then any count, action and condition.
      std::snprintf(head, sizeof head, "#%d break ", b.number);
      text += head + core.breakpoint_location_text(b);
      // The countdown is shown only for counts above 1.
      if (b.count > 1) {
        std::snprintf(head, sizeof head, " count %d (of %d) ", b.countdown, b.count);
        text += head;
      }
      if (b.has_action) text += " do {" + b.action_data + "}";
      if (!b.condition_text.empty()) text += " if " + b.condition_text;
      text += "\n";
    }
    shell.output(text);
    return kOk;
  }
  std::string_view rest;
  std::string_view where = first_word(args, rest);
  BreakLocation loc;
  // The location is the first word, so it cannot contain a space.
  if (int e = parse_break_location(shell, where, loc)) return e;
  int count = 1;
  std::string_view word = first_word(rest, rest);
  if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0]))) {
    uint32_t n;
    // The count is stored as an int, hence the limit of 0x7FFFFFFF.
    if (!parse_count(word, n) || n > 0x7FFFFFFF) return kErrSyntax;
    count = int(n);
    word = first_word(rest, rest);
  }
  bool has_action = false;
  std::string action;
  if (!word.empty() && is_leading_part(word, "DO")) {
    std::string_view list = rest;
    if (list.empty() || list[0] != '{') return kErrMissingBrace;
    // The list ends at the brace that closes its opening one.
    Nesting nest;
    size_t i = 0;
    for (; i < list.size(); ++i) {
      nest.see(list[i]);
      if (nest.outside()) break;
    }
    if (i >= list.size()) return kErrMissingBrace;
    action = std::string(trim(list.substr(1, i - 1)));
    has_action = true;
    rest = trim(list.substr(i + 1));
    word = first_word(rest, rest);
  }
  std::string condition;
  if (!word.empty() && is_leading_part(word, "IF")) {
    if (rest.empty()) return kErrSyntax;
    // The condition is the rest of the line, taken as text.
    condition = std::string(rest);
    rest = {};
    word = {};
  }
  if (!word.empty() || !rest.empty()) return kErrBadTermination;
  return core.set_breakpoint(loc, count, condition, has_action, action);
}

// "#3" names a breakpoint or watchpoint by its number; "#prog:9" or
// "#moda:count" is a module path, as for break and watch.
static bool names_a_number(std::string_view args) {
  // A '#' followed by a digit, with optional spaces between them, is a number. Any other '#' text
  // is left to the location parser.
  if (args.empty() || args[0] != '#') return false;
  std::string_view rest = trim(args.substr(1));
  return !rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]));
}

int cmd_unbreak(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  args = trim(args);
  if (args.empty()) {
    // With no argument, the breakpoint to delete is unambiguous only when exactly one exists.
    if (core.breakpoints().empty()) return kErrNoBreaks;
    if (core.breakpoints().size() > 1) return kErrMultipleBreaks;
    return core.delete_breakpoint_number(core.breakpoints().front().number);
  }
  if (names_a_number(args)) {
    uint32_t n;
    if (!parse_unsigned(trim(args.substr(1)), n)) return kErrSyntax;
    return core.delete_breakpoint_number(int(n));
  }
  BreakLocation loc;
  if (int e = parse_break_location(shell, args, loc)) return e;
  return core.delete_breakpoint(loc);
}

int cmd_watch(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  args = trim(args);
  if (args.empty()) {
    std::string text;
    for (const Watchpoint& w : core.watchpoints()) {
      char head[32];
      std::snprintf(head, sizeof head, "#%d at ", w.number);
      text += head + w.text + "\n";
    }
    shell.output(text);
    return kOk;
  }
  // The watch expression is passed to the core as text in the current context.
  int e = core.set_watchpoint(shell.current_context(), std::string(args));
  // A warning from setting the watchpoint is shown, and the command still succeeds.
  if (is_warning(e)) {
    shell.warning(e);
    return kOk;
  }
  return e;
}

int cmd_unwatch(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  args = trim(args);
  if (args.empty()) {
    if (core.watchpoints().empty()) return kErrNoWatches;
    if (core.watchpoints().size() > 1) return kErrMultipleWatches;
    return core.delete_watchpoint_number(core.watchpoints().front().number);
  }
  if (names_a_number(args)) {
    uint32_t n;
    if (!parse_unsigned(trim(args.substr(1)), n)) return kErrSyntax;
    return core.delete_watchpoint_number(int(n));
  }
  Value v;
  // Other text is evaluated, and the watchpoint is chosen by the resulting value.
  int e = evaluate_text(core, shell.current_context(), args, v);
  if (e && !is_warning(e)) return e;
  return core.delete_watchpoint(v);
}

int cmd_return(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  args = trim(args);
  Value value;
  if (!args.empty()) {
    int e = evaluate_text(core, shell.current_context(), args, value);
    if (e && !is_warning(e)) return e;
  }
  // With no argument the core gets nullptr, meaning no return value is given.
  return after_run(shell, core.force_return(shell.current_context(), args.empty() ? nullptr : &value));
}

int cmd_call(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  args = trim(args);
  // The target is the text before '('. The argument list ends at the last ')', and only spaces or
  // tabs may follow it.
  size_t paren = args.find('(');
  std::string_view where = trim(args.substr(0, paren));
  std::vector<uint32_t> words;
  if (paren != std::string_view::npos) {
    std::string_view list = args.substr(paren + 1);
    size_t close = list.rfind(')');
    if (close == std::string_view::npos) return kErrSyntax;
    if (!trim(list.substr(close + 1)).empty()) return kErrBadTermination;
    list = list.substr(0, close);
    // Each argument is compiled up to where its expression ends, then evaluated, and it must have
    // an integral sort. "f(1, 2)" gives words {1, 2}, and "f()" gives none.
    while (!trim(list).empty()) {
      Expr expr;
      size_t end = 0;
      if (int e = compile_expression(core, shell.current_context(), list, 0, expr, end)) return e;
      Value v, s;
      int e = evaluate(core, shell.current_context(), expr, v);
      if (e && !is_warning(e)) return e;
      if (int e2 = value_of(core, v, s)) return e2;
      if (!is_integral_sort(s.sort)) return kErrTypeCmd;
      words.push_back(s.word);
      list = trim(list.substr(end));
      if (list.empty()) break;
      if (list[0] != ',') return kErrSyntax;
      list.remove_prefix(1);
      // A trailing comma, as in "f(1,)", is a syntax error.
      if (trim(list).empty()) return kErrSyntax;
    }
  } else if (where.find(' ') != std::string_view::npos) {
    return kErrBadTermination;
  }
  Context c;
  if (int e = core.parse_context(where, shell.current_context(), c)) return e;
  uint32_t address = c.address;
  // For a procedure, the call goes to the scope's start address rather than the parsed context
  // address.
  if (c.section && c.scope > 0 && c.section->scopes[size_t(c.scope)].kind == Scope::Procedure)
    address = c.section->scopes[size_t(c.scope)].start;
  int status = 0;
  int e = core.call(address, words, status);
  // A nonzero status from the call takes precedence over the core's stop state.
  shell.exec_state = status ? status : core.stop_state();
  if (e) return e;
  // When the call simply returned, the current context is kept and no stop is reported.
  if (status != kStopCallReturned) {
    shell.current_context() = core.execution_context();
    shell.stop_to_report = true;
  }
  return kOk;
}

int cmd_out(Shell& shell, std::string_view) {
  DebugCore& core = shell.core();
  Context caller;
  // The current context moves to the caller and its line and source are shown. On error, the
  // context is unchanged.
  if (int e = core.caller_of(shell.current_context(), caller)) return e;
  shell.current_context() = caller;
  std::string text;
  show_location(core, caller, kShowLine | kShowSource, text);
  shell.output(text);
  return kOk;
}

int cmd_in(Shell& shell, std::string_view) {
  DebugCore& core = shell.core();
  Context callee;
  if (int e = core.callee_of(shell.current_context(), callee)) return e;
  shell.current_context() = callee;
  std::string text;
  show_location(core, callee, kShowLine | kShowSource, text);
  shell.output(text);
  return kOk;
}

int cmd_backtrace(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  // With no count, frames are listed until the stack runs out.
  uint32_t count = 0xFFFFFFFFu;
  if (!trim(args).empty() && !parse_count(args, count)) return kErrSyntax;
  Context c = core.execution_context();
  for (uint32_t i = 0; i < count; ++i) {
    std::string text;
    show_location(core, c, kShowLine, text);
    shell.output(text);
    // A frame pointer of 0 is the last frame shown.
    if (c.frame_pointer == 0 || i + 1 == count) break;
    if (shell.interrupted()) return kInterrupted;
    Context next;
    int e = core.caller_of(c, next);
    // Reaching the base of the stack ends the listing without an error.
    if (e == kBaseOfStack) break;
    if (e) return e;
    c = next;
  }
  return kOk;
}

}  // namespace zel::dbg
