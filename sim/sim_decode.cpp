// Classification of instruction words into the decoded form, and the
// per-page decoded cache. The execution classes come from the shared
// instruction-set description (isa::exec_class), as in the plain executor;
// here a word is only given a fast handler when that handler's
// preconditions hold, and kOpGeneral otherwise.
#include "sim/sim_decode.h"

#include "sim/sim_alu.h"
#include "sim/sim_block.h"
#include "sim/sim_memory.h"
#include "support/isa.h"

#include <cstdlib>

namespace zel {

namespace {

uint16_t classify_data_processing(uint32_t w, Decoded& out) {
  uint32_t opcode = (w >> 21) & 15, s = (w >> 20) & 1;
  uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15, rm = w & 15;
  out.rd = uint8_t(rd);
  out.rn = uint8_t(rn);
  out.rm = uint8_t(rm);
  bool immediate = (w >> 25) & 1;
  // Writing R15 (or TSTP and friends) changes the flow or the PSR.
  if (rd == 15) {
    if (!immediate && opcode == 13 && !s && ((w >> 4) & 0xFF) == 0 && rm != 15) return kOpMovPc;
    return kOpGeneral;
  }
  if (dp_reads_rn(opcode) && rn == 15) return kOpGeneral;
  if (immediate) {
    out.imm = isa::rotated_imm(w);
    out.amount = ((w >> 8) & 15) != 0;
    return sim_dp_op(kDpImm, s, opcode);
  }
  if (rm == 15) return kOpGeneral;
  uint32_t type = (w >> 5) & 3;
  out.shift = uint8_t(type);
  if ((w >> 4) & 1) {
    uint32_t rs = (w >> 8) & 15;
    if (rs == 15) return kOpGeneral;
    out.rs = uint8_t(rs);
    return sim_dp_op(kDpShiftReg, s, opcode);
  }
  out.amount = uint8_t((w >> 7) & 31);
  return sim_dp_op(type == 0 ? kDpLsl : kDpShiftImm, s, opcode);
}

uint16_t classify_single_transfer(uint32_t w, Decoded& out) {
  bool reg = (w >> 25) & 1;
  uint32_t p = (w >> 24) & 1, u = (w >> 23) & 1, b = (w >> 22) & 1, wb = (w >> 21) & 1, l = (w >> 20) & 1;
  uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15, rm = w & 15;
  if (rn == 15 || rd == 15) return kOpGeneral;
  if (!p && wb) return kOpGeneral;  // user-translation transfer
  uint32_t index = p ? (wb ? kMemPreWriteback : kMemPre) : kMemPost;
  if (index != kMemPre && rd == rn) return kOpGeneral;
  out.rd = uint8_t(rd);
  out.rn = uint8_t(rn);
  if (reg) {
    // Only plain LSL offsets are fast; the others need the carry for RRX.
    if (rm == 15 || ((w >> 5) & 3) != 0) return kOpGeneral;
    out.rm = uint8_t(rm);
    out.amount = uint8_t((w >> 7) & 31);
    out.flags = uint8_t(u);
  } else {
    uint32_t offset = w & 0xFFF;
    out.imm = u ? offset : 0u - offset;
  }
  return sim_mem_op(l, b, reg, index);
}

uint16_t classify_block_transfer(uint32_t w, Decoded& out) {
  uint32_t rn = (w >> 16) & 15, list = w & 0xFFFF;
  bool load = (w >> 20) & 1, user_bank = (w >> 22) & 1;
  if (rn == 15 || user_bank || list == 0) return kOpGeneral;
  if (!load && (list & 0x8000)) return kOpGeneral;  // stores R15 as pc + 12
  out.rn = uint8_t(rn);
  out.shift = uint8_t((w >> 21) & 0xD);  // P (bit 3), U (bit 2), W (bit 0) of bits 24-21
  out.imm = list;
  return load ? kOpLdm : kOpStm;
}

uint16_t classify(uint32_t w, Decoded& out) {
  using isa::ExecClass;
  switch (isa::exec_class(w)) {
    case ExecClass::PsrNop: return kOpNop;
    case ExecClass::DataProcReg:
    case ExecClass::DataProcImm: return classify_data_processing(w, out);
    case ExecClass::TransferImm:
    case ExecClass::TransferReg: return classify_single_transfer(w, out);
    case ExecClass::Block: return classify_block_transfer(w, out);
    case ExecClass::Branch:
    case ExecClass::BranchLink:
      out.imm = 8 + uint32_t(isa::branch_offset(w));
      return (w >> 24) & 1 ? kOpBL : kOpB;
    case ExecClass::CopData:
      if (isa::classify(w) != isa::Form::FpDyadic && isa::classify(w) != isa::Form::FpMonadic) return kOpGeneral;
      out.imm = w;
      return kOpFpData;
    default: return kOpGeneral;  // multiplies, swaps, PSR moves, coprocessors, SWI, undefined
  }
}

}  // namespace

void sim_decode(const SimState& st, uint32_t address, uint32_t word, Decoded& out) {
  out = Decoded{};
  out.cond = uint8_t(word >> 28);
  uint16_t exec = st.force_general ? uint16_t(kOpGeneral) : classify(word, out);
  if (exec == kOpGeneral) {
    out = Decoded{};
    out.cond = uint8_t(word >> 28);
    out.imm = word;
  }
  if (out.cond == 15) exec = kOpNop;
  out.exec_op = exec;
  out.op = out.cond >= 14 ? exec : exec == kOpB ? sim_branch_gate_op(out.cond) : sim_gate_op(out.cond);
  if (!st.marked_addresses.empty() && st.marked_addresses.count(address)) out.op = kOpBreakCheck;
}

Decoded* sim_code_page(SimState& st, uint32_t page) {
  page &= 0xFFFF;
  for (uint32_t p : {page, (page + 1) & 0xFFFF}) {
    if (st.code_pages[p]) continue;
    auto* entries = static_cast<Decoded*>(std::calloc(kCodePageEntries + 1, sizeof(Decoded)));
    if (!entries) {
      sim_fatal(st, "VIRadezav can't allocate VM page: out of memory", 13);
      return nullptr;
    }
    entries[kCodePageEntries].op = kOpPageEnd;
    entries[kCodePageEntries].exec_op = kOpPageEnd;
    st.code_pages[p] = entries;
    st.write_pages[p] = nullptr;  // stores into it now take the code-write path
  }
  return st.code_pages[page];
}

Decoded* sim_code_entry(SimState& st, uint32_t pc) {
  Decoded* page = st.code_pages[pc >> 16];
  if (!page && !(page = sim_code_page(st, pc >> 16))) return nullptr;
  Decoded* entry = &page[(pc & 0xFFFF) >> 2];
  if (entry->op == kOpUndecoded) sim_decode(st, pc & ~3u, mem_read_word(st, pc), *entry);
  return entry;
}

void sim_flush_code(SimState& st) {
  if (!st.code_pages) return;
  sim_blocks_flush(st);
  for (uint32_t p = 0; p < kPageCount; ++p)
    if (Decoded* entries = st.code_pages[p])
      for (uint32_t i = 0; i < kCodePageEntries; ++i) entries[i].op = kOpUndecoded;
}

}  // namespace zel
