// Block dispatch against the per-instruction loop: the same machine run with
// blocks and without must stop at the same instruction with the same state,
// memory and counters, whatever stops it (the poll, a breakpoint inside a
// block, events) and whatever the program does to its own code.
#include "bench/sim_kernel.h"
#include "sim/sim_block.h"
#include "sim/sim_decode.h"
#include "sim/sim_exec.h"
#include "sim/sim_memory.h"
#include "sim/tests/encode.h"
#include "sim/tests/random_machine.h"
#include "sim/tests/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zel::test {
namespace {

constexpr uint32_t kCodeWords = 96;

// Random code in which most words have a block handler (the plain
// executor's words, which end blocks, are mostly drawn again), with returns
// (MOV pc, lr) sprinkled in so that calls are followed into blocks.
void load_block_machine(SimState& st, Entropy& e, bool block_heavy) {
  load_random_machine(st, e, kCodeWords);
  if (!block_heavy) return;
  auto scratch = make_bare_sim();
  for (uint32_t i = 0; i < kCodeWords; ++i) {
    uint32_t address = kRandomCodeBase + 4 * i, word = 0;
    for (int tries = 0; tries < 8; ++tries) {
      word = e.below(16) == 0 ? mov_reg(15, 14) : random_instruction(e, address, kCodeWords);
      Decoded d;
      sim_decode(*scratch, address, word, d);
      if (d.exec_op != kOpGeneral && d.exec_op != kOpFpData) break;
    }
    mem_poke_word(st, address, word);
  }
}

struct BlockPair {
  std::unique_ptr<SimState> blocks, plain;
  PollBudget budget_blocks, budget_plain;
};

std::unique_ptr<BlockPair> make_block_pair(uint64_t seed, bool block_heavy, int stop_at) {
  auto pair = std::make_unique<BlockPair>();
  pair->budget_blocks = {0, stop_at};
  pair->budget_plain = {0, stop_at};
  pair->blocks = make_bare_sim(&pair->budget_blocks);
  pair->plain = make_bare_sim(&pair->budget_plain);
  pair->plain->block_dispatch = false;
  Entropy ea(seed), eb(seed);
  load_block_machine(*pair->blocks, ea, block_heavy);
  load_block_machine(*pair->plain, eb, block_heavy);
  return pair;
}

// A breakpoint of type EQ tested through the decoded entry's mark, as the
// RDI target sets it.
void set_marked_point(SimState& st, uint32_t address) {
  st.points.clear();
  st.points.push_back({1, address, RDIPoint_EQ, 0, 0});
  st.debug_checks = 1;
  st.marked_addresses = {address};
  st.marks_enough = true;
  sim_flush_code(st);
  sim_update_attention(st);
}

void run_both(BlockPair& p) {
  for (SimState* st : {p.blocks.get(), p.plain.get()}) {
    st->stop_reason = 0;
    sim_run(*st);
  }
}

TEST(BlockDispatch, WholeRunsStoppedByThePollMatchThePlainLoop) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    auto p = make_block_pair(seed, seed % 3 != 0, 3);
    run_both(*p);
    EXPECT_EQ(compare_sims(*p->blocks, *p->plain, true), "") << "seed " << seed;
    EXPECT_EQ(p->budget_blocks.polls, p->budget_plain.polls) << "seed " << seed;
  }
}

TEST(BlockDispatch, BreakpointsInsideBlocksStopAtTheSameInstruction) {
  // Each run leaves blocks built; the next breakpoint lands in the middle of
  // one of them, and runs that meet none are stopped by the poll.
  for (uint64_t seed = 500; seed < 650; ++seed) {
    auto p = make_block_pair(seed, true, 2);
    Entropy where(seed * 7 + 1);
    for (int run = 0; run < 12; ++run) {
      run_both(*p);
      std::string diff = compare_sims(*p->blocks, *p->plain, run % 4 == 3);
      if (!diff.empty()) {
        ADD_FAILURE() << "seed " << seed << " run " << run << ": " << diff;
        break;
      }
      uint32_t address = kRandomCodeBase + 4 * where.below(kCodeWords);
      for (SimState* st : {p->blocks.get(), p->plain.get()}) set_marked_point(*st, address);
      p->budget_blocks.stop_at = p->budget_blocks.polls + 2;
      p->budget_plain.stop_at = p->budget_plain.polls + 2;
      // A run resumed on its breakpoint would stop there again: step off it.
      if (p->blocks->R[15] - 8 == address) {
        sim_step(*p->blocks);
        sim_step(*p->plain);
      }
    }
    EXPECT_EQ(compare_sims(*p->blocks, *p->plain, true), "") << "seed " << seed;
  }
}

