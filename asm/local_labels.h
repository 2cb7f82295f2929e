// Numeric local labels: the list built in pass 1 in source order (labels,
// ROUT routine starts, macro entry and exit markers) and walked by a cursor in
// step with the source in pass 2, with the backward/forward and macro-level
// search rules of "%" references.
#pragma once

#include <cstdint>

#include "asm/context.h"

namespace zel::as {

enum class LocalDirection : uint8_t { Both, Forward, Backward };
enum class LocalLevel : uint8_t { ThisOrOuter, Any, ThisOnly };

// Pass 1 appends a record; pass 2 steps the cursor past it.
void add_local_record(AsmContext& ctx, LocalLabelRecord::Type type, uint32_t number = 0);

// Finds the label a reference names, from the cursor, or null.
const LocalLabelRecord* find_local_label(const AsmContext& ctx, uint32_t number, LocalDirection direction,
                                         LocalLevel level);

// Parses a native reference after its "%": [F|B][A|T]number[routine]. On
// success p is past it. Reports "Bad local label number" or "Incorrect
// routine name" and returns false otherwise.
bool parse_local_reference(AsmContext& ctx, const char*& p, uint32_t& number, LocalDirection& direction,
                           LocalLevel& level);

}  // namespace zel::as
