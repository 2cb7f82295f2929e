/*
 * Builds random machine states for a differential test and a fuzz target. Entropy supplies the
 * randomness, either from a 64-bit xorshift generator or from the bytes of a fuzz input.
 * make_bare_sim creates a reset simulator with memory and coprocessors and, optionally, a poll
 * hook that stops the run after a set number of polls. load_random_machine then fills low memory,
 * the code area, a data area, the registers, the mode and the configuration, calling
 * random_instruction for each code word. After the runs, compare_sims reports the first field in
 * which two simulators differ.
 */
#include "sim/tests/random_machine.h"

#include "sim/sim_coproc.h"
#include "sim/sim_memory.h"

#include <cstdio>
#include <cstring>

namespace zel::test {

// With fuzz data, each call packs four input bytes with the first byte highest, and missing bytes
// read as zero: a final 01 02 03 gives 0x01020300, and an exhausted input gives 0 from here on.
// Otherwise the call is a xorshift step on the 64-bit state, returning its bits 16 to 47.
uint32_t Entropy::next() {
  if (data_) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | (pos_ < size_ ? data_[pos_++] : 0);
    return v;
  }
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return uint32_t(state_ >> 16);
}

// The poll hook counts its calls and asks the run to stop once the count reaches stop_at; with the
// default stop_at of 1, the first poll stops the run.
std::unique_ptr<SimState> make_bare_sim(PollBudget* budget) {
  auto st = std::make_unique<SimState>();
  if (budget) {
    st->host.host_arg = budget;
    st->host.poll = [](void* arg) {
      auto* b = static_cast<PollBudget*>(arg);
      return ++b->polls >= b->stop_at ? 1 : 0;
    };
  }
  sim_reset(*st);
  mem_init(*st, 0);
  cp_init_all(*st);
  sim_reset(*st);
  return st;
}

namespace {

// A source or operand register is R15 one time in ten, and otherwise one of r0 to r14.
uint32_t random_register(Entropy& e) { return e.below(10) == 0 ? 15 : e.below(15); }
// Destinations are R15 rarely, so that most programs stay in their code.
uint32_t random_destination(Entropy& e) { return e.below(40) == 0 ? 15 : e.below(15); }

// An unconditional B from one address to another; the 8 accounts for the PC reading two words
// ahead. From 0 to 0x8000 the offset field is (0x8000 - 8) >> 2 = 0x1FFE.
uint32_t branch_word(uint32_t from, uint32_t to) { return 0xEA000000 | (((to - from - 8) >> 2) & 0xFFFFFF); }

}  // namespace

