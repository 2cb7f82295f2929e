// The simulator's RDI procedures: open results and banner, memory and
// register access, breakpoints, execute and step, stop requests, information
// calls and the log texts.
#include "sim/sim_memory.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"

#include <algorithm>
#include <functional>
#include <cstring>

namespace zel::test {
namespace {

using RdiTest = SimTest;

// open(2) returns RDI_Err_LittleEndian while still opening the target and producing a
// little-endian banner, whereas open(1) returns 0 with a big-endian banner, so the status reports
// the byte order rather than a failure.
TEST_F(RdiTest, OpenResultsAndBanner) {
  EXPECT_EQ(open(2), RDI_Err_LittleEndian);
  EXPECT_EQ(banner_, "VIRadezav V1.30, 2048Mbyte, MMU present, Kalmon 1.2, FPE, Little endian.\n");
  EXPECT_EQ(open(1), 0);
  EXPECT_EQ(banner_, "VIRadezav V1.30, 2048Mbyte, MMU present, Kalmon 1.2, FPE, Big endian.\n");
  // Sizes below 0xA00000 are printed in Kbyte, truncated: 0x9FFFFF is 10485759 bytes, which gives
  // 10239Kbyte, and 0xA00000 gives 10Mbyte. A size of 0 gives the 2048Mbyte default.
  struct {
    uint32_t size;
    const char* piece;
  } sizes[] = {{0x80000, ", 512Kbyte,"},  {0x100000, ", 1024Kbyte,"}, {0x9FFFFF, ", 10239Kbyte,"},
               {0xA00000, ", 10Mbyte,"}, {0, ", 2048Mbyte,"}};
  for (const auto& s : sizes) {
    open(0, s.size);
    // The banner is checked as the fixed 15-character prefix followed by the size piece at offset
    // 15.
    EXPECT_EQ(banner_.compare(0, 15, "VIRadezav V1.30"), 0);
    EXPECT_EQ(banner_.compare(15, std::strlen(s.piece), s.piece), 0) << banner_;
  }
}

// A second RDI_open keeps memory and registers, prints no banner, puts the CPSR back to 0xD3 and
// zeroes every counter.
TEST_F(RdiTest, LaterOpensResetTheProcessorOnly) {
  poke(0x9000, {0xABCD});
  set_reg(3, 33);
  set_cpsr(0x10);
  // The two NOPs make the counters nonzero, so the zero check after the reopen shows they were
  // reset.
  run_words(0x8000, {kNop, kNop}, 2);
  HostInterface h = host_.interface();
  RDI_ConfigBlock config;
  config.byte_order = 2;
  EXPECT_EQ(target().RDI_open(0, &config, &h), RDI_Err_LittleEndian);
  EXPECT_EQ(host_.console, "") << "no banner the second time";
  EXPECT_EQ(peek(0x9000), 0xABCDu);
  EXPECT_EQ(reg(3), 33u);
  EXPECT_EQ(cpsr(), 0xD3u);
  EXPECT_EQ(cycles(), (Cycles{0, 0, 0, 0, 0, 0}));
}

// A default-constructed SimTarget refuses every call here, open and close included, except setting
// the log level. The fixture's target closes once, and a second close is refused because it is
// then closed.
TEST_F(RdiTest, CallsWithoutAnOpenTargetAreRefused) {
  SimTarget closed;
  uint32_t word = 0, n = 4, handle;
  EXPECT_EQ(closed.RDI_read(0, &word, &n), RDI_Err_Unimplemented);
  EXPECT_EQ(closed.RDI_CPUread(RDIMode_Curr, 1, &word), RDI_Err_Unimplemented);
  EXPECT_EQ(closed.RDI_execute(&handle), RDI_Err_Unimplemented);
  EXPECT_EQ(closed.RDI_open(RDIOpen_ResetOnly, nullptr, nullptr), RDI_Err_Unimplemented);
  EXPECT_EQ(closed.RDI_close(), RDI_Err_Unimplemented);
  EXPECT_EQ(closed.RDI_info(RDI_Info_Target, &word, &word), RDI_Err_Unimplemented);
  uint32_t level = 5;
  EXPECT_EQ(closed.RDI_info(RDI_Set_Log_Level, &level, nullptr), 0) << "the log level belongs to the table";
  EXPECT_EQ(closed.RDI_pointinq(&word, 0, 0, &word), RDI_Err_Unimplemented);
  EXPECT_EQ(target().RDI_close(), 0);
  EXPECT_EQ(target().RDI_close(), RDI_Err_Unimplemented);
}

// Each information code fills its own output words; the cycle call writes all 12 words, which
// replace the 0xFFFFFFFF fill with zeros on a fresh target.
TEST_F(RdiTest, InformationCalls) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(target().RDI_info(RDI_Info_Target, &a, &b), 0);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 0x4B7A5331u);
  ASSERT_EQ(target().RDI_info(RDI_Info_Points, &a, nullptr), 0);
  EXPECT_EQ(a, 259u);
  ASSERT_EQ(target().RDI_info(RDI_Info_Step, &a, nullptr), 0);
  EXPECT_EQ(a, 4u);
  ASSERT_EQ(target().RDI_info(RDI_Info_MMU, &a, nullptr), 0);
  EXPECT_EQ(a, 0x4E4F4E45u);
  ASSERT_EQ(target().RDI_info(RDIErrorP, &a, nullptr), 0);
  EXPECT_EQ(a, 0u);
  uint32_t words[12];
  std::fill(words, words + 12, 0xFFFFFFFF);
  ASSERT_EQ(target().RDI_info(RDI_Info_Cycles, words, nullptr), 0);
  for (uint32_t w : words) EXPECT_EQ(w, 0u);
  // Setting the RDI level, setting the thread and an unknown code are all refused directly on the
  // simulator.
  for (uint32_t code : {uint32_t(RDI_Set_RDI_Level), uint32_t(RDI_Set_Thread), 12345u})
    EXPECT_EQ(target().RDI_info(code, &a, &b), RDI_Err_Unimplemented) << code;
  uint32_t level = 3;
  ASSERT_EQ(target().RDI_info(RDI_Set_Log_Level, &level, nullptr), 0);
  ASSERT_EQ(target().RDI_info(RDI_Get_Log_Level, &a, nullptr), 0);
  EXPECT_EQ(a, 3u);
}

