// Makefile reader. A makefile is split into logical lines first (line ends,
// continuations, comments); each logical line is then a blank line, a macro
// definition, a rule line or a command line of the rule above it.
#include "make/make_reader.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "make/make_tables.h"
#include "support/tool_name.h"

namespace zel::make {
namespace {

// Every control character, the space and DEL count as blank; bytes from 128 up do not, because of
// the unsigned cast.
bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 127; }

struct PhysicalLine {
  std::string_view text;
  unsigned number;
};

// A line ends at CR, LF or CRLF, counted as one break, and lines are numbered from 1. A final line
// without an ending is kept, and a trailing break adds no empty line. The views point into text,
// which must outlive them.
std::vector<PhysicalLine> split_lines(std::string_view text) {
  std::vector<PhysicalLine> lines;
  unsigned number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back({text.substr(start, i - start), number++});
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back({text.substr(start), number});
  return lines;
}

// Removes a comment ('#' to the end) and turns "\#" into a literal '#'.
std::string strip_comment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
      out += '#';
      ++i;
    } else if (text[i] == '#') {
      break;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Runs of blanks separate words, and no empty words are produced.
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

// Expands recursively: both the bracketed name and the macro's text are expanded at depth + 1, so
// with X=CC and CC=cc, "$(X)" looks up CC's text and "$($(X))" gives "cc". Macros are looked up
// first, then the environment; an unknown name expands to nothing. "$$" stays doubled for
// expand_dynamic, and other '$' uses such as "$@" are copied unchanged.
bool expand_into(MakeContext& ctx, std::string_view text, unsigned depth, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '$' || i + 1 >= text.size()) {
      out += c;
    } else if (text[i + 1] == '$') {
      out += "$$";
      ++i;
    } else if (text[i + 1] == '(' || text[i + 1] == '{') {
      char open = text[i + 1], close = open == '(' ? ')' : '}';
      std::size_t j = i + 2;
      int level = 1;
      for (; j < text.size(); ++j) {
        // Only brackets of the opening kind are counted, so "$(a{b)" ends at the ')'.
        if (text[j] == open) ++level;
        if (text[j] == close && --level == 0) break;
      }
      if (j >= text.size()) {  // unterminated: an ordinary '$'
        out += c;
        continue;
      }
      // A macro whose text names itself, such as A=$(A), keeps recursing until this limit, which
      // is fatal.
      if (depth >= kMaxMacroNesting) {
        ctx.fatal_message = "macro invocations nested too deeply (> " + std::to_string(kMaxMacroNesting) + ")";
        return false;
      }
      std::string name;
      if (!expand_into(ctx, text.substr(i + 2, j - i - 2), depth + 1, name)) return false;
      if (const Macro* m = find_macro(ctx, name)) {
        if (!expand_into(ctx, m->text, depth + 1, out)) return false;
      } else if (const char* env = name.empty() ? nullptr : std::getenv(name.c_str())) {
        if (!expand_into(ctx, env, depth + 1, out)) return false;
      }
      i = j;
    } else {
      out += c;
    }
    // Checked after each character, so a runaway expansion fails as soon as it passes the limit.
    if (out.size() > kMaxExpandedLine) {
      ctx.fatal_message = "macro expansion longer than " + std::to_string(kMaxExpandedLine) + " characters";
      return false;
    }
  }
  return true;
}

// What the commands of the rule being read are given to.
struct PendingRule {
  bool open = false;
  // Index of this rule's block in ctx.blocks; every rule line creates one, even without commands.
  BlockId block = kNoBlock;
  std::vector<NodeId> targets;       // ':' targets and '::' instances
  std::vector<std::size_t> suffix_rules;
  bool default_rule = false;
};

class Reader {
 public:
  explicit Reader(MakeContext& ctx) : ctx_(ctx) {}

