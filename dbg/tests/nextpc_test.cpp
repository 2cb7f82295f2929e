// The next-PC decoder against the simulator: each instruction is executed
// for one step on the simulator and the PC it reaches must be the one the
// decoder predicts. Calls stepped over and the infinite-loop check are
// checked on their own.
#include <gtest/gtest.h>

#include <map>

#include "dbg/dbg_errors.h"
#include "dbg/dbg_nextpc.h"
#include "sim/sim_target.h"
#include "support/byte_order.h"

namespace zel::dbg {
namespace {

constexpr uint32_t kPc = 0x9000;

struct Case {
  const char* name;
  uint32_t word;
  uint32_t cpsr;  // flags and mode
};

// r1 = 0xA000 (memory with known words), r2 = 3, lr = 0x9400, sp = 0xA010.
const Case kCases[] = {
    {"condition_fails", 0x0A000010, 0x000000D3},      // BEQ, Z clear
    {"condition_passes", 0x0A000010, 0x400000D3},     // BEQ, Z set
    {"branch_back", 0xEAFFFFF0, 0x000000D3},
    {"branch_link_into", 0xEB000020, 0x000000D3},
    {"mov_pc_lr", 0xE1A0F00E, 0x000000D3},
    {"add_pc_pc_shifted", 0xE08FF102, 0x000000D3},    // ADD pc, pc, r2, LSL #2
    {"add_pc_pc_regshift", 0xE08FF21E, 0x000000D3},   // ADD pc, pc, lr, LSL r2
    {"sub_pc_lr_4", 0xE24EF004, 0x000000D3},
    {"rsb_pc", 0xE26EF000, 0x000000D3},               // RSB pc, lr, #0 (wraps)
    {"adc_pc_carry", 0xE0AEF002, 0x200000D3},         // ADC pc, lr, r2 with C
    {"mvn_pc", 0xE1E0F001, 0x000000D3},               // MVN pc, r1
    {"ldr_pc_pre", 0xE591F004, 0x000000D3},           // LDR pc, [r1, #4]
    {"ldr_pc_post", 0xE491F004, 0x000000D3},          // LDR pc, [r1], #4
    {"ldr_pc_down", 0xE511F004, 0x000000D3},          // LDR pc, [r1, #-4]
    {"ldr_pc_reg", 0xE791F102, 0x000000D3},           // LDR pc, [r1, r2, LSL #2]
    {"ldmia_pc", 0xE8BD8001, 0x000000D3},             // LDMIA sp!, {r0, pc}
    {"ldmdb_pc", 0xE911A800, 0x000000D3},             // LDMDB r1, {fp, sp, pc}
    {"ldmib_pc", 0xE9918002, 0x000000D3},             // LDMIB r1, {r1, pc}
    {"ldmda_pc", 0xE8118004, 0x000000D3},             // LDMDA r1, {r2, pc}
    {"plain_add", 0xE0811002, 0x000000D3},
    {"str_pc_is_not_a_jump", 0xE581F000, 0x000000D3},
    {"cmp_pc_is_not_a_jump", 0xE15F0001, 0x000000D3},
};

class NextPcVsSimulator : public ::testing::TestWithParam<Case> {};

TEST_P(NextPcVsSimulator, Agrees) {
  const Case& c = GetParam();
  SimTargetOptions options;
  SimTarget sim(options);
  RDI_ConfigBlock config;
  config.byte_order = 0;
  HostInterface host;
  ASSERT_EQ(sim.RDI_open(0, &config, &host), 0);
  std::map<uint32_t, uint32_t> memory;
  for (uint32_t i = 0; i < 8; ++i) memory[0x9FF0 + 4 * i] = 0x9100 + 0x40 * i;
  for (uint32_t i = 0; i < 8; ++i) memory[0xA010 + 4 * i] = 0x9800 + 0x40 * i;
  memory[kPc] = c.word;
  for (auto [a, w] : memory) {
    uint8_t b[4];
    store32(b, w, ByteOrder::Little);
    uint32_t n = 4;
    ASSERT_EQ(sim.RDI_write(b, a, &n), 0);
  }
  uint32_t regs[15] = {0, 0xA000, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA010, 0x9400};
  ASSERT_EQ(sim.RDI_CPUwrite(RDIMode_Curr, 0x7fff, regs), 0);
  uint32_t pc_cpsr[2] = {kPc, c.cpsr};
  ASSERT_EQ(sim.RDI_CPUwrite(RDIMode_Curr, RDIReg_PC | RDIReg_CPSR, pc_cpsr), 0);

  MachineView m;
  m.reg = [&](unsigned r) { return regs[r]; };
  m.read_word = [&](uint32_t a, uint32_t& w) {
    auto it = memory.find(a);
    w = it == memory.end() ? 0 : it->second;
    return true;
  };
  m.cpsr = c.cpsr;
  m.mode32 = true;
  NextPc predicted;
  ASSERT_EQ(next_pc(m, kPc, c.word, true, predicted), 0);

  uint32_t handle;
  sim.RDI_step(1, &handle);
  uint32_t pc = 0;
  ASSERT_EQ(sim.RDI_CPUread(RDIMode_Curr, RDIReg_PC, &pc), 0);
  EXPECT_EQ(predicted.pc, pc) << std::hex << c.word;
  sim.RDI_close();
}

INSTANTIATE_TEST_SUITE_P(Words, NextPcVsSimulator, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

MachineView flat_memory(std::map<uint32_t, uint32_t>& memory, uint32_t cpsr, bool mode32) {
  MachineView m;
  m.reg = [](unsigned r) { return r == 14 ? 0x9400u : 0u; };
  m.read_word = [&memory](uint32_t a, uint32_t& w) {
    auto it = memory.find(a);
    w = it == memory.end() ? 0 : it->second;
    return true;
  };
  m.cpsr = cpsr;
  m.mode32 = mode32;
  return m;
}

TEST(NextPc, CallsSteppedOverReturnAfterTheirInlineData) {
  std::map<uint32_t, uint32_t> memory;
  // BL to a branch to the counting routine, which skips 4 or 8 bytes.
  memory[0x9100] = 0xEA00003E;  // B 0x9200
  const uint32_t routine[] = {0xe3cee3ff, 0xe59ec000, 0xe28cc001, 0xe58ec000};
  for (uint32_t i = 0; i < 4; ++i) memory[0x9200 + 4 * i] = routine[i];
  memory[0x9220] = 0xe28ef008;
  MachineView m = flat_memory(memory, 0xD3, true);
  NextPc next;
  ASSERT_EQ(next_pc(m, kPc, 0xEB00003E, false, next), 0);  // BL 0x9100
  EXPECT_TRUE(next.is_call);
  EXPECT_EQ(next.pc, kPc + 12);
  memory[0x9220] = 0xe28ef004;
  ASSERT_EQ(next_pc(m, kPc, 0xEB00003E, false, next), 0);
  EXPECT_EQ(next.pc, kPc + 8);
  memory[0x9220] = 0;
  ASSERT_EQ(next_pc(m, kPc, 0xEB00003E, false, next), 0);
  EXPECT_EQ(next.pc, kPc + 4);
  ASSERT_EQ(next_pc(m, kPc, 0xEF000011, false, next), 0);  // SWI: a call
  EXPECT_TRUE(next.is_call);
  EXPECT_EQ(next.pc, kPc + 4);
}

TEST(NextPc, RefusesWhatItCannotFollow) {
  std::map<uint32_t, uint32_t> memory;
  MachineView m = flat_memory(memory, 0xD3, true);
  NextPc next;
  EXPECT_EQ(next_pc(m, kPc, 0xEAFFFFFE, true, next), kInfiniteLoop);  // B .
  EXPECT_EQ(next_pc(m, kPc, 0xE00F0091, true, next), kBadPcUpdate);   // MUL pc, r1, r0
  EXPECT_EQ(next_pc(m, kPc, 0xE5D1F000, true, next), kBadPcUpdate);   // LDRB pc, [r1]
}

TEST(NextPc, TwentySixBitModesKeepOnlyTheAddressBits) {
  std::map<uint32_t, uint32_t> memory;
  MachineView m = flat_memory(memory, 0xF0000003, false);
  m.reg = [](unsigned r) { return r == 14 ? 0xFC009403u : 0u; };
  NextPc next;
  ASSERT_EQ(next_pc(m, kPc, 0xE1A0F00E, true, next), 0);  // MOV pc, lr
  EXPECT_EQ(next.pc, 0x9400u);
}

}  // namespace
}  // namespace zel::dbg