TEST_F(RdiTest, RegisterMasks) {
  set_cpsr(0x60000013);
  set_pc(0x8000);
  uint32_t values[2];
  // A 32-bit mode gives R15 and PC the same plain address.
  ASSERT_EQ(target().RDI_CPUread(RDIMode_Curr, RDIReg_R15 | RDIReg_PC, values), 0);
  EXPECT_EQ(values[0], 0x8000u) << "R15 of a 32-bit mode carries no PSR";
  EXPECT_EQ(values[1], 0x8000u);
  set_cpsr(0x600000C3);
  ASSERT_EQ(target().RDI_CPUread(255, RDIReg_R15 | RDIReg_PC, values), 0);
  EXPECT_EQ(values[0], 0x6C008003u);
  EXPECT_EQ(values[1], 0x8000u);
  // Writing R15 with a PSR in a 26-bit mode sets both.
  uint32_t r15 = 0x80009001;
  ASSERT_EQ(target().RDI_CPUwrite(RDIMode_Curr, RDIReg_R15, &r15), 0);
  EXPECT_EQ(cpsr(), 0x80000001u);
  EXPECT_EQ(pc(), 0x9000u);
  // All of r0-r14, PC and CPSR in one call, as the debugger reads them.
  uint32_t all[17];
  // Mask 0x37FFF sets bits 0-14, 16 and 17 but not 15, and the values are packed with no gap, so
  // all[15] is the PC and all[16] the CPSR.
  ASSERT_EQ(target().RDI_CPUread(RDIMode_Curr, 0x37FFF, all), 0);
  EXPECT_EQ(all[15], 0x9000u);
  EXPECT_EQ(all[16], 0x80000001u);
}

