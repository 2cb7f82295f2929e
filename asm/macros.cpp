// Macros: reading a definition (prototype and body) in pass 1, reading over
// it elsewhere, calls with their actual parameters, the expansion frame and
// its parameter substitution, and MEXIT/MEND.
#include "asm/macros.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/local_labels.h"
#include "asm/messages.h"
#include "asm/source.h"
#include "asm/structure.h"

namespace zel::as {
namespace {

constexpr std::size_t kMaxBody = 4095;

// The opcode word of a raw line (after any label field), for spotting MACRO
// and MEND while a body is read.
std::string_view opcode_word(const char* line) {
  const char* p = line;
  while (*p != kEol && !is_blank(*p)) ++p;  // label field
  p = skip_blanks(p);
  const char* w = p;
  while (*p != kEol && !is_blank(*p) && *p != ';') ++p;
  return std::string_view(w, std::size_t(p - w));
}

// Reads the lines after the prototype up to and including MEND. With `store`
// they are kept in `body`; "Macro definition too big" and "Macro definitions
// cannot be nested" are reported then. False when the definition is unusable.
bool read_body(AsmContext& ctx, bool store, const MacroDef& m, const std::string& where, std::string& body) {
  bool ok = true;
  for (;;) {
    if (!read_line(ctx)) {
      if (store) error_not_closed(ctx, msg::kUnmatchedConditional, "MACRO", m.line, where);
      return false;
    }
    std::string_view word = opcode_word(ctx.line);
    if (store && word == "MACRO" && ok) {
      error(ctx, "%s", msg::kMacroNested);
      ok = false;
    }
    if (store && ok) {
      body.append(ctx.line, ctx.line_len);
      body += '\n';
      if (body.size() > kMaxBody) {
        error(ctx, "%s", msg::kMacroTooBig);
        ok = false;
      }
    }
    if (word == "MEND") return ok;
  }
}

// A parameter default after "=": a quoted string (doubled quotes stand for
// one) or text up to a comma, ";" or the end.
bool read_default(const char*& p, std::string& out) {
  out.clear();
  if (*p == '"') {
    for (++p;; ++p) {
      if (*p == kEol) return false;
      if (*p == '"') {
        if (p[1] != '"') {
          ++p;
          return true;
        }
        ++p;
      }
      out += *p;
    }
  }
  while (*p != kEol && *p != ',' && *p != ';') out += *p++;
  while (!out.empty() && is_blank(out.back())) out.pop_back();
  return true;
}

// The prototype line: [$label] name [$param[=default] {, $param[=default]}].
bool parse_prototype(AsmContext& ctx, MacroDef& m) {
  const char* p = ctx.work;
  if (!is_blank(*p) && *p != kEol) {
    std::string_view name;
    if (*p != '$' || !lex_plain_name(++p, name)) {
      error(ctx, "%s", msg::kIllegalLabelParameter);
      return false;
    }
    m.label_param.assign(name);
  }
  p = skip_blanks(p);
  std::string_view name;
  if (!lex_name(p, name) || (!is_blank(*p) && *p != kEol && *p != ';')) {
    error(ctx, "%s", msg::kBadMacroName);
    return false;
  }
  m.name.assign(name);
  p = skip_blanks(p);
  if (*p == kEol || *p == ';') return true;
  for (;;) {
    p = skip_blanks(p);
    if (*p != '$') {
      error(ctx, "%s", msg::kIllegalParameterStart);
      return false;
    }
    ++p;
    std::string_view param;
    if (!lex_plain_name(p, param)) {
      error(ctx, "%s", msg::kIllegalParameter);
      return false;
    }
    std::string def;
    if (*p == '=') {
      ++p;
      if (!read_default(p, def)) {
        error(ctx, "%s", msg::kBadParameterDefault);
        return false;
      }
    }
    m.params.emplace_back(param);
    m.defaults.push_back(def);
    p = skip_blanks(p);
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == kEol || *p == ';') return true;
    error(ctx, "%s", msg::kInvalidParameterSeparator);
    return false;
  }
}

// The actual parameters of a call. "|" alone takes the default.
bool parse_arguments(AsmContext& ctx, const MacroDef& m, const char* p, std::vector<std::string>& args) {
  args.resize(m.params.size());
  for (std::string& a : args) a.clear();
  p = skip_blanks(p);
  if (*p == kEol) return true;
  std::string quoted;
  for (std::size_t i = 0;; ++i) {
    p = skip_blanks(p);
    std::string_view value;
    bool use_default = false;
    if (*p == '"') {
      quoted.clear();
      for (++p;; ++p) {
        if (*p == kEol) {
          error(ctx, "%s", msg::kErrorInMacroParameters);
          return false;
        }
        if (*p == '"') {
          if (p[1] != '"') {
            ++p;
            break;
          }
          ++p;
        }
        quoted += *p;
      }
      value = quoted;
      p = skip_blanks(p);
    } else {
      const char* start = p;
      while (*p != kEol && *p != ',') ++p;
      const char* end = p;
      while (end > start && is_blank(end[-1])) --end;
      value = std::string_view(start, std::size_t(end - start));
      use_default = value == "|";
    }
    if (i >= m.params.size()) {
      error(ctx, "%s", msg::kTooManyParameters);
      return false;
    }
    if (use_default) args[i] = m.defaults[i];
    else args[i].assign(value.data(), value.size());
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == kEol) return true;
    error(ctx, "%s", msg::kErrorInMacroParameters);
    return false;
  }
}

