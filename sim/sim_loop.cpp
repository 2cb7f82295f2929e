// The execution loops. One template gives the 32-bit loop (code32 set and a
// 32-bit mode) and the 26-bit loop; sim_run and sim_step choose between them
// and re-enter when an instruction changes the width.
//
// Each pass advances the pipeline (counting the fetch), then at the boundary
// does what the state asks for (events, interrupt lines, breakpoint checks,
// trace, held words, single steps: the slow path, taken only while
// st.attention is set), then dispatches the decoded entry of the instruction.
// The pipeline is modelled by the program counter and the decoded cache: R15
// reads as pc + 8 only where an instruction needs it, which is always the
// plain executor, since the fast handlers take no R15 operand.
//
// While nothing needs the per-instruction path (st.attention clear), refills
// and a few other boundaries enter block dispatch (sim_block.h): the block
// handlers below the plain ones run a block's records back to back and chain
// from block to block, leaving for the per-instruction path at the first
// boundary that needs it.
#include "sim/sim_alu.h"
#include "sim/sim_block.h"
#include "sim/sim_decode.h"
#include "sim/sim_exec.h"
#include "sim/sim_fpe.h"
#include "sim/sim_memory.h"

#include <bit>
#include <cstring>

namespace zel {

namespace {

template <uint32_t Opcode>
constexpr bool logical_op() {
  return Opcode <= 1 || Opcode == 8 || Opcode == 9 || Opcode >= 12;
}

// Data processing with no R15 operand. (The loop counts the I-cycle of the
// register-shifted form.) Shift is the shift type when the handler has one
// of its own, else kAnyShift (the record's).
constexpr uint32_t kAnyShift = 4;

template <uint32_t Kind, uint32_t S, uint32_t Opcode, typename Record, uint32_t Shift = kAnyShift, typename Flags>
[[gnu::always_inline]] inline uint32_t dp_fast(SimState& st, Flags& f, const Record* d) {
  const uint32_t type = Shift == kAnyShift ? d->shift : Shift;
  constexpr bool want_carry = S && logical_op<Opcode>();
  uint32_t b, carry = 0;
  if constexpr (Kind == kDpImm) {
    b = d->imm;
    if (want_carry) carry = d->amount ? b >> 31 : f.c;
  } else if constexpr (Kind == kDpLsl) {
    uint32_t rm = st.R[d->rm];
    b = rm << d->amount;
    if (want_carry) carry = d->amount ? (rm >> (32 - d->amount)) & 1 : f.c;
  } else if constexpr (Kind == kDpShiftImm) {
    b = shift_by_immediate(st.R[d->rm], type, d->amount, f.c, carry);
  } else {
    b = shift_by_register(st.R[d->rm], type, st.R[d->rs], f.c, carry);
  }
  uint32_t result = alu_operate(f, Opcode, st.R[d->rn], b, carry, S != 0);
  if constexpr (dp_writes_rd(Opcode)) st.R[d->rd] = result;
  return result;
}

// The word the pipeline holds for address: a held (overwritten) word, else
// memory.
inline uint32_t pipeline_word(const SimState& st, uint32_t address) {
  for (uint32_t i = 0; i < st.held_count; ++i)
    if (st.held[i].address == address) return st.held[i].word;
  return mem_read_word(st, address);
}

inline void add_held(SimState& st, uint32_t address, uint32_t word) {
  if (st.held_count < 2) st.held[st.held_count++] = {address, word};
}

// The counters and the block a run of blocks starts with; on return, the
// pc where the per-instruction path takes over, every cost before it counted.
struct BlockRun {
  SimState* st;
  Block* blk;
  uint32_t s, n, i, count;
  uint32_t pc = 0;
};

// Block dispatch, apart from the per-instruction loop so that its few live
// values stay in registers. With a null state it only hands out its labels.
template <bool Is26>
void run_blocks(BlockRun& run, const BlockHandlers** labels = nullptr) {
  // The block handlers, indexed like kLabels (null: words a block stops at).
  static_assert(kOpNop == 4 && kOpFpData == 10 && kOpGate0 == 11, "plain handlers in enum order");
#define ZEL_BLOCK_NONE(c) nullptr,
#define ZEL_BLOCK_GATE(c) &&B_Gate##c,
#define ZEL_BLOCK_BRANCH_GATE(c) &&B_BranchIf##c,
#define ZEL_BLOCK_DP(k, s, o) &&B_Dp_##k##_##s##_##o,
#define ZEL_BLOCK_MEM(l, b, k, i) &&B_Mem_##l##_##b##_##k##_##i,
  static void* const kBlockExec[kOpCount] = {
      nullptr, nullptr, nullptr, nullptr, &&B_Nop, &&B_B, &&B_BL, &&B_MovPc, &&B_Ldm, &&B_Stm, nullptr,
      ZEL_SIM_GATES(ZEL_BLOCK_NONE) ZEL_SIM_GATES(ZEL_BLOCK_NONE) ZEL_SIM_DP_OPS(ZEL_BLOCK_DP)
          ZEL_SIM_MEM_OPS(ZEL_BLOCK_MEM)};
  static void* const kBlockGates[14] = {ZEL_SIM_GATES(ZEL_BLOCK_GATE)};
  static void* const kBlockBranchIf[14] = {ZEL_SIM_GATES(ZEL_BLOCK_BRANCH_GATE)};
#define ZEL_BLOCK_STAY_IF_TAKEN(c) &&B_StayIfTaken##c,
#define ZEL_BLOCK_STAY_IF_NOT(c) &&B_StayIfNot##c,
  static void* const kBlockStayIfTaken[14] = {ZEL_SIM_GATES(ZEL_BLOCK_STAY_IF_TAKEN)};
  static void* const kBlockStayIfNot[14] = {ZEL_SIM_GATES(ZEL_BLOCK_STAY_IF_NOT)};
#undef ZEL_BLOCK_STAY_IF_TAKEN
#undef ZEL_BLOCK_STAY_IF_NOT
#define ZEL_BLOCK_MEM_DOWN(l, b, k, i) &&B_MemDown_##l##_##b##_##k##_##i,
  static void* const kBlockMemDown[12] = {ZEL_SIM_MEM_REG_OPS(ZEL_BLOCK_MEM_DOWN)};
#undef ZEL_BLOCK_MEM_DOWN
#define ZEL_BLOCK_MEM_FWD(l, b, k, i) &&B_MemFwd_##l##_##b##_##k##_##i,
  static void* const kBlockMemFwd[12] = {ZEL_SIM_MEM_REG_OPS(ZEL_BLOCK_MEM_FWD)};
#undef ZEL_BLOCK_MEM_FWD
#define ZEL_BLOCK_STORE_FWD(l, b, k, i) &&B_StoreFwd_##l##_##b##_##k##_##i,
  static void* const kBlockStoreFwd[12] = {ZEL_SIM_STORE_OPS(ZEL_BLOCK_STORE_FWD)};
#undef ZEL_BLOCK_STORE_FWD
#define ZEL_BLOCK_DP_SHIFTED(k, t, o) &&B_DpShift_##k##_##t##_##o,
#define ZEL_BLOCK_NO_HANDLER(k, t, o) nullptr,
  static void* const kBlockShifted[kBlockShiftedCount] = {
      ZEL_BLOCK_SHIFTED_OPS(ZEL_BLOCK_DP_SHIFTED, ZEL_BLOCK_NO_HANDLER)};
#undef ZEL_BLOCK_DP_SHIFTED
#undef ZEL_BLOCK_NO_HANDLER
#undef ZEL_BLOCK_NONE
#undef ZEL_BLOCK_GATE
#undef ZEL_BLOCK_BRANCH_GATE
#undef ZEL_BLOCK_DP
#undef ZEL_BLOCK_MEM
  static const BlockHandlers kHandlers{kBlockExec, kBlockGates, kBlockBranchIf, &&B_Fall,
                                       &&B_Jump,   &&B_Link,    kBlockStayIfTaken, kBlockStayIfNot,
                                       kBlockMemDown, kBlockShifted, &&B_ReturnTo, &&B_Again,
                                       kBlockMemFwd,  kBlockStoreFwd};
  if (labels) {
    *labels = &kHandlers;
    return;
  }
  SimState& st = *run.st;
  uint32_t* const R = st.R;
  Block* blk = run.blk;
  Block** slot = nullptr;
  const BlockOp* op = nullptr;
  uint32_t pc = 0;
  // S cycles decide whether a block fits before the poll: in a register. The
  // other counters change only as blocks start and leave, and stay in the
  // run record so that the handlers keep more registers.
  uint32_t s_cycles = run.s;
  uint32_t &n_cycles = run.n, &i_cycles = run.i, &count = run.count;
  // The flags stay in registers until the run ends.
  BlockFlags flags{BlockFlags::pack_nz(st.n, st.z), st.c, st.v};
#define STORE_FLAGS() (st.n = flag_n(flags), st.z = flag_z(flags), st.c = flags.c, st.v = flags.v)
  // The page tables in locals (stores into target memory may alias the
  // state's fields), and the page each kind of access used last (for
  // stores, only a page with direct storage): pages are neither allocated
  // nor turned into code while blocks run, except when a block is built,
  // which forgets both.
  uint8_t* const* const page_table = st.page_table;
  uint8_t* const* const write_pages = st.write_pages;
  const uint32_t lane_xor = st.lane_xor;
  uint32_t read_tag = 0x10000, write_tag = 0x10000;
  const uint8_t* read_page = nullptr;
  uint8_t* write_page = nullptr;
  // The value the last data-processing or load record wrote to its
  // destination register, for a transfer that uses it next (see
  // BlockHandlers::mem_fwd): read here, it need not wait for the store.
  uint32_t result = 0;
#define READ_PAGE(a)                                                \
  ((a) >> 16 == read_tag ? read_page                                \
                         : (read_tag = (a) >> 16, read_page = page_table[read_tag]))

  // Entering adds the block's costs with every condition passing; a failed
  // condition takes back the difference, and leaving early takes back the
  // costs of the records not run.
enter_block:
  count += blk->count;
  s_cycles += blk->s;
  n_cycles += blk->n;
  i_cycles += blk->i;
  op = blk->ops.data();
  goto* op->handler;

  // The next block at pc (costs before it counted), through the chain slot.
blk_chain : {
  Block* next = *slot;
  if (!next || next->pc != pc) [[unlikely]] {
    next = sim_block_lookup(st, pc, kHandlers, Is26);
    read_tag = write_tag = 0x10000;
    if (!next) goto blk_leave;
    *slot = next;
  }
  // Nothing a block does sets st.attention (its stores never reach code
  // pages, and it never polls), so the check on entering the first block
  // holds for the rest.
  if ((s_cycles & 0x1FFF) + next->smax >= 0x2000) [[unlikely]]
    goto blk_leave;
  blk = next;
  goto enter_block;
}

  // Back to the per-instruction path at pc.
blk_leave:
  STORE_FLAGS();
  run.s = s_cycles;
  run.pc = pc;
  return;

  // The record's instruction is left to the per-instruction path.
blk_exit_before:
  count -= op->rest_count;
  s_cycles -= op->rest_s;
  n_cycles -= op->rest_n;
  i_cycles -= op->rest_i;
  pc = op->pc;
  goto blk_leave;

#define NEXT_OP() \
  do {            \
    ++op;         \
    goto* op->handler; \
  } while (0)

B_Nop:
  NEXT_OP();

B_Fall:
  pc = op->pc;
  slot = &blk->exits[op->rs];
  goto blk_chain;

  // A branch followed into the block, or one that leaves it: then the costs
  // of the records after it are taken back.
B_Jump:
  NEXT_OP();

B_Link:
  if (Is26) STORE_FLAGS();
  R[14] = Is26 ? sim_pack_r15_psr(st, op->imm) : op->imm;
  NEXT_OP();

#define ZEL_BLOCK_STAY(c)                                     \
  B_StayIfTaken##c : if (condition_passes(c, flags)) NEXT_OP(); \
  n_cycles -= 1;                                             \
  s_cycles -= 1;                                             \
  pc = op->pc + 4;                                           \
  goto blk_side_exit;                                        \
  B_StayIfNot##c : if (!condition_passes(c, flags)) NEXT_OP();  \
  n_cycles += 1;                                             \
  s_cycles += 1;                                             \
  pc = op->imm;                                              \
  goto blk_side_exit;
  ZEL_SIM_GATES(ZEL_BLOCK_STAY)
#undef ZEL_BLOCK_STAY

B_ReturnTo:
  pc = R[op->rm] & (Is26 ? kPcBits26 : ~3u);
  if (pc == op->imm) NEXT_OP();
  goto blk_side_exit;

  // Round the block again, when it still fits before the next poll.
B_Again:
  pc = blk->pc;
  if ((s_cycles & 0x1FFF) + blk->smax >= 0x2000) [[unlikely]]
    goto blk_leave;
  goto enter_block;

blk_side_exit:
  count -= op[1].rest_count;
  s_cycles -= op[1].rest_s;
  n_cycles -= op[1].rest_n;
  i_cycles -= op[1].rest_i;
  slot = &blk->exits[op->rs];
  goto blk_chain;

  // A gate record stands before its instruction and holds that
  // instruction's S, N and I cycles in rd, rn, rm.
#define ZEL_BLOCK_GATE(c)                    \
  B_Gate##c : if (condition_passes(c, flags)) NEXT_OP(); \
  s_cycles += 1u - op->rd;                   \
  n_cycles -= op->rn;                        \
  i_cycles -= op->rm;                        \
  op += 2;                                   \
  goto* op->handler;
  ZEL_SIM_GATES(ZEL_BLOCK_GATE)
#undef ZEL_BLOCK_GATE

  // Not taken, the branch costs one S cycle in place of the refill.
#define ZEL_BLOCK_BRANCH_GATE(c)          \
  B_BranchIf##c : if (condition_passes(c, flags)) goto B_B; \
  n_cycles -= 1;                          \
  s_cycles -= 1;                          \
  pc = op->pc + 4;                        \
  slot = &blk->exits[op->rs + 1];         \
  goto blk_chain;
  ZEL_SIM_GATES(ZEL_BLOCK_BRANCH_GATE)
#undef ZEL_BLOCK_BRANCH_GATE

B_B:
  pc = op->imm;
  slot = &blk->exits[op->rs];
  goto blk_chain;

B_BL:
  if (Is26) STORE_FLAGS();
  R[14] = Is26 ? sim_pack_r15_psr(st, op->pc + 4) : op->pc + 4;
  pc = op->imm;
  slot = &blk->exits[op->rs];
  goto blk_chain;

B_MovPc:
  pc = R[op->rm] & (Is26 ? kPcBits26 : ~3u);
  slot = &blk->exits[op->rs];
  goto blk_chain;

#define ZEL_BLOCK_DP(k, s, o) \
  B_Dp_##k##_##s##_##o : {    \
    result = dp_fast<k, s, o>(st, flags, op); \
    NEXT_OP();                \
  }
  ZEL_SIM_DP_OPS(ZEL_BLOCK_DP)
#undef ZEL_BLOCK_DP

