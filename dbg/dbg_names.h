// Turning names into values and types: the root section's registers and
// base type names, the debugger variables written with '$', the variables
// and types of the loaded images' scopes, and low-level symbols as the last
// resort.
#pragma once

#include <string_view>

#include "dbg/dbg_core.h"

namespace zel::dbg {

// A type name in the context (base type names, then named types of the
// image); false when the name is not a type.
bool lookup_type_name(DebugCore& core, const Context& context, std::string_view name, TypeRef& type);

// The value a name stands for in an expression: 59 for a name that is a
// type, 72 (with the name remembered) when nothing has that name.
int lookup_name(DebugCore& core, const Context& context, std::string_view name, Value& out);

// A procedure a call in an expression names: a procedure scope of the
// image's tables (a plain name or a context path), or a low-level symbol in
// code. Gives its entry address and result type (signed int when the tables
// say nothing); false when the name is no procedure.
bool lookup_procedure(DebugCore& core, const Context& context, std::string_view name, uint32_t& address,
                      TypeRef& result);

// The value of a debugger variable (refreshed); 72 when there is none.
int variable_value(DebugCore& core, std::string_view name, Value& out);

// Whether the core defines this root register name (spsr only in 32-bit
// targets).
bool root_register(DebugCore& core, std::string_view name, Value& out);

}  // namespace zel::dbg
