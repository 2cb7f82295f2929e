// Memory (byte lanes, blank pages, the break-key poll) and the modelled
// coprocessors 4, 5 and 15 with the debugger's register access.
#include "sim/sim_memory.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"

#include <cstring>

namespace zel::test {
namespace {

using MemoryTest = SimTest;
using CoprocTest = SimTest;

TEST_F(MemoryTest, ByteLanesFollowTheTargetOrder) {
  for (uint32_t big : {0u, 1u}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    open(big);
    set_reg(0, 0x11223344);
    set_reg(1, 0x9000);
    run_words(0x8000, {str(0, 1), transfer_imm(true, true, 2, 1, 0)}, 2);
    EXPECT_EQ(reg(2), big ? 0x11u : 0x44u);
    uint8_t bytes[4];
    uint32_t n = 4;
    ASSERT_EQ(target().RDI_read(0x9000, bytes, &n), 0);
    const uint8_t expect_big[4] = {0x11, 0x22, 0x33, 0x44}, expect_little[4] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(0, std::memcmp(bytes, big ? expect_big : expect_little, 4));
  }
}

TEST_F(MemoryTest, ChangingTheOrderKeepsWordsInPlace) {
  mem_poke_word(st(), 0x9000, 0x11223344);
  sim_set_big_endian(st(), 1);
  EXPECT_EQ(mem_peek_word(st(), 0x9000), 0x11223344u);
  EXPECT_EQ(mem_peek_byte(st(), 0x9000), 0x11u);
  sim_set_big_endian(st(), 0);
  EXPECT_EQ(mem_peek_byte(st(), 0x9000), 0x44u);
  // A misaligned word access names the same host word.
  EXPECT_EQ(mem_read_word(st(), 0x9002), 0x11223344u);
}

TEST_F(MemoryTest, BlankPagesAreSharedUntilWritten) {
  uint32_t before = mem_pages_allocated(st());
  uint8_t bytes[16];
  uint32_t n = 16;
  ASSERT_EQ(target().RDI_read(0xFFFFFFF0, bytes, &n), 0);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(mem_pages_allocated(st()), before);
  uint32_t one = 1;
  n = 4;
  ASSERT_EQ(target().RDI_write(&one, 0xFFFFFFF0, &n), 0);
  EXPECT_EQ(mem_pages_allocated(st()), before + 1);
  EXPECT_EQ(peek(0xFFFFFFF0), 1u);
  EXPECT_EQ(peek(0xFFFEFFF0), 0u);
}

TEST_F(MemoryTest, PollEvery8192SequentialFetches) {
  // A straight run of 8300 instructions polls once.
  std::vector<uint32_t> code(8300, kNop);
  code.push_back(swi(0x11));
  poke(0x10000, code);
  set_pc(0x10000);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(host_.polls, 1);
}

TEST_F(MemoryTest, LoopWhoseLoadsReachTheMultiplesStillPolls) {
  // Each pass adds four sequential cycles, one of them a load: the poll must
  // not depend on which access reaches a multiple of 8192.
  poke(0x8000, {ldmia(0, regs({1, 2})), branch(0x8004, 0x8000)});
  set_reg(0, 0x9000);
  set_pc(0x8000);
  host_.stop_at_poll = 5;
  EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
  EXPECT_EQ(host_.polls, 5);
  EXPECT_GE(cycles().s, 5u * 8192);
  EXPECT_LT(cycles().s, 5u * 8192 + 8);
  // The run stopped at an instruction boundary and resumes from there.
  uint32_t at = pc();
  EXPECT_TRUE(at == 0x8000 || at == 0x8004);
  host_.stop_at_poll = 6;
  EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
}

TEST_F(CoprocTest, SystemControlCoprocessor) {
  run_words(0x8000, {mrc(15, 0, 0), mrc(15, 1, 1)}, 2);
  EXPECT_EQ(reg(0), 0x5A450700u);
  EXPECT_EQ(reg(1), 0x30u);  // code32 and data32
  uint32_t values[8];
  ASSERT_EQ(target().RDI_CPread(15, 0xFF, values), 0);
  EXPECT_EQ(values[0], 0x5A450700u);
  EXPECT_EQ(values[1], 0x30u);
  // Writing c1 with only code32 set: data32 goes, and a 26-bit load above
  // 64 MB raises the address exception.
  open();
  set_reg(0, 0x10);
  set_reg(2, 0x4000000);
  run_words(0x8000, {mcr(15, 0, 1), msr_imm(1, 0xC3), ldr(3, 2)}, 3);
  EXPECT_EQ(st().data32, 0u);
  EXPECT_EQ(pc(), 0x14u);
  EXPECT_EQ(reg(14, kModeSVC32), 0x800Cu + 4);
}

TEST_F(CoprocTest, BigEndianThroughControlRegister) {
  set_reg(0, 0xB0);
  set_reg(1, 0x9000);
  set_reg(2, 0x11223344);
  run_words(0x8000, {mcr(15, 0, 1), str(2, 1), transfer_imm(true, true, 3, 1, 0)}, 3);
  EXPECT_EQ(st().big_endian, 1u);
  EXPECT_EQ(reg(3), 0x11u);
}

TEST_F(CoprocTest, TestCoprocessorsWaitTransferAndRefuse) {
  // CDP p4 waits test_reg[CRm] cycles, one I-cycle per busy retry.
  set_reg(0, 50);
  run_words(0x8000, {mcr(4, 0, 2), cdp(4, 0, 0, 0, 2)}, 2);
  EXPECT_GE(cycles().i, 49u);
  EXPECT_LE(cycles().i, 51u);
  // CDP p4 with opcode 1 is refused: undefined instruction.
  open();
  run_words(0x8000, {cdp(4, 1, 0, 0, 0)});
  EXPECT_EQ(pc(), 0x4u);
  // A long LDC moves five words into CRd; a long STC stores five copies.
  open();
  poke(0x9000, {1, 2, 3, 4, 5, 6});
  set_reg(1, 0x9000);
  set_reg(2, 0xA000);
  run_words(0x8000, {cp_transfer(true, 4, 7, 1, 0, true, false, true), mrc(4, 0, 7),
                     cp_transfer(false, 4, 7, 2, 0, true, false, true)},
            3);
  EXPECT_EQ(reg(0), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(peek(0xA000 + 4 * i), 5u);
  EXPECT_EQ(peek(0xA014), 0u);
  // CP5 opcode 5 reads the cycle count; LDC on CP5 is refused.
  open();
  run_words(0x8000, {kNop, cdp(5, 5, 0, 0, 3), mrc(5, 0, 3)}, 3);
  EXPECT_EQ(reg(0), 1u + 2 + 1);  // the refill, then the CDP's own fetch
  open();
  run_words(0x8000, {cp_transfer(true, 5, 0, 1, 0)});
  EXPECT_EQ(pc(), 0x4u);
}

TEST_F(CoprocTest, CoprocessorStoreBelow32In26BitCodeWritesNothing) {
  set_cpsr(0xC3);  // SVC26 on a 32-bit configured processor
  st().test_reg[7] = 0xBAD;
  set_reg(1, 0x10);
  uint32_t before = peek(0x10);
  run_words(0x8000, {cp_transfer(false, 4, 7, 1, 0)});
  EXPECT_EQ(peek(0x10), before);
  EXPECT_EQ(pc(), 0x10u) << "data abort";
}

TEST_F(CoprocTest, ScheduledInterruptArrivesAfterItsDelayAndCanBeWithdrawn) {
  uint32_t catch_irq = 1u << 6;
  ASSERT_EQ(target().RDI_info(RDIVector_Catch, &catch_irq, nullptr), 0);
  set_cpsr(0x13);  // I clear
  std::vector<uint32_t> code = {mov_imm(0, 100), mcr(5, 0, 1), cdp(5, 2, 0, 0, 1)};
  for (int i = 0; i < 200; ++i) code.push_back(kNop);
  poke(0x8000, code);
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_IRQ);
  // The CDP runs with 6 cycles counted (refill 3, MOV's fetch, MCR's C-cycle
  // and fetch); NOP k then runs at 7 + k, so the event due at 106 stops the
  // program before NOP 99.
  EXPECT_EQ(pc(), 0x800Cu + 4 * 99);

  // Raised while I is set, withdrawn before I clears: never taken.
  open();
  ASSERT_EQ(target().RDI_info(RDIVector_Catch, &catch_irq, nullptr), 0);
  code = {mov_imm(0, 10), mcr(5, 0, 1), cdp(5, 2, 0, 0, 1)};
  for (int i = 0; i < 30; ++i) code.push_back(kNop);
  code.push_back(cdp(5, 4, 0, 0, 0));
  code.push_back(msr_imm(1, 0x13));
  code.push_back(swi(0x11));
  poke(0x8000, code);
  set_pc(0x8000);
  EXPECT_EQ(st().lines_asserted, 0u);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(st().lines_asserted, 0u);
}

TEST_F(CoprocTest, StopRequestEndsALongCoprocessorWait) {
  set_reg(0, 0x7FFFFFFF);
  poke(0x8000, {mcr(4, 0, 2), cdp(4, 0, 0, 0, 2), swi(0x11)});
  set_pc(0x8000);
  host_.stop_at_poll = 1;
  EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
  EXPECT_EQ(pc(), 0x8004u) << "stopped before the waiting instruction, which runs again on resume";
  st().test_reg[2] = 10;
  EXPECT_EQ(execute(), 0);
}

TEST_F(CoprocTest, WaitsOf2To31CyclesOrMoreStayBusy) {
  // Long waits, also across the 32-bit wrap of the cycle total: the retry
  // after a few cycles must still be busy, and only the mark ends the wait.
  for (uint32_t delay : {0x80000000u, 0xFFFFFFFFu}) {
    for (uint32_t start : {0u, 0xF0000000u}) {
      for (uint32_t cp : {4u, 5u}) {
        SCOPED_TRACE(testing::Message() << "cp" << cp << " delay " << delay << " start " << start);
        st().s_cycles = start;
        st().test_reg[2] = delay;
        uint32_t instr = cdp(cp, 0, 0, 0, 2);
        CpInstrFn wait = st().coproc[cp].cdp;
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(wait(st(), kCpFirst, instr, nullptr), kCpBusy);
        st().i_cycles += 5;
        EXPECT_EQ(wait(st(), kCpBusyRetry, instr, nullptr), kCpBusy);
        st().i_cycles = 0;
        st().n_cycles = delay - 1;
        EXPECT_EQ(wait(st(), kCpBusyRetry, instr, nullptr), kCpBusy);
        st().n_cycles = delay;
        EXPECT_EQ(wait(st(), kCpBusyRetry, instr, nullptr), kCpDone);
        st().n_cycles = 0;
      }
    }
  }
}

TEST_F(CoprocTest, DebuggerAccessAndDescriptions) {
  uint32_t values[40];
  SimTargetOptions without_fp;
  without_fp.host_fpe = false;
  open(0, 0, without_fp);
  EXPECT_EQ(target().RDI_CPread(1, 0x3FF, values), RDI_Err_UnknownCoPro) << "no emulator loaded";
  EXPECT_EQ(target().RDI_CPwrite(2, 1, values), RDI_Err_UnknownCoPro);
  EXPECT_EQ(banner_.find("FPE"), std::string::npos) << banner_;
  EXPECT_EQ(target().RDI_CPread(4, 1, values), RDI_Err_UnknownCoPro);
  uint32_t control = 0x30 | 0x80;
  ASSERT_EQ(target().RDI_CPwrite(15, 1u << 1, &control), 0);
  EXPECT_EQ(st().big_endian, 1u);
  RDI_CoProRegDesc ok[1] = {{0, 7, 4, 0, {0, 0, 0, 0}}};
  RDI_CoProRegDesc wide[1] = {{0, 7, 8, 0, {0, 0, 0, 0}}};
  RDI_CoProRegDesc beyond[1] = {{0, 100, 4, 0, {0, 0, 0, 0}}};
  uint32_t cp = 15;
  RDI_CoProDesc desc{1, ok};
  EXPECT_EQ(target().RDI_info(RDI_DescribeCoPro, &cp, &desc), 0);
  desc.entries = wide;
  EXPECT_EQ(target().RDI_info(RDI_DescribeCoPro, &cp, &desc), RDI_Err_BadCoProState);
  desc.entries = beyond;
  EXPECT_EQ(target().RDI_info(RDI_DescribeCoPro, &cp, &desc), RDI_Err_BadCoProState);
  cp = 4;
  EXPECT_EQ(target().RDI_info(RDI_DescribeCoPro, &cp, &desc), RDI_Err_UnknownCoPro);
}

TEST_F(CoprocTest, FloatingPointRegistersComeFromTheEmulatorWorkspace) {
  // The layout an emulator keeps: F0-F7 as four words, the FPSR at 128.
  st().fpe_workspace = 0x7000;
  st().fpe_format = 0;
  poke(0x7000, {0x3FF00000, 0, 0, 0x60000000});                  // F0: code 3 in w3 -> double
  poke(0x7010, {0x80000000, 0x11, 0x22, 0x00001234});            // F1: unknown code
  poke(0x7080, {0x01070000});
  uint32_t values[9];
  ASSERT_EQ(target().RDI_CPread(1, 0x103, values), 0);
  const uint32_t expect[9] = {1, 0x3FF00000, 0, 0, 2, 0x80001234, 0x11, 0x22, 0x01070000};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(values[i], expect[i]) << i;
  const uint32_t write[4] = {0, 0xAAAA, 0xBBBB, 0xCCCC};
  ASSERT_EQ(target().RDI_CPwrite(1, 0x4, write), 0);
  EXPECT_EQ(peek(0x7020), 0xAAAAu);
  EXPECT_EQ(peek(0x702C), 0x20000000u);
}

}  // namespace
}  // namespace zel::test
