// The listing of source lines: what each line generated and where, the
// diagnostics it raised, which lines the listing options hide, and the
// layout of a listed line at the fixed columns. Pass-1 diagnostics of lines
// that pass 1 did not list are kept and shown with their lines in pass 2
// (or, when pass 2 does not run, on their own).
#include "asm/listing.h"

#include <algorithm>

#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/messages.h"
#include "asm/source.h"
#include "support/byte_order.h"

namespace zel::as {
namespace {

// Indexed by a nibble's value: put_hex and the register column in defined_value both take their
// digits from here.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Listing-option bits (see AsmContext::listing_opts).
enum : uint32_t {
  // kListOn decides whether any line is listed; the other bits only choose which kinds of line
  // show while it is set (see options_show).
  kListOn = 1,
  kListConditionals = 2,
  kListSets = 4,
  kListMacroCalls = 16,
  kListMacroEnds = 32,
  kListOpt = 64,
};

// Collects the digits least significant first (ten places are enough for any uint32_t), then
// writes them in reverse, right-aligned. Example: n = 42, width 5 gives "   42"; a number with
// more digits than `width` gets no padding and widens the text.
void put_decimal(std::string& s, uint32_t n, unsigned width) {
  char digits[10];
  unsigned len = 0;
  do {
    digits[len++] = char('0' + n % 10);
    n /= 10;
  } while (n);
  for (unsigned i = len; i < width; ++i) s += ' ';
  while (len) s += digits[--len];
}

// Writes the low `digits` nibbles, most significant first; higher bits are dropped. Example: v =
// 0x1234, digits 2 gives "34".
void put_hex(std::string& s, uint32_t v, unsigned digits) {
  for (unsigned i = digits; i-- > 0;) s += kHexDigits[(v >> (4 * i)) & 15];
}

// Unlike tab_to, adds nothing when the text already reaches the column.
void pad_to(std::string& s, std::size_t column) {
  if (s.size() < column) s.append(column - s.size(), ' ');
}

// Pads to `column`, or adds one space when the text already reaches it.
void tab_to(std::string& s, std::size_t column) {
  if (s.size() < column) s.append(column - s.size(), ' ');
  else s += ' ';
}

// The label and opcode words of a line as it was processed.
struct Words {
  std::string_view label;
  std::string_view opcode;
  const char* operands = nullptr;
};

// Finds the words again from ctx.line for the listing. A line starting with '*' or ';' yields no
// words. In the Aout dialect any number of "name:" labels are taken and the last one kept: "a: b:
// mov r0" gives label "b" and opcode "mov". The first word not followed directly by ':' is the
// opcode, and p goes back to its start. In the other dialect only a word in column 1 is a label,
// and the whole first field is skipped even when lex_name accepts only part of it.
Words split_words(const AsmContext& ctx) {
  Words w;
  const char* p = ctx.line;
  if (*p == '*' || *p == ';') return w;
  if (ctx.dialect == Dialect::Aout) {
    // Labels end with ":" and may be indented; the last one names the line.
    for (;;) {
      const char* q = skip_blanks(p);
      std::string_view name;
      const char* r = q;
      if (!lex_name(r, name) || *r != ':') {
        p = q;
        break;
      }
      w.label = name;
      p = r + 1;
    }
  } else if (!is_blank(*p) && *p != kEol) {
    std::string_view name;
    if (lex_name(p, name)) w.label = name;
    while (*p != kEol && !is_blank(*p) && *p != ';') ++p;
  }
  p = skip_blanks(p);
  const char* o = p;
  while (*p != kEol && !is_blank(*p) && *p != ';' && *p != '@') ++p;
  w.opcode = std::string_view(o, std::size_t(p - o));
  w.operands = p;
  return w;
}

// The opcode is looked up as a directive of the line's dialect; an empty opcode is never a
// directive.
const DirectiveDef* line_directive(const AsmContext& ctx, const Words& w) {
  if (w.opcode.empty()) return nullptr;
  return find_directive(w.opcode, ctx.dialect == Dialect::Aout);
}

// Whether the listing options show this line.
bool options_show(const AsmContext& ctx, const Listing& l, const DirectiveDef* d) {
  const Listing::Pending& p = l.pending;
  if (!(p.options & kListOn)) return false;
  if (ctx.settings.terse && !p.assembling && !ctx.assembling) return false;
  if (d) {
    switch (d->code) {
      case kDirIf: case kDirElse: case kDirEndif: case kDirWhile: case kDirWend:
        return p.options & kListConditionals;
      case kDirSeta: case kDirSetl: case kDirSets: case kDirGbla: case kDirGbll: case kDirGbls:
      case kDirLcla: case kDirLcll: case kDirLcls:
        return p.options & kListSets;
      case kDirMend: case kDirMexit: return p.options & kListMacroEnds;
      case kDirOpt: return p.options & kListOpt;
      default: break;
    }
  }
  if (ctx.expansions.size() > p.expansions) return p.options & kListMacroCalls;
  return true;
}

// The value column of a line that defines a value instead of generating
// one. `rest` gets SETS text too long for the column.
void defined_value(AsmContext& ctx, const Words& w, const DirectiveDef* d, std::string& field, std::string& rest) {
  if (!d || w.label.empty() || !ctx.assembling) return;
  switch (d->code) {
    case kDirSeta: case kDirSetl: case kDirSets: {
      const Symbol* v = find_variable(ctx, w.label);
      if (!v) return;
      if (v->vtype == VarType::Arith) {
        put_hex(field, v->value, 8);
        field += ' ';
      } else if (v->vtype == VarType::Logical) {
        field += v->value ? "TRUE     " : "FALSE    ";
      } else {
        std::string text = listing_visible_text(v->text);
        if (text.size() < 9) {
          field = text;
          pad_to(field, 9);
        } else {
          rest = std::move(text);
        }
      }
      return;
    }
    case kDirRn: case kDirFn: case kDirCn: case kDirCp: {
      SymbolId id = ctx.symbols.find(w.label);
      if (id == kNoSymbol || ctx.symbols[id].kind != SymKind::Register) return;
      field = "       ";
      field += kHexDigits[ctx.symbols[id].value & 15];
      field += ' ';
      return;
    }
    case kDirEqu: case kDirHash: case kDirRlist: {
      SymbolId id = ctx.symbols.find(w.label);
      if (id == kNoSymbol || ctx.symbols[id].kind != SymKind::Label || !ctx.symbols[id].defined) return;
      put_hex(field, ctx.symbols[id].value, 8);
      field += ' ';
      return;
    }
    default: return;
  }
}

// Values packed into the 9-character value column: a word, a halfword, or
// up to three bytes. Returns the index after the group.
std::size_t value_group(const std::vector<ListedValue>& values, std::size_t i, std::string& field) {
  std::size_t used = 0;
  for (; i < values.size(); ++i) {
    std::size_t len = std::size_t(values[i].size) * 2 + 1;
    if (used && used + len > 9) break;
    put_hex(field, values[i].value, values[i].size * 2u);
    field += ' ';
    used += len;
  }
  return i;
}

// Rows go to the page writer, or (pass-1 lines) to a list kept aside.
struct RowSink {
  PageWriter* writer = nullptr;
  std::vector<std::string>* kept = nullptr;
  void put(std::string_view row, bool wrap = true) {
    if (kept) kept->emplace_back(row);
    else writer->row(row, wrap);
  }
};

// Each continuation row leaves the line-number columns blank and shows the location of its group's
// first value. `row` is reused as the buffer.
void put_value_rows(const std::vector<ListedValue>& values, std::size_t i, RowSink& sink, std::string& row) {
  while (i < values.size()) {
    row.assign(kLocationColumn, ' ');
    put_hex(row, values[i].location, 8);
    row += ' ';
    i = value_group(values, i, row);
    sink.put(row);
  }
}

void put_notes(const std::vector<std::string>& notes, RowSink& sink) {
  for (const std::string& n : notes) sink.put(n);
}

// The rows of the pending line: the line itself with its first values, the
// further values, long SETS text, then the diagnostics.
void put_line(AsmContext& ctx, Listing& l, RowSink& sink) {
  const Listing::Pending& p = l.pending;
  Words w = split_words(ctx);
  const DirectiveDef* d = line_directive(ctx, w);
  std::string& row = l.row;
  row.clear();
  put_decimal(row, p.line_number, kLocationColumn - 1);
  row += ' ';
  put_hex(row, l.values.empty() ? p.location : l.values.front().location, 8);
  row += ' ';
  // The value column ends at the text column (further right when the line
  // number took more than four digits).
  const std::size_t text_column = row.size() + (kTextColumn - kValueColumn);
  std::size_t next = 0;
  std::string rest;
  if (!l.values.empty()) {
    next = value_group(l.values, 0, row);
  } else {
    std::string field;
    defined_value(ctx, w, d, field, rest);
    row += field;
  }
  pad_to(row, text_column);
  if (ctx.dialect == Dialect::Aout) {
    for (std::size_t i = 0; i < ctx.line_len; ++i) row += ctx.line[i] == kJoin ? ' ' : ctx.line[i];
  } else {
    listing_layout_source(row, ctx.line, ctx.line_len, l.writer.width(), ctx.settings.escapes);
  }
  sink.put(row);
  put_value_rows(l.values, next, sink, row);
  if (!rest.empty()) {
    row.assign(kValueColumn, ' ');
    row += rest;
    sink.put(row);
  }
  put_notes(ctx.diag.listing_notes, sink);
}

// Pairs a pass-1 line with its pass-2 counterpart by frame name, line number, area and location. A
// line whose location or area moved between the passes does not match. The NUL keeps the name
// apart from the numbers.
std::string notes_key(const Listing::Pending& p) {
  std::string key = p.frame_name;
  key += '\0';
  key += std::to_string(p.line_number) + ':' + std::to_string(p.area) + ':' + std::to_string(p.location);
  return key;
}

// ---- Cross-reference places ----

uint32_t intern_name(Listing& l, const std::string& name) {
  auto it = l.name_index.find(name);
  if (it != l.name_index.end()) return it->second;
  uint32_t id = uint32_t(l.names.size());
  l.names.push_back(name);
  l.name_index.emplace(name, id);
  return id;
}

// Macro levels innermost first, then the file they were called from.
void capture_place(AsmContext& ctx, Listing& l) {
  l.line_chain.clear();
  l.line_place = -1;
  const InputFrame* f = &ctx.input;
  std::size_t i = ctx.structs.size();
  for (;;) {
    if (f->kind == InputFrame::Kind::Macro) {
      l.line_chain.push_back({intern_name(l, f->name), f->line, true});
    } else if (f->kind == InputFrame::Kind::File) {
      l.line_chain.push_back({intern_name(l, f->name), f->line, false});
      return;
    }
    while (i > 0 && ctx.structs[i - 1].type != StructType::Get && ctx.structs[i - 1].type != StructType::Macro) --i;
    if (i == 0) return;
    f = &ctx.structs[--i].saved;
  }
}

// Interns the current chain lazily, once per line: the first call appends it to `levels` and
// records its (start, count) pair in `places`. Later calls for the same line return that place.
uint32_t line_place(Listing& l) {
  if (l.line_place < 0) {
    l.places.emplace_back(uint32_t(l.levels.size()), uint32_t(l.line_chain.size()));
    l.levels.insert(l.levels.end(), l.line_chain.begin(), l.line_chain.end());
    l.line_place = long(l.places.size() - 1);
  }
  return uint32_t(l.line_place);
}

// Two places stored separately are equal when their chains match level by level in name, line and
// macro flag.
bool same_place(const Listing& l, uint32_t a, uint32_t b) {
  auto [fa, na] = l.places[a];
  auto [fb, nb] = l.places[b];
  if (na != nb) return false;
  for (uint32_t k = 0; k < na; ++k) {
    const PlaceLevel& x = l.levels[fa + k];
    const PlaceLevel& y = l.levels[fb + k];
    if (x.name != y.name || x.line != y.line || x.macro != y.macro) return false;
  }
  return true;
}

// Only a repeat of the last entry is skipped, so several uses on one line are listed once; the
// same place met again after another place is listed again.
void add_place(Listing& l, std::vector<uint32_t>& list) {
  uint32_t place = line_place(l);
  if (!list.empty() && (list.back() == place || same_place(l, list.back(), place))) return;
  list.push_back(place);
}

// Grows to at least the symbol table's size, so that symbols created after the first use do not
// each regrow the vector.
XrefLists& lists_for(AsmContext& ctx, Listing& l, SymbolId id) {
  if (id >= l.xref_lists.size()) l.xref_lists.resize(std::max<std::size_t>(ctx.symbols.size(), id + 1));
  return l.xref_lists[id];
}

// Pass 1: the symbols this line defined (its label, or the name of an
// IMPORT or STRONG line).
void note_definitions(AsmContext& ctx, Listing& l) {
  if (!l.pending.assembling) return;
  Words w = split_words(ctx);
  auto define = [&](std::string_view name, SymKind kind) {
    SymbolId id = ctx.symbols.find(name);
    if (id == kNoSymbol) return;
    const Symbol& s = ctx.symbols[id];
    if (s.kind != kind || (kind == SymKind::Label && !s.defined)) return;
    XrefLists& lists = lists_for(ctx, l, id);
    if (lists.definitions.empty()) add_place(l, lists.definitions);
  };
  if (!w.label.empty()) define(w.label, SymKind::Label);
  const DirectiveDef* d = line_directive(ctx, w);
  if (d && (d->code == kDirImport || d->code == kDirStrong)) {
    const char* p = skip_blanks(w.operands);
    std::string_view name;
    if (lex_name(p, name)) define(name, d->code == kDirImport ? SymKind::Imported : SymKind::Label);
  }
}

// Diagnostics raised outside any line, and values generated after the last
// line (a literal pool placed at the end of an area).
void put_loose(AsmContext& ctx, Listing& l) {
  std::vector<std::string>& notes = ctx.diag.listing_notes;
  if (l.lines_wanted && ctx.pass == 2 && !l.values.empty() && (ctx.listing_opts & kListOn)) {
    RowSink sink{&l.writer, nullptr};
    put_value_rows(l.values, 0, sink, l.row);
  }
  l.values.clear();
  if (notes.empty()) return;
  if (l.lines_wanted) {
    if (ctx.pass == 1) {
      l.pass1_rows.insert(l.pass1_rows.end(), notes.begin(), notes.end());
      l.pass1_loose_notes.insert(l.pass1_loose_notes.end(), notes.begin(), notes.end());
    } else {
      RowSink sink{&l.writer, nullptr};
      put_notes(notes, sink);
    }
  }
  notes.clear();
}

}  // namespace

// A byte with its top bit set gets "|!" before the escape of its low seven bits. '|' is doubled, a
// control byte becomes '|' and the byte plus 64, and 127 becomes "|?". Example: 0x8A gives "|!|J".
std::string listing_visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 128) {
      out += "|!";
      c &= 0x7F;
    }
    if (c == '|') out += "||";
    else if (c < 32) out += '|', out += char(c + 64);
    else if (c == 127) out += "|?";
    else out += char(c);
  }
  return out;
}

