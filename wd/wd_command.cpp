// The Command Window's commands: a few of zelsd's, with its expressions and
// its printers (print, let, examine, list, registers, go, step, watch). The
// output goes to the window; errors read as zelsd's do.
#include <algorithm>
#include <cctype>

#include "dbg/dbg_display.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_memview.h"
#include "dbg/dbg_print.h"
#include "dbg/dbg_regview.h"
#include "dbg/dbg_value.h"
#include "wd/wd_frontend.h"

namespace zel::wd {
namespace {

// Strips only spaces at both ends; tabs and other whitespace stay.
std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Splits the line into a command word and its arguments, runs the command against the chosen
// context, then appends its output and any error or warning text to the Command Window.
void FrontEnd::RunCommand(const std::string& text) {
  std::string line = trim(text);
  if (line.empty()) return;
  if (!core_) {
    AppendCommandOutput("No target\n");
    return;
  }
  size_t space = line.find(' ');
  // With no space the arguments are empty; otherwise the text after the first space is trimmed, so
  // "print  x" gives "print" and "x".
  std::string word = line.substr(0, space), args = space == std::string::npos ? "" : trim(line.substr(space));
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  // A typed word matches when it is a prefix of the command's name, and the tests run in the order
  // below, so "l" picks list before let and "s" picks step.
  auto is = [&](const char* name) { return !word.empty() && std::string_view(name).substr(0, word.size()) == word; };
  // Uses the selected context while the core still accepts it, otherwise the one where execution
  // stopped.
  const dbg::Context context = core_->context_valid(current_) ? current_ : core_->execution_context();
  std::string out;
  int e = 0;
  if (is("print")) {
    dbg::Value value;
    e = dbg::evaluate_text(*core_, context, args, value);
    // After a warning the value is still printed; e then takes the printer's result, so the
    // warning itself is not reported.
    if (!e || dbg::is_warning(e)) e = dbg::print_value(*core_, value, nullptr, out);
  } else if (is("examine")) {
    dbg::DisplayRange range;
    std::string_view rest;
    e = dbg::parse_display_range(*core_, context, args, core_->memory_dot, 64, range, rest);
    // Each output line covers up to 16 bytes, its length rounded up to whole words: a 6-byte tail
    // gives (6+3)&~3 = 8.
    for (uint64_t a = range.start; !e && a < range.end; a += 16) {
      const uint64_t n = std::min<uint64_t>(16, range.end - a);
      e = dbg::examine_line(*core_, uint32_t(a), uint32_t((n + 3) & ~uint64_t(3)), out);
    }
  } else if (is("list")) {
    dbg::DisplayRange range;
    std::string_view rest;
    e = dbg::parse_display_range(*core_, context, args, core_->execution_context().address, 32, range, rest);
    // Listing starts at the range start aligned down to 4 bytes, and only that first line gets
    // true as the third argument.
    for (uint64_t a = range.start & ~3u; !e && a < range.end; a += 4)
      e = dbg::disassembly_line(*core_, uint32_t(a), a == (range.start & ~3u), true, out);
  } else if (is("registers")) {
    e = dbg::registers_view(*core_, args, out);
  } else if (is("go") || is("step") || is("istep")) {
    Execute(word[0] == 'g' ? kActGo : kActStep);
    out = status_text_ + "\n";
  } else if (is("let")) {
    // <lvalue> = <expr>, or with ':' for '='.
    dbg::Expr target;
    size_t end = 0;
    e = dbg::compile_expression(*core_, context, args, dbg::kAllowAssignTarget, target, end);
    // The expression must be followed directly by '=' or ':', or the command is a syntax error.
    if (!e && (end >= args.size() || (args[end] != '=' && args[end] != ':'))) e = dbg::kErrSyntax;
    dbg::Value dest, value;
    if (!e) e = dbg::evaluate(*core_, context, target, dest);
    if (!e || dbg::is_warning(e)) e = dbg::evaluate_text(*core_, context, args.substr(end + 1), value);
    if (!e || dbg::is_warning(e)) e = dbg::store_value(*core_, dest, value);
    // Registers are reread and views redrawn even when a step failed, since the store may already
    // have happened.
    core_->refresh_registers();
    UpdateAllViews();
  } else if (is("watch")) {
    e = core_->set_watchpoint(context, args);
    UpdateAllViews();
  } else if (is("help")) {
    out = "print <expr>, let <lvalue> = <expr>, examine [<expr>[,<len>]], list [<expr>[,<len>]], registers [<mode>], go, step, watch <expr>\n";
  } else {
    out = "Unknown command \"" + word + "\"\n";
  }
  // Any non-zero code is reported after the output, as a warning when is_warning says so, else as
  // an error.
  if (e && !dbg::is_warning(e)) out += "** Error: " + core_->error_text(e) + "\n";
  else if (e) out += "** Warning: " + core_->error_text(e) + "\n";
  AppendCommandOutput(out);
}

}  // namespace zel::wd
