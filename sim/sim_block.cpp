// Building blocks from the decoded cache, their costs, and dropping them.
// The costs here are the ones the execution loop's per-instruction path
// counts for the same handlers: each instruction's own cycles and the
// pipeline advance after it (S, or N after a store), and for a branch the
// refill (N + 2 S).
#include "sim/sim_block.h"

#include "sim/sim_alu.h"
#include "sim/sim_decode.h"
#include "sim/sim_memory.h"

#include <algorithm>
#include <bit>

namespace zel {

namespace {

struct Cost {
  uint32_t s = 0, n = 0, i = 0;
  bool ends = false;  // the block ends after this instruction
  uint32_t count = 0;
};

bool is_dp(uint16_t op) { return op >= kOpDp_0_0_0 && op < kOpMem_0_0_0_0; }
bool is_mem(uint16_t op) { return op >= kOpMem_0_0_0_0 && op < kOpCount; }

// What an instruction adds when its condition passes.
Cost pass_cost(const Decoded& d) {
  uint16_t op = d.exec_op;
  if (is_dp(op)) return {1, 0, (op - kOpDp_0_0_0) / 32 == kDpShiftReg ? 1u : 0u};
  if (is_mem(op)) {
    bool load = (op - kOpMem_0_0_0_0) / 12 != 0;
    return load ? Cost{1, 1, 1} : Cost{0, 2, 0};
  }
  uint32_t words = uint32_t(std::popcount(d.imm & 0xFFFF));
  switch (op) {
    case kOpNop: return {1, 0, 0};
    case kOpB:
    case kOpBL:
    case kOpMovPc: return {2, 1, 0, true};
    case kOpLdm:
      if (d.imm & 0x8000) return {words + 1, 2, 1, true};
      return {words, 1, 1};
    case kOpStm: return {words - 1, 2, 0};
    default: return {};
  }
}

void set_rest(std::vector<BlockOp>& ops, size_t from, const Cost& c) {
  uint32_t count = c.count, s = c.s, n = c.n, i = c.i;
  if (from + 1 < ops.size()) {
    const BlockOp& next = ops[from + 1];
    count += next.rest_count, s += next.rest_s, n += next.rest_n, i += next.rest_i;
  }
  ops[from].rest_count = uint16_t(count);
  ops[from].rest_s = uint16_t(s);
  ops[from].rest_n = uint16_t(n);
  ops[from].rest_i = uint16_t(i);
}

Decoded* decoded_at(SimState& st, uint32_t pc) {
  Decoded* page = st.code_pages ? st.code_pages[pc >> 16] : nullptr;
  return page ? &page[(pc & 0xFFFF) >> 2] : nullptr;
}

// Whether the instruction may change R14 (a gated one is taken to do so).
bool writes_link(const Decoded& d, bool gated) {
  if (gated) return true;
  uint16_t op = d.exec_op;
  if (is_dp(op)) return dp_writes_rd((op - kOpDp_0_0_0) % 16) && d.rd == 14;
  if (is_mem(op)) {
    uint32_t form = op - kOpMem_0_0_0_0;
    return (form >= 12 && d.rd == 14) || (form % 3 != kMemPre && d.rn == 14);
  }
  if (op == kOpLdm) return (d.imm & (1u << 14)) || ((d.shift & 1) && d.rn == 14);
  if (op == kOpStm) return (d.shift & 1) && d.rn == 14;
  return false;
}

// Records whose side exits take back only the costs of the records after
// them.
bool leaves_after_running(const BlockHandlers& h, void* handler) {
  if (handler == h.return_to) return true;
  for (uint32_t c = 0; c < 14; ++c)
    if (handler == h.stay_if_taken[c] || handler == h.stay_if_not[c]) return true;
  return false;
}

// Whether a branch to target is followed into the block: the target's page
// must be decoded already. While there is room for another pass (records,
// and ways out for one and the block's end), a loop is unrolled; then a
// branch back to the block's start runs the block again.
enum class Follow { kNo, kYes, kAgain };

Follow may_follow(SimState& st, const std::vector<BlockOp>& ops, uint32_t start, uint32_t target, uint32_t exits) {
  if (!decoded_at(st, target)) return Follow::kNo;
  if (exits + 3 <= kBlockExits && ops.size() + kBlockMaxOps / 4 <= kBlockMaxOps) return Follow::kYes;
  if (target == start && exits + 1 <= kBlockExits) return Follow::kAgain;
  return Follow::kNo;
}

std::unique_ptr<Block> build(SimState& st, uint32_t pc, const BlockHandlers& h, bool is26) {
  auto blk = std::make_unique<Block>();
  blk->pc = pc;
  // Built only where the loop has been already: never allocates a page.
  if (!decoded_at(st, pc)) return blk;
  std::vector<BlockOp> ops;
  std::vector<Cost> costs;  // per record; gates and the closing record count no instruction
  uint32_t a = pc, smax = 0, exits = 0;
  bool ended = false, gated_end = false, again = false;
  // Where the last branch with link followed returns: a MOV pc, Rm there is
  // expected to go back to it.
  uint32_t return_address = 0;
  bool have_return = false;
  // The register whose value the last record left in the loop's result
  // copy, or kNoResult.
  constexpr uint32_t kNoResult = 0xFF;
  uint32_t result_reg = kNoResult;
  // R14 still holds the link of the last branch with link followed: its
  // return needs no check.
  bool link_kept = false;
  // Back at the block's first word: a closing record goes round again.
  auto close_loop = [&]() {
    BlockOp top{};
    top.handler = h.again;
    top.pc = pc;
    ops.push_back(top);
    costs.push_back(Cost{});
    ended = true;
  };
  for (uint32_t k = 0; k < kBlockMaxOps && !ended; ++k) {
    Decoded* d = decoded_at(st, a) ? sim_code_entry(st, a) : nullptr;
    if (!d || d->op == kOpBreakCheck || d->op == kOpUndecoded || d->op == kOpPageEnd) break;
    void* handler = h.exec[d->exec_op];
    if (!handler) break;
    Cost c = pass_cost(*d);
    c.count = 1;
    BlockOp rec{};
    rec.handler = handler;
    rec.imm = d->imm;
    rec.pc = a;
    rec.rd = d->rd, rec.rn = d->rn, rec.rm = d->rm, rec.rs = d->rs;
    rec.shift = d->shift, rec.amount = d->amount, rec.flags = uint8_t(d->flags & 1), rec.cond = d->cond;
    bool gated = d->op != d->exec_op;
    uint32_t next = a + 4;
    if (is_dp(d->exec_op)) {
      uint32_t form = d->exec_op - kOpDp_0_0_0;  // kind * 32 + s * 16 + opcode
      uint32_t kind = form / 32, type = d->shift & 3;
      if (kind >= kDpShiftImm && form % 32 < 16 && (kind == kDpShiftReg || type != 0))
        rec.handler = h.shifted[(kind - kDpShiftImm) * 64 + type * 16 + form % 16];
    }
    uint32_t writes = kNoResult;  // the register this record leaves in the result copy
    if (is_dp(d->exec_op)) {
      uint32_t opcode = (d->exec_op - kOpDp_0_0_0) % 16;
      if (dp_writes_rd(opcode)) writes = d->rd;
    }
    if (is_mem(d->exec_op)) {
      uint32_t form = d->exec_op - kOpMem_0_0_0_0;  // ((load * 2 + byte) * 2 + reg) * 3 + index
      bool load = form >= 12, reg = (form / 3) % 2, up = d->flags & 1;
      if (reg && !up)
        rec.handler = h.mem_down[form / 6 * 3 + form % 3];
      else if (reg && d->rm == result_reg)
        rec.handler = h.mem_fwd[form / 6 * 3 + form % 3];
      else if (!load && d->rd == result_reg)
        rec.handler = h.store_fwd[form];
      if (load && (form % 3 == kMemPre || d->rn != d->rd)) writes = d->rd;
    }
    if (d->exec_op == kOpMovPc && !gated && have_return) {
      Follow f = may_follow(st, ops, pc, return_address, exits);
      if (f != Follow::kNo) {
        // Checked at run time (another target leaves the block) unless
        // nothing since the call wrote the link register.
        if (link_kept && d->rm == 14) {
          rec.handler = h.jump;
        } else {
          rec.handler = h.return_to;
          rec.rs = uint8_t(exits++);
        }
        rec.imm = return_address;
        c.ends = false;
        next = return_address;
        again = f == Follow::kAgain;
        have_return = false;
      }
    }
    if (d->exec_op == kOpB || d->exec_op == kOpBL) {
      uint32_t target = a + d->imm;
      rec.imm = is26 ? target & kPcBits26 : target;
      Follow f = Follow::kNo;
      if (!gated && (f = may_follow(st, ops, pc, rec.imm, exits)) != Follow::kNo) {
        // Straight on into the target: only the costs (and the link) stay.
        rec.handler = d->exec_op == kOpB ? h.jump : h.link;
        c.ends = false;
        next = rec.imm;
        again = f == Follow::kAgain;
        if (d->exec_op == kOpBL) return_address = rec.imm = a + 4, have_return = true;
      } else if (gated && d->exec_op == kOpB &&
                 (f = may_follow(st, ops, pc, rec.imm <= a ? rec.imm : next, exits)) != Follow::kNo) {
        // A conditional branch followed the way loops go (backwards taken,
        // forwards not); the other way leaves the block.
        rec.cond = d->cond;
        rec.rs = uint8_t(exits++);
        again = f == Follow::kAgain;
        if (rec.imm <= a) {
          rec.handler = h.stay_if_taken[d->cond];
          next = rec.imm;
        } else {
          rec.handler = h.stay_if_not[d->cond];
          c = Cost{1, 0, 0, false, 1};
          smax += 1;  // taken, it adds two S cycles
        }
        c.ends = false;
        gated = false;
      }
    }
    link_kept = rec.handler == h.link || (link_kept && !writes_link(*d, gated));
    // A record with nothing to do at run time (a followed branch or return,
    // a no-op) is left out: its costs go to the record before, unless that
    // one may leave the block after running (taking back only what follows
    // it).
    if (!gated && (rec.handler == h.jump || rec.handler == h.exec[kOpNop]) && !ops.empty() &&
        !leaves_after_running(h, ops.back().handler)) {
      Cost& into = costs.back();
      into.s += c.s, into.n += c.n, into.i += c.i, into.count += c.count;
      smax += c.s;
      d->flags |= kDecodedInBlock;
      blk->folded.push_back(a);
      a = next;
      if (again) close_loop();
      continue;
    }
    if (c.ends) {
      rec.rs = uint8_t(exits);
      exits += gated && d->exec_op == kOpB ? 2 : 1;
    }
    if (gated && d->exec_op == kOpB) {
      rec.handler = h.branch_if[d->cond];
    } else if (gated) {
      BlockOp gate{};
      gate.handler = h.gate[d->cond];
      gate.pc = a;
      gate.cond = d->cond;
      gate.rd = uint8_t(c.s), gate.rn = uint8_t(c.n), gate.rm = uint8_t(c.i);
      ops.push_back(gate);
      costs.push_back(Cost{});
    }
    ops.push_back(rec);
    costs.push_back(c);
    // Only a record that always runs, right before the next, leaves its
    // result for it (a gate may skip it).
    result_reg = gated ? kNoResult : writes;
    smax += gated ? std::max(c.s, 1u) : c.s;
    d->flags |= kDecodedInBlock;
    ended = c.ends;
    gated_end = ended && gated && d->exec_op != kOpB;
    a = next;
    if (again) close_loop();
  }
  if (ops.empty()) {
    if (Decoded* d = decoded_at(st, pc)) d->flags |= kDecodedInBlock;
    return blk;
  }
  // A block cut short, or ended by a gated instruction that may fail,
  // goes on at the next word.
  if (!ended || gated_end) {
    BlockOp fall{};
    fall.handler = h.fall;
    fall.pc = a;
    fall.rs = uint8_t(exits++);
    ops.push_back(fall);
    costs.push_back(Cost{});
  }
  for (size_t r = ops.size(); r-- > 0;) set_rest(ops, r, costs[r]);
  blk->count = ops[0].rest_count;
  blk->s = ops[0].rest_s;
  blk->n = ops[0].rest_n;
  blk->i = ops[0].rest_i;
  // A short run that goes back to the per-instruction path costs more to
  // enter from there than it saves.
  blk->smax = !ended && blk->count < kBlockMinRun ? kBlockNeverEnter : smax;
  blk->ops = std::move(ops);
  return blk;
}

}  // namespace

Block* sim_block_find(SimState& st, uint32_t pc, const BlockHandlers& handlers, bool is26) {
  BlockCache& cache = *st.blocks;
  Block*& slot = cache.direct[(pc >> 2) & (BlockCache::kDirect - 1)];
  auto it = cache.blocks.find(pc);
  if (it != cache.blocks.end()) return slot = it->second.get();
  if (cache.op_total >= kBlockOpLimit || !decoded_at(st, pc)) return nullptr;
  std::unique_ptr<Block> blk = build(st, pc, handlers, is26);
  cache.op_total += uint32_t(blk->ops.size()) + 1;
  slot = blk.get();
  cache.blocks.emplace(pc, std::move(blk));
  return slot;
}

void sim_blocks_prepare(SimState& st, const BlockHandlers& handlers) {
  if (!st.blocks) st.blocks = std::make_unique<BlockCache>();
  if (st.blocks->built_for != &handlers || st.blocks->op_total >= kBlockOpLimit) sim_blocks_flush(st);
  st.blocks->built_for = &handlers;
}

void sim_blocks_flush(SimState& st) {
  if (!st.blocks || st.blocks->blocks.empty()) return;
  BlockCache& cache = *st.blocks;
  auto unmark = [&st](uint32_t pc) {
    if (Decoded* d = decoded_at(st, pc)) d->flags &= uint8_t(~kDecodedInBlock);
  };
  for (auto& [pc, blk] : cache.blocks) {
    unmark(pc);
    for (const BlockOp& op : blk->ops) unmark(op.pc);
    for (uint32_t folded : blk->folded) unmark(folded);
  }
  cache.blocks.clear();
  std::fill(std::begin(cache.direct), std::end(cache.direct), nullptr);
  cache.op_total = 0;
}

}  // namespace zel
