// Source-level name lookup in the images' scopes.
#include "dbg/dbg_symbols.h"

namespace zel::dbg {

bool image_type_name(DebugCore&, const Context&, std::string_view, TypeRef&) { return false; }

int image_variable(DebugCore&, const Context&, std::string_view, Value&) { return kNameNotFound; }

int convert_source_section(DebugCore&, Section&, uint32_t, uint32_t) { return kOk; }

}  // namespace zel::dbg
