// Processor state: banking, PSR forms, MSR field rules, exception entry,
// interrupt sampling, reset and the event wheel.
#include "sim/sim_exec.h"
#include "sim/sim_memory.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"

namespace zel::test {
namespace {

using StateTest = SimTest;

// Checks processor state through the fixture: each test sets up the simulator by opening it,
// calling set_cpsr and set_reg or poking words, drives it with step, execute or run_words, then
// reads banked registers, PSRs and counters back. Table-driven tests call open() for every case so
// that registers, PSRs and counters from one row never reach the next. The event-wheel tests share
// the globals g_fired and g_order_next and reset them before each use.
TEST_F(StateTest, OpenLeavesSvc32WithInterruptsMaskedAndMonitorStack) {
  EXPECT_EQ(cpsr(), 0xD3u);
  EXPECT_EQ(reg(13), 0xA00u);
  EXPECT_EQ(reg(13, kModeAbort32), 0x800u);
  EXPECT_EQ(reg(13, kModeUndef32), 0x700u);
  EXPECT_EQ(reg(13, kModeIRQ32), 0x500u);
  EXPECT_EQ(reg(13, kModeFIQ32), 0x400u);
  EXPECT_EQ(cycles(), (Cycles{0, 0, 0, 0, 0, 0}));
}

TEST_F(StateTest, FiqBankKeepsUserRegistersIntact) {
  set_cpsr(0x10);
  for (uint32_t r = 8; r <= 14; ++r) set_reg(r, r);
  set_cpsr(0x11);
  for (uint32_t r = 8; r <= 14; ++r) set_reg(r, 0x80 + r - 8);
  set_cpsr(0x10);
  uint32_t user[7], fiq[7];
  // Mask 0x7F00 selects registers 8 to 14, so the seven words come back as R8..R14 in order.
  ASSERT_EQ(target().RDI_CPUread(RDIMode_Curr, 0x7F00, user), 0);
  ASSERT_EQ(target().RDI_CPUread(kModeFIQ32, 0x7F00, fiq), 0);
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(user[i], 8 + i);
    EXPECT_EQ(fiq[i], 0x80 + i);
  }
  // Other banks share R8-R12 with the user bank but keep their own R13, R14.
  EXPECT_EQ(reg(8, kModeIRQ32), 8u);
  EXPECT_EQ(reg(8, kModeUser32), 8u);
  set_reg(13, 0x1234, kModeIRQ32);
  // Current mode is User32 again, so R13 still holds 13 after the IRQ bank's R13 was written.
  EXPECT_EQ(reg(13), 13u);
  EXPECT_EQ(reg(13, kModeIRQ32), 0x1234u);
}

// SVC26 shares the SVC32 bank, so a read or write through SVC26 while in SVC32 must reach the live
// registers.
TEST_F(StateTest, ModeSharingTheCurrentBankReadsLiveRegisters) {
  set_cpsr(0x13);
  set_reg(13, 0x5000);
  EXPECT_EQ(reg(13, kModeSVC26), 0x5000u);
  set_reg(14, 0x6000, kModeSVC26);
  set_cpsr(0x10);  // the write must survive the bank switch
  EXPECT_EQ(reg(14, kModeSVC32), 0x6000u);
}

TEST_F(StateTest, IllegalModeUsesZeroedBankAndHasNoSpsr) {
  set_cpsr(0x13);
  set_reg(13, 0x777);
  // 0x15 names no defined mode; the simulator puts it in bank 6.
  set_cpsr(0x15);
  EXPECT_EQ(st().bank, 6u);
  EXPECT_EQ(reg(13), 0u);
  // With no SPSR in this mode, reading it gives the CPSR.
  EXPECT_EQ(spsr(), cpsr());
  set_reg(18, 0x1F);  // SPSR write ignored
  EXPECT_EQ(spsr(), cpsr());
  // Back in SVC32, 0x777 shows that the illegal mode's bank never overwrote SVC's R13.
  set_cpsr(0x13);
  EXPECT_EQ(reg(13), 0x777u);
  EXPECT_STREQ(mode_name(0x15), "Ill_15");
  EXPECT_STREQ(mode_name(0x1B), "Undef32");
}

// One row per exception: a word stepped once from start_cpsr, with the PC, CPSR, R14 and SPSR
// expected afterwards.
struct ExceptionCase {
  const char* what;
  uint32_t word;
  bool config26;
  uint32_t start_cpsr;
  uint32_t pc_after, cpsr_after, r14, spsr;
};

TEST_F(StateTest, ExceptionEntryTable) {
  const ExceptionCase cases[] = {
      {"undefined", 0xE6000010, false, 0x10, 0x4, 0x9B, 0x8004, 0x10},
      {"unserved SWI", 0xEF000123, false, 0x10, 0x8, 0x93, 0x8004, 0x10},
      {"undefined, 26-bit configuration", 0xE6000010, true, 0x80000000, 0x4, 0x80000083, 0x80008004, 0x80000000},
      {"detached MRC", mrc(7, 0, 0), false, 0x10, 0x4, 0x9B, 0x8004, 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    poke(0x8000, {c.word});
    if (c.config26) {
      // c1 = 0x20 keeps data32 but clears code32; the mask 1u << 1 selects c1 alone.
      uint32_t control = 0x20;
      ASSERT_EQ(target().RDI_CPwrite(15, 1u << 1, &control), 0);
    }
    set_cpsr(c.start_cpsr);
    set_reg(0, 0x55);
    set_pc(0x8000);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(pc(), c.pc_after);
    EXPECT_EQ(cpsr(), c.cpsr_after);
    EXPECT_EQ(reg(14), c.r14);
    EXPECT_EQ(spsr(), c.spsr);
    // R0 is a marker that exception entry must leave untouched.
    EXPECT_EQ(reg(0), 0x55u);
  }
}

TEST_F(StateTest, MsrFieldRulesDependOnPrivilege) {
  struct Case {
    uint32_t start, word, value, expect;
  } cases[] = {
      {0x10, 0xE129F000, 0xF00000D1, 0xF0000010},  // user: flags only
      {0x13, 0xE129F000, 0xF00000D1, 0xF00000D1},  // SVC: everything
      {0x13, msr_reg(1, 0), 0xF00000D1, 0x000000D1},
      {0x13, msr_reg(8, 0), 0xF00000D1, 0xF0000013},
      {0x13, msr_reg(9, 0, true), 0x12345678, 0x13},  // SPSR write leaves the CPSR
  };
  for (const auto& c : cases) {
    // The trace names each case by its disassembly, since rows share the same start and value.
    SCOPED_TRACE(disassemble(c.word, 0x8000));
    open();
    set_cpsr(c.start);
    set_reg(0, c.value);
    run_words(0x8000, {c.word});
    EXPECT_EQ(cpsr(), c.expect);
  }
  open();
  set_cpsr(0x13);
  set_reg(0, 0x12345678);
  run_words(0x8000, {msr_reg(9, 0, true)});
  // Only bits 0xF00000DF of the SPSR are kept: 0x12345678 & 0xF00000DF = 0x10000058.
  EXPECT_EQ(spsr(), 0x12345678u & 0xF00000DF);
}

TEST_F(StateTest, WidthChangeRunsTheNextInstructionIn26BitForm) {
  poke(0x8000, {msr_reg(9, 0), mov_reg(0, 15), kNop});
  set_reg(0, 0xC3);
  set_pc(0x8000);
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8008, 0, 0, &handle), 0);
  EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
  EXPECT_EQ(last_handle(), handle);
  EXPECT_EQ(cpsr(), 0xC3u);
  EXPECT_EQ(reg(0), 0x0C00800Fu);
  EXPECT_EQ(pc(), 0x8008u);
}