// The structure entry of the innermost expansion, or -1.
long innermost_macro_entry(const AsmContext& ctx) {
  for (std::size_t i = ctx.structs.size(); i-- > 0;)
    if (ctx.structs[i].type == StructType::Macro) return long(i);
  return -1;
}

// The first '$' or '|' in [p, end), or end. The line has room beyond its
// end, so whole 16-byte steps may be read.
const char* next_sign(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i dollar = _mm_set1_epi8('$'), bar = _mm_set1_epi8('|');
  for (; p < end; p += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, dollar), _mm_cmpeq_epi8(b, bar))))) {
      const char* q = p + __builtin_ctz(hits);
      return q < end ? q : end;
    }
  }
  return end;
#else
  while (p < end && *p != '$' && *p != '|') ++p;
  return p;
#endif
}

// Splits a line (ended by kEol, with room beyond it) where the macro's
// parameters stand: "$p" (and "$p.") is the parameter; a bar name, "$$", a
// lone "$" and "$" before another name are text, and the last three leave
// `variables` set.
void split_line(const MacroDef& m, const char* line, std::size_t len, std::vector<MacroPiece>& out, bool& variables) {
  out.clear();
  variables = false;
  auto text = [&](const char* s, std::size_t n) {
    const std::size_t from = std::size_t(s - line);
    if (!out.empty() && out.back().param == MacroPiece::kText && out.back().from + out.back().len == from)
      out.back().len = uint16_t(out.back().len + n);
    else
      out.push_back({uint16_t(from), uint16_t(n), MacroPiece::kText});
  };
  const char* p = line;
  const char* end = line + len;
  while (p < end) {
    if (*p == '|') {
      const char* q = static_cast<const char*>(std::memchr(p + 1, '|', std::size_t(end - p - 1)));
      std::size_t n = q ? std::size_t(q + 1 - p) : 1;
      text(p, n);
      p += n;
      continue;
    }
    if (*p != '$') {
      const char* q = next_sign(p + 1, end);
      text(p, std::size_t(q - p));
      p = q;
      continue;
    }
    if (p + 1 < end && p[1] == '$') {
      text(p, 1);
      variables = true;
      p += 2;
      continue;
    }
    const char* q = p + 1;
    std::string_view name;
    if (!lex_plain_name(q, name)) {
      text(p, 1);
      variables = true;
      ++p;
      continue;
    }
    int16_t param = MacroPiece::kText;
    if (!m.label_param.empty() && name == m.label_param) param = MacroPiece::kLabel;
    for (std::size_t i = 0; param == MacroPiece::kText && i < m.params.size(); ++i)
      if (name == m.params[i]) param = int16_t(i);
    if (param == MacroPiece::kText) {
      text(p, std::size_t(q - p));
      variables = true;
      p = q;
      continue;
    }
    out.push_back({0, 0, param});
    p = q;
    if (p < end && *p == '.') ++p;
  }
}