// Places label, opcode, operands and comment at fixed columns, each trimmed of trailing blanks.
// When the page is too narrow for a column, a single blank separates the fields. A page no wider
// than the text column, or a '*' comment line, gets the line as written, trimmed. The comment is
// found with find_comment, so a ';' inside a string does not start it.
void listing_layout_source(std::string& out, const char* line, std::size_t len, unsigned width, bool escapes) {
  const std::size_t base = out.size();
  auto text = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out += line[i] == kJoin ? ' ' : line[i];
  };
  auto trim_end = [&](std::size_t from, std::size_t to) {
    while (to > from && is_blank(line[to - 1])) --to;
    return to;
  };
  if (width <= kTextColumn || line[0] == '*') {
    text(0, trim_end(0, len));
    return;
  }
  const std::size_t comment = std::size_t(find_comment(line, ';', escapes) - line);
  std::size_t p = 0;
  // Label: up to a blank (a bar name may hold blanks) or the comment.
  if (line[p] == '|') {
    std::size_t q = p + 1;
    while (q < len && line[q] != '|') ++q;
    if (q < len) p = q + 1;
  }
  while (p < len && p < comment && !is_blank(line[p])) ++p;
  const std::size_t label_end = p;
  while (p < comment && is_blank(line[p])) ++p;
  const std::size_t opcode_start = p;
  while (p < comment && !is_blank(line[p])) ++p;
  const std::size_t opcode_end = p;
  while (p < comment && is_blank(line[p])) ++p;
  const std::size_t operand_start = p;
  const std::size_t operand_end = trim_end(operand_start, comment);
  const std::size_t comment_end = comment < len ? trim_end(comment, len) : comment;
  const bool has_opcode = opcode_end > opcode_start, has_operands = operand_end > operand_start;
  if (label_end == 0 && !has_opcode) {
    // A comment on its own (or an empty line).
    if (comment < len) text(comment, comment_end);
    return;
  }
  text(0, label_end);
  // When the prefix is wider than kTextColumn (a long line number), every later column moves right
  // by the same amount.
  const std::size_t shift = base - kTextColumn;  // columns are counted from a prefix of 23
  if (has_opcode) {
    // tab_to keeps at least one blank when the previous field runs past the column.
    if (width > kOpcodeColumn) tab_to(out, kOpcodeColumn + shift);
    else if (label_end) out += ' ';
    text(opcode_start, opcode_end);
  }
  if (has_operands) {
    if (width > kOperandColumn) tab_to(out, kOperandColumn + shift);
    else out += ' ';
    text(operand_start, operand_end);
  }
  if (comment < len) {
    if (width > kCommentColumn) tab_to(out, kCommentColumn + shift);
    else out += ' ';
    text(comment, comment_end);
  }
}

