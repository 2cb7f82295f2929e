// The byte link under the serial protocol: a small interface (send, receive
// with a time-out, line speed, drain) with one implementation over a file
// descriptor. A serial device or pseudo-terminal is set up with termios as
// the protocol wants it: raw, 8 data bits, no parity, 1 stop bit, no flow
// control. Tests put a socket pair or a pseudo-terminal's other side under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::serial {

// recv() results besides a byte.
constexpr int kLinkTimeout = -1;
constexpr int kLinkClosed = -2;

class ByteLink {
 public:
  virtual ~ByteLink() = default;
  // Sends all bytes; false when the line is gone.
  virtual bool send(const uint8_t* data, size_t count) = 0;
  // The next byte, kLinkTimeout after timeout_ms (negative: wait for ever),
  // or kLinkClosed. An interrupted wait counts as a time-out.
  virtual int recv(int timeout_ms) = 0;
  // Line-speed code 0, 2 or 3 (anything else is 9600 baud).
  virtual void set_speed(uint32_t code) = 0;
  // Discards whatever has been received and not yet read.
  virtual void drain() = 0;
};

class FdLink final : public ByteLink {
 public:
  // Takes ownership of fd when owns is true.
  FdLink(int fd, bool owns);
  ~FdLink() override;
  FdLink(const FdLink&) = delete;
  FdLink& operator=(const FdLink&) = delete;
  bool send(const uint8_t* data, size_t count) override;
  int recv(int timeout_ms) override;
  void set_speed(uint32_t code) override;
  void drain() override;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owns_;
};

// Sets a terminal device to the protocol's raw 8N1 form at 9600 baud.
// False (errno set) when fd is not a terminal.
bool make_raw_line(int fd);

// The host device of a port number: 1 (or anything below 2) and 0x3F8 the
// first serial port, 2 and 0x2F8 the second, 0x3E8 the third, 0x2E8 the
// fourth; any other value has no device (empty).
std::string serial_device_for_port(uint32_t port);

// Opens a serial device or pseudo-terminal by path and sets it up. Null on
// failure with error set to a message.
std::unique_ptr<FdLink> open_serial_line(const std::string& path, std::string& error);

}  // namespace zel::serial
