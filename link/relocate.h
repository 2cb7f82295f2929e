// Applying an area's relocation directives as it is written out. Each
// directive is one table row: what to add (a symbol's value or an area's
// address), what to subtract (PC-relative: the place; based: the base of
// the target's output area), and how to patch the field (byte, halfword,
// word, instruction sequence, instr_fields.h). Fields that must change when
// the image moves are recorded as runtime relocations; in a partial link,
// directives that stay open become output directives.
#pragma once

#include <vector>

#include "link/link_context.h"

namespace zel::link {

// A directive with the link's decoding rules applied: old form (R means an
// instruction and a symbol), and objects older than version 300 (R means an
// instruction, no instruction count).
struct LinkReloc {
  uint32_t offset = 0;
  uint32_t sid = 0;
  unsigned ft = 0;
  bool pc_relative = false;
  bool symbol = false;
  bool based = false;
  bool new_form = true;
  int instr_count = 0;  // kNoInstrCount when none
};

LinkReloc decode_link_reloc(uint32_t offset, uint32_t flags, bool old_rules);
LinkReloc read_link_reloc(const InputArea& area, uint32_t index, bool old_rules);

struct RelocSink {
  uint8_t* bytes = nullptr;      // the area's contents, copied here, patched in place
  uint32_t image_offset = 0;     // offset of the area's first byte in the output file
  bool runtime_marks = false;    // relocatable image or module: record moving fields
  std::vector<uint32_t>* runtime = nullptr;
  // Relocatable overlaid image: the marks of a segment's fields carry, in
  // bits 30-28, what they refer to (1 the root, 2 their own segment, 3 a
  // PC-relative instruction reaching out of the segment).
  bool overlay_codes = false;
  std::vector<RelocDirective>* directives = nullptr;  // partial link
  uint32_t offset_in_output_area = 0;
};

// Relocates one area into sink.bytes (which holds size bytes); Fatal only
// for a corrupt directive.
Status relocate_area(LinkContext& ctx, int32_t area, RelocSink& sink);

}  // namespace zel::link