// The Listing exists when either a listing or a cross-reference is asked for. The other functions
// here use ctx.lst without checking it. Lines are listed only when there is also a listing stream,
// and keep_notes then makes diagnostics collect in listing_notes.
void listing_begin(AsmContext& ctx) {
  const AsmSettings& s = ctx.settings;
  if (!s.listing && !s.xref) return;
  ctx.lst = std::make_shared<Listing>();
  Listing& l = *ctx.lst;
  l.lines_wanted = s.listing && ctx.listing;
  l.xref = s.xref;
  if (l.lines_wanted) {
    l.writer.open(ctx.listing, s.page_width, s.page_length, &ctx.title, &ctx.subtitle);
    ctx.diag.keep_notes = true;
  }
}

// Titles are cleared so that each pass builds them again. pass2_started tells listing_close not to
// print the kept pass-1 rows.
void listing_pass_start(AsmContext& ctx) {
  Listing& l = *ctx.lst;
  l.pending = Listing::Pending{};
  l.values.clear();
  ctx.listing_new_page = false;
  ctx.title.clear();
  ctx.subtitle.clear();
  if (ctx.pass == 2) l.pass2_started = true;
}

// Takes the state before the line is processed, so an OPT line is judged by the options in force
// when it was read. The frame name is needed only for notes_key: in pass 1, or in pass 2 while
// pass-1 notes wait.
void listing_line_read(AsmContext& ctx) {
  Listing& l = *ctx.lst;
  Listing::Pending& p = l.pending;
  p.active = true;
  p.line_number = ctx.input.line;
  p.location = ctx.location;
  p.area = ctx.area;
  p.options = ctx.listing_opts;
  p.assembling = ctx.assembling;
  p.expansions = ctx.expansions.size();
  if (ctx.pass == 1 || !l.pass1_notes.empty()) p.frame_name = ctx.input.name;
  l.values.clear();
  if (ctx.pass == 1 && l.xref) capture_place(ctx, l);
}

