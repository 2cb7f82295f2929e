// The fast handlers against the plain executor: the same random machine run
// with every word decoded to the plain executor must end in the same state,
// registers, counters and memory, instruction by instruction and over whole
// runs.
#include "sim/sim_decode.h"
#include "sim/sim_exec.h"
#include "support/isa.h"
#include "sim/sim_memory.h"
#include "sim/tests/random_machine.h"
#include "sim/tests/sim_fixture.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

constexpr uint32_t kCodeWords = 96;

// The same random machine twice: `plain` decodes every word to the plain
// executor.
struct SimPair {
  std::unique_ptr<SimState> fast, plain;
};

SimPair make_pair(uint64_t seed, PollBudget* fast_budget = nullptr, PollBudget* plain_budget = nullptr) {
  SimPair pair{make_bare_sim(fast_budget), make_bare_sim(plain_budget)};
  pair.plain->force_general = true;
  Entropy ea(seed), eb(seed);
  load_random_machine(*pair.fast, ea, kCodeWords);
  load_random_machine(*pair.plain, eb, kCodeWords);
  return pair;
}

TEST(FastAgainstPlain, StepByStep) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    auto [fast, plain] = make_pair(seed);
    for (int i = 0; i < 400; ++i) {
      // A program that wandered out of its code starts again at the top.
      uint32_t pc = fast->R[15];
      if (pc > kRandomCodeBase + 4 * kCodeWords) {
        sim_set_pc(*fast, kRandomCodeBase);
        sim_set_pc(*plain, kRandomCodeBase);
        pc = kRandomCodeBase;
      }
      sim_step(*fast);
      sim_step(*plain);
      fast->R[15] -= 8;
      plain->R[15] -= 8;
      std::string diff = compare_sims(*fast, *plain, false);
      if (!diff.empty()) {
        ADD_FAILURE() << "seed " << seed << " step " << i << ": " << diff << "\n  after "
                      << disassemble(mem_peek_word(*fast, pc), pc);
        break;
      }
    }
    EXPECT_EQ(compare_sims(*fast, *plain, true), "") << "seed " << seed;
  }
}

TEST(FastAgainstPlain, WholeRunsStoppedByThePoll) {
  for (uint64_t seed = 1000; seed < 1100; ++seed) {
    PollBudget budget_fast{0, 3}, budget_plain{0, 3};
    auto [fast, plain] = make_pair(seed, &budget_fast, &budget_plain);
    sim_run(*fast);
    sim_run(*plain);
    EXPECT_EQ(compare_sims(*fast, *plain, true), "") << "seed " << seed;
  }
}

TEST(FastAgainstPlain, WholeRunsRestartedWhenTheyLeaveTheCode) {
  for (uint64_t seed = 2000; seed < 2100; ++seed) {
    PollBudget budget_fast{0, 4}, budget_plain{0, 4};
    auto [fast, plain] = make_pair(seed, &budget_fast, &budget_plain);
    for (SimState* st : {fast.get(), plain.get()}) {
      st->points.push_back({1, 0, RDIPoint_OUT, kRandomCodeBase + 4 * kCodeWords + 4, 0});
      st->debug_checks = 1;
    }
    for (int run = 0; run < 20; ++run) {
      sim_run(*fast);
      sim_run(*plain);
      std::string diff = compare_sims(*fast, *plain, false);
      if (!diff.empty()) {
        ADD_FAILURE() << "seed " << seed << " run " << run << ": " << diff;
        break;
      }
      if (fast->stop_reason != uint32_t(RDI_Err_BreakpointReached)) break;
      sim_set_pc(*fast, kRandomCodeBase);
      sim_set_pc(*plain, kRandomCodeBase);
    }
    EXPECT_EQ(compare_sims(*fast, *plain, true), "") << "seed " << seed;
  }
}

TEST(FastAgainstPlain, ClassificationAgreesWithTheSharedTable) {
  // Whatever the fast decoder picks, a word of a class it has no handler for
  // must go to the plain executor (floating-point data operations to their
  // own handler, which falls back to it), and every word must decode.
  Entropy e(77);
  auto st = make_bare_sim();
  for (int i = 0; i < 200000; ++i) {
    uint32_t w = e.next();
    Decoded d;
    sim_decode(*st, 0x8000, w, d);
    ASSERT_LT(d.exec_op, kOpCount);
    ASSERT_NE(d.exec_op, kOpUndecoded);
    using isa::ExecClass;
    ExecClass c = isa::exec_class(w);
    bool fast_capable = c == ExecClass::DataProcReg || c == ExecClass::DataProcImm || c == ExecClass::TransferImm ||
                        c == ExecClass::TransferReg || c == ExecClass::Block || c == ExecClass::Branch ||
                        c == ExecClass::BranchLink || c == ExecClass::PsrNop;
    isa::Form form = isa::classify(w);
    bool fp_data = c == ExecClass::CopData && (form == isa::Form::FpDyadic || form == isa::Form::FpMonadic);
    if ((w >> 28) != 15 && fp_data) {
      ASSERT_EQ(d.exec_op, kOpFpData) << disassemble(w, 0x8000);
    } else if ((w >> 28) != 15 && !fast_capable) {
      ASSERT_EQ(d.exec_op, kOpGeneral) << disassemble(w, 0x8000);
    }
    if (c == ExecClass::Branch && (w >> 28) != 15) {
      ASSERT_EQ(d.exec_op, kOpB);
    }
    // A conditional branch without link takes its fused gate; other
    // conditional words the plain gate of their condition.
    uint32_t cond = w >> 28;
    if (cond < 14) {
      ASSERT_EQ(d.op, d.exec_op == kOpB ? sim_branch_gate_op(cond) : sim_gate_op(cond)) << disassemble(w, 0x8000);
    }
  }
}

}  // namespace
}  // namespace zel::test
