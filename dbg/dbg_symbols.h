// Source-level names of the loaded images: converting a table section into
// scopes, blocks and name entries (every offset and count checked against
// its container), finding the scope and block that hold an address, and
// looking names up through a context's chain of scopes.
#pragma once

#include <string_view>

#include "dbg/dbg_core.h"
#include "objfmt/chunk_file.h"

namespace zel::dbg {

// Builds the scopes and names of one source-level table section lying at
// `offset` in the section's debug data. 0 or 37, 38.
int convert_source_section(DebugCore& core, Section& section, uint32_t offset, uint32_t size);

// The section's debug data as a bounded view in its byte order.
ByteView debug_view(const Section& section);

// Fills the scope, block and module fields of a context from its section and
// address (the source position is filled by the line tables).
void locate_scopes(const Section& section, uint32_t address, Context& context);

// The module a scope belongs to, or null.
const Module* module_of(const Section& section, int scope);

// Finds a child scope by name under `parent` (exact case first); -1 none.
int child_scope(const Section& section, int parent, std::string_view name);
// Finds procedures and modules by name anywhere in the section; fills the
// matches (exact case first, then ignoring case).
void scopes_named(const Section& section, std::string_view name, std::vector<int>& out);

bool image_type_name(DebugCore& core, const Context& context, std::string_view name, TypeRef& type);
// 41 when no image scope has the name; 42 when the choice is ambiguous.
int image_variable(DebugCore& core, const Context& context, std::string_view name, Value& out);
// The value record of a name entry's variable in a context (4 when its
// activation does not exist, 59 for a type).
int entry_value(DebugCore& core, const Section& section, const NameEntry& entry, const Context& context, Value& out);
// Finds the entry a name stands for in a context: 0 and the entry, 41, 42.
int find_entry(const Section& section, const Context& context, std::string_view name, const NameEntry*& out);

// Storage class of a variable item; type word and table of an entry.
uint32_t entry_class(const Section& section, const NameEntry& entry);
TypeRef entry_type(const Section& section, const NameEntry& entry);
uint16_t entry_code(const Section& section, const NameEntry& entry);

}  // namespace zel::dbg