TEST_F(StateTest, StepAcrossWidthChangeStopsAtTheNextInstruction) {
  poke(0x8000, {msr_reg(9, 0), mov_reg(1, 15), kNop});
  set_reg(0, 0xC3);
  set_pc(0x8000);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(pc(), 0x8004u);
  EXPECT_EQ(cpsr(), 0xC3u);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(pc(), 0x8008u);
  EXPECT_EQ(reg(1), 0x0C00800Fu);  // PC + 8 with I, F and SVC26 merged in
}

// Entering a 26-bit mode clears R15's top six bits (0xFC008000 becomes 0x8000) and marks run_state
// so the run switches loops.
TEST_F(StateTest, WritingSvc26FromSvc32MasksR15AndAsksForTheOtherLoop) {
  st().R[15] = 0xFC008000;
  st().run_state = kRunRun;
  sim_set_cpsr(st(), 0xC3);
  EXPECT_EQ(st().run_state, uint32_t(kRunWidthChanged));
  EXPECT_EQ(st().R[15], 0x00008000u);
}

TEST_F(StateTest, MaskedIrqIsTakenOnceIBecomesClear) {
  poke(0x8000, {mov_imm(0, 20), mcr(5, 0, 1), cdp(5, 2, 0, 0, 1)});
  std::vector<uint32_t> nops(25, kNop);
  poke(0x800C, nops);
  poke(0x800C + 4 * 25, {msr_imm(1, 0x13), mov_imm(1, 1)});
  // Catching bit 6 makes IRQ entry stop the run with RDI_Err_IRQ at the vector.
  uint32_t catch_irq = 1u << 6;
  ASSERT_EQ(target().RDI_info(RDIVector_Catch, &catch_irq, nullptr), 0);
  set_reg(1, 0);
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_IRQ);
  EXPECT_EQ(pc(), 0x800Cu + 4 * 26);
  EXPECT_EQ(reg(1), 0u);
}

