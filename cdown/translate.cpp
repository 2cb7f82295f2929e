// The translator: one pass over an ANSI C text that copies it character for
// character and rewrites only what an old pcc-dialect compiler rejects
// (prototype parameter lists, const/signed/volatile, `void *`, unsigned
// constants, va_start's second argument, #error and #pragma lines).
//
// It is a lexer with a little top-level state, not a C parser: it knows
// comments, string and character constants, words, preprocessor lines and
// the brace depth. Text that may need rewriting (a parameter list, a
// preprocessor line, va_start's arguments) is first taken into a bounded
// look-aside buffer and written once its fate is known.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cdown/cdown.h"
#include "cdown/params.h"

namespace zel::cdown {

namespace {

constexpr size_t kLookasideSize = 2047;
constexpr size_t kMaxIfNesting = 32;
constexpr size_t kMaxArgs = 128;
constexpr int kEnd = -1;

// Words after which a '(' at the top level does not open a parameter list.
constexpr std::array<std::string_view, 9> kNotDeclarators = {
    "char", "double", "enum", "extern", "float", "int", "long", "short", "static"};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool starts_identifier(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool continues_word(int c) { return starts_identifier(c) || is_digit(c); }

// One `#if` group: the brace depth it began at, and once an #else or #elif
// has been met, the depth its first branch ended at.
struct IfGroup {
  int start_depth = 0;
  bool else_seen = false;
  int branch_end_depth = 0;
};

// What the scanner met, for the context that asked. Blanks, comments,
// constants, continuations and preprocessor lines are written by the scanner
// itself; words and punctuation are left to the caller.
struct Unit {
  enum Kind { End, Passed, Word, Punct } kind = End;
  std::string word;
  char punct = 0;
};

struct Translator {
  const CdownOptions& opt;
  std::string_view src;
  std::string name;          // input name as given; empty for standard input
  std::string& out;
  std::string& diag;

  size_t pos = 0;
  int line = 1;
  bool at_line_start = true;  // only blanks since the last line end
  bool failed = false;

  std::string lookaside;
  bool lookaside_on = false;

  int depth = 0;
  std::vector<IfGroup> ifs;
  bool in_parameter_list = false;

  // Top-level state between declarations.
  bool in_typedef = false;     // from `typedef` to the next top-level ';'
  bool in_initializer = false; // from a top-level '=' to the next ',' or ';'
  bool skipping = false;       // after an unrecognised declarator, to '{' or ';'
  bool body_pending = false;   // the next top-level '{' opens a function body
  int top_parens = 0;
  char last_significant = 0;   // 'w' for a word, else the punctuation

  bool reported_const = false;
  bool warned_signed = false;
  bool warned_volatile = false;
  bool reported_enum = false;

  Translator(const CdownOptions& o, std::string_view s, const std::string& n, std::string& out_text,
             std::string& diag_text)
      : opt(o), src(s), name(n), out(out_text), diag(diag_text) {}

  // ---- characters in and out ----

  int peek(size_t ahead = 0) const {
    return pos + ahead < src.size() ? static_cast<unsigned char>(src[pos + ahead]) : kEnd;
  }
  int get() {
    if (pos >= src.size()) return kEnd;
    char c = src[pos++];
    if (c == '\n') {
      ++line;
      at_line_start = true;
    } else if (!is_blank(static_cast<unsigned char>(c))) {
      at_line_start = false;
    }
    return static_cast<unsigned char>(c);
  }
  void put(char c) {
    if (!lookaside_on) {
      out += c;
      return;
    }
    if (lookaside.size() >= kLookasideSize) {
      fatal("lookaside buffer overflow");
      return;
    }
    lookaside += c;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  // Passes the next input character to the output (or look-aside).
  void pass() {
    if (peek() != kEnd) put(static_cast<char>(get()));
  }

  // ---- messages ----

  std::string display_name() const { return name.empty() ? "<stdin>" : name; }
  void warn_at(int at_line, const std::string& text) {
    diag += "\"" + display_name() + "\", line " + std::to_string(at_line) + ": " + text + "\n";
  }
  void warn(const std::string& text) { warn_at(line, text); }
  void fatal(const std::string& text) {
    if (!failed) warn(text);
    failed = true;
  }

  // ---- the scanner ----

  void pass_comment() {  // at "/*"
    pass();
    pass();
    while (!failed && peek() != kEnd) {
      if (peek() == '*' && peek(1) == '/') {
        pass();
        pass();
        return;
      }
      pass();
    }
  }

  // A string or character constant. In a preprocessor line an unclosed one
  // ends with the line, as the preprocessor itself takes it.
  void pass_constant(bool in_directive) {
    int quote = get();
    put(static_cast<char>(quote));
    while (!failed) {
      int c = peek();
      if (c == kEnd) {
        warn("EOF encountered in string constant");
        return;
      }
      if (c == '\n' && in_directive) return;
      pass();
      if (c == quote) return;
      if (c == '\\' && peek() != kEnd) pass();
    }
  }

  std::string read_word() {
    size_t start = pos;
    while (continues_word(peek())) ++pos;
    return std::string(src.substr(start, pos - start));
  }

  Unit scan() {
    Unit u;
    int c = peek();
    if (c == kEnd) return u;
    u.kind = Unit::Passed;
    if (c == '#' && at_line_start) {
      directive();
    } else if (c == '\n' || is_blank(c)) {
      pass();
    } else if (c == '\\' && peek(1) == '\n') {
      pass();
      pass();
    } else if (c == '/' && peek(1) == '*') {
      at_line_start = false;
      pass_comment();
    } else if (c == '"' || c == '\'') {
      at_line_start = false;
      pass_constant(false);
    } else if (continues_word(c)) {
      at_line_start = false;
      u.kind = Unit::Word;
      u.word = read_word();
    } else {
      at_line_start = false;
      u.kind = Unit::Punct;
      u.punct = static_cast<char>(get());
    }
    return u;
  }

  // Skips blanks (and, when asked, line ends) without passing them.
  int peek_past_blanks(bool across_lines) const {
    size_t i = pos;
    while (i < src.size() && (is_blank(src[i]) || (across_lines && src[i] == '\n'))) ++i;
    return i < src.size() ? static_cast<unsigned char>(src[i]) : kEnd;
  }
  void pass_blanks(bool across_lines) {
    while (is_blank(peek()) || (across_lines && peek() == '\n')) pass();
  }
  void drop_blanks() {
    while (is_blank(peek())) get();
  }

  // ---- words ----

  // Writes a word with its rewrites. True when it went out as the plain
  // identifier it was (so that it may name a function).
  bool word(const std::string& w) {
    if (is_digit(w[0])) {
      number(w);
      return false;
    }
    if (w == "void" && peek_past_blanks(false) == '*') {
      drop_blanks();
      get();
      drop_blanks();
      put("VoidStar ");
      return false;
    }
    if ((w == "signed" && opt.remove_signed) || (w == "const" && opt.remove_const) ||
        (w == "volatile" && opt.remove_volatile)) {
      drop_blanks();
      removed_keyword(w);
      return false;
    }
    if (w == "enum" && !reported_enum) {
      reported_enum = true;
      warn("source contains 'enum's");
    }
    put(w);
    return true;
  }

  void removed_keyword(const std::string& w) {
    bool* beware = w == "signed" ? &warned_signed : w == "volatile" ? &warned_volatile : nullptr;
    if (w == "const") {
      if (reported_const) return;
      reported_const = true;
    }
    warn("ANSI keyword '" + w + "' removed from source");
    if (beware && !*beware) {
      *beware = true;
      warn("(BEWARE: meaning of program may have been changed)");
    }
  }

  // 300u -> (unsigned)300, 300ul and 300lu -> (unsigned long)300L.
  void number(const std::string& w) {
    size_t body = w.size();
    while (body > 1 && std::string_view("uUlL").find(w[body - 1]) != std::string_view::npos) --body;
    std::string suffix;
    for (char c : w.substr(body)) suffix += static_cast<char>(c | 0x20);
    std::string digits = w.substr(0, body);
    if (suffix == "u")
      put("(unsigned)" + digits);
    else if (suffix == "ul" || suffix == "lu")
      put("(unsigned long)" + digits + "L");
    else
      put(w);
  }

  // ---- preprocessor lines ----

  void directive() {
    int start_line = line;
    std::string text;
    size_t newlines = 0;
    // The line, with its comments, constants and continuations, up to its end.
    bool saved_lookaside = lookaside_on;
    size_t mark = lookaside.size();
    lookaside_on = true;
    while (!failed && peek() != kEnd && peek() != '\n') {
      int c = peek();
      if (c == '\\' && peek(1) == '\n') {
        pass();
        pass();
      } else if (c == '/' && peek(1) == '*') {
        pass_comment();
      } else if (c == '"' || c == '\'') {
        pass_constant(true);
      } else {
        pass();
      }
    }
    lookaside_on = saved_lookaside;
    if (failed) return;
    text = lookaside.substr(mark);
    lookaside.resize(mark);
    for (char c : text) newlines += c == '\n';
    bool has_end = peek() == '\n';
    if (has_end) get();

    size_t i = 1;
    while (i < text.size() && is_blank(static_cast<unsigned char>(text[i]))) ++i;
    size_t word_start = i;
    while (i < text.size() && continues_word(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view kind = std::string_view(text).substr(word_start, i - word_start);

    bool drop = (kind == "error" && opt.remove_error) || (kind == "pragma" && opt.remove_pragma);
    if (kind == "if" || kind == "ifdef" || kind == "ifndef") {
      if (in_parameter_list) warn_at(start_line, "#if... in parameter list");
      if (ifs.size() >= kMaxIfNesting) {
        warn_at(start_line, "#if[[n]def]s are nested too deeply (> " + std::to_string(kMaxIfNesting) + ")");
        failed = true;
        return;
      }
      ifs.push_back({depth, false, 0});
    } else if (kind == "else" || kind == "elif") {
      if (ifs.empty()) {
        warn_at(start_line, "underflow in brace-nesting-depth stack");
      } else {
        IfGroup& g = ifs.back();
        if (!g.else_seen) {
          g.else_seen = true;
          g.branch_end_depth = depth;
        } else if (depth != g.branch_end_depth) {
          warn_at(start_line, "mismatched, conditionally included braces...");
        }
        depth = g.start_depth;  // the next branch starts where this one did
      }
    } else if (kind == "endif") {
      if (ifs.empty()) {
        warn_at(start_line, "underflow in brace-nesting-depth stack");
      } else {
        IfGroup g = ifs.back();
        ifs.pop_back();
        if (g.else_seen && depth != g.branch_end_depth)
          warn_at(start_line, "mismatched, conditionally included braces...");
      }
    }

    if (drop) {
      // Keep the line ends so that the following lines keep their numbers.
      std::string shown = text.substr(word_start, 20);
      if (!shown.empty() && shown.back() == '\r') shown.pop_back();  // a CR-LF line end
      warn_at(start_line, "'#" + shown + "'... deleted");
      std::string& sink = lookaside_on ? lookaside : out;  // the blanks before '#' go too
      while (!sink.empty() && is_blank(static_cast<unsigned char>(sink.back()))) sink.pop_back();
      put(std::string(newlines + (has_end ? 1 : 0), '\n'));
    } else {
      put(text);
      if (has_end) put('\n');
    }
  }

  // ---- bracketed lists in the look-aside buffer ----

  // Takes the text after an opening '(' up to its matching ')' into the
  // look-aside buffer (which must be empty), noting where the top-level
  // commas are. False when the input ends first.
  bool collect_list(std::vector<size_t>& commas) {
    int level = 1;
    while (!failed) {
      Unit u = scan();
      if (u.kind == Unit::End) return false;
      if (u.kind == Unit::Word) {
        word(u.word);
      } else if (u.kind == Unit::Punct) {
        if (u.punct == '(') ++level;
        if (u.punct == ')' && --level == 0) return true;
        if (u.punct == ',' && level == 1) commas.push_back(lookaside.size());
        put(u.punct);
      }
    }
    return false;
  }

  static std::vector<std::string> split(const std::string& list, const std::vector<size_t>& commas) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at : commas) {
      parts.push_back(list.substr(start, at - start));
      start = at + 1;
    }
    parts.push_back(list.substr(start));
    return parts;
  }

  std::string line_directive() const {
    std::string d = "\n#line " + std::to_string(line);
    if (!name.empty()) {
      d += " \"";
      for (char c : name) {
        if (c == '"' || c == '\\') d += '\\';
        d += c;
      }
      d += '"';
    }
    return d + "\n";
  }

  // ---- top-level declarators ----

  // At the '(' after a function's name (or after ')' in a typedef): the
  // parameter list decides between a definition, a declaration and text
  // that is left alone.
  void declarator() {
    put(static_cast<char>(get()));  // '('
    lookaside.clear();
    lookaside_on = true;
    std::vector<size_t> commas;
    in_parameter_list = true;
    bool closed = collect_list(commas);
    in_parameter_list = false;
    if (failed) return;
    std::string list = lookaside;
    if (!closed) {
      finish_lookaside();
      return;
    }
    // What follows the ')', up to the first character that decides.
    while (!failed) {
      int c = peek();
      if (c == '\n' || is_blank(c)) {
        pass();
      } else if (c == '/' && peek(1) == '*') {
        pass_comment();
      } else {
        break;
      }
    }
    if (failed) return;
    std::string between = lookaside.substr(list.size());
    lookaside.clear();
    lookaside_on = false;

    std::vector<std::string> params = split(list, commas);
    if (params.size() > kMaxArgs) {
      fatal("too many function arguments (max no. = " + std::to_string(kMaxArgs) + ")");
      warn("(recompile 'cdown' with a bigger value of MAX_ARGS)");
      return;
    }
    int next = (at_line_start && peek() == '#') ? '#' : peek();
    bool empty_list = is_empty_list(list);  // also a list already commented out
    if (next == '{' && !in_typedef && !empty_list) {
      definition(params, between);
      body_pending = true;
    } else if ((next == ';' || next == ',') && !empty_list) {
      put("/* " + strip_comment_markers(list) + " */)" + between);
    } else {
      put(list + ")" + between);
      // Old-style parameter declarations may follow; a typedef has none, and
      // its own parameter list is still to come after the ')'.
      if (next != '{' && next != ';' && next != ',' && !in_typedef) skipping = true;
      body_pending = !in_typedef && next != ';' && next != ',';
    }
  }

  void definition(const std::vector<std::string>& params, std::string_view between) {
    std::vector<std::string> declarations;
    std::string names;
    bool no_parameters = params.size() == 1 && trim_blanks(params[0]) == "void";
    for (const std::string& p : params) {
      if (no_parameters) break;
      std::string text(trim_blanks(p));
      if (text == "...") text = "int va_alist";
      if (!names.empty()) names += ", ";
      names += parameter_name(text);
      declarations.push_back(text);
    }
    put(names + ")\n");
    for (const std::string& d : declarations) put(d + ";\n");
    // The layout between ')' and '{', less the blanks that ended the line.
    while (!between.empty() && is_blank(static_cast<unsigned char>(between.front()))) between.remove_prefix(1);
    if (!between.empty() && between.front() == '\n') between.remove_prefix(1);
    put(between);
  }

  void finish_lookaside() {
    lookaside_on = false;
    put(lookaside);
    lookaside.clear();
  }

  // va_start(ap, last) -> va_start(ap)
  void va_start_call() {
    pass_blanks(false);
    put(static_cast<char>(get()));  // '('
    lookaside.clear();
    lookaside_on = true;
    std::vector<size_t> commas;
    bool closed = collect_list(commas);
    if (failed) return;
    if (!closed || commas.size() != 1) {
      finish_lookaside();
      if (closed) put(')');
      return;
    }
    std::string first = lookaside.substr(0, commas[0]);
    std::string second(trim_blanks(std::string_view(lookaside).substr(commas[0] + 1)));
    lookaside.clear();
    lookaside_on = false;
    put(first + ")");
    warn("2nd arg '" + second + "' removed from ANSI va_start()");
  }

  // ---- the main loop ----

  bool may_start_declarator(const std::string& w) const {
    if (depth != 0 || in_initializer || skipping) return false;
    for (std::string_view n : kNotDeclarators)
      if (w == n) return false;
    return true;
  }

  void top_punct(char c) {
    switch (c) {
      case '{':
        put(c);
        if (depth++ == 0) {
          if (body_pending && opt.line_directives) put(line_directive());
          skipping = false;
          in_initializer = false;
          body_pending = false;
        }
        return;
      case '}':
        put(c);
        --depth;
        return;
      default:
        break;
    }
    if (depth != 0) {
      put(c);
      return;
    }
    if (c == '(' && in_typedef && last_significant == ')' && !in_initializer && !skipping) {
      --pos;  // hand the '(' to the declarator
      declarator();
      return;
    }
    put(c);
    if (c == '(') ++top_parens;
    if (c == ')' && top_parens > 0) --top_parens;
    if (c == ';') {
      in_typedef = false;
      in_initializer = false;
      skipping = false;
      top_parens = 0;
    }
    if (c == ',' && top_parens == 0) in_initializer = false;
    if (c == '=' && top_parens == 0) in_initializer = true;
  }

  void run() {
    if (opt.line_directives && !name.empty()) {
      std::string d = line_directive();
      out += d.substr(1);  // "#line 1 "name"" without the leading line end
    }
    while (!failed) {
      Unit u = scan();
      if (u.kind == Unit::End) break;
      if (u.kind == Unit::Word) {
        bool plain = word(u.word);
        if (failed) break;
        if (depth == 0 && u.word == "typedef") in_typedef = true;
        if (plain && peek_past_blanks(true) == '(') {
          if (may_start_declarator(u.word)) {
            pass_blanks(true);
            declarator();
            last_significant = ')';
            continue;
          }
          if (depth > 0 && u.word == "va_start" && opt.remove_va_start_arg && peek_past_blanks(false) == '(') {
            va_start_call();
            continue;
          }
        }
        if (depth == 0) last_significant = 'w';
      } else if (u.kind == Unit::Punct) {
        top_punct(u.punct);
        if (depth == 0 && u.punct != '}') last_significant = u.punct;
      }
    }
    if (failed) return;
    if (depth != 0 || !ifs.empty()) warn("missing '}' (or #if[[n]def] confusion) detected at EOF");
  }
};

}  // namespace

TranslateStatus translate(const CdownOptions& options, std::string_view source, const std::string& input_name,
                          std::string& out, std::string& diag) {
  Translator t(options, source, input_name, out, diag);
  t.run();
  if (t.failed) {
    // What stood in the look-aside buffer was read and belongs to the output.
    t.lookaside_on = false;
    out += t.lookaside;
    return TranslateStatus::Fatal;
  }
  return TranslateStatus::Ok;
}

}  // namespace zel::cdown