  // Shifted operands without S, with the shift type in the handler.
#define ZEL_BLOCK_DP_SHIFTED(k, t, o)            \
  B_DpShift_##k##_##t##_##o : {                  \
    result = dp_fast<k, 0, o, BlockOp, t>(st, flags, op); \
    NEXT_OP();                                   \
  }
#define ZEL_BLOCK_NO_HANDLER(k, t, o)
  ZEL_BLOCK_SHIFTED_OPS(ZEL_BLOCK_DP_SHIFTED, ZEL_BLOCK_NO_HANDLER)
#undef ZEL_BLOCK_DP_SHIFTED
#undef ZEL_BLOCK_NO_HANDLER

  // Stores write only pages with direct storage; any other page (blank,
  // or holding decoded code) is left to the per-instruction path.
  // The register-offset forms have a handler for each direction (up: this
  // one, down: B_MemDown).
#define ZEL_BLOCK_MEM_DOWN(l, b, k, i) \
  ZEL_BLOCK_MEM_AS(MemDown, l, b, k, i, 0u - (R[op->rm] << op->amount), R[op->rd])
#define ZEL_BLOCK_MEM(l, b, k, i) ZEL_BLOCK_MEM_AS(Mem, l, b, k, i, k ? R[op->rm] << op->amount : op->imm, R[op->rd])
#define ZEL_BLOCK_MEM_FWD(l, b, k, i) ZEL_BLOCK_MEM_AS(MemFwd, l, b, k, i, result << op->amount, R[op->rd])
#define ZEL_BLOCK_STORE_FWD(l, b, k, i) \
  ZEL_BLOCK_MEM_AS(StoreFwd, l, b, k, i, k ? R[op->rm] << op->amount : op->imm, result)
#define ZEL_BLOCK_MEM_AS(name, l, b, k, i, offset_value, store_value)                                      \
  B_##name##_##l##_##b##_##k##_##i : {                                                                     \
    uint32_t base = R[op->rn];                                                                             \
    uint32_t offset = offset_value;                                                                        \
    uint32_t offset_address = base + offset;                                                               \
    uint32_t address = i == kMemPost ? base : offset_address;                                              \
    if (Is26 && ((address > 0x3FFFFFF && !st.data32) || (!l && address < 32 && st.code32)))                \
      goto blk_exit_before;                                                                                \
    if (l) {                                                                                               \
      const uint8_t* page = READ_PAGE(address);                                                            \
      if (b) {                                                                                             \
        result = page[(address & 0xFFFF) ^ lane_xor];                                                      \
      } else {                                                                                             \
        std::memcpy(&result, page + (address & 0xFFFC), 4);                                                \
        if (address & 3) [[unlikely]]                                                                      \
          result = isa::rotate_right(result, 8 * (address & 3));                                           \
      }                                                                                                    \
      R[op->rd] = result;                                                                                  \
    } else {                                                                                               \
      if (address >> 16 != write_tag) [[unlikely]] {                                                       \
        if (!write_pages[address >> 16]) goto blk_exit_before;                                             \
        write_tag = address >> 16;                                                                         \
        write_page = write_pages[write_tag];                                                               \
      }                                                                                                    \
      uint8_t* page = write_page;                                                                          \
      uint32_t value = store_value;                                                                        \
      if (b)                                                                                               \
        page[(address & 0xFFFF) ^ lane_xor] = uint8_t(value);                                              \
      else                                                                                                 \
        std::memcpy(page + (address & 0xFFFC), &value, 4);                                                 \
    }                                                                                                      \
    if (i != kMemPre) R[op->rn] = offset_address;                                                          \
    NEXT_OP();                                                                                             \
  }
  ZEL_SIM_MEM_OPS(ZEL_BLOCK_MEM)
  ZEL_SIM_MEM_REG_OPS(ZEL_BLOCK_MEM_DOWN)
  ZEL_SIM_MEM_REG_OPS(ZEL_BLOCK_MEM_FWD)
  ZEL_SIM_STORE_OPS(ZEL_BLOCK_STORE_FWD)
