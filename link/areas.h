// The table of input areas: entering an area of a loaded object (dropping
// debug areas of outputs that carry none, unifying common areas by name),
// areas the linker makes itself, and the attribute-name lists of messages.
// Placement and layout are layout.cpp's business.
#pragma once

#include <string>

#include "link/link_context.h"

namespace zel::link {

struct NewArea {
  std::string name;
  int32_t object = -1;
  ByteView contents;
  ByteView relocs;
  uint32_t attributes = 0;
  uint32_t size = 0;
  uint32_t index_in_object = 0;
  uint32_t base = 0;
};

// Returns the area's record (possibly a common area it merged into), or -1
// for a dropped debug area.
int32_t enter_area(LinkContext& ctx, NewArea area);

// "{ABS, CODE, ...}" contents for the attribute bits in `diff`, cut to fit
// `limit` characters.
std::string attribute_names(uint32_t diff, std::size_t limit = 255);

// The global `name`, created as an undefined linker-made entry if absent.
SymbolId reserve_linker_symbol(LinkContext& ctx, const std::string& name);

// "object(area)" parts for messages; "<anon>" for linker-made areas.
const char* area_object_name(const LinkContext& ctx, int32_t area);

}  // namespace zel::link
