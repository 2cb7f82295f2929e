// Shared-library links (-SHL): the read-only code goes into a library
// image that ends with its entry table (EFT) and parameter block; the rest
// goes into a stub, a partially linked ZOF object that client programs
// link with, whose entry veneers reach the library through __rt_dynlink.
// The passes of link.cpp, layout.cpp, relocate.cpp and the output step call
// in here at a few points; without -SHL none of this runs.
#pragma once

#include <vector>

#include "link/link_context.h"
#include "objfmt/zof_builder.h"

namespace zel::link {

inline bool shared_library(const LinkContext& ctx) { return ctx.settings.kind == OutputKind::Shl; }

// The linker-made symbols of a shared-library link, made before loading.
void add_shared_library_symbols(LinkContext& ctx);

// Reads the description: the output line and parameters, the data the `+`
// lines select, the EFT; then makes and loads the veneer object "<anon>".
Status read_shared_library_description(LinkContext& ctx);

// Puts every kept area in the stub (segment 0) or the library (segment 1),
// splitting the selected data, and names the stub's output areas.
void assign_shared_library_areas(LinkContext& ctx);

// After layout: the values of the linker-made symbols.
void define_shared_library_symbols(LinkContext& ctx);

// A reference from the stub to an exported library function lands on its
// veneer: its address and output area.
bool shared_library_veneer(const LinkContext& ctx, SymbolId symbol, const InputArea& from, bool instruction,
                           uint32_t& address, int32_t& out_area);

// A stub's directive that refers to another library's stub data (or a
// symbol in it) is left open against that area's name$$Base: sets `symbol`
// and adds the symbol's offset to `value`.
bool redirect_to_stub_data(const LinkContext& ctx, const LoadedObject& obj, bool symbol_directive, uint32_t sid,
                           int32_t own_area, uint32_t& value, SymbolId& symbol);

// A non-code area's directive that reaches into the other piece.
void check_cross_piece_reference(LinkContext& ctx, int32_t from, int32_t target, SymbolId symbol, bool via_veneer,
                                 uint32_t offset);

// The stub's symbol table: EFT symbols (at their veneers) and linker-made
// symbols. False for a symbol the stub leaves out.
bool shared_library_stub_symbol(const LinkContext& ctx, SymbolId id);
SymbolDef stub_symbol_definition(const LinkContext& ctx, SymbolId id);

// The library image (areas, EFT, parameter block); with the image name
// "-" it goes into the stub as its SHL_LIBY chunk.
Status build_library_image(LinkContext& ctx, std::vector<uint8_t>& image);

// Errors for an image file that is the stub's output or an input.
void check_shared_library_outputs(LinkContext& ctx);

}  // namespace zel::link