// Events that change what the program sees: a register bumped by the
// number of instructions run so far, and the IRQ line raised and dropped.
void bump_event(SimState& st) {
  st.R[3] += st.instructions;
  st.test_reg[15] = st.test_reg[15] * 31 + sim_total_cycles(st);
  if (st.test_reg[14]-- > 0) sim_schedule_event(st, 1 + st.instructions % 700, bump_event);
}
void withdraw_irq(SimState& st) {
  if (st.nirq == 0) sim_withdraw_line(st, &SimState::nirq);
}
void raise_irq(SimState& st) {
  if (st.nirq != 0) sim_assert_line(st, &SimState::nirq);
  sim_schedule_event(st, 40, withdraw_irq);
}

TEST(BlockDispatch, EventsFireAtTheSameCycleAndInstruction) {
  for (uint64_t seed = 800; seed < 950; ++seed) {
    auto p = make_block_pair(seed, true, 4);
    for (SimState* st : {p->blocks.get(), p->plain.get()}) {
      st->test_reg[14] = 30;
      sim_schedule_event(*st, 300, bump_event);
      sim_schedule_event(*st, 900, raise_irq);
    }
    run_both(*p);
    EXPECT_EQ(compare_sims(*p->blocks, *p->plain, true), "") << "seed " << seed;
  }
}

TEST_F(SimTest, KernelStoppedByThePollInsideAFollowedCall) {
  // The benchmark's loop (a call, a return and the loop branch all followed
  // inside one block) stopped by each of its first polls: every stop comes
  // at the same instruction with the same counters as without blocks.
  for (int stop_at : {1, 2, 3, 7}) {
    SCOPED_TRACE(stop_at);
    Cycles counts[2];
    uint32_t r0[2] = {}, pcs[2] = {};
    for (bool blocks : {true, false}) {
      open();
      st().block_dispatch = blocks;
      poke(bench::kBenchBase, bench::sim_kernel(100000));
      set_pc(bench::kBenchBase);
      host_.polls = 0;
      host_.stop_at_poll = stop_at;
      EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
      counts[blocks] = cycles();
      r0[blocks] = reg(0);
      pcs[blocks] = pc();
    }
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(r0[1], r0[0]);
    EXPECT_EQ(pcs[1], pcs[0]);
  }
}

// A loop whose body rewrites an instruction of its own block further on
// and the word right behind the store (which the pipeline has already
// fetched): the rewritten word runs from the next pass on.
class BlockCodeTest : public SimTest {};

TEST_F(BlockCodeTest, StoresIntoTheRunningBlock) {
  const std::vector<uint32_t> code = {
      mov_imm(0, 0),                      // 8000
      mov_imm(7, 0x8000),                 // 8004
      mov_imm(4, 10),                     // 8008
      ldr(5, 15, 0x8040 - 0x8014),        // 800C  r5 = ADD r1, r1, #1
      ldr(6, 15, 0x8044 - 0x8018),        // 8010  r6 = ADD r0, r0, #0x10
      str(5, 7, 0x30),                    // 8014  loop: rewrites 8030 (ahead in the block)
      str(6, 7, 0x1C),                    // 8018  rewrites 801C (already fetched)
      dp_imm(ADD, false, 0, 0, 0x100),    // 801C
      dp_imm(SUB, true, 4, 4, 1),         // 8020
      kNop,                               // 8024
      kNop,                               // 8028
      kNop,                               // 802C
      dp_imm(ADD, false, 1, 1, 0x1000),   // 8030
      cond(NE, 0x0A000000 | ((0x8014 - 0x8034 - 8) >> 2 & 0xFFFFFF)),  // 8034  BNE loop
      0xEF000011,                         // 8038  SWI exit
      kNop,                               // 803C
      dp_imm(ADD, false, 1, 1, 1),        // 8040  the words stored
      dp_imm(ADD, false, 0, 0, 0x10),     // 8044
  };
  Cycles with_blocks{}, without{};
  uint32_t r0 = 0, r1 = 0;
  for (bool blocks : {true, false}) {
    open();
    st().block_dispatch = blocks;
    poke(0x8000, code);
    set_reg(1, 0);
    set_pc(0x8000);
    EXPECT_EQ(execute(), 0);
    (blocks ? with_blocks : without) = cycles();
    if (blocks) {
      r0 = reg(0), r1 = reg(1);
    } else {
      EXPECT_EQ(reg(0), r0);
      EXPECT_EQ(reg(1), r1);
    }
  }
  EXPECT_EQ(with_blocks, without);
  // The word at 8030 changes before it is fetched; the one at 801C is
  // already in the pipeline, so its new form runs from the second pass on.
  EXPECT_EQ(r0, 0x100u + 9 * 0x10u);
  EXPECT_EQ(r1, 10u);
}