// With no line pending, only loose values and notes remain. In pass 1 with listing off, a line
// that raised notes is rendered into pass1_rows, and its notes are kept by key for pass 2.
// Otherwise the line is written when it has notes or the options show it. Pass-1 notes are merged
// in first, skipping any that pass 2 raised again.
void listing_line_done(AsmContext& ctx) {
  Listing& l = *ctx.lst;
  if (!l.pending.active) {
    put_loose(ctx, l);
    return;
  }
  l.pending.active = false;
  if (ctx.pass == 1 && l.xref) note_definitions(ctx, l);
  std::vector<std::string>& notes = ctx.diag.listing_notes;
  if (!l.lines_wanted) {
    notes.clear();
    l.values.clear();
    return;
  }
  const bool listing_on = l.pending.options & kListOn;
  if (ctx.pass == 1 && !listing_on) {
    // Kept for pass 2, or shown alone if pass 2 does not run.
    if (!notes.empty()) {
      RowSink sink{nullptr, &l.pass1_rows};
      put_line(ctx, l, sink);
      std::vector<std::string>& kept = l.pass1_notes[notes_key(l.pending)];
      kept.insert(kept.end(), notes.begin(), notes.end());
    }
  } else {
    if (ctx.pass == 2 && !l.pass1_notes.empty()) {
      auto it = l.pass1_notes.find(notes_key(l.pending));
      if (it != l.pass1_notes.end()) {
        for (const std::string& n : it->second)
          if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(n);
        l.pass1_notes.erase(it);
      }
    }
    const DirectiveDef* d = line_directive(ctx, split_words(ctx));
    if (!notes.empty() || options_show(ctx, l, d)) {
      RowSink sink{&l.writer, nullptr};
      put_line(ctx, l, sink);
    }
    // A page break asked for by the line comes after the line's own rows.
    if (ctx.listing_new_page) l.writer.new_page();
  }
  ctx.listing_new_page = false;
  notes.clear();
  l.values.clear();
}

