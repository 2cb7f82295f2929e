// Random machines for the differential test and the fuzz target: a bare
// simulator (memory and coprocessors, no monitor, so every SWI takes the
// exception and no host file is touched), random code shaped towards the
// instruction classes, random registers pointing into a data area, and a
// field-by-field comparison of two simulators.
#pragma once

#include "sim/sim_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::test {

// A source of random numbers: a generator or the bytes of a fuzz input.
class Entropy {
 public:
  explicit Entropy(uint64_t seed) : state_(seed ? seed : 1) {}
  Entropy(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t next();
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
  bool exhausted() const { return data_ && pos_ >= size_; }

 private:
  uint64_t state_ = 1;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0, pos_ = 0;
};

constexpr uint32_t kRandomCodeBase = 0x8000;
constexpr uint32_t kRandomDataBase = 0x20000;

// Stops a run at the poll with this number (the poll hook's argument).
struct PollBudget {
  int polls = 0;
  int stop_at = 1;
};

std::unique_ptr<SimState> make_bare_sim(PollBudget* budget = nullptr);

uint32_t random_instruction(Entropy& e, uint32_t address, uint32_t code_words);

// Loads code_words random instructions and a data area, and sets random
// registers and a random mode (including the 26-bit ones and, sometimes, the
// 26-bit configuration).
void load_random_machine(SimState& st, Entropy& e, uint32_t code_words);

// Empty when equal; otherwise the first difference.
std::string compare_sims(const SimState& a, const SimState& b, bool with_memory);

}  // namespace zel::test