TEST_F(BlockCodeTest, BreakpointSetInABuiltBlockIsMet) {
  // A counted loop runs to its end once (leaving its blocks built), then
  // again with a breakpoint in the middle of the loop body.
  const std::vector<uint32_t> code = {
      mov_imm(0, 0),                      // 8000
      mov_imm(4, 50),                     // 8004
      dp_imm(ADD, false, 0, 0, 1),        // 8008  loop
      dp_imm(ADD, false, 1, 0, 3),        // 800C
      dp_imm(SUB, true, 4, 4, 1),         // 8010
      cond(NE, 0x0A000000 | ((0x8008 - 0x8014 - 8) >> 2 & 0xFFFFFF)),  // 8014  BNE loop
      0xEF000011,                         // 8018  SWI exit
  };
  for (bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocks" : "plain loop");
    open();
    st().block_dispatch = blocks;
    poke(0x8000, code);
    set_pc(0x8000);
    EXPECT_EQ(execute(), 0);
    Cycles first = cycles();
    set_pc(0x8000);
    uint32_t handle = 0;
    ASSERT_EQ(target().RDI_setbreak(0x800C, RDIPoint_EQ, 0, &handle), 0);
    EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
    EXPECT_EQ(pc(), 0x800Cu);
    EXPECT_EQ(reg(0), 1u);
    Cycles at_break = cycles();
    EXPECT_EQ(at_break.instructions - first.instructions, 3u);
  }
}

