// Showing where the program is: the location line of a context (source
// position or PC with its low-level symbol) and the disassembly line of a
// code address with the debugger's symbolic annotations.
#pragma once

#include <string>

#include "dbg/dbg_core.h"

namespace zel::dbg {

enum LocationFlags : unsigned { kShowLine = 1, kShowSource = 2 };

// Appends the location display of a context to out.
void show_location(DebugCore& core, const Context& context, unsigned flags, std::string& out);

// Appends one disassembly line; 19 when the word cannot be read.
int disassembly_line(DebugCore& core, uint32_t address, bool first, bool mark, std::string& out);

}  // namespace zel::dbg
