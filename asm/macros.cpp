// Macros: reading a definition (prototype and body) in pass 1, reading over
// it elsewhere, calls with their actual parameters, the expansion frame and
// its parameter substitution, and MEXIT/MEND.
#include "asm/macros.h"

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
  args.assign(m.params.size(), std::string());
  p = skip_blanks(p);
  if (*p == kEol) return true;
  for (std::size_t i = 0;; ++i) {
    p = skip_blanks(p);
    std::string value;
    bool use_default = false;
    if (*p == '"') {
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
        value += *p;
      }
      p = skip_blanks(p);
    } else {
      while (*p != kEol && *p != ',') value += *p++;
      while (!value.empty() && is_blank(value.back())) value.pop_back();
      use_default = value == "|";
    }
    if (i >= m.params.size()) {
      error(ctx, "%s", msg::kTooManyParameters);
      return false;
    }
    args[i] = use_default ? m.defaults[i] : value;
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
  m.body = std::make_shared<const std::string>(std::move(body));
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
  MacroExpansion x;
  x.macro = index;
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
  StructEntry e;
  e.type = StructType::Macro;
  e.was_assembling = ctx.assembling;
  e.listing_opts = ctx.listing_opts;
  e.saved = std::move(ctx.input);
  ctx.structs.push_back(std::move(e));
  ctx.expansions.push_back(std::move(x));
  InputFrame frame;
  frame.kind = InputFrame::Kind::Macro;
  frame.text = m.body;
  frame.line = m.line;
  frame.name = m.name;
  frame.has_cr = false;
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
  if (!ctx.expansions.empty()) ctx.expansions.pop_back();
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

namespace {

// The first '$' or '|' in [p, end), or end. The line buffer has room beyond
// the longest line, so whole 16-byte steps may be read.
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

}  // namespace

bool substitute_macro_parameters(AsmContext& ctx, bool& variables) {
  variables = false;
  if (ctx.input.kind != InputFrame::Kind::Macro || ctx.input.expansion >= ctx.expansions.size()) return true;
  if (!std::memchr(ctx.line, '$', ctx.line_len)) return true;
  const MacroExpansion& x = ctx.expansions[ctx.input.expansion];
  const MacroDef& m = ctx.macros[x.macro];
  // Room for the 16-byte copies of the line's own text.
  char out[kMaxLine + 32];
  std::size_t n = 0;
  bool overflow = false;
  auto put = [&](const char* s, std::size_t len) {
    if (n + len > kMaxLine) {
      overflow = true;
      return;
    }
    std::memcpy(out + n, s, len);
    n += len;
  };
  // Text of the line itself, which has room to be read in whole steps.
  auto put_line_text = [&](const char* s, std::size_t len) {
    if (n + len > kMaxLine) {
      overflow = true;
      return;
    }
    for (std::size_t i = 0; i < len; i += 16) std::memcpy(out + n + i, s + i, 16);
    n += len;
  };
  const char* p = ctx.line;
  const char* end = ctx.line + ctx.line_len;
  while (p < end && !overflow) {
    if (*p == '|') {
      const char* q = static_cast<const char*>(std::memchr(p + 1, '|', std::size_t(end - p - 1)));
      std::size_t len = q ? std::size_t(q + 1 - p) : 1;
      put_line_text(p, len);
      p += len;
      continue;
    }
    if (*p != '$') {
      // The run of plain text up to the next sign, in one piece.
      const char* q = next_sign(p + 1, end);
      put_line_text(p, std::size_t(q - p));
      p = q;
      continue;
    }
    if (p + 1 < end && p[1] == '$') {
      put("$", 1);
      variables = true;
      p += 2;
      continue;
    }
    const char* q = p + 1;
    std::string_view name;
    if (!lex_plain_name(q, name)) {
      put(p, 1);
      variables = true;
      ++p;
      continue;
    }
    const std::string* value = nullptr;
    if (!m.label_param.empty() && name == m.label_param) value = &x.label_arg;
    for (std::size_t i = 0; !value && i < m.params.size(); ++i)
      if (name == m.params[i]) value = &x.args[i];
    if (!value) {
      put(p, std::size_t(q - p));
      variables = true;
      p = q;
      continue;
    }
    put(value->data(), value->size());
    p = q;
    if (p < end && *p == '.') ++p;
  }
  if (overflow) {
    error(ctx, "%s", msg::kSubstitutedLineTooLong);
    ctx.input.ended = true;
    return false;
  }
  std::memcpy(ctx.line, out, n);
  ctx.line_len = n;
  ctx.line[n] = kEol;
  copy_line_to_work(ctx);
  return true;
}

}  // namespace zel::as
