// Macros: definitions (MACRO ... MEND), calls with their actual parameters,
// the expansion frame whose lines get parameter substitution, MEXIT/MEND and
// the end of an expansion.
#pragma once

#include <string_view>

#include "asm/line.h"

namespace zel::as {

// A line whose opcode names a macro: starts its expansion. False when the
// word is not a macro name.
bool call_macro(AsmContext& ctx, std::string_view word, const LineLabel& label, const char* operands);

// The current expansion has ended (MEXIT, MEND or the end of its body).
void end_macro_expansion(AsmContext& ctx);

// Parameter substitution of a body line just read from an expansion: "$p"
// (and "$p.") become the actual parameter. `variables` tells whether the line
// still asks for variable substitution ("$$", or "$" before another name).
// False when the result was too long (reported; the expansion ends).
bool substitute_macro_parameters(AsmContext& ctx, bool& variables);

}  // namespace zel::as
