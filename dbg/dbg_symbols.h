// Source-level names of the loaded images: scopes, variables and named types
// found through a context. (Filled in by the table reader; without tables
// every lookup reports "not found" and the caller falls back to the root
// names and low-level symbols.)
#pragma once

#include <string_view>

#include "dbg/dbg_core.h"

namespace zel::dbg {

bool image_type_name(DebugCore& core, const Context& context, std::string_view name, TypeRef& type);
// 41 when no image scope has the name.
int image_variable(DebugCore& core, const Context& context, std::string_view name, Value& out);

// Builds the scopes and names of one source-level table section lying at
// `offset` in the section's debug data. 0 or 10, 37.
int convert_source_section(DebugCore& core, Section& section, uint32_t offset, uint32_t size);

}  // namespace zel::dbg