#undef ZEL_BLOCK_MEM
#undef ZEL_BLOCK_MEM_DOWN
#undef ZEL_BLOCK_MEM_FWD
#undef ZEL_BLOCK_STORE_FWD
#undef ZEL_BLOCK_MEM_AS

B_Ldm : {
  uint32_t list = op->imm;
  uint32_t bytes = 4 * uint32_t(std::popcount(list));
  uint32_t base = R[op->rn];
  bool up = op->shift & 4;
  uint32_t address = block_start(base, bytes, op->shift & 8, up);
  if (Is26 && address > 0x3FFFFFF && !st.data32) goto blk_exit_before;
  if (op->shift & 1) R[op->rn] = up ? base + bytes : base - bytes;
  uint32_t value = 0;
  for (uint32_t bits = list; bits; bits &= bits - 1) {
    std::memcpy(&value, READ_PAGE(address) + (address & 0xFFFC), 4);
    address += 4;
    R[std::countr_zero(bits)] = value;
  }
  if (list & 0x8000) {
    pc = value & (Is26 ? kPcBits26 : ~3u);
    slot = &blk->exits[op->rs];
    goto blk_chain;
  }
  NEXT_OP();
}

B_Stm : {
  uint32_t list = op->imm;
  uint32_t bytes = 4 * uint32_t(std::popcount(list));
  uint32_t base = R[op->rn];
  bool up = op->shift & 4;
  uint32_t address = block_start(base, bytes, op->shift & 8, up);
  if (Is26 && ((address > 0x3FFFFFF && !st.data32) || (address < 32 && st.code32))) goto blk_exit_before;
  if (!write_pages[address >> 16] || !write_pages[(address + bytes - 4) >> 16]) [[unlikely]]
    goto blk_exit_before;
  // The first register is stored before the base is written back.
  uint32_t bits = list;
  std::memcpy(write_pages[address >> 16] + (address & 0xFFFC), &R[std::countr_zero(bits)], 4);
  address += 4;
  bits &= bits - 1;
  if (op->shift & 1) R[op->rn] = up ? base + bytes : base - bytes;
  for (; bits; bits &= bits - 1) {
    std::memcpy(write_pages[address >> 16] + (address & 0xFFFC), &R[std::countr_zero(bits)], 4);
    address += 4;
  }
  NEXT_OP();
}
#undef NEXT_OP
#undef READ_PAGE
#undef STORE_FLAGS
}