// Reads the value in the target's byte order: one byte, a halfword, or, for any other count, a
// word. Pass 1 skips this unless listing is on.
void listing_bytes(AsmContext& ctx, const uint8_t* data, uint32_t n) {
  Listing& l = *ctx.lst;
  if (!l.lines_wanted || (ctx.pass == 1 && !(ctx.listing_opts & kListOn))) return;
  const ByteOrder order = ctx.settings.big_endian ? ByteOrder::Big : ByteOrder::Little;
  ListedValue v;
  v.location = ctx.location;
  v.size = uint8_t(n);
  v.value = n == 1 ? data[0] : n == 2 ? load16(data, order) : load32(data, order);
  l.values.push_back(v);
}

// The last pending line is finished first, then loose output. In pass 2 the kept pass-1 loose
// notes come last.
void listing_pass_end(AsmContext& ctx) {
  Listing& l = *ctx.lst;
  listing_line_done(ctx);
  put_loose(ctx, l);
  if (ctx.pass == 2 && l.lines_wanted && !l.pass1_loose_notes.empty()) {
    RowSink sink{&l.writer, nullptr};
    put_notes(l.pass1_loose_notes, sink);
    l.pass1_loose_notes.clear();
  }
}

// The symbol report uses the listing's writer, or opens one on ctx.out when no listing was
// written, starting a new page if anything is already on the page. have_line is cleared before a
// flush failure is reported, so the error is not tied to a source line.
void listing_after_pass2(AsmContext& ctx) {
  Listing& l = *ctx.lst;
  if (l.xref) {
    if (!l.writer.is_open())
      l.writer.open(ctx.out, ctx.settings.page_width, ctx.settings.page_length, &ctx.title, &ctx.subtitle);
    else if (l.writer.page() > 0)
      l.writer.new_page();
    write_symbol_report(ctx, l.writer);
  }
  if (!l.writer.flush()) {
    ctx.have_line = false;
    error(ctx, "%s", msg::kErrorOnListingFile);
  }
}

// When pass 2 never started, the pass-1 rows (lines with notes, and loose notes) are the only
// listing there is.
void listing_close(AsmContext& ctx) {
  Listing& l = *ctx.lst;
  if (!l.pass2_started && l.lines_wanted) {
    for (const std::string& r : l.pass1_rows) l.writer.row(r);
    l.pass1_rows.clear();
  }
  l.writer.flush();
}

// Uses are recorded only in pass 1 and only while a line is pending, so references made outside a
// line are not listed.
void xref_use(AsmContext& ctx, SymbolId id) {
  Listing& l = *ctx.lst;
  if (ctx.pass != 1 || !l.xref || !l.pending.active || id == kNoSymbol) return;
  add_place(l, lists_for(ctx, l, id).uses);
}

}  // namespace zel::as