TEST_F(StateTest, StepWithPendingIrqStopsAtTheVector) {
  // The IRQ is raised before the step: entering it is the step.
  set_cpsr(0x10);
  poke(0x8000, {kNop, kNop});
  set_pc(0x8000);
  sim_assert_line(st(), &SimState::nirq);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(pc(), 0x18u);
  EXPECT_EQ(cpsr(), 0x92u);
  EXPECT_EQ(reg(14), 0x8004u);
  // Entering the IRQ counts as the step, so no instruction has executed.
  EXPECT_EQ(cycles().instructions, 0u);

  // Raised by the stepped instruction itself (CDP p5 op 2 with a zero delay
  // enters the IRQ at once).
  open();
  set_cpsr(0x10);
  // A zero delay in test_reg[1] makes CDP p5 op 2 raise the IRQ at once.
  st().test_reg[1] = 0;
  run_words(0x8000, {cdp(5, 2, 0, 0, 1), kNop});
  EXPECT_EQ(pc(), 0x18u);
  EXPECT_EQ(reg(14, kModeIRQ32), 0x8004u);
}

TEST_F(StateTest, FiqWinsOverIrqAndResetWinsOverBoth) {
  set_cpsr(0x10);
  poke(0x8000, {kNop, kNop});
  set_pc(0x8000);
  sim_assert_line(st(), &SimState::nirq);
  sim_assert_line(st(), &SimState::nfiq);
  step();
  EXPECT_EQ(pc(), 0x1Cu);
  EXPECT_EQ(cpsr() & 0xFF, 0xD1u);
  st().nreset = 0;
  step();
  EXPECT_EQ(pc(), 0x0u);
  EXPECT_EQ(cpsr() & 0xFF, 0xD3u);
}

TEST_F(StateTest, ResetKeepsGeneralRegistersAndClearsCounters) {
  run_words(0x8000, {mov_imm(3, 7), kNop}, 2);
  EXPECT_NE(cycles().instructions, 0u);
  set_cpsr(0x10);
  // A reset-only open keeps R3 but resets the CPSR, PC and every counter.
  ASSERT_EQ(target().RDI_open(RDIOpen_ResetOnly, nullptr, nullptr), 0);
  EXPECT_EQ(reg(3), 7u);
  EXPECT_EQ(cpsr(), 0xD3u);
  EXPECT_EQ(pc(), 0u);
  EXPECT_EQ(cycles(), (Cycles{0, 0, 0, 0, 0, 0}));
}

// Each callback stores its firing order (1, 2, ...) in its own slot, so a test can check both
// whether and when it fired.
int g_fired[8];
int g_order_next;
void record_a(SimState&) { g_fired[0] = ++g_order_next; }
void record_b(SimState&) { g_fired[1] = ++g_order_next; }

TEST_F(StateTest, EventWheelDelays) {
  poke(0x8000, std::vector<uint32_t>(200, kNop));
  set_pc(0x8000);
  step();  // refill: 1 N + 2 S, then the first instruction's fetch
  g_order_next = 0;
  g_fired[0] = g_fired[1] = 0;
  sim_schedule_event(st(), 0, record_a);
  EXPECT_EQ(st().events_pending, 1u);
  step();
  EXPECT_EQ(g_fired[0], 1) << "a delay of 0 fires before the next instruction";
  EXPECT_EQ(st().events_pending, 0u);

  g_fired[0] = 0;
  uint32_t start = sim_total_cycles(st());
  sim_schedule_event(st(), 1100, record_a);  // wraps to 76
  uint32_t fired_at = 0;
  // At most 150 steps, so an event that never fires fails the check rather than hanging.
  for (int i = 0; i < 150 && !g_fired[0]; ++i) {
    step();
    if (g_fired[0]) fired_at = sim_total_cycles(st());
  }
  // The gap is measured from the cycle total at scheduling: 1100 - 1024 = 76.
  EXPECT_EQ(fired_at - start, 76u);
}

// Two events in the same slot: record_b, scheduled second, must fire first.
TEST_F(StateTest, EventsInOneSlotFireNewestFirst) {
  poke(0x8000, std::vector<uint32_t>(20, kNop));
  set_pc(0x8000);
  step();
  g_order_next = 0;
  sim_schedule_event(st(), 3, record_a);
  sim_schedule_event(st(), 3, record_b);
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(g_fired[1], 1);
  EXPECT_EQ(g_fired[0], 2);
}

}  // namespace
}  // namespace zel::test