template <bool Is26>
const BlockHandlers& block_handlers() {
  const BlockHandlers* labels = nullptr;
  BlockRun none{};
  run_blocks<Is26>(none, &labels);
  return *labels;
}

template <bool Is26>
void run_loop(SimState& st) {
#define ZEL_LABEL_PLAIN(name) &&L_##name,
#define ZEL_LABEL_GATE(c) &&L_Gate##c,
#define ZEL_LABEL_BRANCH_GATE(c) &&L_BranchIf##c,
#define ZEL_LABEL_DP(k, s, o) &&L_Dp_##k##_##s##_##o,
#define ZEL_LABEL_MEM(l, b, k, i) &&L_Mem_##l##_##b##_##k##_##i,
  static void* const kLabels[kOpCount] = {ZEL_SIM_PLAIN_OPS(ZEL_LABEL_PLAIN) ZEL_SIM_GATES(ZEL_LABEL_GATE)
                                              ZEL_SIM_GATES(ZEL_LABEL_BRANCH_GATE) ZEL_SIM_DP_OPS(ZEL_LABEL_DP) ZEL_SIM_MEM_OPS(ZEL_LABEL_MEM)};
#undef ZEL_LABEL_PLAIN
#undef ZEL_LABEL_GATE
#undef ZEL_LABEL_BRANCH_GATE
#undef ZEL_LABEL_DP
#undef ZEL_LABEL_MEM

  // Blocks run in run_blocks, whose labels the records hold.
  static const BlockHandlers& kHandlers = block_handlers<Is26>();
  const bool blocks_on = st.block_dispatch;
  if (blocks_on) sim_blocks_prepare(st, kHandlers);
  Block* entered = nullptr;

  uint32_t* const R = st.R;
  uint32_t pc;
  Decoded* d;
  uint32_t general_word;
  // The decoded page the last refill landed in (pages never move).
  uint32_t code_page_number = 0x10000;
  Decoded* code_page = nullptr;
  // The busiest counters live in locals; everything that reads or writes the
  // state's copies is bracketed by these two.
  uint32_t s_cycles = st.s_cycles, n_cycles = st.n_cycles, i_cycles = st.i_cycles, count = st.instructions;
#define SYNC_OUT() (st.s_cycles = s_cycles, st.n_cycles = n_cycles, st.i_cycles = i_cycles, st.instructions = count)
#define SYNC_IN() (s_cycles = st.s_cycles, n_cycles = st.n_cycles, i_cycles = st.i_cycles, count = st.instructions)
  // Adds k (below 8192) sequential cycles, polling the host when a multiple
  // of 8192 is reached or passed.
#define ADD_S(k)                                   \
  do {                                             \
    s_cycles += (k);                               \
    if ((s_cycles & 0x1FFF) < (k)) [[unlikely]] {  \
      SYNC_OUT();                                  \
      sim_poll_host(st);                           \
    }                                              \
  } while (0)

  // ---- Entry: refill, resume after a stop, or restore the kept pipeline ----
  if (st.next_instr == kNextResume) {
    pc = Is26 ? R[15] & kPcBits26 : R[15];
    st.abort_address = 1;
    st.next_instr = kNextSequential;
    st.held_count = 0;
    sim_update_attention(st);
    d = sim_code_entry(st, pc);
    if (!d) goto stop_at_boundary;
    goto boundary;
  }
  if (st.next_instr >= kNextRefill) {
    pc = Is26 ? R[15] & kPcBits26 : R[15];
    goto refill;
  }
  {
    pc = st.saved_pc;
    st.held_count = 0;
    if (st.saved_decoded != mem_read_word(st, pc + 4)) add_held(st, pc + 4, st.saved_decoded);
    if (st.saved_loaded != mem_read_word(st, pc + 8)) add_held(st, pc + 8, st.saved_loaded);
    sim_update_attention(st);
    d = sim_code_entry(st, pc);
    if (!d) goto stop_at_boundary;
    uint32_t how = st.next_instr;
    st.next_instr = kNextSequential;
    if (how & 1) goto advance_nonseq;
    goto advance_seq;
  }

  // ---- Pipeline advance ----
advance_seq:
  pc += 4;
  ++d;
  if ((++s_cycles & 0x1FFF) == 0) [[unlikely]] {
    SYNC_OUT();
    sim_poll_host(st);
  }
  if (st.attention) [[unlikely]]
    goto slow;
  ++count;
  goto* kLabels[d->op];

advance_nonseq:
  pc += 4;
  ++d;
  n_cycles += 1;
  goto boundary_try;

refill:
  st.abort_address = 1;
  n_cycles += 1;
  ADD_S(2);
  if ((pc >> 16) == code_page_number) [[likely]] {
    d = code_page + ((pc & 0xFFFF) >> 2);
  } else {
    d = sim_code_entry(st, pc);
    if (!d) [[unlikely]]
      goto stop_at_boundary;
    code_page_number = pc >> 16;
    code_page = d - ((pc & 0xFFFF) >> 2);
  }
  if (st.attention) [[unlikely]] {
    // A refill fetches afresh: no held word survives it.
    if (st.held_count) {
      st.held_count = 0;
      sim_update_attention(st);
    }
    if (st.attention) goto slow;
  }
  goto try_block;

  // ---- Boundary and dispatch ----
boundary:
  if (st.attention) [[unlikely]]
    goto slow;
  ++count;
  goto* kLabels[d->op];

  // A boundary where a block may start: the one at pc when it fits before
  // the next poll, else the instruction alone.
advance_seq_try:
  pc += 4;
  ++d;
  if ((++s_cycles & 0x1FFF) == 0) [[unlikely]] {
    SYNC_OUT();
    sim_poll_host(st);
  }
boundary_try:
  if (st.attention) [[unlikely]]
    goto slow;
try_block:
  if (blocks_on) {
    Block* next = sim_block_lookup(st, pc, kHandlers, Is26);
    if (next && (s_cycles & 0x1FFF) + next->smax < 0x2000) {
      entered = next;
      goto enter_block;
    }
  }
  ++count;
  goto* kLabels[d->op];

slow : {
  SYNC_OUT();
  // The step's instruction ran in the previous pass: this boundary ends it.
  if (st.stepping && st.step_executed && st.run_state == kRunStep) st.run_state = kRunStop;
  if (st.fatal_status) st.run_state = kRunStop;
  if (st.events_pending) sim_run_events(st);
  // A step enters at most one interrupt: a line that stays asserted (reset
  // has no mask) must not keep it from ending.
  if (st.lines_asserted && !st.step_interrupted) {
    R[15] = pc + 8;
    st.next_instr = kNextSequential;
    if (sim_check_interrupts(st)) {
      // Entering the interrupt is what a single step does when one is due.
      if (st.stepping) {
        st.step_executed = true;
        st.step_interrupted = true;
        if (st.run_state == kRunStep) st.run_state = kRunStop;
      }
      sim_update_attention(st);
      if (st.run_state == kRunWidthChanged) {
        st.saved_pc = pc;
        st.held_count = 0;
        return;
      }
      SYNC_IN();
      pc = Is26 ? R[15] & kPcBits26 : R[15];
      st.next_instr = kNextSequential;
      goto refill;
    }
  }
  if (st.debug_checks > 0) {
    sim_breakpoint_check(st, pc);
    if (st.run_state < kRunStep) goto stop_at_boundary;
    if (st.trace) {
      sim_log(st, "At %08lx Instr %08lx Mode %02lx\n", (unsigned long)pc, (unsigned long)pipeline_word(st, pc),
              (unsigned long)st.mode);
      if (st.host.debug_pause) st.host.debug_pause(st.host.debug_arg);
    }
  } else if (st.run_state < kRunStep) {
    goto stop_at_boundary;
  }
  if (st.stepping) st.step_executed = true;
  SYNC_IN();
  ++count;
  if (st.held_count) {
    // A held word for this address runs instead of memory's; words no
    // longer ahead of the pipeline are forgotten.
    bool found = false;
    uint32_t word = 0, kept = 0;
    for (uint32_t h = 0; h < st.held_count; ++h) {
      if (st.held[h].address == pc) {
        found = true;
        word = st.held[h].word;
      } else if (st.held[h].address - pc <= 8) {
        st.held[kept++] = st.held[h];
      }
    }
    st.held_count = kept;
    sim_update_attention(st);
    if (found) {
      if (!condition_passes(word >> 28, st)) goto advance_seq;
      general_word = word;
      goto run_general;
    }
  }
  if (d->op == kOpUndecoded || d->op == kOpPageEnd) {
    d = sim_code_entry(st, pc);
    if (!d) goto stop_at_boundary;
  }
  if (d->op != kOpBreakCheck) goto* kLabels[d->op];
  goto* kLabels[d->cond >= 14 ? d->exec_op : sim_gate_op(d->cond)];
}

  // ---- Exits ----
stop_at_boundary:
  SYNC_OUT();
  R[15] = pc + 8;
  st.next_instr = kNextResume;
  st.saved_pc = pc;
  st.held_count = 0;
  sim_update_attention(st);
  return;

exit_after_instruction:
  SYNC_OUT();
  st.saved_pc = pc;
  st.saved_decoded = pipeline_word(st, pc + 4);
  st.saved_loaded = pipeline_word(st, pc + 8);
  st.held_count = 0;
  sim_update_attention(st);
  return;

  // ---- Handlers ----
L_Undecoded:
  sim_decode(st, pc, mem_read_word(st, pc), *d);
  goto* kLabels[d->op];

L_PageEnd:
  d = sim_code_entry(st, pc);
  if (!d) goto stop_at_boundary;
  goto* kLabels[d->op];

L_BreakCheck:
  if (st.debug_checks > 0) {
    --count;
    sim_breakpoint_check(st, pc);
    if (st.run_state < kRunStep) goto stop_at_boundary;
    ++count;
  }
  goto* kLabels[d->cond >= 14 ? d->exec_op : sim_gate_op(d->cond)];

#define ZEL_GATE(c)                                                  \
  L_Gate##c : if (condition_passes(c, st)) goto* kLabels[d->exec_op]; \
  goto advance_seq;
  ZEL_SIM_GATES(ZEL_GATE)
#undef ZEL_GATE

// A conditional branch: the condition, then the branch itself, with a direct
// jump in place of a second dispatch through the table.
#define ZEL_BRANCH_GATE(c) \
  L_BranchIf##c : if (condition_passes(c, st)) goto L_B; \
  goto advance_seq;
  ZEL_SIM_GATES(ZEL_BRANCH_GATE)
#undef ZEL_BRANCH_GATE

L_Nop:
  goto advance_seq;

  // A floating-point data operation that completes without a trap is done
  // here; anything else (no emulator, a trap) takes the plain executor.
L_FpData:
  if (fpe_data_fast(st, d->imm)) goto advance_nonseq;
  general_word = d->imm;
  goto run_general;

L_General:
  general_word = d->imm;
run_general:
  SYNC_OUT();
  R[15] = pc + 8;
  st.next_instr = kNextSequential;
  st.cur_pc = pc;
  sim_exec_general<Is26>(st, general_word, pc);
  SYNC_IN();
  sim_update_attention(st);
  if (st.run_state != kRunRun && st.run_state != kRunStep) goto exit_after_instruction;
  if (st.next_instr >= kNextRefill) {
    pc = Is26 ? R[15] & kPcBits26 : R[15];
    st.next_instr = kNextSequential;
    goto refill;
  }
  if (st.next_instr & 1) {
    st.next_instr = kNextSequential;
    goto advance_nonseq;
  }
  goto advance_seq_try;

  // A fast handler met a case it leaves to the plain executor.
general_from_memory:
  general_word = mem_read_word(st, pc);
  goto run_general;

L_B:
  pc += d->imm;
  if (Is26) pc &= kPcBits26;
  goto refill;

L_BL:
  R[14] = Is26 ? sim_pack_r15_psr(st, pc + 4) : pc + 4;
  pc += d->imm;
  if (Is26) pc &= kPcBits26;
  goto refill;

L_MovPc:
  pc = R[d->rm] & (Is26 ? kPcBits26 : ~3u);
  goto refill;

#define ZEL_DP(k, s, o)         \
  L_Dp_##k##_##s##_##o : {      \
    dp_fast<k, s, o>(st, st, d); \
    if (k == kDpShiftReg) {     \
      i_cycles += 1;            \
      st.mem_abort = 0;         \
    }                           \
    goto advance_seq;           \
  }
  ZEL_SIM_DP_OPS(ZEL_DP)
