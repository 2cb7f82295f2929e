// Symbol resolution after loading: the -FIRST, -LAST and -Entry obj(area)
// options, last-gasp matching and common blocks, -Unresolved, the
// inter-area reference graph with unused-area removal, final values and the
// undefined-symbol report. Addresses come from layout.cpp.
#pragma once

#include <string_view>

#include "link/link_context.h"

namespace zel::link {

// -FIRST, -LAST and -Entry n+obj(area).
void apply_area_options(LinkContext& ctx);

// Matching options and common blocks for still-undefined globals.
void match_and_commons(LinkContext& ctx);

// -Unresolved: every undefined (non-weak) reference takes the named
// definition. Runs before the reference graph, so that the areas reached
// through such references are kept.
void apply_unresolved(LinkContext& ctx);

// Builds the reference graph when needed, prints -Xref and drops areas not
// reachable from the entry area unless unused areas are to stay.
Status remove_unused_areas(LinkContext& ctx);

// Final values (after layout) and the undefined-symbol report.
void final_values(LinkContext& ctx);
void report_undefined(LinkContext& ctx);

// Names the linker defines itself at layout (Image$$..., _etext, ...).
bool is_linker_defined_name(std::string_view name);

}  // namespace zel::link
