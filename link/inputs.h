// Reading the link's inputs: identifying each named file as an object or a
// library (and fixing the link's byte order), loading objects into the area
// and symbol tables, the special header/relocation-code object, and scanning
// ZLF libraries for the members that resolve undefined symbols. Every count,
// offset and index taken from a file is checked before use; a file that
// fails a check is "Input file %s corrupt.".
#pragma once

#include <string>

#include "link/link_context.h"

namespace zel::link {

// Reads every input file and decides its kind; byte-order and qualifier
// rules apply here.
Status identify_files(LinkContext& ctx);

// Loads every object file in command-line order.
Status load_objects(LinkContext& ctx);

// Loads one object held in `bytes` (a file, or a library member).
// `list_level` is the verbosity at which its definitions and references are
// listed.
Status load_object(LinkContext& ctx, int32_t file, ByteView bytes, const std::string& name, bool member,
                   int list_level);

// Scans every library in command-line order.
Status scan_libraries(LinkContext& ctx);

// The object name of a file: what follows its last ':', '\' or '/'.
std::string object_name_of(const std::string& file_name);

// "name(member)" / "name" for messages about an object's file.
std::string file_label(const LinkContext& ctx, int32_t object);

}  // namespace zel::link