#undef ZEL_DP

#define ZEL_MEM(l, b, k, i)                                                                       \
  L_Mem_##l##_##b##_##k##_##i : {                                                                 \
    uint32_t base = R[d->rn];                                                                     \
    uint32_t offset = k ? (d->flags & 1 ? R[d->rm] << d->amount : 0u - (R[d->rm] << d->amount)) : d->imm; \
    uint32_t offset_address = base + offset;                                                      \
    uint32_t address = i == kMemPost ? base : offset_address;                                     \
    if (Is26 && ((address > 0x3FFFFFF && !st.data32) || (!l && address < 32 && st.code32)))       \
      goto general_from_memory;                                                                   \
    if (l) {                                                                                      \
      R[d->rd] = b ? mem_read_byte(st, address) : isa::rotate_right(mem_read_word(st, address), 8 * (address & 3)); \
      n_cycles += 1;                                                                              \
      i_cycles += 1;                                                                              \
      st.mem_abort = 0;                                                                           \
    } else {                                                                                      \
      st.cur_pc = pc;                                                                             \
      if (b)                                                                                      \
        mem_write_byte(st, address, R[d->rd] & 0xFF);                                             \
      else                                                                                        \
        mem_write_word(st, address, R[d->rd]);                                                    \
      n_cycles += 1;                                                                              \
    }                                                                                             \
    if (i != kMemPre) R[d->rn] = offset_address;                                                  \
    if (l) goto advance_seq;                                                                      \
    goto advance_nonseq;                                                                          \
  }
  ZEL_SIM_MEM_OPS(ZEL_MEM)
