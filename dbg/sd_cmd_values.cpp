// Commands over values: print, let (and the bare assignment), variable,
// symbols, lsym and arguments.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "dbg/dbg_display.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_symbols.h"
#include "objfmt/zsd.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_print.h"
#include "dbg/dbg_value.h"
#include "dbg/sd_commands.h"

namespace zel::dbg {

static bool make_user_format(const std::string& canonical, UserFormat& format) {
  // "PSR" is not parsed as a format and yields the PSR display instead.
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
  // A format is either "/word", ending at the next space, or "/"text"", which may contain spaces.
  // It is resolved to its canonical form before parsing.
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
  // A warning from evaluation is held back and shown after the value is printed.
  if (status && !is_warning(status)) return status;
  std::string text;
  if (int e = print_value(core, value, have_format ? &format : nullptr, text)) {
    // When printing fails, any text already produced is still output before the error.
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
  // The target is compiled up to the '=' or ':' that separates it from the values, as in "x = 3"
  // or "x : 3".
  int e = compile_expression(core, context, args, kAllowAssignTarget, left, end);
  if (e == kEmptyExpression) return kErrSyntax;
  if (e) return e;
  if (end >= args.size() || (args[end] != '=' && args[end] != ':')) return kSyntax;
  Value dest;
  e = evaluate(core, context, left, dest);
  if (e && !is_warning(e)) return e;
  // A plain number as the target is an address. "let 0x8000 = 5" stores 5 as a signed int at
  // 0x8000.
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
  // "%..." text is parsed by the target's formatter, starting from the target's current word, and
  // the result is stored as an unsigned int.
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
  // Only a memory target may take more than one value. With a 4-byte type at 0x8000, "1, 2, 3"
  // stores to 0x8000, 0x8004 and 0x8008.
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
    // A second '=' or ':' after a value is rejected, so assignments cannot be chained.
    if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) return kBadTermination;
    dest.location += step;
  }
  return kOk;
}

// Storage class n, from 1 to 10, is entry n - 1. Debugger variables always use entry 7.
static const char* const kStorageClasses[] = {"extern", "static", "auto", "register", "VAR", "argument",
                                              "character argument", "debugger variable", "filtered", "register"};

// The name is padded with spaces to width before the type and class are added.
static std::string debugger_variable_line(const DebugVar& var, size_t width) {
  std::string line = var.name;
  line.resize(width, ' ');
  std::string type;
  if (print_type(var.type, type) != kOk) type = "?";
  line += type + ", " + kStorageClasses[7] + "\n";
  return line;
}

// The context a command names, or the current one.
static int context_argument(Shell& shell, std::string_view args, Context& context) {
  args = trim(args);
  context = shell.current_context();
  if (args.empty()) return kOk;
  return shell.core().parse_context(args, shell.current_context(), context);
}

static std::string padded(const std::string& name, size_t width) {
  std::string s = name;
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// "<type>, <storage class>" of a variable entry; false for a bad class.
static bool describe_entry(const Section& section, const NameEntry& entry, std::string& out, uint32_t& cls) {
  std::string type;
  // For a named type, the defined type is read from the debug word 4 bytes after the entry's item.
  // It is shown as "TYPE ...", with class 0.
  if (entry_code(section, entry) == zsd::kNamedType) {
    TypeRef defined{debug_view(section).word_or(uint64_t(entry.item) + 4, 0), entry_type(section, entry).table};
    if (print_type(defined, type) != kOk) type = "?";
    out = "TYPE " + type;
    cls = 0;
    return true;
  }
  if (print_type(entry_type(section, entry), type) != kOk) type = "?";
  cls = entry_class(section, entry);
  // A class outside 1 to 10 fails, and the caller shows "?" or an error.
  if (cls < 1 || cls > 10) return false;
  out = type + ", " + kStorageClasses[cls - 1];
  return true;
}

int cmd_symbols(Shell& shell, std::string_view args) {
  args = trim(args);
  DebugCore& core = shell.core();
  // "$" lists the debugger variables, padded to the longest name plus one.
  if (args == "$") {
    size_t width = 0;
    for (const auto& v : core.variables()) width = std::max(width, v->name.size());
    for (const auto& v : core.variables()) shell.output(debugger_variable_line(*v, width + 1));
    return kOk;
  }
  Context context;
  if (int e = context_argument(shell, args, context)) return e;
  if (!context.section || context.section->scopes.empty() || context.scope < 0) return kErrNoDebugData;
  const Section& section = *context.section;
  struct Line {
    std::string name, text;
  };
  std::vector<Line> lines;
  // Collects the non-member entries that pass matches, in item order, and appends their names and
  // descriptions to lines.
  auto entries_where = [&](auto matches) {
    std::vector<const NameEntry*> found;
    for (const auto& bucket : section.item_names)
      for (const NameEntry& e : bucket)
        if (e.member < 0 && matches(e)) found.push_back(&e);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->item < b->item; });
    for (const NameEntry* e : found) {
      std::string text;
      uint32_t cls;
      if (!describe_entry(section, *e, text, cls)) text = "?";
      lines.push_back({e->name, text});
    }
  };
  // Blocks are listed from the context's block outward to the outermost one. Scopes are then
  // listed outward, each with its own entries and its child procedures and labels.
  for (int b = context.block; b >= 0; b = section.blocks[size_t(b)].parent)
    entries_where([&](const NameEntry& e) { return e.block == b; });
  for (int s = context.scope; s > 0; s = section.scopes[size_t(s)].parent) {
    entries_where([&](const NameEntry& e) { return e.scope == s && e.block < 0; });
    for (int c : section.scopes[size_t(s)].children) {
      const Scope& child = section.scopes[size_t(c)];
      if (child.kind == Scope::Procedure || child.kind == Scope::Label) lines.push_back({child.name, ""});
    }
  }
  size_t width = 0;
  for (const Line& l : lines) width = std::max(width, l.name.size());
  std::string text;
  for (const Line& l : lines) {
    if (shell.interrupted()) break;
    // Child procedures and labels have empty text and are shown as PROC.
    text += padded(l.name, width + 1) + (l.text.empty() ? "PROC" : l.text) + "\n";
  }
  shell.output(text);
  return kOk;
}

