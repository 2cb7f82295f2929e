// A simulator opened through its RDI table with a host interface that
// records console output, log lines, pauses and polls and serves queued
// console input; plus the helpers the tests share (load words, set and read
// registers, run, step, read the counters, disassemble for messages).
#pragma once

#include "sim/rdi.h"
#include "sim/sim_state.h"
#include "sim/sim_target.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace zel::test {

struct RecordingHost {
  std::string console;
  std::string log;
  std::deque<int> chars;
  std::deque<std::string> lines;
  int pauses = 0;
  int polls = 0;
  int stop_at_poll = -1;  // the poll with this number asks to stop
  std::string fatal;
  int fatal_status = 0;

  HostInterface interface();
};

// Counters as RDI_Info_Cycles reports them.
struct Cycles {
  uint32_t instructions, s, n, i, c, f;
  bool operator==(const Cycles&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Cycles& c);

std::string disassemble(uint32_t word, uint32_t address);

class SimTest : public ::testing::Test {
 public:
  void SetUp() override { open(); }
  void TearDown() override;

  // Opens (or reopens) the simulator: byte order 0 little, 1 big, 2 none.
  int32_t open(uint32_t byte_order = 0, uint32_t memory_size = 0, SimTargetOptions options = {});

  SimState& st() { return *target_->state(); }
  SimTarget& target() { return *target_; }

  void poke(uint32_t address, std::initializer_list<uint32_t> words);
  void poke(uint32_t address, const std::vector<uint32_t>& words);
  uint32_t peek(uint32_t address);
  void poke_string(uint32_t address, const std::string& text);
  std::string peek_string(uint32_t address, size_t size);

  uint32_t reg(uint32_t n, uint32_t mode = RDIMode_Curr);
  void set_reg(uint32_t n, uint32_t value, uint32_t mode = RDIMode_Curr);
  uint32_t pc();
  void set_pc(uint32_t value);
  uint32_t cpsr();
  void set_cpsr(uint32_t value);
  uint32_t spsr(uint32_t mode = RDIMode_Curr);

  int32_t step();
  int32_t execute();
  uint32_t last_handle() const { return handle_; }
  Cycles cycles();

  // Loads words at address, sets the PC there and steps count instructions.
  void run_words(uint32_t address, std::initializer_list<uint32_t> words, int count = 1);

  RecordingHost host_;
  std::string banner_;  // what the last open wrote (host_.console starts empty after it)
  std::unique_ptr<SimTarget> target_;
  uint32_t handle_ = 0;
};

}  // namespace zel::test
