// A board for testing the serial target without hardware: the simulator
// behind the board's side of the line protocol. It answers the host's
// messages from its own SimTarget and, while the program runs, forwards the
// console and file SWIs to the host as service requests. Its conventions are
// those written down in sim/serial_protocol.h.
#pragma once

#include "sim/serial_link.h"
#include "sim/sim_target.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zel::test {

struct SerialBoardOptions {
  uint32_t byte_order = 0;       // the board's memory: 0 little, 1 big
  uint32_t highest_level = 1;    // protocol levels the board speaks
  uint32_t lowest_level = 0;
  int field_timeout_ms = 2000;   // a message whose bytes stop coming is dropped
};

class SerialBoard {
 public:
  SerialBoard(serial::ByteLink& link, SerialBoardOptions options = {});
  ~SerialBoard();
  SerialBoard(const SerialBoard&) = delete;
  SerialBoard& operator=(const SerialBoard&) = delete;

  // Serves messages until the line closes.
  void serve();
  const std::string& banner() const { return banner_; }
  SimTarget& sim() { return sim_; }

 private:
  static int swi_hook(void* arg, SimState& st, uint32_t number);
  static void capture_char(void* arg, int c);
  static int poll_stop(void* arg);
  int forward(SimState& st, uint32_t number);
  // One message, its code already read; false when the line closed.
  bool handle(uint8_t code);
  bool handle_info();
  bool byte(uint8_t& b);
  bool word(uint32_t& w);
  void reply(std::vector<uint8_t> bytes);
  void after_resync_byte();
  uint32_t cp_words(uint32_t cpnum, uint32_t reg);
  void add_block(std::vector<uint8_t>& m, uint32_t address, uint32_t length, bool from_memory);

  serial::ByteLink& link_;
  SerialBoardOptions options_;
  SimTarget sim_;
  HostInterface host_{};
  std::string banner_;
  bool capturing_ = false;
  uint32_t level_ = 0;
  bool running_ = false;
  bool closed_ = false;
  int pending_ = -1;                       // a byte read ahead
  std::map<uint32_t, uint32_t> by_address_;  // level 0: point address -> handle
};

}  // namespace zel::test