// After the first step the word at 0x8004 is next; writing the PC must make the following step run
// the word at 0x9000, giving r0 = 9 rather than 2.
TEST_F(RdiTest, WritingThePcForcesARefill) {
  poke(0x8000, {mov_imm(0, 1), mov_imm(0, 2)});
  poke(0x9000, {mov_imm(0, 9), kNop});
  set_pc(0x8000);
  step();
  EXPECT_EQ(reg(0), 1u);
  set_pc(0x9000);
  step();
  EXPECT_EQ(reg(0), 9u);
  EXPECT_EQ(pc(), 0x9004u);
}

TEST_F(RdiTest, BreakpointsPatchAndRestoreMemory) {
  poke(0x8000, {0x11223344});
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8000, 0, 0, &handle), 0);
  uint8_t bytes[4];
  uint32_t n = 4;
  ASSERT_EQ(target().RDI_read(0x8000, bytes, &n), 0);
  const uint8_t patched[4] = {0, 0, 0, 0xEE};
  // In the little-endian memory the bytes 00 00 00 EE are the word 0xEE000000, which replaces the
  // program word while the point is set.
  EXPECT_EQ(0, std::memcmp(bytes, patched, 4));
  ASSERT_EQ(target().RDI_clearbreak(handle), 0);
  EXPECT_EQ(peek(0x8000), 0x11223344u);
  EXPECT_EQ(target().RDI_clearbreak(handle), RDI_Err_NoSuchPoint);
  // Two points of different types on one word: the original comes back only
  // when the last one goes, whatever the order.
  uint32_t first, second;
  ASSERT_EQ(target().RDI_setbreak(0x8000, 0, 0, &first), 0);
  ASSERT_EQ(target().RDI_setbreak(0x8000, RDIPoint_IN, 4, &second), 0);
  ASSERT_EQ(target().RDI_clearbreak(first), 0);
  EXPECT_EQ(peek(0x8000), 0xEE000000u);
  ASSERT_EQ(target().RDI_clearbreak(second), 0);
  EXPECT_EQ(peek(0x8000), 0x11223344u);
  // Setting the same address and type again replaces the point.
  ASSERT_EQ(target().RDI_setbreak(0x8000, 0, 0, &first), 0);
  ASSERT_EQ(target().RDI_setbreak(0x8000, 0, 0, &second), 0);
  EXPECT_EQ(target().RDI_clearbreak(first), RDI_Err_NoSuchPoint);
  ASSERT_EQ(target().RDI_clearbreak(second), 0);
  EXPECT_EQ(peek(0x8000), 0x11223344u);
  // With every point cleared, no per-instruction check remains pending.
  EXPECT_EQ(st().debug_checks, 0u);
}

// A breakpoint on the PC the run starts from is reported before any instruction runs, and execute
// does not step past it on resume, so the instruction count stays 0.
TEST_F(RdiTest, ExecuteStopsAtABreakpointOnTheCurrentPc) {
  poke(0x8000, {mov_imm(0, 1), swi(0x11)});
  set_pc(0x8000);
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8000, 0, 0, &handle), 0);
  EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
  EXPECT_EQ(last_handle(), handle);
  EXPECT_EQ(pc(), 0x8000u);
  EXPECT_EQ(execute(), RDI_Err_BreakpointReached) << "hit again on resume";
  EXPECT_EQ(cycles().instructions, 0u);
  ASSERT_EQ(target().RDI_clearbreak(handle), 0);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(reg(0), 1u);
}

// A refused step leaves both the counters and the PC unchanged.
TEST_F(RdiTest, StepCountsOtherThanOneAreRefused) {
  poke(0x8000, {mov_imm(0, 1)});
  set_pc(0x8000);
  Cycles before = cycles();
  uint32_t handle;
  EXPECT_EQ(target().RDI_step(2, &handle), RDI_Err_Unimplemented);
  EXPECT_EQ(cycles(), before);
  EXPECT_EQ(pc(), 0x8000u);
}

