// The output step: every output format is built whole in memory first (so
// a relocation error found while building leaves nothing on disk), then
// written. Also the -MAP area map and the -Symbols listing.
#pragma once

#include <vector>

#include "link/link_context.h"

namespace zel::link {

// Builds ctx.outputs for the selected output kind.
Status produce_outputs(LinkContext& ctx);

// Writes ctx.outputs to their files ("Can't open", "Error writing").
Status write_outputs(LinkContext& ctx);

void print_area_map(LinkContext& ctx);
Status write_symbol_listing(LinkContext& ctx);

// Pieces shared by the writers (image_output.cpp, hex_output.cpp,
// zof_output.cpp).
struct ImageParts {
  std::vector<uint8_t> ro, rw, dbg;
};
Status build_parts(LinkContext& ctx, const Segment& seg, uint32_t header_size, ImageParts& parts);
Status build_zof(LinkContext& ctx, std::vector<uint8_t>& out);
Status build_hex(LinkContext& ctx, const ImageParts& parts);

// Symbols that appear in listings and tables: not those of dropped areas,
// nor linker reservations nothing used.
bool listed_symbol(const LinkContext& ctx, const Symbol& s);

// The RO and RW file names of -SPLIT output.
std::string split_name(const LinkContext& ctx, bool read_write);

}  // namespace zel::link
