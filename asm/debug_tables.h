// The line-number tables written with -g: pass 1 records, for each code
// area, which source lines generated which bytes; at the end of pass 1 the
// records become the DEBUG_AREA, one ZSD section per code area (language
// assembler, line numbers only, no procedures or variables), with word
// relocations against the code areas. Pass 2 writes the area as built.
//
// Bytes that a macro expansion generates belong to the line that called the
// macro (in the file that holds the call), so a line number never runs back
// into a macro's definition. Lines that go backwards (WHILE loops) are
// written with signed increments in the long item form. Each file entry
// holds exactly one fragment: entering a GET file starts an entry for it,
// and the includer's lines after it go to a new entry of the includer's
// name.
#pragma once

#include <cstdint>

#include "asm/context.h"

namespace zel::as {

// Pass 1, at the start of an area: closes the open section and opens one for
// the area when it is a code area (with an entry for the file being read).
void debug_area_started(AsmContext& ctx, uint32_t area);

// Pass 1, after a line that advanced the location of the current area from
// `location_before`.
void debug_line_done(AsmContext& ctx, uint32_t location_before);

// Pass 1, when a GET/INCLUDE file has just become the input.
void debug_file_entered(AsmContext& ctx);

// Pass 1, when the current area ends.
void debug_area_ended(AsmContext& ctx);

// Between the passes (ZOF output with -g): appends DEBUG_AREA with its
// contents and relocations.
void build_debug_area(AsmContext& ctx);

}  // namespace zel::as
