// The makefile reader: lines (CR, LF or CRLF; backslash-newline joins),
// comments, macro definitions and references, rules with ':' and '::',
// inline ';' commands, command lines, the special targets and suffix rules.
// It fills the node, macro and suffix tables of the context; it runs nothing
// and reads no file times.
#pragma once

#include <string>
#include <string_view>

#include "make/make_context.h"

namespace zel::make {

// Defines the command-line macros (they count first) and MFLAGS. Call before
// read_makefile.
void define_command_line_macros(MakeContext& ctx);

// Reads a whole makefile. False on a fatal error (ctx.fatal_message set);
// warnings go to stderr through tool_message as reading goes on.
bool read_makefile(MakeContext& ctx, std::string_view text);

// Expands $(name) and ${name} in text at reading time. Undefined macros take
// the environment variable of that name, else nothing; "$$" and any other '$'
// pass through. False when references nest too deeply or the result grows
// past kMaxExpandedLine.
bool expand_macros(MakeContext& ctx, std::string_view text, std::string& out);

}  // namespace zel::make