int cmd_variable(Shell& shell, std::string_view args) {
  args = trim(args);
  DebugCore& core = shell.core();
  // "$name" describes a debugger variable, whose context is always "$".
  if (!args.empty() && args.front() == '$') {
    DebugVar* var = core.find_variable(args.substr(1));
    if (!var) {
      core.set_error_detail(args);
      return kUnknownName;
    }
    std::string type;
    if (int e = print_type(var->type, type)) return e;
    shell.output(var->name + " " + type + ", " + kStorageClasses[7] + "\ncontext: $\n");
    return kOk;
  }
  for (char c : args)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == ':' || c == '\\' || c == '-'))
      return kNotAVariable;
  if (args.empty()) return kNotAVariable;
  Context context = shell.current_context();
  std::string_view name = args;
  size_t colon = args.rfind(':');
  // "where:name" looks the name up in the context "where". "#name" uses the context "#".
  if (colon != std::string_view::npos || args[0] == '#') {
    name = colon == std::string_view::npos ? args.substr(1) : args.substr(colon + 1);
    std::string_view where = colon == std::string_view::npos ? std::string_view("#") : args.substr(0, colon);
    if (int e = core.parse_context(where, shell.current_context(), context)) return e;
  }
  // A context section without modules falls back to the core's image.
  Section* section = context.section && !context.section->modules.empty() ? context.section : core.image();
  if (!section) return kNotAVariable;
  const NameEntry* entry;
  // A name that is not found reports kNotAVariable, and other lookup errors pass through.
  if (int e = find_entry(*section, context, name, entry)) return e == kNameNotFound ? int(kNotAVariable) : e;
  uint16_t code = entry_code(*section, *entry);
  if (code != zsd::kVariable && code != zsd::kNamedType) return kNotAVariable;
  std::string text;
  uint32_t cls;
  if (!describe_entry(*section, *entry, text, cls)) {
    shell.outputf("Bad storage class %ld\n", long(int32_t(cls)));
    return kBadDebugField;
  }
  std::string out = entry->name + " " + text + "\ncontext: ";
  Context declared;
  const Scope& scope = section->scopes[size_t(entry->scope)];
  // The declaration's context is the position of the scope's body or start. Module scopes show
  // their file with no line.
  core.context_at(scope.kind == Scope::Procedure ? scope.body : scope.start, declared);
  declared.scope = entry->scope;
  declared.block = -1;
  if (scope.kind == Scope::Module) declared.file = scope.file, declared.line = 0;
  show_location(core, declared, kShowLine, out);
  shell.output(out);
  return kOk;
}

int cmd_lsym(Shell& shell, std::string_view args) {
  args = trim(args);
  return shell.core().list_symbols(args, [&](const LowSymbol& sym) {
    // An interrupt returns kInterrupted from the callback.
    if (shell.interrupted()) return int(kInterrupted);
    char value[32];
    std::snprintf(value, sizeof value, "= 0x%.8lx\n", (unsigned long)sym.value);
    std::string line = sym.name;
    // Names shorter than 21 characters are padded to column 21. Longer ones put the value on the
    // next line, indented 21 spaces.
    if (sym.name.size() < 21) line.append(21 - sym.name.size(), ' ');
    else line += "\n" + std::string(21, ' ');
    shell.output(line + value);
    return 0;
  });
}

int cmd_arguments(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  Context context;
  if (int e = context_argument(shell, args, context)) return e;
  if (!context.section || context.scope <= 0) return kErrNoDebugData;
  const Section& section = *context.section;
  const Module* module = module_of(section, context.scope);
  if (!module || !(module->flags & zsd::kHasVariableInfo)) return kErrNoDebugData;
  const Scope& proc = section.scopes[size_t(context.scope)];
  if (proc.kind != Scope::Procedure) return kErrNoDebugData;
  // The procedure's non-member variables are taken in item order, and the first proc.arguments of
  // them are its arguments.
  std::vector<const NameEntry*> vars;
  for (const auto& bucket : section.item_names)
    for (const NameEntry& e : bucket)
      if (e.scope == context.scope && e.member < 0 && entry_code(section, e) == zsd::kVariable) vars.push_back(&e);
  std::sort(vars.begin(), vars.end(), [](auto* a, auto* b) { return a->item < b->item; });
  if (vars.size() > proc.arguments) vars.resize(proc.arguments);
  size_t width = 0;
  for (auto* e : vars) width = std::max(width, e->name.size());
  for (auto* e : vars) {
    std::string line = padded(e->name, width + 1);
    Value v;
    std::string text;
    int err = entry_value(core, section, *e, context, v);
    if (!err) err = print_value(core, v, nullptr, text);
    // An error for one argument is printed in place of its value, and the listing continues.
    line += err ? ": " + core.error_text(err) : text;
    shell.output(line + "\n");
  }
  return kOk;
}

}  // namespace zel::dbg
