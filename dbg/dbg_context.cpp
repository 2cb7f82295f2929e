// Contexts: at an address, from text ('@' and an expression, or a path of
// scope names with a line number or activation count), and the
// variables that a path names.
#include <cctype>
#include <strings.h>

#include "dbg/dbg_core.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_lines.h"
#include "dbg/dbg_symbols.h"
#include "dbg/dbg_value.h"
#include "dbg/prefix_match.h"
#include "objfmt/zsd.h"

namespace zel::dbg {

// Every field of out is reset before filling. A context for an address that no image claims
// carries only the address and the section that section_of picked, which is the root section in
// that case. Scopes and the source position are looked up only when that section has modules.
void DebugCore::context_at(uint32_t address, Context& out) {
  out = Context{};
  out.address = address;
  out.section = section_of(address);
  if (out.section && !out.section->modules.empty()) {
    locate_scopes(*out.section, address, out);
    source_position(*out.section, address, out);
  }
}

// The execution context is rebuilt from the cached registers, not from the target, so regs_ must
// be current before this is called. regs_[15] gives the address, regs_[11] the frame pointer, and
// level 0 marks the innermost frame.
void DebugCore::refresh_execution_context() {
  context_at(regs_[15], exec_context_);
  exec_context_.frame_pointer = regs_[11];
  exec_context_.frame_base = regs_[11];
  exec_context_.active = true;
  exec_context_.level = 0;
  // A frame whose save area marks a moved base says where its autos are.
  uint32_t slot;
  // Example: with regs_[11] = 0x8000, the word at 0x7FF4 is read. If its low bit is set, the word
  // at 0x7FF8 becomes frame_base; otherwise frame_base stays 0x8000. A zero frame pointer skips
  // both reads, and a failed read leaves the base at regs_[11].
  if (regs_[11] && read_word(regs_[11] - 12, slot) == kOk && (slot & 1)) {
    uint32_t base;
    if (read_word(regs_[11] - 8, base) == kOk) exec_context_.frame_base = base;
  }
}

namespace {

// One ':'-separated piece of a context path. has_count and count hold the trailing backslash count
// once take_count has stripped it from text.
struct Component {
  std::string_view text;
  bool has_count = false;
  int count = 0;
};

// Only the first character is tested; the rest of a line component is checked later in
// parse_context, which accepts only digits, an optional '.statement' and an optional '(file)'.
bool is_line_number(std::string_view c) { return !c.empty() && std::isdigit(static_cast<unsigned char>(c[0])); }

// Splits a path at ':' outside parentheses.
std::vector<std::string_view> split_path(std::string_view text) {
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    else if (text[i] == ')' && depth > 0) --depth;
    else if (text[i] == ':' && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Takes "\n" or "\-n" off the end of a component (outside parentheses).
int take_count(Component& c) {
  size_t paren = c.text.find('(');
  size_t slash = c.text.rfind('\\', paren == std::string_view::npos ? std::string_view::npos : paren);
  if (slash == std::string_view::npos || (paren != std::string_view::npos && slash > paren)) return kOk;
  std::string_view digits = c.text.substr(slash + 1);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return kSyntax;
  int n = 0;
  for (char ch : digits) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return kSyntax;
    n = n * 10 + (ch - '0');
    if (n > 100000) return kSyntax;
  }
  c.has_count = true;
  c.count = negative ? -n : n;
  c.text = c.text.substr(0, slash);
  return kOk;
}

}  // namespace

// Three forms are read: '@' with an expression whose integral value is an address, "$" for the
// variable section, and otherwise a path of scope names that may end in a line number or $ENTRY,
// with an optional backslash count on its last piece.
int DebugCore::parse_context(std::string_view text, const Context& from, Context& out) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text[0] == '@') {
    Expr expr;
    size_t end = 0;
    std::string_view rest = text.substr(1);
    // end is where compilation stopped within rest; anything after it other than spaces gives
    // kBadTermination.
    if (int e = compile_expression(*this, from, rest, 0, expr, end)) return e;
    while (end < rest.size() && rest[end] == ' ') ++end;
    if (end < rest.size()) return kBadTermination;
    Value v, s;
    int e = evaluate(*this, from, expr, v);
    // Warnings from evaluation are tolerated; only a real error stops the parse, and value_of then
    // reduces v to a plain value.
    if (e && !is_warning(e)) return e;
    if (int e2 = value_of(*this, v, s)) return e2;
    if (!is_integral_sort(s.sort)) return kTypeError;
    context_at(s.word, out);
    return kOk;
  }
  if (text == "$") {
    out = Context{};
    out.section = vars_section_;
    return kOk;
  }
  // Names are resolved in the caller's section when it has modules, otherwise in the image
  // section.
  Section* section = from.section && !from.section->modules.empty() ? from.section : image_;
  // A plain name that no scope has may be a low-level symbol.
  auto low_level = [&]() {
    bool plain = !text.empty() && text.find_first_of(":\\#$( ") == std::string_view::npos &&
                 !std::isdigit(static_cast<unsigned char>(text[0]));
    uint32_t value;
    if (!plain || low_symbol_value(text, value) != kOk) return false;
    context_at(value, out);
    return true;
  };
  int scope = -1;
  bool rooted = false;
  // A leading '#', optionally followed by ':', roots the path at scope 0 of the image section
  // instead of searching outward from the caller's scope.
  if (!text.empty() && text[0] == '#') {
    rooted = true;
    text.remove_prefix(1);
    if (!text.empty() && text[0] == ':') text.remove_prefix(1);
    section = image_;
    scope = 0;
  }
  // With no scopes to search, only the low-level fallback remains, and a bare "#" reports
  // kUnknownLocation.
  if (!section || section->scopes.empty()) {
    if (!rooted && low_level()) return kOk;
    return text.empty() && rooted ? kUnknownLocation : kNameNotFound;
  }
  // Empty text here means the start of the section's code, at its root scope.
  if (text.empty()) {
    context_at(section->code_start, out);
    out.scope = 0;
    return kOk;
  }
  std::vector<std::string_view> parts = split_path(text);
  Component last;
  for (size_t i = 0; i < parts.size(); ++i) {
    Component c{parts[i]};
    if (int e = take_count(c)) return e;
    bool is_last = i + 1 == parts.size();
    if (c.has_count && !is_last) return kSyntax;
    // A line number or $ENTRY must end the path. It is kept in last and resolved after the loop
    // against the scope reached so far.
    if (is_line_number(c.text) || (equal_ignoring_case(c.text, "$ENTRY"))) {
      if (!is_last) return kSyntax;
      last = c;
      break;
    }
    if (c.text.empty()) return kSyntax;
    int found = -1;
    // Each name is looked for among the children of the current scope, then of each enclosing
    // scope up to the root. For an unrooted first component the search starts at the caller's
    // scope only when that scope is in this section; otherwise start is -1 and nothing is
    // searched.
    if (scope >= 0) {
      for (int s = scope; s >= 0 && found < 0; s = section->scopes[size_t(s)].parent)
        found = child_scope(*section, s, c.text);
    } else {
      int start = from.section == section && from.scope >= 0 ? from.scope : -1;
      for (int s = start; s >= 0 && found < 0; s = section->scopes[size_t(s)].parent)
        found = child_scope(*section, s, c.text);
    }
    // Failing that, a scope of this name anywhere in the section is accepted, provided every match
    // lies in one module; the first match is then taken.
    if (found < 0) {
      std::vector<int> matches;
      scopes_named(*section, c.text, matches);
      if (matches.size() > 1) {
        // Two modules holding the name is ambiguous; one name in one is not.
        int module = section->scopes[size_t(matches[0])].module;
        for (int m : matches)
          if (section->scopes[size_t(m)].module != module) return kAmbiguous;
      }
      if (!matches.empty()) found = matches[0];
    }
    // As a last resort, other sections with scopes are tried. The first one holding the name
    // becomes the section for the rest of the path.
    if (found < 0) {
      for (const auto& other : sections_) {
        if (other.get() == section || other->scopes.empty()) continue;
        std::vector<int> matches;
        scopes_named(*other, c.text, matches);
        if (!matches.empty()) {
          section = other.get();
          found = matches[0];
          break;
        }
      }
    }
    // An unresolved name is kNameNotFound unless it is the whole path, carries no count and no
    // '#', and names a low-level symbol.
    if (found < 0) return parts.size() == 1 && !c.has_count && !rooted && low_level() ? kOk : kNameNotFound;
    scope = found;
    last = c;
    // An empty text in last, with its count kept, tells the code after the loop that no line
    // number or $ENTRY was given.
    last.text = {};
  }
  const Scope* sc = scope >= 0 ? &section->scopes[size_t(scope)] : nullptr;
  if (!last.text.empty()) {
    // A line number or $ENTRY in the scope reached.
    if (equal_ignoring_case(last.text, "$ENTRY")) {
      if (!sc || sc->kind != Scope::Procedure) return kNoCodeInModule;
      context_at(sc->start, out);
    } else {
      std::string_view line_text = last.text;
      uint32_t line = 0, statement = 0;
      size_t i = 0;
      while (i < line_text.size() && std::isdigit(static_cast<unsigned char>(line_text[i])))
        line = line * 10 + uint32_t(line_text[i++] - '0');
      if (i < line_text.size() && line_text[i] == '.') {
        ++i;
        size_t d = i;
        while (i < line_text.size() && std::isdigit(static_cast<unsigned char>(line_text[i])))
          statement = statement * 10 + uint32_t(line_text[i++] - '0');
        if (i == d) return kSyntax;
      }
      uint32_t file = 0;
      if (i < line_text.size() && line_text[i] == '(') {
        size_t close = line_text.find(')', i);
        if (close == std::string_view::npos || close + 1 != line_text.size()) return kSyntax;
        std::string_view name = line_text.substr(i + 1, close - i - 1);
        // The file is looked for first in the image section, then in any other section with
        // modules. The section where it is found is the one used for the address lookup.
        int e = image_ ? find_file_entry(*image_, name, file) : kFileNotInDebug;
        Section* file_section = image_;
        if (e == kFileNotInDebug)
          for (const auto& other : sections_)
            if (other.get() != image_ && !other->modules.empty() && find_file_entry(*other, name, file) == kOk) {
              e = kOk;
              file_section = other.get();
              break;
            }
        if (e) return e;
        section = file_section;
        i = close + 1;
      } else if (i != line_text.size()) {
        return kSyntax;
      }
      if (!file) {
        // Without a file name, the file comes from the scope reached, or from the caller's scope
        // when the path named none. A root scope gives kAmbiguous, and a module scope gives
        // kNoCodeInModule unless the module is assembler.
        if (!sc && from.section == section && from.scope >= 0) sc = &section->scopes[size_t(from.scope)];
        if (!sc || sc->kind == Scope::Root) return kAmbiguous;
        if (sc->kind == Scope::Module) {
          // Assembler modules have no procedures: their lines belong to the
          // module itself.
          const Module* m = module_of(*section, int(sc - section->scopes.data()));
          if (!m || m->language != zsd::kLangAssembler) return kNoCodeInModule;
        }
        file = sc->file;
        if (!file) return kIncompleteDebug;
      }
      uint32_t address;
      // position_address maps file, line and statement to a code address. The requested position
      // then replaces whatever context_at found there, with statement 1 when none was given.
      if (int e = position_address(*section, file, line, statement, 0, address)) return e;
      context_at(address, out);
      out.file = file;
      out.line = line;
      out.statement = statement ? statement : 1;
    }
  } else if (sc) {
    if (sc->kind == Scope::Procedure || sc->kind == Scope::Label) {
      // A procedure is entered at its body address, not its start. The low 22 bits of position are
      // the line and the higher bits the column.
      context_at(sc->kind == Scope::Procedure ? sc->body : sc->start, out);
      out.scope = scope;
      out.block = -1;
      if (sc->file) {
        out.file = sc->file;
        out.line = sc->position & 0x3FFFFF;
        out.column = sc->position >> 22;
        out.statement = 1;
      }
    } else {
      context_at(sc->start, out);
      out.scope = scope;
      out.file = sc->file;
    }
  }
  // Every procedure path looks for a live activation. A count chooses which one; without a count,
  // a missing activation is not an error.
  if (last.has_count || (sc && sc->kind == Scope::Procedure)) {
    // The activation of the procedure, when it has one (required with a count).
    if (!sc || sc->kind != Scope::Procedure) return last.has_count ? kActivationMeaningless : kOk;
    Context act;
    int e = activation_of(*section, scope, last.has_count ? last.count : 0, act);
    if (e && last.has_count) return e;
    if (!e) {
      out.active = true;
      out.frame_pointer = act.frame_pointer;
      out.frame_base = act.frame_base;
      out.level = act.level;
      if (last.has_count) {
        uint32_t file = out.file;
        // With a count, the whole context becomes the activation's, keeping the path's file when
        // the activation has none.
        out = act;
        if (!out.file) out.file = file;
      }
    }
  }
  return kOk;
}

int DebugCore::context_variable(std::string_view path, const Context& from, Value& out) {
  // The text after the last ':' is the variable name, and the text before it is a context path for
  // parse_context. A leading '#' with no colon roots the lookup at "#". Example: "m:p:x" looks up
  // x in the context "m:p", while "x" alone uses from.
  size_t colon = path.rfind(':');
  std::string_view name = colon == std::string_view::npos ? path : path.substr(colon + 1);
  std::string_view where = colon == std::string_view::npos ? std::string_view() : path.substr(0, colon);
  Context context = from;
  if (!where.empty() || (path.size() && path[0] == '#')) {
    if (int e = parse_context(where.empty() ? "#" : where, from, context)) return e;
  }
  Section* section = context.section && !context.section->modules.empty() ? context.section : image_;
  if (!section) return kNameNotFound;
  const NameEntry* entry;
  if (int e = find_entry(*section, context, name, entry)) {
    if (e == kNameNotFound) set_error_detail(path);
    // A missing name stores the path as error detail and is reported as kUnknownName; other lookup
    // errors pass through unchanged.
    return e == kNameNotFound ? kUnknownName : e;
  }
  return entry_value(*this, *section, *entry, context, out);
}

}  // namespace zel::dbg