TEST_F(BlockCodeTest, TransfersTakeTheRegisterTheRecordBeforeWrote) {
  // Loads and stores right after the record that wrote their offset or
  // value register, beside ones whose record before sets no register (a
  // compare), may not run (a failed condition) or is a store.
  const std::vector<uint32_t> code = {
      mov_imm(7, 0x20000),                                  // 8000
      mov_imm(9, 0x30000),                                  // 8004
      mov_imm(4, 40),                                       // 8008
      mov_imm(10, 0x24000),                                 // 800C
      mov_imm(11, 0x31000),                                 // 8010
      mov_imm(12, 0x32000),                                 // 8014
      dp_imm(ADD, false, 3, 3, 1),                          // 8018  loop
      dp_imm(AND, false, 8, 3, 0x3F),                       // 801C
      transfer_reg(true, false, 6, 7, 8, LSL, 2),           // 8020  offset r8 from the AND
      transfer_reg(false, false, 6, 9, 8, LSL, 2),          // 8024  value r6 from the load
      dp_imm(TST, true, 0, 3, 1),                           // 8028
      cond(NE, mov_imm(8, 4)),                              // 802C  runs on odd passes only
      transfer_reg(true, true, 5, 7, 8, LSL, 0),            // 8030  LDRB r5, [r7, r8]
      transfer_imm(false, true, 5, 11, 1, false),           // 8034  STRB r5, [r11], #1
      transfer_imm(true, false, 2, 10, 4, false),           // 8038  LDR r2, [r10], #4
      dp_reg(ADD, false, 2, 2, 3),                          // 803C
      dp_imm(CMP, true, 0, 2, 7),                           // 8040
      transfer_imm(false, false, 2, 12, 4, true, true),     // 8044  STR r2, [r12, #4]!
      transfer_imm(false, false, 2, 12, 0x100),             // 8048  STR r2, [r12, #0x100]
      dp_imm(SUB, true, 4, 4, 1),                           // 804C
      cond(NE, branch(0x8050, 0x8018)),                     // 8050  BNE loop
      swi(0x11),                                            // 8054  exit
  };
  std::vector<uint32_t> table(64), posts(40);
  for (uint32_t i = 0; i < 64; ++i) table[i] = 0x01010101u * i + 0x11u;
  for (uint32_t i = 0; i < 40; ++i) posts[i] = 1000 * i + 3;
  Cycles counts[2];
  uint32_t regs_after[2][16] = {};
  std::vector<uint32_t> stored[2];
  int forwarded = 0;
  for (bool blocks : {true, false}) {
    open();
    st().block_dispatch = blocks;
    poke(0x8000, code);
    poke(0x20000, table);
    poke(0x24000, posts);
    // Storage in the destination pages before the loop, so that the block's
    // own stores reach them.
    poke(0x30000, {0});
    poke(0x31000, {0});
    poke(0x32000, {0});
    set_pc(0x8000);
    EXPECT_EQ(execute(), 0);
    counts[blocks] = cycles();
    for (uint32_t r = 0; r < 15; ++r) regs_after[blocks][r] = reg(r);
    for (uint32_t a = 0x30000; a < 0x30100; a += 4) stored[blocks].push_back(peek(a));
    for (uint32_t a = 0x31000; a < 0x31028; a += 4) stored[blocks].push_back(peek(a));
    for (uint32_t a = 0x32000; a < 0x321A4; a += 4) stored[blocks].push_back(peek(a));
    if (blocks) {
      const BlockHandlers& h = *st().blocks->built_for;
      for (auto& [start, blk] : st().blocks->blocks)
        for (const BlockOp& op : blk->ops)
          forwarded += std::count(h.mem_fwd, h.mem_fwd + 12, op.handler) +
                       std::count(h.store_fwd, h.store_fwd + 12, op.handler);
    }
  }
  EXPECT_GT(forwarded, 0);
  EXPECT_EQ(counts[1], counts[0]);
  for (uint32_t r = 0; r < 15; ++r) EXPECT_EQ(regs_after[1][r], regs_after[0][r]) << "r" << r;
  EXPECT_EQ(stored[1], stored[0]);
  // The stores after the compare keep r2 itself.
  EXPECT_EQ(stored[0][64 + 10 + 1], 3u + 1u);
  EXPECT_EQ(stored[0][64 + 10 + 40 + 64], 1000u * 39 + 3 + 40);
}

// Runs code at 0x8000 to its exit SWI with blocks and without: the same
// counters, registers and (from 0x30000) stored words.
void expect_same_with_and_without_blocks(SimTest& t, const std::vector<uint32_t>& code, uint32_t stored_words) {
  Cycles counts[2];
  uint32_t regs_after[2][16] = {};
  std::vector<uint32_t> stored[2];
  for (bool blocks : {true, false}) {
    t.open();
    t.st().block_dispatch = blocks;
    t.poke(0x8000, code);
    t.poke(0x30000, {0});
    t.set_pc(0x8000);
    EXPECT_EQ(t.execute(), 0);
    counts[blocks] = t.cycles();
    for (uint32_t r = 0; r < 15; ++r) regs_after[blocks][r] = t.reg(r);
    for (uint32_t i = 0; i < stored_words; ++i) stored[blocks].push_back(t.peek(0x30000 + 4 * i));
  }
  EXPECT_EQ(counts[1], counts[0]);
  for (uint32_t r = 0; r < 15; ++r) EXPECT_EQ(regs_after[1][r], regs_after[0][r]) << "r" << r;
  EXPECT_EQ(stored[1], stored[0]);
}