// The word starts as random bits, and its condition is AL with probability 7 in 10, otherwise any
// of the 16 codes. kind picks a class: 0-24 and 25-49 data processing, 50-61 and 62-69 single
// transfers, 70-75 block transfers, 76-81 branches, 82-87 fixed forms, 88-94 coprocessor, and
// 95-96 SWI; 97-99 keep the raw bits.
uint32_t random_instruction(Entropy& e, uint32_t address, uint32_t code_words) {
  uint32_t w = e.next();
  uint32_t cond = e.below(10) < 7 ? 0xE : e.below(16);
  uint32_t kind = e.below(100);
  // Replaces the register fields in bits 16-19, 12-15 and 0-3, and half the time also bits 8-11.
  auto regs = [&](uint32_t word) {
    word = (word & ~0x000FF00Fu) | random_register(e) << 16 | random_destination(e) << 12 | random_register(e);
    if (e.below(2)) word = (word & ~0xF00u) | random_register(e) << 8;
    return word;
  };
  if (kind < 25) {
    w = (w & 0x01FFFFFF) | 0x02000000;  // data processing, immediate
    w = (w & ~0x000FF000u) | random_register(e) << 16 | random_destination(e) << 12;
  } else if (kind < 50) {
    w = regs(w & 0x01FFFFFF);  // data processing, register (and the odd classes in 00-1F)
  } else if (kind < 62) {
    // Immediate-offset transfer: three times in four the offset is a multiple of 4 below 64, so
    // that addresses stay near the base register; otherwise it is 12 random bits.
    w = (w & 0x01FFF000) | 0x04000000 | (e.below(4) ? e.below(64) & ~3u : w & 0xFFF);
    w = (w & ~0x000FF000u) | random_register(e) << 16 | random_destination(e) << 12;
  } else if (kind < 70) {
    // Register-offset transfer; bit 4 is cleared so that the word stays in this form.
    w = regs((w & 0x01FFFFEF) | 0x06000000);
  } else if (kind < 76) {
    // Block transfer with a random 16-bit register list and a random base register.
    w = (w & 0x01FF0000) | 0x08000000 | (e.next() & 0xFFFF);
    w = (w & ~0x000F0000u) | random_register(e) << 16;
  } else if (kind < 82) {
    // A branch that stays inside the code.
    int32_t target = int32_t(e.below(code_words));
    // The offset is counted in words from this instruction, less 2 for the pipeline: at index 4
    // with target 1 it is 1 - 4 - 2 = -5, stored as 0xFFFFFB. Bit 24, the link bit, keeps its
    // random value.
    int32_t offset = target - int32_t((address - kRandomCodeBase) / 4) - 2;
    w = (w & 0x01000000) | 0x0A000000 | (uint32_t(offset) & 0xFFFFFF);
  } else if (kind < 88) {
    static const uint32_t forms[] = {0x00000090, 0x00200090, 0x00800090, 0x01000090, 0x01400090,
                                     0x010F0000, 0x0129F000, 0x0128F000, 0x0169F000, 0x0321F000};
    // One of ten fixed encodings, keeping only the random bits in 0-3 and 8-11; half the time the
    // register fields are randomised as well.
    w = forms[e.below(10)] | (w & 0x00000F0F);
    if (e.below(2)) w = regs(w);
  } else if (kind < 95) {
    // Coprocessor 15 is listed twice, so it is chosen with probability 2 in 5, and each of 4, 5
    // and 7 with 1 in 5.
    static const uint32_t cps[] = {4, 5, 15, 15, 7};
    uint32_t cp = cps[e.below(5)];
    w = (w & 0x00FFF0FF) | 0x0E000000 | cp << 8;
    if (e.below(3) == 0) w = (w & ~0x0E000000u) | 0x0C000000;  // LDC/STC
  } else if (kind < 97) {
    // SWI numbers are kept below 256.
    w = 0x0F000000 | (w & 0xFF);
  }
  // The chosen condition replaces the top four bits of every class, the branches included.
  return (w & 0x0FFFFFFF) | cond << 28;
}

void load_random_machine(SimState& st, Entropy& e, uint32_t code_words) {
  // Everything below the code (the vectors included) and the word after it
  // branch back into the code, so that exceptions and wild jumps into low
  // memory keep running random code.
  for (uint32_t a = 0; a < kRandomCodeBase; a += 4)
    mem_poke_word(st, a, branch_word(a, kRandomCodeBase + 4 * e.below(code_words)));
  // Each instruction is told its own address, so that branches can be computed relative to it.
  for (uint32_t i = 0; i < code_words; ++i)
    mem_poke_word(st, kRandomCodeBase + 4 * i, random_instruction(e, kRandomCodeBase + 4 * i, code_words));
  uint32_t end = kRandomCodeBase + 4 * code_words;
  // The word after the code branches back to its start, so running off the end restarts the code.
  mem_poke_word(st, end, branch_word(end, kRandomCodeBase));
  // There are 256 data words, three in four of them below 0x400, so that values loaded and used as
  // addresses or counts tend to stay small.
  for (uint32_t i = 0; i < 256; ++i) mem_poke_word(st, kRandomDataBase + 4 * i, e.below(4) ? e.below(0x400) : e.next());
  for (uint32_t i = 0; i < 16; ++i) st.test_reg[i] = e.below(200);
  // Values 0, 1 and 2 each change one setting; 3 to 7 keep the default, so five machines in eight
  // start with it.
  uint32_t config = e.below(8);
  if (config == 0) sim_set_config(st, 0, 1, e.below(2), 0);  // 26-bit configuration
  if (config == 1) sim_set_config(st, 1, 0, e.below(2), 0);  // data32 clear
  if (config == 2) sim_set_big_endian(st, 1);
  static const uint32_t modes[] = {0x10, 0x13, 0x11, 0x12, 0x17, 0x1B, 0x00, 0x03, 0x01, 0x02};
  uint32_t mode = modes[e.below(10)];
  // Only the top four flag bits and the bits in 0xC0 are random; the mode is chosen from the ten
  // listed, one in ten each.
  sim_set_cpsr(st, (e.next() & 0xF00000C0) | mode);
  for (uint32_t r = 0; r < 15; ++r) {
    uint32_t choice = e.below(4);
    // One in four values is a full random word and one in four is below 64; the other half point
    // at one of the first 200 data words, so loads and stores through them mostly hit the data
    // written above.
    uint32_t value = choice == 0 ? e.next() : choice == 1 ? e.below(64) : kRandomDataBase + 4 * e.below(200);
    // The CPSR is set first, so these writes go to the bank of the chosen mode.
    sim_set_reg(st, st.mode, r, value);
  }
  // SPSRs 1 to 5 get random values masked with 0xF00000DF.
  for (uint32_t b = 1; b < 6; ++b) st.spsr[b] = e.next() & 0xF00000DF;
  sim_set_pc(st, kRandomCodeBase);
  st.run_state = kRunRun;
}