#undef ZEL_MEM

L_Ldm : {
  uint32_t list = d->imm;
  uint32_t bytes = 4 * uint32_t(std::popcount(list));
  uint32_t base = R[d->rn];
  bool up = d->shift & 4;
  uint32_t address = block_start(base, bytes, d->shift & 8, up);
  if (Is26 && address > 0x3FFFFFF && !st.data32) goto general_from_memory;
  if (d->shift & 1) R[d->rn] = up ? base + bytes : base - bytes;
  uint32_t value = 0;
  for (uint32_t bits = list; bits; bits &= bits - 1) {
    uint32_t r = uint32_t(std::countr_zero(bits));
    value = mem_read_word(st, address);
    address += 4;
    R[r] = value;
  }
  n_cycles += 1;
  i_cycles += 1;
  st.mem_abort = 0;
  ADD_S(bytes / 4 - 1);
  if (list & 0x8000) {
    pc = value & (Is26 ? kPcBits26 : ~3u);
    goto refill;
  }
  goto advance_seq;
}

L_Stm : {
  uint32_t list = d->imm;
  uint32_t bytes = 4 * uint32_t(std::popcount(list));
  uint32_t base = R[d->rn];
  bool up = d->shift & 4;
  uint32_t address = block_start(base, bytes, d->shift & 8, up);
  if (Is26 && ((address > 0x3FFFFFF && !st.data32) || (address < 32 && st.code32))) goto general_from_memory;
  st.cur_pc = pc;
  uint32_t bits = list;
  uint32_t first = uint32_t(std::countr_zero(bits));
  mem_write_word(st, address, R[first]);
  address += 4;
  bits &= bits - 1;
  if (d->shift & 1) R[d->rn] = up ? base + bytes : base - bytes;
  for (; bits; bits &= bits - 1) {
    mem_write_word(st, address, R[std::countr_zero(bits)]);
    address += 4;
  }
  n_cycles += 1;
  ADD_S(bytes / 4 - 1);
  goto advance_nonseq;
}

  // ---- Block dispatch ----