// The run stops at the second poll. The loop may be interrupted before either of its two
// instructions, so the step afterwards checks that the reported PC is really the next instruction
// to run.
TEST_F(RdiTest, StopRequestDuringARun) {
  poke(0x8000, {dp_imm(ADD, false, 0, 0, 1), branch(0x8004, 0x8000)});
  set_reg(0, 0);
  set_pc(0x8000);
  host_.stop_at_poll = 2;
  EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
  EXPECT_EQ(host_.polls, 2);
  // PC is the first instruction not executed: the count in r0 says how far
  // the loop got.
  uint32_t at = pc();
  uint32_t added = reg(0);
  step();
  if (at == 0x8000) {
    EXPECT_EQ(reg(0), added + 1);
  } else {
    EXPECT_EQ(at, 0x8004u);
    EXPECT_EQ(pc(), 0x8000u);
  }
  EXPECT_EQ(st().debug_checks, 0u) << "the stop request is used up";
}

// State for the poll hook: the target it calls back into and the number of polls so far.
struct CallbackHost {
  SimTarget* target = nullptr;
  int polls = 0;
};

TEST_F(RdiTest, StopRequestMadeFromThePollThroughTheTable) {
  static CallbackHost callback;
  callback = {&target(), 0};
  HostInterface h = host_.interface();
  h.host_arg = &callback;
  // On its first poll the hook raises the stop through the target's own RDI_info, while execute is
  // still running, and it never returns a stop itself.
  h.poll = [](void* arg) {
    auto* c = static_cast<CallbackHost*>(arg);
    if (++c->polls == 1) c->target->RDI_info(RDISignal_Stop, nullptr, nullptr);
    return 0;
  };
  RDI_ConfigBlock config;
  config.byte_order = 0;
  // Reopens with the custom host table; byte_order 0 gives status 0.
  ASSERT_EQ(target().RDI_open(0, &config, &h), 0);
  poke(0x8000, {branch(0x8000, 0x8000)});
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
  EXPECT_EQ(pc(), 0x8000u);
  // A request made between runs is dropped when the next run starts.
  poke(0x8000, {swi(0x11)});
  set_pc(0x8000);
  ASSERT_EQ(target().RDI_info(RDISignal_Stop, nullptr, nullptr), 0);
  EXPECT_EQ(execute(), 0);
}

// A step over a branch ends at the branch target; a last handle of 0xFFFFFFFF means no point was
// hit.
TEST_F(RdiTest, StepEndsAtTheNextInstruction) {
  poke(0x8000, {mov_imm(0, 1), branch(0x8004, 0x8100)});
  poke(0x8100, {kNop});
  set_pc(0x8000);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(pc(), 0x8004u);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(pc(), 0x8100u);
  EXPECT_EQ(cycles().instructions, 2u);
  EXPECT_EQ(last_handle(), 0xFFFFFFFFu);
}

TEST_F(RdiTest, WatchpointsAreNotSupported) {
  uint32_t handle = 0;
  EXPECT_EQ(target().RDI_setwatch(0x9000, 0, 56, 0, &handle), RDI_Err_Unimplemented);
  EXPECT_EQ(target().RDI_clearwatch(1), RDI_Err_NoSuchPoint);
}

// After the reopen the breakpoint's patched word stays in memory but is no longer checked, so it
// runs as an undefined instruction, reported at 0x8004; clearing the point still restores the NOP.
TEST_F(RdiTest, PointsSurviveALaterOpenButAreNoLongerTested) {
  poke(0x8000, {kNop, kNop});
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8004, 0, 0, &handle), 0);
  HostInterface h = host_.interface();
  ASSERT_EQ(target().RDI_open(0, nullptr, &h), RDI_Err_LittleEndian);
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_Undefined) << "the patched word runs";
  EXPECT_EQ(pc(), 0x8004u);
  ASSERT_EQ(target().RDI_clearbreak(handle), 0);
  EXPECT_EQ(peek(0x8004), kNop);
}

