// The serial remote target: the RDI procedure table implemented as messages
// to a board running the monitor (sim/serial_protocol.h), over a ByteLink.
// While the board runs the program it asks the host for console and file
// services; they are served by KalmonServices with the board's memory
// reached through RDI_read/RDI_write.
//
// An unexpected or missing reply resynchronises the line and gives status 1.
// A stop (information 256) is sent only from the receive loop, between
// messages, never in the middle of another message.
#pragma once

#include "sim/kalmon_services.h"
#include "sim/rdi.h"
#include "sim/serial_link.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {

struct SerialTargetOptions {
  // A device path (a serial device, USB adapter or pseudo-terminal); empty:
  // the port number of the configuration (word 2) chooses the device.
  std::string port_path;
  // A link already set up (tests): used instead of opening any device.
  std::unique_ptr<serial::ByteLink> link;
  // Host streams of the monitor's console handles.
  KalmonConsole console;
  // Milliseconds a reply may take before it counts as lost (the line is then
  // resynchronised); negative: wait for ever, as a real line does. Execute
  // and step wait for ever regardless: the program may run for any time.
  int reply_timeout_ms = -1;
};

class SerialTarget final : public RDI_ProcTable {
 public:
  explicit SerialTarget(SerialTargetOptions options);
  ~SerialTarget() override;

  int32_t RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) override;
  int32_t RDI_close() override;
  int32_t RDI_read(uint32_t source, void* dest, uint32_t* nbytes) override;
  int32_t RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) override;
  int32_t RDI_CPUread(uint32_t mode, uint32_t mask, uint32_t* values) override;
  int32_t RDI_CPUwrite(uint32_t mode, uint32_t mask, const uint32_t* values) override;
  int32_t RDI_CPread(uint32_t cpnum, uint32_t mask, uint32_t* values) override;
  int32_t RDI_CPwrite(uint32_t cpnum, uint32_t mask, const uint32_t* values) override;
  int32_t RDI_setbreak(uint32_t address, uint32_t type, uint32_t bound, uint32_t* handle) override;
  int32_t RDI_clearbreak(uint32_t handle) override;
  int32_t RDI_setwatch(uint32_t address, uint32_t type, uint32_t datatype, uint32_t bound,
                       uint32_t* handle) override;
  int32_t RDI_clearwatch(uint32_t handle) override;
  int32_t RDI_execute(uint32_t* handle) override;
  int32_t RDI_step(uint32_t count, uint32_t* handle) override;
  int32_t RDI_info(uint32_t code, void* first, void* second) override;
  int32_t RDI_pointinq(uint32_t* address, uint32_t type, uint32_t datatype, uint32_t* bound) override;

  // Asks a running program to stop; the stop goes out from the receive loop.
  // Safe to call from a signal handler.
  void request_stop() { stop_requested_.store(true); }

  uint32_t rdi_level() const { return rdi_level_; }
  // Set when the port could not be opened: the message the front end shows.
  const std::string& open_error() const { return open_error_; }

 private:
  class Remote;  // the board's memory as a TargetMemory
  struct Arg;

  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void log_values(const char* header, uint32_t a, uint32_t mask, const uint32_t* values, uint32_t count);
  void begin_call();
  bool send(const std::vector<uint8_t>& bytes);
  // One byte of a reply; false when it is lost (time-out or closed line).
  bool get(uint8_t& b, bool running = false);
  bool get_word(uint32_t& w, bool running = false);
  // Reads the reply's "_"; anything else resynchronises.
  bool start_reply(bool running = false);
  int32_t resync();
  // Reads the status byte that ends a reply (1 after a resynchronisation).
  int32_t finish(bool ok);
  int32_t simple(const std::vector<uint8_t>& message);
  int32_t run(const std::vector<uint8_t>& message, uint32_t* handle);
  bool serve_request();
  bool read_arg(uint8_t kind, Arg& arg);
  uint32_t serve(uint32_t swi, std::vector<Arg>& args, bool& has_result);
  int32_t open_line(const RDI_ConfigBlock* config);
  void read_banner();
  uint32_t words_of(uint32_t cpnum, uint32_t mask) const;

  SerialTargetOptions options_;
  std::unique_ptr<serial::ByteLink> link_;
  const HostInterface* host_ = nullptr;
  HostInterface null_host_{};
  KalmonServices services_;
  uint32_t log_level_ = 0;
  uint32_t rdi_level_ = 0;
  uint32_t line_speed_ = 0;
  uint32_t vector_catch_ = 0;
  std::string command_line_;
  std::vector<uint8_t> descriptions_[16];  // words per register
  std::atomic<bool> stop_requested_{false};
  bool running_ = false;
  bool stop_sent_ = false;
  std::string open_error_;
};

std::unique_ptr<RDI_ProcTable> make_serial_target(SerialTargetOptions options);


}  // namespace zel