enter_block: {
  BlockRun run{&st, entered, s_cycles, n_cycles, i_cycles, count};
  run_blocks<Is26>(run);
  s_cycles = run.s, n_cycles = run.n, i_cycles = run.i, count = run.count;
  pc = run.pc;
}
  // Back to the per-instruction path at pc.
  if ((pc >> 16) == code_page_number) [[likely]] {
    d = code_page + ((pc & 0xFFFF) >> 2);
  } else {
    d = sim_code_entry(st, pc);
    if (!d) [[unlikely]]
      goto stop_at_boundary;
    code_page_number = pc >> 16;
    code_page = d - ((pc & 0xFFFF) >> 2);
  }
  goto boundary;
#undef SYNC_OUT
#undef SYNC_IN
#undef ADD_S
}

}  // namespace

void sim_request_stop(SimState& st) {
  if (!st.running || st.stop_reason == uint32_t(RDI_Err_UserInterrupt)) return;
  st.debug_checks += 1;
  st.stop_reason = uint32_t(RDI_Err_UserInterrupt);
  sim_update_attention(st);
}

bool sim_point_matches(uint32_t type, uint32_t address, uint32_t bound, uint32_t pc) {
  switch (type) {
    case RDIPoint_EQ: return pc == address;
    case RDIPoint_GT: return pc > address;
    case RDIPoint_GE: return pc >= address;
    case RDIPoint_LT: return pc < address;
    case RDIPoint_LE: return pc <= address;
    case RDIPoint_IN: return pc - address < bound;
    case RDIPoint_OUT: return pc - address >= bound;
    case RDIPoint_MASK: return (pc & bound) == address;
    default: return true;
  }
}

