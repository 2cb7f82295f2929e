// Relocating one area. The arithmetic is modular 32-bit throughout.
#include "link/relocate.h"

#include <cstring>

#include "link/areas.h"
#include "link/inputs.h"
#include "link/instr_fields.h"
#include "link/overlays.h"
#include "link/shared_library.h"

namespace zel::link {
namespace {

constexpr unsigned kFieldWidth[4] = {1, 2, 4, 4};

struct Place {
  LinkContext& ctx;
  const InputArea& area;
  const char* object;
};

void insertion_error(Place& p, const char* text, uint32_t offset, uint32_t left) {
  p.ctx.diag.msg("2%s", text);
  p.ctx.diag.msg("0(at 0x%x in %s(%s): offset/value = 0x%x bytes)", unsigned(offset), p.object, p.area.name.c_str(),
                 unsigned(left));
}

// `branch_reach`: the value is a final branch offset in 32-bit code, where
// an offset beyond the 26-bit field would silently branch elsewhere (26-bit
// code wraps within its 64 MB address space).
void instr_insert(Place& p, uint8_t* field, const InstrSeq& seq, uint32_t offset, uint32_t value, bool branch_reach) {
  int32_t v = int32_t(value);
  if (branch_reach && seq.kind == InstrKind::Branch && (v < -(1 << 25) || v >= (1 << 25))) {
    insertion_error(p, "Relocated value too big for instruction sequence.", offset, value);
    return;
  }
  uint32_t left;
  switch (insert_instr_value(field, seq, p.ctx.order, v, left)) {
    case InsertResult::Ok: return;
    case InsertResult::Unaligned:
      insertion_error(p, "B or BL to unaligned destination.", offset, left);
      return;
    case InsertResult::TooBig:
      insertion_error(p, "Relocated value too big for instruction sequence.", offset, left);
      return;
  }
}

}  // namespace

LinkReloc decode_link_reloc(uint32_t offset, uint32_t flags, bool old_rules) {
  RelocDirective d = decode_reloc(offset, flags);
  LinkReloc r;
  r.offset = d.offset;
  r.sid = d.sid;
  r.ft = d.ft;
  r.pc_relative = d.pc_relative;
  r.symbol = d.symbol;
  r.based = d.based;
  r.new_form = d.new_form;
  r.instr_count = int(d.instr_count);
  if (!d.new_form) {
    r.instr_count = kNoInstrCount;
    if (r.pc_relative) r.ft = kFieldInstr, r.symbol = true;
  } else if (old_rules) {
    r.instr_count = kNoInstrCount;
    if (r.pc_relative) r.ft = kFieldInstr;
  }
  return r;
}

LinkReloc read_link_reloc(const InputArea& area, uint32_t index, bool old_rules) {
  uint64_t at = uint64_t(index) * kRelocSize;
  return decode_link_reloc(area.relocs.word_or(at, 0), area.relocs.word_or(at + 4, 0), old_rules);
}

Status relocate_area(LinkContext& ctx, int32_t area_id, RelocSink& sink) {
  const InputArea& a = ctx.areas[std::size_t(area_id)];
  std::size_t have = a.data_size() < a.size ? a.data_size() : a.size;
  if (have) std::memcpy(sink.bytes, a.data(), have);
  if (a.is(kAreaZeroInit) || a.reloc_count() == 0 || a.object < 0) return Status::Ok;

  const LoadedObject& obj = ctx.objects[std::size_t(a.object)];
  const char* object = obj.name.c_str();
  const LinkSettings& s = ctx.settings;
  // A shared library's own areas are linked in full at its addresses; only
  // the stub stays a partial link.
  bool shl = shared_library(ctx);
  bool partial = s.partial() && a.segment == 0;
  ByteOrder order = ctx.order;
  Place place{ctx, a, object};
  bool old_rules = a.marks & kMarkOldRules;
  const OutputArea& own_out = ctx.out_areas[std::size_t(a.out_area)];
  CoresidentCheck coresident;

  if (s.verbosity >= 2) {
    std::string text = "    Relocating AREA " + a.name + " from " + file_label(ctx, a.object);
    if (obj.member) text += "(" + obj.name + ")";
    ctx.diag.msg("0%s.", text.c_str());
  }

  for (uint32_t i = 0; i < a.reloc_count(); ++i) {
    LinkReloc d = read_link_reloc(a, i, old_rules);
    if (uint64_t(d.offset) + kFieldWidth[d.ft] > have)  // have <= a.size
      return ctx.diag.fatal("3Input file %s corrupt.", file_label(ctx, a.object).c_str());
    uint8_t* field = sink.bytes + d.offset;

    uint32_t value = 0;
    InstrSeq seq;  // instruction fields: recognised once, read here and rewritten below
    switch (d.ft) {
      case kFieldByte: value = field[0]; break;
      case kFieldHalf: value = uint32_t(sign_extend(load16(field, order), 16)); break;
      case kFieldWord: value = load32(field, order); break;
      default: {
        seq = recognise_instr(field, (have - d.offset) / 4, order, d.instr_count);
        if (seq.kind == InstrKind::None) {
          ctx.diag.msg("2can't relocate instr [%.8x] at offset 0x%x in %s(%s).", unsigned(load32(field, order)),
                       unsigned(d.offset), object, a.name.c_str());
          continue;
        }
        value = uint32_t(instr_value(field, seq, order));
      }
    }
    if (s.verbosity >= 3)
      ctx.diag.plain("rel: off=0x%x, A=%u, R=%u, len=%u, B=%u, symno=%u\n", unsigned(d.offset), unsigned(d.symbol),
                     unsigned(d.pc_relative), d.ft, unsigned(d.based), unsigned(d.sid));

    // B means "based" only without R: with R (and an instruction field) it
    // marks a tail call, which is PC-relative like any other branch.
    bool based = d.based && !d.pc_relative;
    bool tail_call = d.based && d.pc_relative && d.ft == kFieldInstr;
    bool resolved = false;     // fully resolved: no output directive
    bool mark = false;         // moves with the image
    bool keep_symbol = false;  // partial link: stays a symbol directive
    bool undefined = false;    // an undefined symbol (an unresolved weak reference in a full link)
    int32_t target_out = -1;   // partial link: becomes an output-area directive
    int32_t target_segment = -1;  // overlaid image: the segment of what it refers to
    SymbolId sym_id = kNoSymbol;

    if (shl && partial && (d.symbol || d.new_form) &&
        redirect_to_stub_data(ctx, obj, d.symbol, d.sid, area_id, value, sym_id)) {
      // Another library's stub data: left for the client's link.
      keep_symbol = true;
      undefined = true;
    } else if (d.symbol) {
      if (d.sid >= obj.symbols.size())
        return ctx.diag.fatal("3Input file %s corrupt.", file_label(ctx, a.object).c_str());
      sym_id = obj.symbols[d.sid];
      const Symbol& sym = ctx.symbols[sym_id];
      if (!sym.defined()) {
        // Partial link: left for the final link. Full link: an unresolved
        // weak reference is 0 (anything else was reported undefined).
        keep_symbol = partial;
        undefined = true;
        resolved = !partial;
      } else {
        bool absolute = sym.absolute();
        // Defined in an area that is not in the output (a dropped area, or a
        // debug area that a binary output never loaded): nothing to add.
        bool area_gone = sym.area >= 0 ? ctx.areas[std::size_t(sym.area)].out_area < 0
                                       : !absolute && !sym.image_relative;
        if (area_gone) {
          ctx.diag.msg("2Relocation w.r.t. undefined %s lost at offset %d in %s(%s).", sym.name.c_str(),
                       int(d.offset), object, a.name.c_str());
          continue;
        }
        // Overlaid image: a call into a segment goes through its table entry.
        uint32_t table_entry = 0;
        bool through_table = overlay_table_target(ctx, sym_id, a, d.pc_relative, table_entry);
        // Shared library: the stub calls an exported function through its veneer.
        uint32_t veneer = 0;
        int32_t veneer_out = -1;
        bool via_veneer = shl && shared_library_veneer(ctx, sym_id, a, d.ft == kFieldInstr, veneer, veneer_out);
        value += through_table ? table_entry : via_veneer ? veneer : sym.final_value;
        if (!absolute) coresident.check(ctx, area_id, sym.area);
        if (shl && !absolute) check_cross_piece_reference(ctx, area_id, sym.area, sym_id, via_veneer, d.offset);
        if (!absolute) target_segment = through_table ? 0 : sym.area >= 0 ? ctx.areas[std::size_t(sym.area)].segment : -1;
        int32_t sym_out = via_veneer ? veneer_out : sym.area >= 0 ? ctx.areas[std::size_t(sym.area)].out_area : -1;
        if (absolute || (d.pc_relative && sym_out == a.out_area && !through_table)) {
          resolved = true;
          if (absolute && d.pc_relative && partial)
            ctx.diag.msg("2PC relative reference to absolute symbol %s.", sym.name.c_str());
        } else if (partial) {
          value -= ctx.out_areas[std::size_t(sym_out)].address;
          target_out = sym_out;
        } else {
          resolved = true;
          if (based && sym_out >= 0) value -= ctx.out_areas[std::size_t(sym_out)].address;
          mark = !d.pc_relative && !based;
        }
        // Enter a non-Leaf callee after its first instruction; a partial
        // link does it now, as the area directive it leaves forgets the callee.
        if (tail_call && !sym.leaf() && !through_table && (resolved || target_out >= 0)) value += 4;
      }
    } else {
      int32_t target = area_id;
      if (d.new_form) {
        if (d.sid >= obj.areas.size())
          return ctx.diag.fatal("3Input file %s corrupt.", file_label(ctx, a.object).c_str());
        target = obj.areas[d.sid];
      }
      if (target < 0 || ctx.areas[std::size_t(target)].out_area < 0) {
        ctx.diag.msg("2Relocation w.r.t. undefined %s lost at offset %d in %s(%s).",
                     target < 0 ? "AREA" : ctx.areas[std::size_t(target)].name.c_str(), int(d.offset), object,
                     a.name.c_str());
        continue;
      }
      coresident.check(ctx, area_id, target);
      if (shl) check_cross_piece_reference(ctx, area_id, target, kNoSymbol, false, d.offset);
      target_segment = ctx.areas[std::size_t(target)].segment;
      const InputArea& t = ctx.areas[std::size_t(target)];
      const OutputArea& tout = ctx.out_areas[std::size_t(t.out_area)];
      // A PC-relative directive naming its own area is how the assembler
      // marks a branch to an absolute address: the field already holds the
      // target less the place's offset, so only the area's own address comes
      // off below. A label in its own area never needs a directive.
      bool to_absolute = d.pc_relative && target == area_id;
      if (!to_absolute) value += t.address;
      if (d.pc_relative && t.out_area == a.out_area && !(to_absolute && partial)) {
        resolved = true;
      } else if (partial) {
        if (!to_absolute) value -= tout.address;
        target_out = t.out_area;
      } else {
        resolved = true;
        if (based) value -= tout.address;
        mark = !d.pc_relative && !based;
      }
    }

    if (d.pc_relative) {
      if (!d.new_form) value -= d.offset + 8;
      value -= resolved ? a.address : a.address - own_out.address;
    }

    // A segment's word that refers to the root and a PC-relative
    // instruction that leaves the segment hold their value less the image
    // base; the overlay manager adds where the root and the segment are.
    uint32_t overlay_code = 0;
    bool overlay_mark = false;
    if (sink.overlay_codes && a.segment > 0 && target_segment >= 0) {
      if (mark && d.ft == kFieldWord) {
        overlay_code = target_segment == 0 ? 1 : target_segment == a.segment ? 2 : 0;
      } else if (d.pc_relative && d.ft == kFieldInstr && target_segment != a.segment) {
        overlay_code = 3;
        overlay_mark = true;
      }
      if (overlay_code == 1 || overlay_code == 3) value -= s.image_base;
    }

    switch (d.ft) {
      case kFieldByte: field[0] = uint8_t(value); break;
      case kFieldHalf: store16(field, uint16_t(value), order); break;
      case kFieldWord: store32(field, value, order); break;
      default: {
        bool final_offset = d.pc_relative && (resolved && !undefined) && a.is(kArea32Bit);
        instr_insert(place, field, seq, d.offset, value, final_offset);
      }
    }

    if (mark && sink.runtime_marks) {
      if (d.ft == kFieldWord) {
        sink.runtime->push_back((sink.image_offset + d.offset) | overlay_code << 28);
      } else if (d.ft == kFieldInstr) {
        // The loader could only add the displacement to the whole word.
        ctx.diag.msg("2can't relocate instr [%.8x] at offset 0x%x in %s(%s).", unsigned(load32(field, order)),
                     unsigned(d.offset), object, a.name.c_str());
      }
    }
    if (overlay_mark && sink.runtime_marks) sink.runtime->push_back((sink.image_offset + d.offset) | overlay_code << 28);
    if (partial && (keep_symbol || target_out >= 0) && sink.directives) {
      RelocDirective out;
      out.offset = sink.offset_in_output_area + d.offset;
      out.ft = d.ft;
      out.pc_relative = d.pc_relative;
      out.symbol = keep_symbol;
      out.based = d.based;
      out.instr_count = d.instr_count < 0 ? 0 : unsigned(d.instr_count);
      out.new_form = true;
      out.sid = keep_symbol ? uint32_t(ctx.output_symbol[std::size_t(sym_id)])
                            : ctx.out_areas[std::size_t(target_out)].number;
      sink.directives->push_back(out);
    }
  }
  return Status::Ok;
}

}  // namespace zel::link