// Splits every line of a new definition's body once.
void split_body(MacroDef& m) {
  const std::string_view body = m.body->view();
  char buf[kMaxLine + 32];
  std::vector<MacroPiece> pieces;
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t nl = body.find('\n', start);
    const std::size_t len = (nl == std::string::npos ? body.size() : nl) - start;
    if (len <= kMaxLine) {
      std::memcpy(buf, body.data() + start, len);
      buf[len] = kEol;
      MacroLine ml;
      ml.start = uint32_t(start);
      ml.len = uint32_t(len);
      ml.dollar = std::memchr(buf, '$', len) != nullptr;
      if (ml.dollar) {
        split_line(m, buf, len, pieces, ml.variables);
        ml.first = uint32_t(m.pieces.size());
        ml.count = uint32_t(pieces.size());
        m.pieces.insert(m.pieces.end(), pieces.begin(), pieces.end());
      }
      m.lines.push_back(ml);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

// The current expansion's line as split with its definition, when the line
// read is that body line as written.
const MacroLine* body_line(const AsmContext& ctx, const MacroDef& m) {
  const InputFrame& fr = ctx.input;
  if (fr.line != fr.line_before + 1 || fr.text != m.body) return nullptr;
  auto it = std::lower_bound(m.lines.begin(), m.lines.end(), fr.line_start,
                             [](const MacroLine& l, std::size_t start) { return l.start < start; });
  if (it == m.lines.end() || it->start != fr.line_start || it->len != ctx.line_len) return nullptr;
  return &*it;
}

// The line put together from its pieces into out, and into out2 as well
// when there is one (both with room for 16-byte copies beyond the longest
// line); text pieces come from `line`, which has `room` bytes from its
// start. False when the line would be longer than a line may be.
bool join_pieces(const MacroExpansion& x, const char* line, std::size_t room, const MacroPiece* pieces,
                 std::size_t count, char* out, char* out2, std::size_t& n) {
  n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const MacroPiece& piece = pieces[i];
    if (piece.param == MacroPiece::kText) {
      if (n + piece.len > kMaxLine) return false;
      std::size_t k = 0;
      for (; k < piece.len && piece.from + k + 16 <= room; k += 16) {
        char group[16];
        std::memcpy(group, line + piece.from + k, 16);
        std::memcpy(out + n + k, group, 16);
        if (out2) std::memcpy(out2 + n + k, group, 16);
      }
      if (k < piece.len) {
        std::memcpy(out + n + k, line + piece.from + k, piece.len - k);
        if (out2) std::memcpy(out2 + n + k, line + piece.from + k, piece.len - k);
      }
      n += piece.len;
      continue;
    }
    const std::string& value = piece.param == MacroPiece::kLabel ? x.label_arg : x.args[std::size_t(piece.param)];
    if (n + value.size() > kMaxLine) return false;
    std::memcpy(out + n, value.data(), value.size());
    if (out2) std::memcpy(out2 + n, value.data(), value.size());
    n += value.size();
  }
  return true;
}

}  // namespace

bool dir_macro(AsmContext& ctx, DirectiveCall&) {
  bool store = ctx.pass == 1 && ctx.assembling;
  if (ctx.assembling && !ctx.expansions.empty()) {
    fatal(ctx, "%s", msg::kMacroInExpansion);
    return false;
  }
  if (!read_line(ctx)) return false;
  MacroDef m;
  m.line = ctx.input.line_before;
  const std::string where = frame_place(ctx.input);
  if (store && !parse_prototype(ctx, m)) {
    ctx.input.ended = true;  // the rest of the definition cannot be found reliably
    return false;
  }
  // A second definition of a name is reported at its prototype; its body is
  // read over.
  bool exists = store && ctx.macro_index.count(m.name);
  if (exists) error(ctx, "%s", msg::kMacroExists);
  std::string body;
  bool ok = read_body(ctx, store && !exists, m, where, body);
  if (exists) return false;
  if (!store || !ok) return ok;
  m.body = std::make_shared<const SourceText>(std::move(body));
  split_body(m);
  ctx.macro_index.emplace(m.name, uint32_t(ctx.macros.size()));
  ctx.macros.push_back(std::move(m));
  return true;
}

bool call_macro(AsmContext& ctx, std::string_view word, const LineLabel& label, const char* operands) {
  auto it = ctx.macro_index.find(std::string(word));
  if (it == ctx.macro_index.end()) {
    // A macro name run together with what follows it.
    std::size_t n = 0;
    while (n < word.size() && is_name_char(word[n])) ++n;
    if (n > 0 && n < word.size() && ctx.macro_index.count(std::string(word.substr(0, n)))) {
      error(ctx, "%s", msg::kErrorInMacroParameters);
      return true;
    }
    return false;
  }
  const uint32_t index = it->second;
  const MacroDef& m = ctx.macros[index];
  // The last expansion's storage, kept for the next.
  MacroExpansion x = std::move(ctx.spare_expansion);
  x.macro = index;
  x.label_arg.clear();
  x.locals.clear();
  if (!parse_arguments(ctx, m, operands, x.args)) return true;
  if (label.present()) {
    if (m.label_param.empty()) {
      if (!define_label_here(ctx, label)) return true;
    } else {
      // The label field as written.
      const char* p = ctx.work;
      while (*p != kEol && !is_blank(*p) && *p != ':') ++p;
      x.label_arg.assign(ctx.work, std::size_t(p - ctx.work));
    }
  }
  if (!structure_has_room(ctx)) return true;
  StructEntry& e = ctx.structs.emplace_back();
  e.type = StructType::Macro;
  e.was_assembling = ctx.assembling;
  e.listing_opts = ctx.listing_opts;
  e.saved = std::move(ctx.input);
  ctx.expansions.push_back(std::move(x));
  InputFrame frame;
  frame.kind = InputFrame::Kind::Macro;
  frame.text = m.body;
  frame.line = m.line;
  frame.name = m.name;
  frame.expansion = uint32_t(ctx.expansions.size() - 1);
  frame.call_line = ctx.lines_this_pass - 1;
  ctx.input = std::move(frame);
  ++ctx.macro_level;
  add_local_record(ctx, LocalLabelRecord::Type::MacroEntry);
  if (!(ctx.listing_opts & 8)) ctx.listing_opts &= ~1u;
  return true;
}

