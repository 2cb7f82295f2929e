// The structure stack shared by conditionals, WHILE loops, GET/INCLUDE files
// and macro expansions: pushing and popping with their messages, and the
// unwinding when a file or expansion ends.
#pragma once

#include "asm/context.h"

namespace zel::as {

// Room for one more entry; otherwise "Structure stack overflow" and the
// current file ends.
bool structure_has_room(AsmContext& ctx);
// A conditional's or loop's entry, opened on the current line: null (after
// reporting) when the stack is full.
StructEntry* push_structure(AsmContext& ctx, StructType type);

// The top entry, which must be of the expected type: "Structure stack
// underflow" for an empty stack, "Structure mismatch" for another type (both
// end the current file).
StructEntry* top_structure(AsmContext& ctx, StructType expected);

// Pops the conditional and loop entries opened in the current file,
// reporting "Unmatched conditional or macro" once, with the line of the
// innermost one (the entries above the file's own GET or macro entry were
// all opened in it).
void unwind_file_structures(AsmContext& ctx);

// "file NAME" or "macro NAME": where a line of `frame` is, for messages.
std::string frame_place(const InputFrame& frame);

// The current frame has ended: unwinds what it left, resumes the including
// file or calling frame. False when the main file has ended (end of pass).
bool end_frame(AsmContext& ctx);

}  // namespace zel::as
