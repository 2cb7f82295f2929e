// Commands that show and change registers: registers, fpregisters, and the
// described coprocessors' coproc, cregisters and cwrite. The views are
// built by the core (dbg_regview.h); these print them.
#include <vector>

#include "dbg/dbg_memview.h"
#include "dbg/dbg_regview.h"
#include "dbg/sd_commands.h"

namespace zel::dbg {

int cmd_registers(Shell& shell, std::string_view args) {
  std::string text;
  // The view text is output even when registers_view fails, so any partial view is shown before
  // the error.
  int e = registers_view(shell.core(), trim(args), text);
  shell.output(text);
  return e;
}

int cmd_fpregisters(Shell& shell, std::string_view args) {
  if (!trim(args).empty()) return kErrBadTermination;
  std::string text;
  // Unlike registers, nothing is output when the view fails.
  if (int e = fp_registers_view(shell.core(), text)) return e;
  shell.output(text);
  return kOk;
}

int cmd_coproc(Shell& shell, std::string_view args) { return coproc_describe(shell.core(), args); }

int cmd_cregisters(Shell& shell, std::string_view args) {
  args = trim(args);
  uint32_t cpnum = 0;
  // take_coproc_number consumes the number from the front of args, so the next parse starts after
  // it.
  if (!take_coproc_number(args, cpnum)) return kErrSyntax;
  if (!args.empty()) return kErrBadTermination;
  std::string text;
  int e = coproc_registers_view(shell.core(), cpnum, text);
  shell.output(text);
  return e;
}

int cmd_cwrite(Shell& shell, std::string_view args) {
  args = trim(args);
  uint32_t cpnum = 0, reg = 0, words = 0;
  if (!take_coproc_number(args, cpnum)) return kErrSyntax;
  // cpnum is checked against kCoprocessors before it indexes the coprocessors array.
  if (cpnum >= uint32_t(kCoprocessors) || !shell.core().coprocessors[cpnum].described) return kErrUnknownCoproCmd;
  if (!take_coproc_number(args, reg)) return kErrSyntax;
  // The core decides how many values this register takes, and exactly that many must follow.
  if (int e = coproc_writable_words(shell.core(), cpnum, reg, words)) return e;
  std::vector<uint32_t> values(words);
  for (uint32_t i = 0; i < words; ++i) {
    args = trim(args);
    // Values after the first may be separated by a comma or by spaces alone.
    if (i > 0 && !args.empty() && args.front() == ',') args = trim(args.substr(1));
    if (args.empty()) return kErrSyntax;
    size_t used = 0;
    if (int e = evaluate_leading_integer(shell.core(), shell.current_context(), args, values[i], used)) return e;
    args = args.substr(used);
  }
  if (!trim(args).empty()) return kErrBadTermination;
  return coproc_write(shell.core(), cpnum, reg, values.data());
}

}  // namespace zel::dbg