void end_macro_expansion(AsmContext& ctx) {
  long top = innermost_macro_entry(ctx);
  if (top < 0) return;
  for (std::size_t i = ctx.structs.size(); i-- > std::size_t(top) + 1;) {
    if (ctx.structs[i].type == StructType::Get) {
      fatal(ctx, "%s", msg::kUnexpectedGet);
      return;
    }
  }
  StructEntry& e = ctx.structs[std::size_t(top)];
  ctx.input = std::move(e.saved);
  ctx.assembling = e.was_assembling;
  ctx.listing_opts = e.listing_opts;
  ctx.structs.resize(std::size_t(top));
  if (!ctx.expansions.empty()) {
    ctx.spare_expansion = std::move(ctx.expansions.back());
    ctx.expansions.pop_back();
  }
  --ctx.macro_level;
  add_local_record(ctx, LocalLabelRecord::Type::MacroExit);
}

bool dir_mend(AsmContext& ctx, DirectiveCall& call) {
  if (ctx.input.kind != InputFrame::Kind::Macro) {
    if (ctx.assembling) error(ctx, "%s", msg::kNoMacroExpansion);
    return false;
  }
  if (call.code == kDirMend) {
    long top = innermost_macro_entry(ctx);
    if (top >= 0 && std::size_t(top) + 1 < ctx.structs.size()) error(ctx, "%s", msg::kMendInConditional);
  }
  end_macro_expansion(ctx);
  return true;
}

bool substitute_macro_parameters(AsmContext& ctx, bool& variables) {
  variables = false;
  if (ctx.input.kind != InputFrame::Kind::Macro || ctx.input.expansion >= ctx.expansions.size()) return true;
  const MacroExpansion& x = ctx.expansions[ctx.input.expansion];
  const MacroDef& m = ctx.macros[x.macro];
  std::size_t n;
  bool joined;
  if (const MacroLine* ml = body_line(ctx, m)) {
    if (!ml->dollar) return true;
    variables = ml->variables;
    // The line as written is the body's, which was written long before:
    // the pieces are copied from there straight into both copies of the
    // line (copies out of the line just read would wait for its stores).
    const SourceText& body = *ctx.input.text;
    joined = join_pieces(x, body.data() + ml->start, body.size() - ml->start, m.pieces.data() + ml->first, ml->count,
                         ctx.line, ctx.work, n);
    if (joined) {
      ctx.line[n] = ctx.work[n] = kEol;
    } else {
      // The message shows the line as written.
      std::memcpy(ctx.line, body.data() + ml->start, ctx.line_len);
      ctx.line[ctx.line_len] = kEol;
    }
  } else {
    // Lines joined from several of the body's: split as read.
    if (!std::memchr(ctx.line, '$', ctx.line_len)) return true;
    split_line(m, ctx.line, ctx.line_len, ctx.macro_pieces, variables);
    // Room for the 16-byte copies of the line's own text.
    char out[kMaxLine + 32];
    joined = join_pieces(x, ctx.line, sizeof ctx.line, ctx.macro_pieces.data(), ctx.macro_pieces.size(), out, nullptr, n);
    if (joined) {
      std::memcpy(ctx.line, out, n);
      ctx.line[n] = kEol;
      copy_line_to_work(ctx);
    }
  }
  if (!joined) {
    error(ctx, "%s", msg::kSubstitutedLineTooLong);
    ctx.input.ended = true;
    return false;
  }
  ctx.line_len = n;
  return true;
}

}  // namespace zel::as