TEST_F(BlockCodeTest, ReturnsAndNoOpsLeftOutOfTheRecords) {
  // Calls whose return is known (nothing writes the link register in
  // between) and followed branches and no-ops carry no record of their own;
  // a leaf that writes the link register, and one reached by a second call
  // from inside the first, keep their checks.
  const std::vector<uint32_t> code = {
      mov_imm(4, 30),                                       // 8000
      mov_imm(9, 0x30000),                                  // 8004
      branch(0x8008, 0x8040, true),                         // 8008  loop: BL plain leaf
      cond(NV, dp_imm(ADD, false, 2, 2, 1)),                // 800C  never runs: a no-op
      branch(0x8010, 0x8048, true),                         // 8010  BL leaf that moves its return
      dp_imm(ADD, false, 2, 2, 1),                          // 8014  skipped: the leaf returns past it
      branch(0x8018, 0x8050, true),                         // 8018  BL nesting leaf
      branch(0x801C, 0x8024),                               // 801C  B over a word
      dp_imm(ADD, false, 2, 2, 0x100),                      // 8020  never run
      dp_imm(TST, true, 0, 4, 7),                           // 8024
      cond(EQ, branch(0x8028, 0x8030)),                     // 8028  taken on every eighth pass
      branch(0x802C, 0x8030),                               // 802C  after a branch that may leave
      dp_imm(SUB, true, 4, 4, 1),                           // 8030
      transfer_imm(false, false, 0, 9, 4, true, true),      // 8034  STR r0, [r9, #4]!
      cond(NE, branch(0x8038, 0x8008)),                     // 8038  BNE loop
      swi(0x11),                                            // 803C  exit
      dp_imm(ADD, false, 0, 0, 1),                          // 8040  plain leaf
      mov_reg(15, 14),                                      // 8044
      dp_imm(ADD, false, 14, 14, 4),                        // 8048  returns one word further on
      mov_reg(15, 14),                                      // 804C
      mov_reg(5, 14),                                       // 8050  nesting leaf
      branch(0x8054, 0x8040, true),                         // 8054  BL plain leaf
      dp_imm(ADD, false, 0, 0, 0x10),                       // 8058
      mov_reg(15, 5),                                       // 805C
  };
  expect_same_with_and_without_blocks(*this, code, 32);
  EXPECT_EQ(reg(0), 30u * 0x12);
  EXPECT_EQ(reg(2), 0u);

  // A breakpoint on a word left out of a built block stops there, as the
  // per-instruction loop does.
  for (uint32_t at : {0x800Cu, 0x801Cu, 0x802Cu, 0x8044u}) {
    SCOPED_TRACE(at);
    Cycles counts[2];
    uint32_t r0[2] = {};
    for (bool blocks : {true, false}) {
      open();
      st().block_dispatch = blocks;
      poke(0x8000, code);
      poke(0x30000, {0});
      set_pc(0x8000);
      EXPECT_EQ(execute(), 0);
      set_pc(0x8000);
      uint32_t handle = 0;
      ASSERT_EQ(target().RDI_setbreak(at, RDIPoint_EQ, 0, &handle), 0);
      EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
      EXPECT_EQ(pc(), at);
      counts[blocks] = cycles();
      r0[blocks] = reg(0);
    }
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(r0[1], r0[0]);
  }
}

TEST_F(BlockCodeTest, StoreOverALeftOutNoOp) {
  // A no-op left out of the loop's records is rewritten by the loop itself:
  // the new word runs from the next pass on.
  const std::vector<uint32_t> code = {
      mov_imm(4, 10),                                       // 8000
      mov_imm(7, 0x8000),                                   // 8004
      ldr(5, 15, 0x802C - 0x8010),                          // 8008  r5 = ADD r1, r1, #1
      mov_imm(9, 0x30000),                                  // 800C
      dp_imm(CMP, true, 0, 4, 5),                           // 8010  loop
      cond(NV, kNop),                                       // 8014  a no-op, then ADD r1, r1, #1
      cond(EQ, str(5, 7, 0x14)),                            // 8018  on the sixth pass
      dp_imm(SUB, true, 4, 4, 1),                           // 801C
      cond(NE, branch(0x8020, 0x8010)),                     // 8020  BNE loop
      transfer_imm(false, false, 1, 9, 0),                  // 8024  STR r1, [r9]
      swi(0x11),                                            // 8028  exit
      dp_imm(ADD, false, 1, 1, 1),                          // 802C  the word stored
  };
  expect_same_with_and_without_blocks(*this, code, 1);
  // The passes after the store (four of them) run the new word.
  EXPECT_EQ(reg(1), 4u);
}

}  // namespace
}  // namespace zel::test