TEST_F(RdiTest, LogTexts) {
  uint32_t level = 1;
  ASSERT_EQ(target().RDI_info(RDI_Set_Log_Level, &level, nullptr), 0);
  poke(0x8000, {swi(0x11)});
  host_.log.clear();
  uint32_t handle;
  ASSERT_EQ(target().RDI_setbreak(0x8000, 0, 0, &handle), 0);
  // The log of setbreak ends with the handle it returned, here 1.
  EXPECT_EQ(host_.log, "RDI_setbreak: address=00008000 type=0 bound=00000000\n returns 00000001\n");
  host_.log.clear();
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_BreakpointReached);
  // set_pc shows up as a CPUwrite with mask 0x10000 and the new PC, logged before the execute.
  EXPECT_EQ(host_.log,
            "RDI_CPUwrite: mode=00000013 mask=00010000\n00008000\n"
            "RDI_execute\nBreakpoint reached at 00008000\n");
  host_.log.clear();
  ASSERT_EQ(target().RDI_clearbreak(handle), 0);
  EXPECT_EQ(host_.log, "RDI_clearbreak: address=00000001\n");
  host_.log.clear();
  uint32_t values[5];
  ASSERT_EQ(target().RDI_CPUread(RDIMode_Curr, 0x1F, values), 0);
  EXPECT_EQ(host_.log.substr(0, 36), "RDI_CPUread: mode=00000013 mask=0000");
  // A CPUread with mask 0x1F logs three lines: the call and its five values.
  EXPECT_EQ(std::count(host_.log.begin(), host_.log.end(), '\n'), 3) << host_.log;
  host_.log.clear();
  uint32_t catch_mask = 0x13B;
  target().RDI_info(RDIVector_Catch, &catch_mask, nullptr);
  const char* line = "prog x";
  target().RDI_info(RDI_Set_Cmdline, const_cast<char*>(line), nullptr);
  target().RDI_info(RDIErrorP, values, nullptr);
  EXPECT_EQ(host_.log, "RDIVector_Catch 0000013b\nRDI_Set_Cmdline prog x\nRDI_ErrorP returns 0\n");
}

