// The structure stack shared by conditionals, WHILE loops, GET/INCLUDE files
// and macro expansions: pushing and popping with their messages, and the
// unwinding when a file or expansion ends.
#pragma once

#include "asm/context.h"

namespace zel::as {

// Room for one more entry; otherwise "Structure stack overflow" and the
// current file ends.
bool structure_has_room(AsmContext& ctx);
bool push_structure(AsmContext& ctx, const StructEntry& entry);

// The top entry, which must be of the expected type: "Structure stack
// underflow" for an empty stack, "Structure mismatch" for another type (both
// end the current file).
StructEntry* top_structure(AsmContext& ctx, StructType expected);

// Pops the conditional and loop entries opened in the current file or
// expansion, reporting "Unmatched conditional or macro" once, with the place
// of the innermost one.
void unwind_file_structures(AsmContext& ctx);

// "file NAME" or "macro NAME": where a line of `frame` is, for messages.
std::string frame_place(const InputFrame& frame);

// The current frame has ended: unwinds what it left, resumes the including
// file or calling frame. False when the main file has ended (end of pass).
bool end_frame(AsmContext& ctx);

}  // namespace zel::as
