// Printing values and types as `print`, `variable` and `symbols` show them.
// Output is built in a growing string; user formats have been checked
// (dbg_format.h) before they reach here.
#pragma once

#include <string>

#include "dbg/dbg_core.h"
#include "dbg/dbg_format.h"

namespace zel::dbg {

// Prints a value. `format` is an explicit format (print/ or the members of
// an aggregate printed with one), or null for the defaults.
int print_value(DebugCore& core, const Value& value, const UserFormat* format, std::string& out);

// "Signed integer", "Pointer to Structure", ...; 87 for a code with no text.
int print_type(TypeRef type, std::string& out);

// Longest string read from the target for "%s" and char pointers.
constexpr uint32_t kMaxTargetString = 4096;

}  // namespace zel::dbg