// The checks run in a fixed order: R0-R15, the CPSR, each SPSR with its banked r8-r14, the
// counters and configuration, test_reg and then, optionally, memory. Only the first difference is
// reported, as "name: x vs y".
std::string compare_sims(const SimState& a, const SimState& b, bool with_memory) {
  char text[160];
  auto differ = [&](const char* what, uint32_t x, uint32_t y) {
    std::snprintf(text, sizeof text, "%s: %08x vs %08x", what, unsigned(x), unsigned(y));
    return std::string(text);
  };
  for (int r = 0; r < 16; ++r)
    if (a.R[r] != b.R[r]) return differ(("r" + std::to_string(r)).c_str(), a.R[r], b.R[r]);
  if (sim_get_cpsr(a) != sim_get_cpsr(b)) return differ("cpsr", sim_get_cpsr(a), sim_get_cpsr(b));
  for (int k = 0; k < 7; ++k) {
    if (a.spsr[k] != b.spsr[k]) return differ("spsr", a.spsr[k], b.spsr[k]);
    for (int r = 8; r < 15; ++r)
      if (a.banked[k][r] != b.banked[k][r]) return differ("banked", a.banked[k][r], b.banked[k][r]);
  }
  const uint32_t pairs[][2] = {{a.s_cycles, b.s_cycles},     {a.n_cycles, b.n_cycles},
                               {a.i_cycles, b.i_cycles},     {a.c_cycles, b.c_cycles},
                               {a.instructions, b.instructions}, {a.next_instr, b.next_instr},
                               {a.stop_reason, b.stop_reason}, {a.lines_asserted, b.lines_asserted},
                               {a.events_pending, b.events_pending}, {a.code32, b.code32},
                               {a.data32, b.data32},         {a.big_endian, b.big_endian}};
  const char* names[] = {"S", "N", "I", "C", "instructions", "next_instr", "stop_reason", "lines",
                         "events", "code32", "data32", "big_endian"};
  for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i)
    if (pairs[i][0] != pairs[i][1]) return differ(names[i], pairs[i][0], pairs[i][1]);
  for (int i = 0; i < 16; ++i)
    if (a.test_reg[i] != b.test_reg[i]) return differ("test_reg", a.test_reg[i], b.test_reg[i]);
  if (!with_memory) return {};
  for (uint32_t p = 0; p < kPageCount; ++p) {
    const uint8_t* pa = a.page_table[p];
    const uint8_t* pb = b.page_table[p];
    // Pages skipped here are only those that are blank on both sides; a blank page on one side is
    // still compared with a written page on the other.
    bool blank_a = pa == a.blank_page, blank_b = pb == b.blank_page;
    if (blank_a && blank_b) continue;
    // The whole-page memcmp is a quick filter; the loop then finds the first differing word and
    // reports it as the page number shifted left 16 bits, or'd with the offset.
    if (std::memcmp(pa, pb, kPageSize) != 0) {
      for (uint32_t o = 0; o < kPageSize; o += 4)
        if (std::memcmp(pa + o, pb + o, 4) != 0)
          return differ("memory word", p << 16 | o, 0) + " differs";
    }
  }
  return {};
}

}  // namespace zel::test
