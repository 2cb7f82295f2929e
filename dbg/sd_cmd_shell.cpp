// Commands of the shell itself: help, language, while, alias, log, obey,
// pause, comment, localvar and quit.
#include <cctype>

#include "dbg/dbg_evl2.h"
#include "dbg/dbg_value.h"
#include "dbg/prefix_match.h"
#include "dbg/sd_commands.h"

namespace zel::dbg {

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

static void show_help_entry(Shell& shell, const CommandEntry& entry) {
  std::string text = entry.syntax;
  text += "\n\n";
  // An entry's help lines run up to a null pointer.
  for (const char* const* line = entry.help; *line; ++line) {
    text += *line;
    text += '\n';
  }
  shell.output(text);
}

int cmd_help(Shell& shell, std::string_view args) {
  args = trim(args);
  size_t count;
  const CommandEntry* table = command_table(count);
  const CommandEntry* help_entry = nullptr;
  // The "help" entry is shown when no name is given or no name matches.
  for (size_t i = 0; i < count; ++i)
    if (std::string_view(table[i].name) == "help") help_entry = &table[i];
  // "*" prints every entry, each preceded by a separator line, and stops early on an interrupt.
  if (args == "*") {
    for (size_t i = 0; i < count; ++i) {
      if (shell.interrupted()) break;
      shell.output(std::string(77, '-') + "\n");
      show_help_entry(shell, table[i]);
    }
    shell.output(std::string(79, '-') + "\n");
    return kOk;
  }
  std::string word(args);
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  const CommandEntry* chosen = help_entry;
  // Names are matched by lowercase prefix, and the first entry in table order wins. If nothing
  // matches and there is no "help" entry, chosen stays null.
  if (!word.empty())
    for (size_t i = 0; i < count; ++i)
      if (std::string_view(table[i].name).substr(0, word.size()) == word) {
        chosen = &table[i];
        break;
      }
  show_help_entry(shell, *chosen);
  return kOk;
}

static const char* const kLanguages[] = {"NONE", "C", "Pascal", "F77", "ASM"};

int cmd_language(Shell& shell, std::string_view args) {
  args = trim(args);
  if (args.empty()) {
    // The core's language number indexes kLanguages directly.
    shell.output(std::string(kLanguages[shell.core().language()]) + "\n");
    return kOk;
  }
  // Names match without regard to case. An unknown name is a syntax error and leaves the language
  // unchanged.
  for (int i = 0; i < 5; ++i)
    if (equal_ignoring_case(args, kLanguages[i])) {
      shell.core().set_language(i);
      return kOk;
    }
  return kErrSyntax;
}

int cmd_while(Shell& shell, std::string_view args) {
  uint32_t value;
  if (int e = evaluate_integer(shell.core(), shell.current_context(), trim(args), value)) return e;
  // A nonzero value asks the shell to repeat the line; zero stops the repeat.
  shell.repeat_line = value != 0;
  return kOk;
}

int cmd_alias(Shell& shell, std::string_view args) {
  while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
  if (args.empty()) {
    for (const Alias& a : shell.aliases) shell.outputf("  alias %s %s\n", a.name.c_str(), a.expansion.c_str());
    return kOk;
  }
  size_t end;
  unsigned char first = static_cast<unsigned char>(args[0]);
  // A name is either an identifier or a single control character from 1 to 25.
  if (std::isalpha(first) || first == '_') {
    end = 1;
    while (end < args.size() && (std::isalnum(static_cast<unsigned char>(args[end])) || args[end] == '_')) ++end;
  } else if (first >= 1 && first <= 25) {
    end = 1;
  } else {
    return kErrSyntax;
  }
  // The name must end the text or be followed by a space, so "ab-c" is rejected.
  if (end < args.size() && args[end] != ' ') return kErrSyntax;
  std::string name(args.substr(0, end));
  std::string_view rest = args.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Any alias of the same name, compared without regard to case, is removed first, so "alias name"
  // with nothing after it just deletes the alias.
  for (auto it = shell.aliases.begin(); it != shell.aliases.end(); ++it)
    if (equal_ignoring_case(it->name, name)) {
      shell.aliases.erase(it);
      break;
    }
  if (rest.empty()) return kOk;
  std::string expansion(rest);
  // A leading quote is dropped, along with a trailing quote if there is one.
  if (expansion.front() == '"') {
    expansion.erase(0, 1);
    if (!expansion.empty() && expansion.back() == '"') expansion.pop_back();
  }
  // New aliases go at the front, so the listing shows the most recent first.
  shell.aliases.insert(shell.aliases.begin(), Alias{name, expansion});
  return kOk;
}

int cmd_log(Shell& shell, std::string_view args) {
  args = trim(args);
  // With no file name, log closes the current log.
  if (args.empty()) return shell.close_log();
  return shell.open_log(args);
}

int cmd_obey(Shell& shell, std::string_view args) {
  args = trim(args);
  if (args.empty()) return kErrCannotOpen;
  return shell.push_obey_file(args);
}

int cmd_pause(Shell& shell, std::string_view args) {
  while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
  shell.to_stderr(args);
  bool close = shell.wait_for_key_closes_obey();
  shell.to_stderr("\n");
  // The obey file is closed only when the key press asks for it and input is coming from an obey
  // file.
  if (close && shell.reading_obey_file()) shell.pop_input();
  return kOk;
}

int cmd_comment(Shell& shell, std::string_view args) {
  while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
  shell.output(std::string(args) + "\n");
  return kOk;
}

int cmd_quit(Shell& shell, std::string_view) {
  shell.output("Quitting\n");
  shell.quit_requested = true;
  shell.quit_status = 0;
  return kOk;
}

int cmd_localvar(Shell& shell, std::string_view args) {
  size_t pos = 0;
  TypeRef type;
  if (int e = parse_type(shell.core(), shell.current_context(), args, pos, type)) return e;
  std::string_view name = trim(args.substr(pos));
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return kErrSyntax;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return kErrSyntax;
  uint32_t size = type_size(type);
  // Text types are rejected. Every variable gets at least 4 zero bytes of storage, even when its
  // type is smaller.
  if (type.base() == kTextType) return kErrSyntax;
  DebugVar& var = shell.core().define_variable(std::string(name), type);
  var.bytes.assign(size > 4 ? size : 4, 0);
  return kOk;
}

}  // namespace zel::dbg
