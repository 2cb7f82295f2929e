// Block dispatch: runs of decoded instructions turned into chains of handler
// records that the execution loop runs one after another with no
// per-instruction bookkeeping. A block follows branches whose target is known
// (conditional ones the way loops go, leaving the block the other way, and
// returns to where a followed call came from, checked when they run),
// unrolling loops while it has room, and ends at a computed branch, at a
// branch it may not follow, before the first word the fast handlers do not
// cover (the plain executor's words, breakpoint marks, pages never run) or
// after kBlockMaxOps instructions.
//
// Costs are precomputed: entering a block adds the instruction count and the
// S, N and I cycles of the path on which every condition passes; a failed
// condition takes back the difference. So that the host poll still comes at
// the exact S cycle, a block is only entered when its largest S sum cannot
// reach the next multiple of 8192; otherwise the loop runs it instruction by
// instruction. A handler that meets anything unusual (a store into a page
// without direct storage, a 26-bit address check) leaves the block before its
// instruction, taking back the costs from there on, and the plain loop runs
// it.
//
// Blocks are dropped together whenever a word inside one is written, marks
// change, the decoded cache is flushed, or the loop's width changes: the
// decoded entries of their words carry kDecodedInBlock, so the code-write
// path sees it with one test.
#pragma once

#include "sim/sim_state.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zel {

struct Decoded;

constexpr uint32_t kBlockMaxOps = 128;
constexpr uint32_t kBlockExits = 32;
// A block that ends before a word it does not cover is entered only when it
// runs at least this many instructions.
constexpr uint32_t kBlockMinRun = 4;
// Beyond this many records no block is built until the next run starts.
constexpr uint32_t kBlockOpLimit = 1u << 20;
// The S sum a block that must not be entered carries: it never fits.
constexpr uint32_t kBlockNeverEnter = 0x2000;
// Bit of Decoded::flags: the word is part of a block.
constexpr uint8_t kDecodedInBlock = 2;

// Data processing without S by a shift of type t (LSR, ASR, ROR by an
// immediate; any type by a register) has a handler per type, listed as
// (kind, type, opcode): kBlockShifted[(k - kDpShiftImm) * 64 + t * 16 + o]
// (the unused LSL-by-immediate rows stay null).
#define ZEL_BLOCK_SHIFTED_OPCODES(X, K, T)                                                                   \
  X(K, T, 0) X(K, T, 1) X(K, T, 2) X(K, T, 3) X(K, T, 4) X(K, T, 5) X(K, T, 6) X(K, T, 7) X(K, T, 8) X(K, T, 9) \
      X(K, T, 10) X(K, T, 11) X(K, T, 12) X(K, T, 13) X(K, T, 14) X(K, T, 15)
#define ZEL_BLOCK_SHIFTED_OPS(X, NONE)                                                                       \
  ZEL_BLOCK_SHIFTED_OPCODES(NONE, 2, 0) ZEL_BLOCK_SHIFTED_OPCODES(X, 2, 1)                                   \
  ZEL_BLOCK_SHIFTED_OPCODES(X, 2, 2) ZEL_BLOCK_SHIFTED_OPCODES(X, 2, 3) ZEL_BLOCK_SHIFTED_OPCODES(X, 3, 0)  \
  ZEL_BLOCK_SHIFTED_OPCODES(X, 3, 1) ZEL_BLOCK_SHIFTED_OPCODES(X, 3, 2) ZEL_BLOCK_SHIFTED_OPCODES(X, 3, 3)
constexpr uint32_t kBlockShiftedCount = 128;

// One record of a block. Gate records (conditions 0-13 in front of a
// non-branch instruction) use rd, rn, rm for the S, N and I cycles the
// instruction after them adds when it passes; records that may leave the
// block (branches, the closing record) keep in rs the index of their slot in
// Block::exits.
struct BlockOp {
  void* handler;        // label in the execution loop
  uint32_t imm;         // operand as in Decoded; for branches the target
  uint32_t pc;          // the instruction's address
  uint8_t rd, rn, rm, rs;
  uint8_t shift, amount, flags, cond;
  // Costs of this record and every later one, all conditions passing.
  uint16_t rest_count, rest_s, rest_n, rest_i;
};
static_assert(sizeof(BlockOp) == 32, "two records to a cache line");

struct Block {
  uint32_t pc = 0;
  uint32_t count = 0, s = 0, n = 0, i = 0;  // costs of the whole block, all conditions passing
  uint32_t smax = kBlockNeverEnter;         // the most S cycles any path adds
  // The block last entered through each way out (checked against the pc
  // before use); a conditional branch that ends the block has two.
  Block* exits[kBlockExits] = {};
  std::vector<BlockOp> ops;
  std::vector<uint32_t> folded;  // words left out of ops (their costs are in the record before)
};

// The loop's labels the builder puts into records (per instantiation).
struct BlockHandlers {
  void* const* exec;       // per SimOp: the block handler, or null when not covered
  void* const* gate;       // per condition 0-13
  void* const* branch_if;  // per condition 0-13: the fused conditional branch
  void* fall;              // the end of a block cut before a word it does not cover
  void* jump;              // a branch followed into the block
  void* link;              // a branch with link followed into the block (imm: the link)
  void* const* stay_if_taken;  // per condition: a backward branch followed while taken
  void* const* stay_if_not;    // per condition: a forward branch followed while not taken
  void* const* mem_down;       // register-offset transfers that subtract, by (load, byte) then index
  void* const* shifted;        // see kBlockShiftedCount
  void* return_to;             // MOV pc, Rm followed to the address a followed BL returns to
  void* again;                 // back to the block's own start
  // Transfers that take a register the record before them wrote (an
  // unconditional data-processing or load record) from the loop's copy of
  // that record's result: the offset register of the register-offset forms
  // that add (indexed like mem_down), and the value of single stores (by
  // byte, register offset and index).
  void* const* mem_fwd;
  void* const* store_fwd;
};

struct BlockCache {
  static constexpr uint32_t kDirect = 4096;
  Block* direct[kDirect] = {};
  std::unordered_map<uint32_t, std::unique_ptr<Block>> blocks;
  uint32_t op_total = 0;
  const BlockHandlers* built_for = nullptr;  // the loop whose labels the records hold
};

// The block starting at pc, built on first use: null when none may be built
// (the record limit, or no memory for the decoded page). Never drops blocks.
Block* sim_block_find(SimState& st, uint32_t pc, const BlockHandlers& handlers, bool is26);

inline Block* sim_block_lookup(SimState& st, uint32_t pc, const BlockHandlers& handlers, bool is26) {
  Block* b = st.blocks->direct[(pc >> 2) & (BlockCache::kDirect - 1)];
  if (b && b->pc == pc) [[likely]]
    return b;
  return sim_block_find(st, pc, handlers, is26);
}

// Readies the cache for a loop: dropped when built by the other loop or full.
void sim_blocks_prepare(SimState& st, const BlockHandlers& handlers);

// Drops every block (and clears the marks on their words).
void sim_blocks_flush(SimState& st);

}  // namespace zel
