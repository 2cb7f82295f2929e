// Commands over values: print, let (and the bare assignment), variable,
// symbols, lsym and arguments.
#include <cstring>

#include "dbg/dbg_evl2.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_print.h"
#include "dbg/dbg_value.h"
#include "dbg/sd_commands.h"

namespace zel::dbg {

static bool make_user_format(const std::string& canonical, UserFormat& format) {
  if (canonical == "PSR") {
    format = UserFormat{};
    format.psr = true;
    return true;
  }
  return parse_user_format(canonical, format);
}

int cmd_print(Shell& shell, std::string_view args) {
  while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
  UserFormat format;
  bool have_format = false;
  if (!args.empty() && args.front() == '/') {
    args.remove_prefix(1);
    std::string_view text;
    if (!args.empty() && args.front() == '"') {
      size_t close = args.find('"', 1);
      if (close == std::string_view::npos) return kErrSyntax;
      text = args.substr(1, close - 1);
      args.remove_prefix(close + 1);
    } else {
      size_t space = args.find(' ');
      text = args.substr(0, space);
      args.remove_prefix(space == std::string_view::npos ? args.size() : space);
    }
    std::string canonical;
    if (int e = resolve_format(text, FormatSource::Print, canonical)) return e;
    if (!make_user_format(canonical, format)) return kErrSyntax;
    have_format = true;
  }
  DebugCore& core = shell.core();
  Value value;
  int status = evaluate_text(core, shell.current_context(), trim(args), value);
  if (status && !is_warning(status)) return status;
  std::string text;
  if (int e = print_value(core, value, have_format ? &format : nullptr, text)) {
    if (!text.empty()) shell.output(text + "\n");
    return e;
  }
  text += '\n';
  shell.output(text);
  if (status) shell.warning(status);
  return kOk;
}

int cmd_let(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  const Context& context = shell.current_context();
  Expr left;
  size_t end = 0;
  int e = compile_expression(core, context, args, kAllowAssignTarget, left, end);
  if (e == kEmptyExpression) return kErrSyntax;
  if (e) return e;
  if (end >= args.size() || (args[end] != '=' && args[end] != ':')) return kSyntax;
  Value dest;
  e = evaluate(core, context, left, dest);
  if (e && !is_warning(e)) return e;
  if (dest.where == Where::Inline) {
    // A plain value names a word of target memory.
    Value address;
    if (int e2 = value_of(core, dest, address)) return e2;
    if (!is_integral_sort(address.sort)) return kNotLvalue;
    dest = Value{};
    dest.where = Where::Memory;
    dest.location = address.word;
    dest.type = TypeRef::of(kSignedInt);
  }
  std::string_view rest = trim(args.substr(end + 1));
  if (rest.empty()) return kErrSyntax;
  if (rest.front() == '%') {
    if (!dest.formatter) return kErrSyntax;
    Value current;
    if (int e2 = value_of(core, dest, current)) return e2;
    uint32_t word = current.word;
    if (int e2 = dest.formatter->parse(rest, word)) return e2;
    return store_value(core, dest, Value::integer(word, kUnsignedInt));
  }
  // A list of values: later ones go to the following memory locations.
  uint32_t step = type_size(dest.type);
  int stored = 0;
  while (!rest.empty()) {
    if (stored > 0 && dest.where != Where::Memory) return kErrSyntax;
    Expr right;
    size_t used = 0;
    int ce = compile_expression(core, context, rest, 0, right, used);
    if (ce == kEmptyExpression) return kErrSyntax;
    if (ce) return ce;
    Value value;
    int ve = evaluate(core, context, right, value);
    if (ve && !is_warning(ve)) return ve;
    if (int se = store_value(core, dest, value)) return se;
    ++stored;
    rest = rest.substr(used);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) return kBadTermination;
    dest.location += step;
  }
  return kOk;
}

static const char* const kStorageClasses[] = {"extern", "static", "auto", "register", "VAR", "argument",
                                              "character argument", "debugger variable", "filtered", "register"};

static std::string debugger_variable_line(const DebugVar& var, size_t width) {
  std::string line = var.name;
  line.resize(width, ' ');
  std::string type;
  if (print_type(var.type, type) != kOk) type = "?";
  line += type + ", " + kStorageClasses[7] + "\n";
  return line;
}

int cmd_symbols(Shell& shell, std::string_view args) {
  args = trim(args);
  if (args == "$") {
    size_t width = 0;
    for (const auto& v : shell.core().variables()) width = std::max(width, v->name.size());
    for (const auto& v : shell.core().variables()) shell.output(debugger_variable_line(*v, width + 1));
    return kOk;
  }
  return kErrNoDebugData;
}

int cmd_variable(Shell& shell, std::string_view args) {
  args = trim(args);
  if (!args.empty() && args.front() == '$') {
    DebugVar* var = shell.core().find_variable(args.substr(1));
    if (!var) {
      shell.core().set_error_detail(args);
      return kUnknownName;
    }
    std::string type;
    if (int e = print_type(var->type, type)) return e;
    shell.output(var->name + " " + type + ", " + kStorageClasses[7] + "\ncontext: $\n");
    return kOk;
  }
  return kNotAVariable;
}

int cmd_lsym(Shell& shell, std::string_view args) {
  args = trim(args);
  return shell.core().list_symbols(args, [&](const LowSymbol& sym) {
    if (shell.interrupted()) return int(kInterrupted);
    char value[32];
    std::snprintf(value, sizeof value, "= 0x%.8lx\n", (unsigned long)sym.value);
    std::string line = sym.name;
    if (sym.name.size() < 21) line.append(21 - sym.name.size(), ' ');
    else line += "\n" + std::string(21, ' ');
    shell.output(line + value);
    return 0;
  });
}

int cmd_arguments(Shell&, std::string_view) { return kErrNoDebugData; }

}  // namespace zel::dbg