void sim_breakpoint_check(SimState& st, uint32_t pc) {
  if (st.stop_reason == uint32_t(RDI_Err_UserInterrupt)) {
    if (st.log_level & RDILog_Calls) sim_log(st, "User interrupt at %.8lx\n", (unsigned long)pc);
    st.debug_checks -= 1;
    st.run_state = kRunStop;
    sim_update_attention(st);
    return;
  }
  for (auto it = st.points.rbegin(); it != st.points.rend(); ++it) {
    if (sim_point_matches(it->type, it->address, it->bound, pc)) {
      if (st.log_level & RDILog_Calls) sim_log(st, "Breakpoint reached at %.8lx\n", (unsigned long)pc);
      st.stop_reason = uint32_t(RDI_Err_BreakpointReached);
      st.run_state = kRunStop;
      st.hit_point = it->handle;
      return;
    }
  }
}

namespace {

void run_chosen_loop(SimState& st) {
  if (st.code32 && st.mode > 3)
    run_loop<false>(st);
  else
    run_loop<true>(st);
}

}  // namespace

void sim_run(SimState& st) {
  st.running = true;
  st.stepping = false;
  st.step_executed = false;
  do {
    st.run_state = kRunRun;
    sim_update_attention(st);
    run_chosen_loop(st);
  } while (st.run_state != kRunStop);
  fpe_flush(st);
  st.running = false;
  sim_update_attention(st);
}

void sim_step(SimState& st) {
  st.running = true;
  st.stepping = true;
  st.step_executed = false;
  st.step_interrupted = false;
  st.run_state = kRunStep;
  for (;;) {
    sim_update_attention(st);
    run_chosen_loop(st);
    if (st.run_state != kRunWidthChanged) break;
    st.run_state = st.step_executed ? kRunStop : kRunStep;
  }
  fpe_flush(st);
  st.running = false;
  st.stepping = false;
  st.step_interrupted = false;
  sim_update_attention(st);
}

}  // namespace zel