// The cases run in order on one target, with the open first and the close last. A log ending in
// '*' is matched as a prefix and must be a single line, so read and write log their arguments but
// not the data.
TEST_F(RdiTest, EveryProcedureLogsItsCall) {
  uint32_t level = RDILog_Calls;
  ASSERT_EQ(target().RDI_info(RDI_Set_Log_Level, &level, nullptr), 0);
  poke(0x8000, {kNop, kNop, swi(0x11)});
  set_pc(0x8000);
  struct Case {
    const char* what;
    std::function<void(SimTarget&)> call;
    const char* log;  // exact, or a prefix when it ends in '*'
  };
  // Buffers shared by the cases, which capture them by reference.
  uint32_t words[12], a, b, handle;
  const Case cases[] = {
      {"open", [](SimTarget& t) { t.RDI_open(1, nullptr, nullptr); }, "RDI_open: type = 1\n"},
      {"read", [&](SimTarget& t) { uint32_t n = 4; t.RDI_read(0x8000, words, &n); },
       "RDI_read: source=00008000 dest=*"},
      {"write", [&](SimTarget& t) { uint32_t n = 4; t.RDI_write(words, 0x8000, &n); }, "RDI_write: source=*"},
      {"CPUwrite", [&](SimTarget& t) { uint32_t v[2] = {7, 0x8000}; t.RDI_CPUwrite(RDIMode_Curr, 0x10001, v); },
       "RDI_CPUwrite: mode=00000013 mask=00010001\n00000007 00008000\n"},
      {"CPread of coprocessor 15",
       [&](SimTarget& t) { t.RDI_CPread(15, 0x1F, words); },
       "RDI_CPread: CPnum=15 mask=0000001f\n 0 5a450700  1 00000030  2 00000000  3 00000000\n 4 00000000\n"},
      {"CPwrite of coprocessor 15", [&](SimTarget& t) { uint32_t v = 0x30; t.RDI_CPwrite(15, 2, &v); },
       "RDI_CPwrite: CPnum=15 mask=00000002\n 1 00000030\n"},
      {"CPread of the floating-point registers", [&](SimTarget& t) { t.RDI_CPread(1, 0x101, words); },
       "RDI_CPread: CPnum=1 mask=00000101\n00000002 00000000 00000000 00000000\n01070000\n"},
      {"CPwrite of the floating-point registers",
       [&](SimTarget& t) { uint32_t v[5] = {1, 0x3FF00000, 0, 0, 0x01000000}; t.RDI_CPwrite(2, 0x102, v); },
       "RDI_CPwrite: CPnum=2 mask=00000102\n00000001 3ff00000 00000000 00000000\n01000000\n"},
      {"setwatch", [&](SimTarget& t) { t.RDI_setwatch(0x9000, 5, 2, 4, &handle); },
       "RDI_setwatch: address=00009000 type=5 datatype=2 bound=00000004\n"},
      {"clearwatch", [](SimTarget& t) { t.RDI_clearwatch(3); }, "RDI_clearwatch: address=00000003\n"},
      {"step", [&](SimTarget& t) { t.RDI_step(1, &handle); }, "RDI_step\n"},
      {"target", [&](SimTarget& t) { t.RDI_info(RDI_Info_Target, &a, &b); }, "RDI_Info_Target\n"},
      {"points", [&](SimTarget& t) { t.RDI_info(RDI_Info_Points, &a, &b); }, "RDI_Info_Points\n"},
      {"step information", [&](SimTarget& t) { t.RDI_info(RDI_Info_Step, &a, &b); }, "RDI_Info_Step\n"},
      {"MMU", [&](SimTarget& t) { t.RDI_info(RDI_Info_MMU, &a, &b); }, "RDI_Info_MMU\n"},
      {"cycles", [&](SimTarget& t) { t.RDI_info(RDI_Info_Cycles, words, nullptr); }, "RDI_Info_Cycles\n"},
      {"stop signal", [](SimTarget& t) { t.RDI_info(RDISignal_Stop, nullptr, nullptr); }, "RDISignal_Stop\n"},
      {"close", [](SimTarget& t) { t.RDI_close(); }, "RDI_close\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.log.clear();
    c.call(target());
    std::string expect = c.log;
    if (!expect.empty() && expect.back() == '*') {
      expect.pop_back();
      EXPECT_EQ(host_.log.substr(0, expect.size()), expect);
      EXPECT_EQ(std::count(host_.log.begin(), host_.log.end(), '\n'), 1) << host_.log;
    } else {
      EXPECT_EQ(host_.log, expect);
    }
  }
}

// With the stop at the first poll, the log names the self-branch at 0x8000 as the place of the
// interrupt.
TEST_F(RdiTest, UserInterruptIsLogged) {
  uint32_t level = RDILog_Calls;
  ASSERT_EQ(target().RDI_info(RDI_Set_Log_Level, &level, nullptr), 0);
  poke(0x8000, {branch(0x8000, 0x8000)});
  set_pc(0x8000);
  host_.stop_at_poll = 1;
  host_.log.clear();
  EXPECT_EQ(execute(), RDI_Err_UserInterrupt);
  EXPECT_EQ(host_.log, "RDI_execute\nUser interrupt at 00008000\n");
}

// The trace level writes a line per instruction with its address, word and mode, and makes one
// pause per line; after the run both the trace and the per-instruction checks are off again.
TEST_F(RdiTest, TraceWritesALinePerInstructionAndPauses) {
  uint32_t level = RDILog_Trace;
  ASSERT_EQ(target().RDI_info(RDI_Set_Log_Level, &level, nullptr), 0);
  poke(0x8000, {mov_imm(0, 1), swi(0x11)});
  set_pc(0x8000);
  EXPECT_EQ(execute(), 0);
  EXPECT_EQ(host_.log, "At 00008000 Instr e3a00001 Mode 13\nAt 00008004 Instr ef000011 Mode 13\n");
  EXPECT_EQ(host_.pauses, 2);
  EXPECT_EQ(st().debug_checks, 0u);
  EXPECT_EQ(st().trace, 0u);
}

}  // namespace
}  // namespace zel::test
