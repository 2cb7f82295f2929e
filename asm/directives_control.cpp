// Directives that steer the reading of the source: conditional assembly,
// WHILE loops, END, LNK, GET/INCLUDE, ASSERT and "!", and the listing
// controls OPT, TTL and SUBT.
#include <cstring>

#include "asm/areas.h"
#include "asm/debug_tables.h"
#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/expr.h"
#include "asm/messages.h"
#include "asm/source.h"
#include "asm/structure.h"

namespace zel::as {
namespace {


// Reads one logical expression and requires nothing else on the line; a result whose word is
// nonzero counts as true. `defined` reports whether the expression could be evaluated, which
// matters only when `allow_undefined` lets undefined symbols through.
bool read_logical(AsmContext& ctx, const char* p, bool allow_undefined, bool& value, bool& defined) {
  ExprResult r;
  ExprOptions o;
  o.allow_undefined = allow_undefined;
  if (!read_expression(ctx, p, ExprKind::Logical, o, r)) return false;
  if (!check_line_end(ctx, p)) return false;
  value = r.value.word != 0;
  defined = r.defined;
  return true;
}

}  // namespace

bool dir_if(AsmContext& ctx, DirectiveCall& call) {
  // The Cond entry is pushed even while skipping, so that nested IF/ENDIF pairs inside a skipped
  // region still balance. The condition is then read only when assembling.
  if (!push_structure(ctx, StructType::Cond)) return false;
  if (!ctx.assembling) return true;
  bool value, defined;
  if (!read_logical(ctx, call.operands, false, value, defined)) return false;
  if (!value) ctx.assembling = false;
  return true;
}

bool dir_else(AsmContext& ctx, DirectiveCall&) {
  StructEntry* e = top_structure(ctx, StructType::Cond);
  if (!e) return false;
  if (e->else_seen) {
    // A second ELSE would silently assemble the wrong branch.
    error(ctx, "%s", msg::kStructureMismatch);
    ctx.input.ended = true;
    return false;
  }
  e->else_seen = true;
  // When this branch was assembled, the ELSE branch is skipped. When it was skipped, the ELSE
  // branch is assembled only if the state outside the IF was assembling, so an IF nested inside a
  // skipped region stays skipped through its ELSE.
  if (ctx.assembling) ctx.assembling = false;
  else if (e->was_assembling) ctx.assembling = true;
  return true;
}

bool dir_endif(AsmContext& ctx, DirectiveCall&) {
  StructEntry* e = top_structure(ctx, StructType::Cond);
  if (!e) return false;
  // Restores both the assembling state and the listing options saved when the IF pushed its entry,
  // whichever branch ran.
  ctx.assembling = e->was_assembling;
  ctx.listing_opts = e->listing_opts;
  ctx.structs.pop_back();
  return true;
}

bool dir_while(AsmContext& ctx, DirectiveCall& call) {
  // A loop coming back to its WHILE line carries its iteration count.
  const std::size_t pos = ctx.input.line_start;
  // The carry is used only when WEND set it and the reader has come back to the same line start. A
  // WHILE reached any other way starts again at zero.
  const uint32_t iterations = ctx.while_carry_valid && ctx.while_carry_pos == pos ? ctx.while_carry : 0;
  ctx.while_carry_valid = false;
  StructEntry* e = push_structure(ctx, StructType::While);
  if (!e) return false;
  e->while_pos = pos;
  e->while_line = ctx.input.line_before;
  e->iterations = iterations;
  // As with IF, the entry is pushed even while skipping so WEND pairs up, but the condition is not
  // read.
  if (!ctx.assembling) return true;
  bool value, defined;
  if (!read_logical(ctx, call.operands, false, value, defined)) {
    ctx.assembling = false;
    return false;
  }
  if (!value) ctx.assembling = false;
  return true;
}

bool dir_wend(AsmContext& ctx, DirectiveCall&) {
  StructEntry* e = top_structure(ctx, StructType::While);
  if (!e) return false;
  // A copy is taken before pop_back, because the pop releases the entry that `e` points at.
  StructEntry entry = *e;
  ctx.structs.pop_back();
  if (!ctx.assembling) {
    ctx.assembling = entry.was_assembling;
    ctx.listing_opts = entry.listing_opts;
    return true;
  }
  // `iterations` counts passes already completed. If max_while_iterations is 3, the WENDs that
  // carry 1 and then 2 rewind the loop, and the next one stops it, because 2 + 1 >= 3.
  if (entry.iterations + 1 >= ctx.max_while_iterations) {
    error(ctx, "%s", msg::kTooManyIterations);
    ctx.input.ended = true;
    return false;
  }
  // Rewinds the reader to the WHILE line. That line then runs again, re-tests the condition and
  // picks up the count through the carry set below.
  ctx.input.pos = entry.while_pos;
  ctx.input.line = entry.while_line;
  ctx.while_carry_valid = true;
  ctx.while_carry_pos = entry.while_pos;
  ctx.while_carry = entry.iterations + 1;
  return true;
}

bool dir_end(AsmContext& ctx, DirectiveCall& call) {
  if (!ctx.assembling) {
    // Skipped END lines end nothing.
    return true;
  }
  if (!check_line_end(ctx, call.operands)) return false;
  // Conditionals and loops left open are reported here, at the END line.
  unwind_file_structures(ctx);
  ctx.input.ended = true;
  if (ctx.input.is_main) ctx.end_seen = true;
  return true;
}

bool dir_lnk(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  const char* s = p;
  while (*p != kEol && !is_blank(*p)) ++p;
  if (p == s) {
    error(ctx, "%s", msg::kBadGet);
    return false;
  }
  std::string name(s, std::size_t(p - s));
  bool main = ctx.input.is_main;
  // The current file's open conditionals and loops are reported before it is replaced.
  unwind_file_structures(ctx);
  InputFrame next;
  open_source_file(ctx, name, next);
  // The new file takes the place of this one (and of its include prefix).
  std::string prefix = ctx.include_prefixes.back();
  ctx.include_prefixes.pop_back();
  close_source_file(ctx);
  ctx.include_prefixes.push_back(prefix);
  ctx.input = std::move(next);
  ctx.input.is_main = main;
  return true;
}

bool dir_get(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  const char* s = p;
  while (*p != kEol && !is_blank(*p)) ++p;
  if (p == s) {
    error(ctx, "%s", msg::kBadGet);
    return false;
  }
  if (!check_line_end(ctx, p)) return false;
  std::string name(s, std::size_t(p - s));
  StructEntry e;
  e.type = StructType::Get;
  e.listing_opts = ctx.listing_opts;
  e.was_assembling = ctx.assembling;
  // Room is checked before the file is opened. The current input frame is then moved into the Get
  // entry, and the included file becomes the input.
  if (!structure_has_room(ctx)) return false;
  InputFrame included;
  open_source_file(ctx, name, included);
  e.saved = std::move(ctx.input);
  ctx.structs.push_back(std::move(e));
  ctx.input = std::move(included);
  debug_file_entered(ctx);
  return true;
}

bool dir_assert(AsmContext& ctx, DirectiveCall& call) {
  bool value, defined;
  // In pass 1 undefined symbols are allowed. An undefined condition never fails; only a defined
  // false one raises the error.
  if (!read_logical(ctx, call.operands, ctx.pass == 1, value, defined)) return false;
  if (defined && !value) {
    error(ctx, "%s", msg::kAssertionFailed);
    return false;
  }
  return true;
}

bool dir_bang(AsmContext& ctx, DirectiveCall& call) {
  const char* p = call.operands;
  ExprResult value;
  ExprOptions o;
  o.allow_undefined = ctx.pass == 1;
  if (!read_expression(ctx, p, ExprKind::Constant, o, value)) return false;
  if (!expect_comma(ctx, p)) return false;
  ExprResult text;
  if (!read_expression(ctx, p, ExprKind::String, ExprOptions{}, text)) return false;
  if (!check_line_end(ctx, p)) return false;
  std::string message(value_string(ctx, text.value));
  // In pass 1 the message is an error only when the value is defined and nonzero. In pass 2 it is
  // always printed as plain output, whatever the value.
  if (ctx.pass == 1) {
    if (value.defined && value.value.word != 0) {
      error(ctx, "%s", message.c_str());
      return false;
    }
  } else {
    plain(ctx, "%s", message.c_str());
  }
  return true;
}

bool dir_opt(AsmContext& ctx, DirectiveCall& call) {
  const char* p = call.operands;
  ExprResult r;
  if (!read_expression(ctx, p, ExprKind::Constant, ExprOptions{}, r)) return false;
  if (!check_line_end(ctx, p)) return false;
  uint32_t v = r.value.word;
  // Bit pairs switch an option on (first bit) or off (second bit).
  struct Pair {
    int on_bit;
    uint32_t option;
  };
  // For each pair, bit `on_bit` sets `option` and bit `on_bit + 1` clears it, and the clear is
  // applied after the set. For example, v = 0x30 sets bits 4 and 5, so option 4 is set and then
  // cleared.
  static const Pair kPairs[] = {{4, 4}, {6, 8}, {8, 16}, {12, 2}, {14, 32}, {16, 64}};
  for (const Pair& pr : kPairs) {
    if (v & (1u << pr.on_bit)) ctx.listing_opts |= pr.option;
    if (v & (1u << (pr.on_bit + 1))) ctx.listing_opts &= ~pr.option;
  }
  // Bit 0 of listing_opts is driven by operand bits 0 and 1 in pass 2, and by bits 10 and 11 in
  // pass 1. For example, v = 1 turns it on only in pass 2.
  int listing_bit = ctx.pass == 2 ? 0 : 10;
  if (v & (1u << listing_bit)) ctx.listing_opts |= 1;
  if (v & (1u << (listing_bit + 1))) ctx.listing_opts &= ~1u;
  // A page break is requested only if operand bit 2 is set and listing bit 0 is on after the
  // updates above.
  if ((v & 4) && (ctx.listing_opts & 1)) ctx.listing_new_page = true;
  if (v & 8) ctx.input.line = 0;
  return true;
}

bool dir_title(AsmContext& ctx, DirectiveCall& call) {
  const char* p = skip_blanks(call.operands);
  const char* e = p;
  while (*e != kEol) ++e;
  std::string text(p, std::size_t(e - p));
  for (char& c : text)
    if (c == kJoin) c = ' ';
  if (call.code == kDirSubt) ctx.subtitle = text;
  else ctx.title = text;
  return true;
}

}  // namespace zel::as