  // Whether a line is a command is decided by its first physical line alone: it must start with a
  // blank while a rule is open.
  bool read(std::string_view text) {
    auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size();) {
      unsigned number = lines[i].number;
      bool command = rule_.open && !lines[i].text.empty() && is_blank(lines[i].text[0]);
      // Join continuations; joined command text loses its leading blanks.
      std::string logical(lines[i].text);
      ++i;
      // "cc a \" followed by "   b" joins to "cc a b" on a command line; on other lines the blanks
      // of the next line are kept.
      while (!logical.empty() && logical.back() == '\\' && i < lines.size()) {
        logical.pop_back();
        std::string_view next = lines[i++].text;
        if (command)
          while (!next.empty() && is_blank(next.front())) next.remove_prefix(1);
        logical += next;
      }
      if (!logical.empty() && logical.back() == '\\' && i >= lines.size()) logical.pop_back();  // joins nothing
      // Empty lines, like blank and comment-only lines below, are skipped without closing the
      // rule, so they may sit between a rule's commands.
      if (logical.size() == 0) continue;
      if (command) {
        if (!add_command(strip_comment(logical), number)) return false;
        continue;
      }
      if (logical[0] == '#') continue;  // a comment line keeps the rule open
      std::string text_line = strip_comment(logical);
      if (trim(text_line).empty()) continue;
      if (!line(text_line, number)) return false;
    }
    // The last rule gets its commands; VPATH is applied only after the whole makefile is read.
    finish_rule();
    return set_vpath();
  }

 private:
  bool line(const std::string& text, unsigned number) {
    // Any non-command line, a macro definition included, closes the pending rule, so commands
    // after it fail the command test and are read as rule lines.
    finish_rule();
    // A first word followed by '=' defines a macro.
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t name_start = i;
    while (i < text.size() && !is_blank(text[i]) && text[i] != '=') ++i;
    std::size_t name_end = i;
    while (i < text.size() && is_blank(text[i])) ++i;
    // "A = b" and "A=b" both define A, with the value passed trimmed and unexpanded. "a b = c" is
    // not a definition, because 'b' follows the first word, so it goes to rule and fails for lack
    // of ':'.
    if (i < text.size() && text[i] == '=' && name_end > name_start) {
      std::string_view value = trim(std::string_view(text).substr(i + 1));
      define_macro(ctx_, std::string_view(text).substr(name_start, name_end - name_start), value);
      return true;
    }
    return rule(text, number);
  }

  bool rule(const std::string& text, unsigned number) {
    std::string_view raw(text);
    std::string_view inline_command;
    bool has_inline = false;
    // The line is split at the first ';' before expansion, so a ';' coming from a macro value does
    // not start a command.
    if (auto semi = raw.find(';'); semi != std::string_view::npos) {
      inline_command = raw.substr(semi + 1);
      raw = raw.substr(0, semi);
      has_inline = true;
    }
    std::string expanded;
    if (!expand_macros(ctx_, raw, expanded)) return false;

    // Words, and the first ':' or '::' followed by white space or the end.
    std::vector<std::string> targets, prerequisites;
    int separator = 0;  // 1 ':', 2 '::'
    std::size_t i = 0;
    const std::string& s = expanded;
    // A ':' counts only before a blank or the end, so "a:b" or "c:/dir" stays one word; "x.o: x.c"
    // gives target x.o and prerequisite x.c.
    auto ends_here = [&](std::size_t k) { return k >= s.size() || is_blank(s[k]); };
    while (i < s.size()) {
      while (i < s.size() && is_blank(s[i])) ++i;
      if (i >= s.size()) break;
      std::size_t start = i;
      int found = 0;
      while (i < s.size() && !is_blank(s[i])) {
        if (s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':' && ends_here(i + 2)) {
          found = 2;
          break;
        }
        if (s[i] == ':' && ends_here(i + 1)) {
          found = 1;
          break;
        }
        ++i;
      }
      // Words before the first separator are targets and all later words are prerequisites.
      if (i > start) (separator ? prerequisites : targets).push_back(s.substr(start, i - start));
      if (found) {
        i += static_cast<std::size_t>(found);
        if (!separator) separator = found;  // further separators are ignored
      }
    }
    if (!separator) {
      ctx_.fatal_message = "missing ':' or '::' at line " + std::to_string(number);
      return false;
    }
    if (targets.size() > kMaxTargetsPerLine) {
      ctx_.fatal_message = "too many targets (> " + std::to_string(kMaxTargetsPerLine) + ") in source line " +
                           std::to_string(number);
      return false;
    }

    rule_ = PendingRule{};
    rule_.open = true;
    ctx_.blocks.push_back(CommandBlock{{}, number});
    rule_.block = static_cast<BlockId>(ctx_.blocks.size() - 1);

    std::vector<NodeId> prereq_nodes;
    // Prerequisites are interned once, and only if an ordinary target appears, so ".SUFFIXES: .c"
    // creates no nodes.
    auto prereq_nodes_once = [&]() -> bool {
      if (!prereq_nodes.empty() || prerequisites.empty()) return true;
      for (const auto& p : prerequisites) {
        NodeId id = intern_node(ctx_, host_name(p));
        if (id == kNoNode) return false;
        ctx_.nodes[id].is_prerequisite = true;
        prereq_nodes.push_back(id);
      }
      return true;
    };

    for (const auto& word : targets) {
      // A special name is a '.' followed by anything other than '.', '/' or '\', so "./x" and
      // "../y" are ordinary files.
      if (word.size() > 1 && word[0] == '.' && word[1] != '.' && word[1] != '/' && word[1] != '\\') {
        if (!special(word, prerequisites, number)) return false;
        continue;
      }
      if (!prereq_nodes_once()) return false;
      NodeId id = intern_node(ctx_, host_name(word));
      if (id == kNoNode) return false;
      // The first ordinary target in the makefile becomes the default.
      if (ctx_.default_target == kNoNode) ctx_.default_target = id;
      ctx_.nodes[id].is_target = true;
      if (separator == 2) {
        if (ctx_.nodes[id].has_single_colon_prereqs) {
          tool_message("%s '::' rule clashes with earlier ':' rule at line %u", ctx_.nodes[id].name.c_str(), number);
          continue;
        }
        // Each '::' line gets its own instance node holding that line's prerequisites and
        // commands; the named node waits on all its instances.
        NodeId inst = add_instance(ctx_, id);
        ctx_.nodes[inst].prerequisites = prereq_nodes;
        ctx_.nodes[id].double_colon = true;
        ctx_.nodes[id].prerequisites.push_back(inst);
        rule_.targets.push_back(inst);
      } else {
        Node& node = ctx_.nodes[id];
        if (node.double_colon) {
          tool_message("%s ':' rule clashes with earlier '::' rule at line %u", node.name.c_str(), number);
          continue;
        }
        // A ':' line without prerequisites leaves this flag unset, so "x:" followed by "x::" is
        // accepted.
        if (!prereq_nodes.empty()) node.has_single_colon_prereqs = true;
        // Several ':' lines for one target add up their prerequisites.
        node.prerequisites.insert(node.prerequisites.end(), prereq_nodes.begin(), prereq_nodes.end());
        rule_.targets.push_back(id);
      }
    }
    // The inline command becomes the block's first line, after the targets are known.
    if (has_inline) return add_command(strip_comment(inline_command), number);
    return true;
  }

  bool special(const std::string& word, const std::vector<std::string>& prerequisites, unsigned number) {
    if (word == ".SILENT") {
      // Under -v, .SILENT is ignored.
      if (!ctx_.options.verbose) ctx_.options.silent = true;
    } else if (word == ".IGNORE") {
      ctx_.options.ignore = true;
    } else if (word == ".UNIXNAMES") {
      ctx_.options.unix_names = true;
    } else if (word == ".SUFFIXES") {
      // ".SUFFIXES:" with nothing after it clears the list; otherwise new suffixes are appended in
      // order and known ones are skipped.
      if (prerequisites.empty()) ctx_.suffixes.clear();
      for (const auto& p : prerequisites)
        if (!is_known_suffix(ctx_, p)) ctx_.suffixes.push_back(p);
    } else if (word == ".DEFAULT") {
      rule_.default_rule = true;
    } else {
      // The search starts at index 1, so ".c.o" gives from ".c" and to ".o". Both must already be
      // known suffixes at this point in the makefile, and a repeated pair reuses its entry.
      auto dot = word.find('.', 1);
      if (dot == std::string::npos) {
        ctx_.fatal_message = "mal-formed rule at line " + std::to_string(number) + "?";
        return false;
      }
      std::string from = word.substr(0, dot), to = word.substr(dot);
      for (const std::string* suffix : {&to, &from}) {
        if (!is_known_suffix(ctx_, *suffix)) {
          ctx_.fatal_message = "rule at line " + std::to_string(number) + " mentions non-suffix '" + *suffix + "'";
          return false;
        }
      }
      std::size_t index = ctx_.suffix_rules.size();
      for (std::size_t k = 0; k < ctx_.suffix_rules.size(); ++k)
        if (ctx_.suffix_rules[k].from == from && ctx_.suffix_rules[k].to == to) index = k;
      if (index == ctx_.suffix_rules.size()) ctx_.suffix_rules.push_back(SuffixRule{from, to, kNoBlock});
      rule_.suffix_rules.push_back(index);
    }
    return true;
  }

  bool add_command(const std::string& text, unsigned number) {
    std::string expanded;
    // Commands are expanded as they are read, so later macro definitions do not change them, while
    // dynamic macros such as $@ pass through for the planner.
    if (!expand_macros(ctx_, trim(text), expanded)) return false;
    std::string_view line = trim(expanded);
    if (line.empty()) return true;
    CommandBlock& block = ctx_.blocks[static_cast<std::size_t>(rule_.block)];
    // The block records the line of its first command, which the "already has commands" warning
    // reports.
    if (block.lines.empty()) block.line = number;
    block.lines.emplace_back(line);
    return true;
  }

  // Gives the commands read under the rule to its targets; the first
  // commands given to a target win.
  void finish_rule() {
    if (!rule_.open) return;
    rule_.open = false;
    const CommandBlock& block = ctx_.blocks[static_cast<std::size_t>(rule_.block)];
    if (block.lines.empty()) return;
    // A slot that already has a block keeps it, so the first commands given win and later ones
    // only draw a warning.
    auto give = [&](BlockId& slot, const std::string& name) {
      if (slot != kNoBlock)
        tool_message("'%s' already has commands (commands at line %u ignored)", name.c_str(), block.line);
      else
        slot = rule_.block;
    };
    for (NodeId id : rule_.targets) give(ctx_.nodes[id].commands, ctx_.nodes[id].name);
    for (std::size_t k : rule_.suffix_rules)
      give(ctx_.suffix_rules[k].commands, ctx_.suffix_rules[k].from + ctx_.suffix_rules[k].to);
    if (rule_.default_rule) give(ctx_.default_commands, ".DEFAULT");
  }

  // Trailing separators are stripped and one '/' is added, so "src//" becomes host_name("src")
  // followed by "/", while "/" alone stays "/".
  bool set_vpath() {
    const Macro* vpath = find_macro(ctx_, "VPATH");
    if (!vpath) return true;
    std::string expanded;
    if (!expand_macros(ctx_, vpath->text, expanded)) return false;
    auto dirs = split_words(expanded);
    if (dirs.size() > kMaxVpathElements) {
      ctx_.fatal_message = "too many VPATH elements (> " + std::to_string(kMaxVpathElements) + ")";
      return false;
    }
    for (auto& d : dirs) {
      while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
      ctx_.vpath.push_back(d == "/" || d == "\\" ? "/" : host_name(d) + "/");
    }
    return true;
  }

  MakeContext& ctx_;
  PendingRule rule_;
};

}  // namespace

bool expand_macros(MakeContext& ctx, std::string_view text, std::string& out) {
  // The output is cleared first, so callers may reuse a string.
  out.clear();
  return expand_into(ctx, text, 0, out);
}

void define_command_line_macros(MakeContext& ctx) {
  // Command-line definitions are made in the order given, then MFLAGS.
  for (const auto& [name, value] : ctx.options.definitions) define_macro(ctx, name, value);
  define_macro(ctx, "MFLAGS", ctx.options.mflags);
}

bool read_makefile(MakeContext& ctx, std::string_view text) { return Reader(ctx).read(text); }

}  // namespace zel::make
