// Overlaid images: the segments and partitions the overlay description
// makes, which areas go where, the overlay tables in the root and the
// branch tables and files of the segments. The passes of link.cpp,
// layout.cpp, relocate.cpp and image_output.cpp call in here at a few
// points; without -OVerlay none of this runs.
#pragma once

#include <functional>

#include "link/link_context.h"

namespace zel::link {

inline bool overlaid(const LinkContext& ctx) { return ctx.settings.overlay_file.has_value(); }

// The area Overlay$$Data and the references the overlay manager must
// define, made before loading.
void add_overlay_references(LinkContext& ctx);

// Reads the description, creates the root and the overlay segments with
// their partitions, assigns the described areas and numbers the entries.
Status read_overlay_description(LinkContext& ctx);

// Keeps the overlay manager: the entry area refers to Image$$overlay_init's.
void add_overlay_manager_reference(LinkContext& ctx);

// Puts every kept area in its segment (replaces the single root segment).
void distribute_overlay_areas(LinkContext& ctx);

// After the root is placed: places each partition's segments at its start,
// sets table addresses and limits.
Status lay_out_overlays(LinkContext& ctx, const std::function<Status(Segment&)>& place);

// Where a reference to `symbol` from `from` lands: its overlay table entry,
// unless it has none or the reference is PC-relative from its own segment.
bool overlay_table_target(const LinkContext& ctx, SymbolId symbol, const InputArea& from, bool pc_relative,
                          uint32_t& address);

// One area's references to data that may not be resident with it.
struct CoresidentCheck {
  bool warned = false, failed = false;
  void check(LinkContext& ctx, int32_t from, int32_t target);
};

// Output: the tables in the root's read-write part, and one file per segment.
void write_overlay_tables(const LinkContext& ctx, std::vector<uint8_t>& root_rw);
Status build_overlay_segments(LinkContext& ctx);
std::vector<std::string> overlay_output_names(const LinkContext& ctx);

// Error when a piece of the image would be written over an input file (a
// segment named after an object in the output directory).
void check_overlay_outputs(LinkContext& ctx);

}  // namespace zel::link
