// Areas and the location counter: starting and ending areas, the implicit
// area when code comes first, alignment, emitting bytes, halfwords and words
// in the target byte order (pass 2 writes them into the area; pass 1 only
// counts), relocations, and literal pools. The object file itself is written
// elsewhere from the finished areas.
#pragma once

#include <cstdint>

#include "asm/context.h"

namespace zel::as {

// Makes sure there is a current area; before the first AREA this reports
// "Area directive missing" (native dialect) and creates |$$$$$$$|. False when
// the run was terminated.
bool ensure_area(AsmContext& ctx);

// Starts area number ctx.areas.size() (pass 1) or the next known area (pass 2)
// after ending the current one. Attributes are already checked.
void start_area(AsmContext& ctx, const std::string& name, uint32_t attrs, uint32_t alignment, uint8_t base_reg);
// a.out-style sections: switches to the named section (created in pass 1),
// which goes on where it was left.
void enter_section(AsmContext& ctx, const std::string& name, uint32_t attrs);

// Places the pending literal pool and fixes (pass 1) or checks (pass 2) the
// area's size.
void end_area(AsmContext& ctx);

// Advances the location to a multiple of `boundary` plus `offset` (zero bytes
// in pass 2).
void align_location(AsmContext& ctx, uint32_t boundary, uint32_t offset = 0);

void emit_byte(AsmContext& ctx, uint8_t value);
void emit_halfword(AsmContext& ctx, uint16_t value);
void emit_word(AsmContext& ctx, uint32_t value);
// Reserves n zero bytes.
void emit_zeros(AsmContext& ctx, uint32_t n);
// An instruction word (pass 2): also remembered for the banked-register check.
void emit_instruction(AsmContext& ctx, uint32_t word);

// A relocation at the current location of the current area (pass 2).
void add_reloc(AsmContext& ctx, Reloc::Kind kind, SymbolId symbol, uint32_t area);

// The object's symbol table: entries are appended as symbols become known
// to it (imports, area names, kept labels, exports).
void enter_object_symbol(AsmContext& ctx, SymbolId id);
void enter_area_symbol(AsmContext& ctx, uint32_t area);

// ---- Literal pools ----
struct LiteralRequest {
  LiteralEntry::Kind kind = LiteralEntry::Kind::Constant;
  uint32_t value = 0;
  uint32_t value2 = 0;
  SymbolId symbol = kNoSymbol;
  uint32_t ref_area = 0;
  bool known = true;  // pass 1: the value is known (the entry may be shared)
};

// Finds or reserves an entry; in pass 2 returns its address through `address`.
// False (after reporting) when no entry is within reach in pass 2.
bool request_literal(AsmContext& ctx, const LiteralRequest& request, uint32_t& address);

// Places the current pool here (LTORG, end of area, end of source).
void place_literal_pool(AsmContext& ctx);

}  // namespace zel::as
