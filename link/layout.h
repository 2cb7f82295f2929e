// Image layout: grouping the kept input areas of a segment into output
// areas, ordering them (FIRST/LAST, class rank, output-area name, load
// order — a total order, so output is the same run to run), assigning
// addresses to the read-only, read-write, zero-initialised and debug parts,
// and defining the linker's own symbols. Relocation and output formats are
// elsewhere.
#pragma once

#include "link/link_context.h"

namespace zel::link {

// Creates the root segment holding every kept area.
void build_root_segment(LinkContext& ctx);

// Groups, orders and places the areas of every segment, then sets the
// area base/limit symbols and (not for a partial link) the linker symbols.
Status lay_out(LinkContext& ctx);

// The image part an area's attributes put it in, in image order.
enum Part { kPartRo, kPartRw, kPartZi, kPartDebug };
inline Part part_of(uint32_t attributes) {
  if (attributes & kAreaDebug) return kPartDebug;
  if (attributes & kAreaZeroInit) return kPartZi;
  return (attributes & kAreaReadOnly) ? kPartRo : kPartRw;
}

// Class rank 1-8 of an area's attributes.
int class_rank(uint32_t attributes);

// Size of the ZIF header that starts the root (0 when there is none).
uint32_t root_header_size(const LinkSettings& s);

}  // namespace zel::link
