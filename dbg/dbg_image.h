// Loading a ZIF image into the target: header checks, the layout of its
// parts, the download through RDI in bounded blocks, the debug tables that
// follow the image, and the reset of the target for the new program.
//
// Every size in the header is checked against the file before it is used,
// so a damaged image is refused with a status, never read past its end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dbg/dbg_core.h"

namespace zel::dbg {

// Loads the named image (the current image's section is reused when the
// name is the same). 0 or a core error (3, 31, 33, 35, 36, 37, 38, ...).
int load_image(DebugCore& core, const std::string& name, Section*& section);

// The same from an open stream, which it closes.
int load_image_stream(DebugCore& core, FILE* stream, const std::string& name, Section*& section);

// Reads the debug tables of an image (bytes in target order) into the
// section: low-level symbols and, for source-level sections, scopes and
// names. Returns 0 or 10, 37, 38.
int convert_debug_tables(DebugCore& core, Section& section, std::vector<uint8_t> tables);

}  // namespace zel::dbg
