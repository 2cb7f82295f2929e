/*
 * Drives a simulated target through its RDI entry points for the tests: open builds a fresh
 * SimTarget wired to a RecordingHost, whose callbacks record console output, debug text, pauses,
 * polls and fatal reports and feed queued characters and lines back as input. Word helpers convert
 * to and from bytes in the target's byte order, register helpers select one register per call by a
 * mask bit, and run_words pokes code, sets the PC and steps it. Every helper except TearDown
 * dereferences target_, so open must come first.
 */
#include "sim/tests/sim_fixture.h"

#include "support/disasm.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace zel::test {

namespace {

// Valid only because interface stores this in both debug_arg and host_arg.
RecordingHost& self(void* arg) { return *static_cast<RecordingHost*>(arg); }

}  // namespace

HostInterface RecordingHost::interface() {
  HostInterface h;
  h.debug_print = [](void* arg, const char* format, va_list args) {
    char text[512];
    // Text longer than 511 characters is cut short by vsnprintf.
    std::vsnprintf(text, sizeof text, format, args);
    self(arg).log += text;
  };
  h.debug_pause = [](void* arg) { self(arg).pauses += 1; };
  h.debug_arg = this;
  h.write_char = [](void* arg, int c) { self(arg).console.push_back(char(c)); };
  h.read_char = [](void* arg) {
    auto& host = self(arg);
    // An empty queue reads as -1, the end of input.
    if (host.chars.empty()) return -1;
    int c = host.chars.front();
    host.chars.pop_front();
    return c;
  };
  h.write = [](void* arg, const char* buffer, int32_t count) {
    self(arg).console.append(buffer, size_t(count));
    return count;
  };
  h.read_line = [](void* arg, char* buffer, int32_t size) -> char* {
    auto& host = self(arg);
    if (host.lines.empty() || size < 1) return nullptr;
    std::string line = host.lines.front();
    host.lines.pop_front();
    // A line longer than size - 1 characters is truncated, and the buffer is always terminated.
    std::snprintf(buffer, size_t(size), "%s", line.c_str());
    return buffer;
  };
  h.host_arg = this;
  h.poll = [](void* arg) {
    auto& host = self(arg);
    host.polls += 1;
    // Only the poll whose count equals stop_at_poll returns 1; counting goes on, so later polls
    // return 0 again.
    return host.polls == host.stop_at_poll ? 1 : 0;
  };
  h.fatal = [](void* arg, const char* message, int status) {
    self(arg).fatal = message;
    self(arg).fatal_status = status;
  };
  return h;
}

std::ostream& operator<<(std::ostream& os, const Cycles& c) {
  return os << "{instr " << c.instructions << " S " << c.s << " N " << c.n << " I " << c.i << " C " << c.c
            << " F " << c.f << "}";
}

std::string disassemble(uint32_t word, uint32_t address) {
  char text[128];
  disasm_word_mode(word, address, text, sizeof text, nullptr, nullptr, true);
  char line[160];
  std::snprintf(line, sizeof line, "%08x: %08x  %s", unsigned(address), unsigned(word), text);
  return line;
}

void SimTest::TearDown() {
  if (target_ && target_->state()) target_->RDI_close();
}

int32_t SimTest::open(uint32_t byte_order, uint32_t memory_size, SimTargetOptions options) {
  if (target_ && target_->state()) target_->RDI_close();
  target_ = std::make_unique<SimTarget>(std::move(options));
  RDI_ConfigBlock config;
  config.byte_order = byte_order;
  config.memory_size = memory_size;
  HostInterface h = host_.interface();
  // Clearing before and after RDI_open leaves banner_ with only what opening printed and the
  // console empty for the test.
  host_.console.clear();
  int32_t status = target_->RDI_open(0, &config, &h);
  banner_ = host_.console;
  host_.console.clear();
  return status;
}

void SimTest::poke(uint32_t address, std::initializer_list<uint32_t> words) {
  poke(address, std::vector<uint32_t>(words));
}

void SimTest::poke(uint32_t address, const std::vector<uint32_t>& words) {
  // Through RDI_write in the target's byte order, as a loader would.
  for (uint32_t w : words) {
    uint8_t bytes[4];
    // For example 0x11223344 becomes bytes 44 33 22 11 little-endian and 11 22 33 44 big-endian.
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(st().big_endian ? w >> (24 - 8 * i) : w >> (8 * i));
    uint32_t n = 4;
    ASSERT_EQ(target_->RDI_write(bytes, address, &n), 0);
    address += 4;
  }
}

uint32_t SimTest::peek(uint32_t address) {
  uint8_t bytes[4];
  uint32_t n = 4;
  EXPECT_EQ(target_->RDI_read(address, bytes, &n), 0);
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= uint32_t(bytes[i]) << (st().big_endian ? 24 - 8 * i : 8 * i);
  return w;
}

void SimTest::poke_string(uint32_t address, const std::string& text) {
  // The size includes the terminating NUL, so ":tt" writes four bytes.
  uint32_t n = uint32_t(text.size() + 1);
  ASSERT_EQ(target_->RDI_write(text.c_str(), address, &n), 0);
}

std::string SimTest::peek_string(uint32_t address, size_t size) {
  std::string text(size, '\0');
  uint32_t n = uint32_t(size);
  EXPECT_EQ(target_->RDI_read(address, text.data(), &n), 0);
  return text;
}

uint32_t SimTest::reg(uint32_t n, uint32_t mode) {
  uint32_t value = 0;
  // Bit n of the mask picks the register; the accessors below use 16 for the PC, 17 for the CPSR
  // and 18 for the SPSR.
  EXPECT_EQ(target_->RDI_CPUread(mode, 1u << n, &value), 0);
  return value;
}

void SimTest::set_reg(uint32_t n, uint32_t value, uint32_t mode) {
  EXPECT_EQ(target_->RDI_CPUwrite(mode, 1u << n, &value), 0);
}

uint32_t SimTest::pc() { return reg(16); }
void SimTest::set_pc(uint32_t value) { set_reg(16, value); }
uint32_t SimTest::cpsr() { return reg(17); }
void SimTest::set_cpsr(uint32_t value) { set_reg(17, value); }
uint32_t SimTest::spsr(uint32_t mode) { return reg(18, mode); }

int32_t SimTest::step() { return target_->RDI_step(1, &handle_); }
int32_t SimTest::execute() { return target_->RDI_execute(&handle_); }

Cycles SimTest::cycles() {
  uint32_t w[12];
  EXPECT_EQ(target_->RDI_info(RDI_Info_Cycles, w, nullptr), 0);
  // Only the odd-indexed words of the twelve are read, in the order of the Cycles fields.
  return {w[1], w[3], w[5], w[7], w[9], w[11]};
}

void SimTest::run_words(uint32_t address, std::initializer_list<uint32_t> words, int count) {
  poke(address, words);
  set_pc(address);
  // Each step's status is discarded, so a failing step shows only through the state checked
  // afterwards.
  for (int i = 0; i < count; ++i) step();
}

}  // namespace zel::test
