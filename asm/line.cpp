// Line processing for both dialects: dialect signs, fields, labels and the
// dispatch to directives, instructions and macros.
#include "asm/line.h"

#include <cstring>

#include "asm/areas.h"
#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/encoder.h"
#include "asm/encoder_parts.h"
#include "asm/local_labels.h"
#include "asm/macros.h"
#include "asm/messages.h"
#include "asm/source.h"

namespace zel::as {
namespace {

constexpr const char* kPhaseError = msg::kPhaseError;

void choose_dialect(AsmContext& ctx, Dialect d) {
  ctx.dialect = d;
  if (d == Dialect::Aout) {
    ctx.aout_syntax_used = true;
    if (ctx.output == OutputStyle::Undecided) ctx.output = OutputStyle::Aout;
  }
}

// The first sign on the line, in the order the signs appear, decides an
// undecided dialect.
void detect_dialect(AsmContext& ctx) {
  const char* p = ctx.work;
  if (*p == '#') return choose_dialect(ctx, Dialect::Aout);
  if (*p == '*') return;
  // A label: in column 1 followed by white space (native), or followed by
  // ":" anywhere (a.out-style).
  const char* q = skip_blanks(p);
  bool column1 = q == p;
  const char* after = nullptr;
  if (is_digit(*q)) {
    after = q;
    while (is_name_char(*after)) ++after;
  } else {
    std::string_view name;
    const char* r = q;
    if (lex_name(r, name)) after = r;
  }
  if (after) {
    if (*after == ':') return choose_dialect(ctx, Dialect::Aout);
    if (column1 && is_blank(*after)) return choose_dialect(ctx, Dialect::Native);
  }
  // The opcode word.
  const char* w = column1 && after ? skip_blanks(after) : q;
  const char* e = w;
  while (*e != kEol && !is_blank(*e) && *e != ';' && *e != '@') ++e;
  std::string_view word(w, std::size_t(e - w));
  if (!word.empty()) {
    if (word[0] == '.' && is_dot_directive_name(word)) return choose_dialect(ctx, Dialect::Aout);
    if (is_native_directive_name(word)) return choose_dialect(ctx, Dialect::Native);
  }
  // A comment.
  const char* semi = find_comment_padded(ctx.work, ';', ctx.settings.escapes);
  const char* at = find_comment_padded(ctx.work, '@', ctx.settings.escapes);
  if (*semi == ';' && (semi < at || *at != '@')) return choose_dialect(ctx, Dialect::Native);
  if (*at == '@') return choose_dialect(ctx, Dialect::Aout);
}

// Reads a native label field at column 1. False (after reporting) when the
// line cannot be processed further.
bool read_native_label(AsmContext& ctx, const char*& p, LineLabel& label) {
  if (is_blank(*p) || *p == kEol) return true;
  if (is_digit(*p)) {
    uint32_t number;
    if (lex_number(p, number) != NumStatus::Ok) {
      error(ctx, "%s", msg::kBadLocalLabelNumber);
      return false;
    }
    std::string_view routine;
    const char* q = p;
    if (lex_plain_name(q, routine)) {
      if (routine != ctx.routine_name) {
        error(ctx, "%s", msg::kIncorrectRoutineName);
        return false;
      }
      p = q;
    }
    if (!is_blank(*p) && *p != kEol) {
      error(ctx, "%s", msg::kSyntaxAfterLocalLabel);
      return false;
    }
    label.kind = LineLabel::Kind::Local;
    label.number = number;
    return true;
  }
  std::string_view name;
  if (!lex_name(p, name)) {
    error(ctx, "%s", msg::kInvalidLineStart);
    return false;
  }
  if (!is_blank(*p) && *p != kEol) {
    error(ctx, "%s", msg::kSyntaxAfterLabel);
    return false;
  }
  label.kind = LineLabel::Kind::Name;
  label.name = name;
  return true;
}

// A mnemonic as records and the table of words met keep it: class,
// condition, template and its forms in flag bits.
uint8_t mnemonic_flags(const Mnemonic& m) {
  return uint8_t((m.stack_form ? LineRecord::kStackForm : 0) | (m.has_precision ? LineRecord::kPrecision : 0));
}

Mnemonic kept_mnemonic(uint8_t cls, uint8_t cond, uint32_t word, uint8_t flags) {
  Mnemonic m;
  m.cls = cls;
  m.cond = cond;
  m.word = word;
  m.stack_form = flags & LineRecord::kStackForm;
  m.has_precision = flags & LineRecord::kPrecision;
  return m;
}

// A record's label; `text` is the line, whose named label starts in column 1.
LineLabel recorded_label(const LineRecord& r, const char* text) {
  LineLabel label;
  label.kind = LineLabel::Kind(r.label_kind());
  label.number = r.label_number;
  if (label.kind == LineLabel::Kind::Name) label.name = std::string_view(text, r.label_len);
  return label;
}

Encoded finished_words(const AsmContext& ctx, const LineRecord& r) {
  Encoded e;
  e.words[0] = r.word;
  if (r.flags & LineRecord::kReloc) {
    const RecordedReloc& x = ctx.records.relocs[r.label_number];
    e.relocate(Reloc::Kind(x.kind), x.symbol, x.area);
  }
  return e;
}

// A record keeps one finished word, and its relocation when the line has no
// local label (whose number the record keeps in the same place).
bool note_finished(AsmContext& ctx, LineRecord& r, const Encoded& e, uint32_t area, uint32_t location) {
  if (e.count != 1) return false;
  if (e.has_reloc) {
    if (LineLabel::Kind(r.label_kind()) == LineLabel::Kind::Local) return false;
    r.flags |= LineRecord::kReloc;
    r.label_number = uint32_t(ctx.records.relocs.size());
    ctx.records.relocs.push_back({uint8_t(e.reloc_kind), e.reloc_symbol, e.reloc_area});
  }
  r.kind = LineRecord::Kind::Finished;
  r.at = {location, area};
  r.word = e.words[0];
  return true;
}

// A literal load keeps its word and the entry it asks for when the line has
// no local label (whose number the record keeps in the same place).
void note_literal(AsmContext& ctx, LineRecord& r, const Encoded& e) {
  if (LineLabel::Kind(r.label_kind()) == LineLabel::Kind::Local) return;
  const LiteralRequest& q = e.literal_request;
  r.kind = LineRecord::Kind::Literal;
  r.word = e.words[0];
  r.label_number = uint32_t(ctx.records.literals.size());
  ctx.records.literals.push_back({uint8_t(q.kind), q.known, q.value, q.value2, q.symbol, q.ref_area});
}

LiteralRequest recorded_request(const AsmContext& ctx, const LineRecord& r) {
  const RecordedLiteral& x = ctx.records.literals[r.label_number];
  LiteralRequest q;
  q.kind = LiteralEntry::Kind(x.kind);
  q.known = x.known;
  q.value = x.value;
  q.value2 = x.value2;
  q.symbol = x.symbol;
  q.ref_area = x.ref_area;
  return q;
}

// A literal load's word once its entry is placed; the location moves on
// past a load that fails, as for any instruction.
void emit_literal_load(AsmContext& ctx, const LiteralRequest& q, Encoded& e) {
  if (place_literal_load(ctx, q, e.words[0])) emit_encoded(ctx, e);
  else emit_zeros(ctx, 4);
}

// An instruction line once its mnemonic is known. With `note` (pass 1) the
// line's record is completed, its words finished now when they can be;
// with `finished` (pass 2) the words come from the record.
void instruction_line(AsmContext& ctx, const LineLabel& label, const Mnemonic& m, const char* p, LineRecord* note,
                      const LineRecord* finished) {
  const uint32_t area_before = ctx.area, location_before = ctx.location;
  if (!ensure_area(ctx)) return;
  if (ctx.output == OutputStyle::Undecided) ctx.output = OutputStyle::Zof;
  Area& a = ctx.areas[ctx.area];
  if (!a.is_code() && ctx.dialect != Dialect::Aout) {
    error(ctx, "%s", msg::kCodeInDataArea);
    return;
  }
  align_location(ctx, 4);
  SymbolId id = kNoSymbol;
  if (label.present() && !define_label_here(ctx, label, &id)) return;
  uint32_t start = ctx.location;
  Encoded e;
  if (finished && finished->kind == LineRecord::Kind::Literal) {
    e.words[0] = finished->word;
    emit_literal_load(ctx, recorded_request(ctx, *finished), e);
  } else if (finished) {
    emit_encoded(ctx, finished_words(ctx, *finished));
  } else if (note && finish_in_pass1(ctx, m, p, e)) {
    // Else replayed as an instruction.
    if (e.literal) {
      note_literal(ctx, *note, e);
      emit_literal_load(ctx, e.literal_request, e);
    } else {
      note_finished(ctx, *note, e, area_before, location_before);
      emit_encoded(ctx, e);
    }
  } else {
    assemble_instruction(ctx, m, p);
  }
  if (ctx.pass == 1 && id != kNoSymbol) ctx.symbols[id].size = ctx.location - start;
}

// What an opcode word is: a directive (def), an instruction (m) or neither.
// Words of up to seven characters are kept in the run's table of words
// met, so that each is looked up once.
OpcodeWordSlot::Kind look_up_word(AsmContext& ctx, std::string_view word, bool aout, const DirectiveDef*& def,
                                  Mnemonic& m) {
  OpcodeWordSlot* slot = nullptr;
  uint64_t key = 0;
  if (ctx.records.enabled && word.size() <= 7) {
    // The word lies in the working line, which has room to read 8 bytes
    // at once (a copy of fewer bytes would make the key wait for them).
    std::memcpy(&key, word.data(), 8);
    key &= (uint64_t(1) << (8 * word.size())) - 1;
    key |= uint64_t(word.size() | (aout ? 8 : 0)) << 56;
    slot = &ctx.records.words[(key * 0x9E3779B97F4A7C15ull) >> 56];
    if (slot->key == key) {
      switch (slot->kind) {
        case OpcodeWordSlot::kDirective: def = slot->def; return OpcodeWordSlot::kDirective;
        case OpcodeWordSlot::kInstruction:
          m = kept_mnemonic(slot->cls, slot->cond, slot->word, slot->flags);
          return admit_mnemonic(ctx, m.cls) ? OpcodeWordSlot::kInstruction : OpcodeWordSlot::kNeither;
        default: return OpcodeWordSlot::kNeither;
      }
    }
  }
  OpcodeWordSlot::Kind kind = OpcodeWordSlot::kNeither;
  if ((def = find_directive(word, aout))) kind = OpcodeWordSlot::kDirective;
  else if (recognise_instruction(ctx, word, m)) kind = OpcodeWordSlot::kInstruction;
  // A floating-point mnemonic refused while banned is no answer for later.
  if (slot && !(kind == OpcodeWordSlot::kNeither && ctx.fp_banned)) {
    slot->key = key;
    slot->kind = kind;
    slot->def = def;
    slot->cls = m.cls;
    slot->cond = m.cond;
    slot->word = m.word;
    slot->flags = mnemonic_flags(m);
  }
  return kind;
}

// Opcode word and dispatch, shared by both dialects. `p` is at the opcode.
// With `note` (pass 1, native lines) what the word was is recorded.
void dispatch(AsmContext& ctx, const LineLabel& label, const char* p, LineRecord* note = nullptr) {
  const char* w = p;
  while (*p != kEol && !is_blank(*p)) ++p;
  std::string_view word(w, std::size_t(p - w));
  if (note) note->operands = uint8_t(p - ctx.work);
  if (word.empty()) {
    if (note) note->kind = LineRecord::Kind::Empty;
    // A label alone takes the current location.
    if (label.present()) define_label_here(ctx, label);
    return;
  }
  bool aout = ctx.dialect == Dialect::Aout;
  const DirectiveDef* def = nullptr;
  Mnemonic m;
  OpcodeWordSlot::Kind kind = look_up_word(ctx, word, aout, def, m);
  if (kind == OpcodeWordSlot::kDirective) {
    if (note) note->kind = LineRecord::Kind::Directive, note->def = def;
    // The record may keep the value of the first expression (see kKept).
    ctx.records.first_expression = note && label.kind != LineLabel::Kind::Local ? note : nullptr;
    run_directive(ctx, *def, label, p);
    ctx.records.first_expression = nullptr;
    return;
  }
  if (kind == OpcodeWordSlot::kInstruction) {
    if (note) {
      note->kind = LineRecord::Kind::Instruction;
      note->cls = m.cls;
      note->cond = m.cond;
      note->word = m.word;
      note->flags |= mnemonic_flags(m);
    }
    instruction_line(ctx, label, m, p, note, nullptr);
    return;
  }
  if (call_macro(ctx, word, label, p)) {
    // Kept only while no floating-point mnemonic can have been refused.
    if (note && !ctx.fp_banned) note->kind = LineRecord::Kind::MacroCall;
    return;
  }
  error(ctx, "%s", msg::kUnknownOpcode);
}

// A native label as a record keeps it: a plain name in column 1, or a local
// label of decimal digits alone (one naming its routine is checked anew).
bool label_recordable(const char* work, const char* after, const LineLabel& label) {
  if (label.kind == LineLabel::Kind::Name) return label.name.data() == work;
  for (const char* q = work; q < after; ++q)
    if (!is_digit(*q)) return false;
  return true;
}

void process_native(AsmContext& ctx) {
  LineRecord* note = ctx.records.note;
  ctx.records.note = nullptr;
  char* work = ctx.work;
  if (work[0] == '*') {
    if (note) note->kind = LineRecord::Kind::Empty, note->comment = note->operands = note->len;
    return;
  }
  char* comment = const_cast<char*>(find_comment_padded(work, ';', ctx.settings.escapes));
  // Without a comment the end is marked already; a store there would make
  // the wider loads of the opcode word that follow wait for it.
  if (*comment != kEol) *comment = kEol;
  const char* p = work;
  LineLabel label;
  if (!read_native_label(ctx, p, label)) return;
  if (note) {
    if (label.present() && !label_recordable(work, p, label)) {
      note = nullptr;
    } else {
      note->comment = uint8_t(comment - work);
      note->flags = uint8_t(uint8_t(label.kind) << LineRecord::kLabelKindShift);
      note->label_len = uint8_t(label.name.size());
      note->label_number = label.number;
    }
  }
  dispatch(ctx, label, skip_blanks_padded(p), note);
}

// a.out-style: "#" lines are ignored, an at sign starts the comment and ";"
// separates statements; labels end with ":" and may be indented.
void process_aout(AsmContext& ctx) {
  char* work = ctx.work;
  const char* first = skip_blanks(work);
  if (*first == '#') return;
  char* comment = const_cast<char*>(find_comment_padded(work, '@', ctx.settings.escapes));
  *comment = kEol;
  char* stmt = work;
  for (;;) {
    char* end = const_cast<char*>(find_comment_padded(stmt, ';', ctx.settings.escapes));
    bool more = *end == ';';
    *end = kEol;
    const char* p = skip_blanks(stmt);
    LineLabel label;
    for (;;) {
      const char* q = p;
      LineLabel l;
      std::string_view name;
      if (is_digit(*q)) {
        uint32_t number = 0;
        while (is_digit(*q)) number = number * 10 + uint32_t(*q++ - '0');
        l.kind = LineLabel::Kind::Local;
        l.number = number;
      } else if (lex_name(q, name)) {
        l.kind = LineLabel::Kind::Name;
        l.name = name;
      }
      if (!l.present() || *q != ':') break;
      if (label.present() && !define_label_here(ctx, label)) return;
      label = l;
      p = skip_blanks(q + 1);
    }
    dispatch(ctx, label, p);
    if (!more || ctx.diag.terminated) break;
    stmt = end + 1;
  }
}

// While skipping, only directives obeyed in that state are looked at. A
// line with none is noted as skipped, for pass 2 to pass over while it
// skips there too.
void process_skipped(AsmContext& ctx) {
  LineRecord* note = ctx.records.note;
  ctx.records.note = nullptr;
  if (note) note->kind = LineRecord::Kind::Skipped;
  char* work = ctx.work;
  if (work[0] == '*') return;
  char comment_char = ctx.dialect == Dialect::Aout ? '@' : ';';
  char* comment = const_cast<char*>(find_comment_padded(work, comment_char, ctx.settings.escapes));
  *comment = kEol;
  const char* p = work;
  LineLabel label;
  if (!is_blank(*p) && *p != kEol) {
    std::string_view name;
    if (is_digit(*p)) {
      while (is_name_char(*p)) ++p;
      label.kind = LineLabel::Kind::Local;
    } else if (lex_name(p, name)) {
      label.kind = LineLabel::Kind::Name;
      label.name = name;
    } else {
      return;
    }
    if (*p == ':') ++p;
  }
  p = skip_blanks(p);
  const char* w = p;
  while (*p != kEol && !is_blank(*p)) ++p;
  const DirectiveDef* def = find_directive(std::string_view(w, std::size_t(p - w)), ctx.dialect == Dialect::Aout);
  if (!def || !def->obey_skipping) return;
  if (note) note->kind = LineRecord::Kind::None;
  DirectiveCall call{label, p, def->code, def->variant};
  def->fn(ctx, call);
}

// Whether a finished word goes straight to the current location: what
// instruction_line would check or do first is settled (the area and the
// location are pass 1's, so the label's place is too), and the word after a
// mode change or a user-bank LDM, which may draw a message, goes the usual
// way.
bool finished_word_fits(const AsmContext& ctx) {
  if (!ctx.area || ctx.output == OutputStyle::Undecided || (ctx.location & 3)) return false;
  const Area& a = ctx.areas[ctx.area];
  return a.is_code() && !(a.have_previous && may_bank_next(ctx, a.previous_word));
}

// The rest of instruction_line for a finished word; `text` is the line.
void emit_finished_word(AsmContext& ctx, const LineRecord& r, const char* text) {
  admit_mnemonic(ctx, r.cls);
  const LineLabel label = recorded_label(r, text);
  if (label.present() && !define_label_here(ctx, label)) return;
  const Encoded e = finished_words(ctx, r);
  if (e.has_reloc) add_reloc(ctx, e.reloc_kind, e.reloc_symbol, e.reloc_area);
  emit_instruction(ctx, e.words[0]);
}

}  // namespace

void replay_line(AsmContext& ctx, const LineRecord& r) {
  char* work = ctx.work;
  work[r.comment] = kEol;
  if (r.kind == LineRecord::Kind::Finished && finished_word_fits(ctx)) return emit_finished_word(ctx, r, work);
  const LineLabel label = recorded_label(r, work);
  const char* p = work + r.operands;
  switch (r.kind) {
    case LineRecord::Kind::None:
    case LineRecord::Kind::Skipped: break;
    case LineRecord::Kind::Empty:
      if (label.present()) define_label_here(ctx, label);
      break;
    case LineRecord::Kind::Directive:
      // Its first expression's value may be taken from pass 1.
      ctx.records.first_expression = (r.flags & LineRecord::kKept) ? const_cast<LineRecord*>(&r) : nullptr;
      run_directive(ctx, *r.def, label, p);
      ctx.records.first_expression = nullptr;
      break;
    case LineRecord::Kind::Instruction:
    case LineRecord::Kind::Finished:
    case LineRecord::Kind::Literal: {
      const Mnemonic m = kept_mnemonic(r.cls, r.cond, r.word, r.flags);
      admit_mnemonic(ctx, m.cls);  // refused ones are not replayed
      instruction_line(ctx, label, m, p, nullptr, r.kind != LineRecord::Kind::Instruction ? &r : nullptr);
      break;
    }
    case LineRecord::Kind::MacroCall: {
      // The word follows the label (name characters in column 1).
      const char* w = work;
      while (is_name_char(*w)) ++w;
      w = skip_blanks(w);
      const std::size_t depth = ctx.structs.size();
      if (!call_macro(ctx, std::string_view(w, std::size_t(p - w)), label, p)) {
        error(ctx, "%s", msg::kUnknownOpcode);
      } else if (ctx.structs.size() > depth && ctx.input.kind == InputFrame::Kind::Macro) {
        ctx.input.args_as_recorded = true;
      }
      break;
    }
  }
}

bool replay_quickly(AsmContext& ctx, const LineRecord& r) {
  const bool macro = ctx.input.kind == InputFrame::Kind::Macro;
  const LineLabel::Kind label = LineLabel::Kind(r.label_kind());
  if ((r.kind == LineRecord::Kind::Empty && label == LineLabel::Kind::None) || r.kind == LineRecord::Kind::Skipped) {
    macro ? pass_recorded_macro_line(ctx, r) : pass_recorded_line(ctx, r);
    return true;
  }
  if (r.kind != LineRecord::Kind::Finished || !finished_word_fits(ctx)) return false;
  // A macro's line is passed over as written: a named label would be there
  // before its substitution.
  if (macro) {
    if (label == LineLabel::Kind::Name) return false;
    pass_recorded_macro_line(ctx, r);
  } else {
    pass_recorded_line(ctx, r);
  }
  emit_finished_word(ctx, r, ctx.folded_line);
  return true;
}

void process_line(AsmContext& ctx) {
  if (!ctx.assembling) {
    process_skipped(ctx);
    return;
  }
  if (ctx.dialect == Dialect::Undecided) detect_dialect(ctx);
  if (ctx.dialect == Dialect::Aout) process_aout(ctx);
  else process_native(ctx);
}

bool define_label_here(AsmContext& ctx, const LineLabel& label, SymbolId* out) {
  if (out) *out = kNoSymbol;
  if (!label.present()) return true;
  if (!ctx.area) {
    fatal(ctx, "%s", msg::kLabelInNoArea);
    return false;
  }
  if (label.kind == LineLabel::Kind::Local) {
    add_local_record(ctx, LocalLabelRecord::Type::Label, label.number);
    return true;
  }
  SymbolId id = ctx.symbols.find_or_create(label.name);
  Symbol& s = ctx.symbols[id];
  const Area& a = ctx.areas[ctx.area];
  if (ctx.pass == 1) {
    if (s.kind != SymKind::Label || s.defined) {
      error(ctx, "%s", msg::kMultiplyDefined);
      return false;
    }
    s.defined = true;
    s.final_value = true;
    s.line_label = true;
    s.value = ctx.location;
    s.area = ctx.area;
    s.size = 0;
    if (a.absolute) {
      s.lclass = LabelClass::Absolute;
    } else if (a.is_based()) {
      s.lclass = LabelClass::RegRelative;
      s.base_reg = a.base_reg;
      s.based = true;
    } else {
      s.lclass = LabelClass::Relocatable;
    }
  } else {
    // Only while pass 2 is clean: after an error the object is dropped anyway,
    // and places may already be off.
    if (ctx.diag.errors == 0 && s.kind == SymKind::Label && s.defined &&
        (s.value != ctx.location || s.area != ctx.area)) {
      error(ctx, kPhaseError, int(label.name.size()), label.name.data());
      return false;
    }
    s.defined_pass2 = true;
  }
  if (ctx.keep_all || s.keep) enter_object_symbol(ctx, id);
  if (out) *out = id;
  return true;
}

bool check_line_end(AsmContext& ctx, const char* p) {
  p = skip_blanks(p);
  if (*p == kEol) return true;
  error(ctx, "%s", msg::kUnexpectedCharacters);
  return false;
}

bool expect_comma(AsmContext& ctx, const char*& p) {
  p = skip_blanks(p);
  if (*p != ',') {
    error(ctx, "%s", msg::kMissingComma);
    return false;
  }
  ++p;
  return true;
}

}  // namespace zel::as
