// Structure stack handling.
#include "asm/structure.h"

#include "asm/diagnostics.h"
#include "asm/macros.h"
#include "asm/messages.h"
#include "asm/source.h"

namespace zel::as {

// Callers must check the result before pushing; setting input.ended makes the current frame stop
// at this line, so the error is reported once rather than on every later line of the file.
bool structure_has_room(AsmContext& ctx) {
  if (ctx.structs.size() < kStructStackSize) return true;
  error(ctx, "%s", msg::kStructureStackOverflow);
  ctx.input.ended = true;
  return false;
}

std::string frame_place(const InputFrame& frame) {
  return (frame.kind == InputFrame::Kind::Macro ? "macro " : "file ") + frame.name;
}

// The saved assembling state and listing options are what unwinding restores, and open_line is the
// line that an unclosed-structure message reports.
StructEntry* push_structure(AsmContext& ctx, StructType type) {
  if (!structure_has_room(ctx)) return nullptr;
  StructEntry& e = ctx.structs.emplace_back();
  e.type = type;
  e.was_assembling = ctx.assembling;
  e.listing_opts = ctx.listing_opts;
  e.open_line = ctx.input.line;
  return &e;
}

StructEntry* top_structure(AsmContext& ctx, StructType expected) {
  if (ctx.structs.empty()) {
    error(ctx, "%s", msg::kStructureStackUnderflow);
    ctx.input.ended = true;
    return nullptr;
  }
  StructEntry& e = ctx.structs.back();
  if (e.type != expected) {
    error(ctx, "%s", msg::kStructureMismatch);
    ctx.input.ended = true;
    return nullptr;
  }
  return &e;
}

// The walk stops at the first GET or macro entry, so the structures of the files and expansions
// outside this one are left untouched.
void unwind_file_structures(AsmContext& ctx) {
  bool reported = false;
  while (!ctx.structs.empty()) {
    StructEntry& e = ctx.structs.back();
    if (e.type == StructType::Get || e.type == StructType::Macro) break;
    // Only the top entry, which is the innermost one still open, is reported; the rest are popped
    // silently.
    if (!reported) {
      error_not_closed(ctx, msg::kUnmatchedConditional, e.type == StructType::While ? "WHILE" : "IF", e.open_line,
                       frame_place(ctx.input));
      reported = true;
    }
    // Each pop restores what was current when that entry was pushed, so after the loop the state
    // is the one from before the outermost of these entries.
    ctx.assembling = e.was_assembling;
    ctx.listing_opts = e.listing_opts;
    ctx.structs.pop_back();
  }
}

bool end_frame(AsmContext& ctx) {
  // A macro frame is ended by end_macro_expansion, and its caller always resumes.
  if (ctx.input.kind == InputFrame::Kind::Macro) {
    end_macro_expansion(ctx);
    return true;
  }
  unwind_file_structures(ctx);
  close_source_file(ctx);
  // An empty stack here means the main file itself has ended.
  if (ctx.structs.empty()) return false;
  StructEntry& e = ctx.structs.back();
  if (e.type != StructType::Get) {
    // A file ended inside a macro expansion's structure: only a GET entry may
    // be left on top.
    fatal(ctx, "%s", msg::kStructureMismatch);
    return false;
  }
  // The GET entry holds the including file's frame, which becomes current again; only assembling
  // is restored here, not the listing options.
  ctx.input = std::move(e.saved);
  ctx.assembling = e.was_assembling;
  ctx.structs.pop_back();
  return true;
}

}  // namespace zel::as
