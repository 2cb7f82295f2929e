// The file-descriptor byte link and the termios set-up of serial lines.
#include "sim/serial_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zel::serial {

// Moves bytes between the serial protocol and a file descriptor, and prepares terminal devices for
// it. FdLink::send loops until every byte is written, and recv waits with poll for a single byte.
// open_serial_line opens the device, runs make_raw_line on it and discards pending input before
// handing the descriptor to an owning FdLink. set_speed and drain also work on a descriptor that
// is not a terminal, such as a socket pair.
FdLink::FdLink(int fd, bool owns) : fd_(fd), owns_(owns) {}

FdLink::~FdLink() {
  if (owns_ && fd_ >= 0) ::close(fd_);
}

bool FdLink::send(const uint8_t* data, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd_, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The descriptor is non-blocking and full: wait up to 100 ms for room, then try the write
      // again.
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    data += n;
    count -= size_t(n);
  }
  return true;
}

int FdLink::recv(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  // An interrupted wait counts as a time-out; any other poll failure closes the link.
  if (r < 0) return errno == EINTR ? kLinkTimeout : kLinkClosed;
  if (r == 0) return kLinkTimeout;
  uint8_t b;
  ssize_t n = ::read(fd_, &b, 1);
  if (n == 1) return b;
  // A read of 0 bytes is end of file, hence kLinkClosed.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return kLinkTimeout;
  return kLinkClosed;
}

void FdLink::set_speed(uint32_t code) {
  termios t;
  if (tcgetattr(fd_, &t) != 0) return;  // not a terminal: nothing to set
  // Code 2 is 19200 baud, 3 is 38400, and any other value (0 included) is 9600.
  speed_t s = code == 2 ? B19200 : code == 3 ? B38400 : B9600;
  cfsetispeed(&t, s);
  cfsetospeed(&t, s);
  tcsetattr(fd_, TCSADRAIN, &t);
}

void FdLink::drain() {
  // On a non-terminal, recv(0) returns a negative value as soon as nothing is waiting.
  if (tcflush(fd_, TCIFLUSH) == 0) return;
  // Not a terminal: read off what is already there.
  while (recv(0) >= 0) {
  }
}

bool make_raw_line(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  // Character size, parity, two stop bits and hardware flow control are cleared explicitly before
  // 8 data bits are set.
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

std::string serial_device_for_port(uint32_t port) {
  // For example, ports 0 and 1 both reach /dev/ttyS0, while port 3 matches no case and gets no
  // device.
  switch (port < 2 ? 0x3F8 : port == 2 ? 0x2F8 : port) {
    case 0x3F8: return "/dev/ttyS0";
    case 0x2F8: return "/dev/ttyS1";
    case 0x3E8: return "/dev/ttyS2";
    case 0x2E8: return "/dev/ttyS3";
    default: return {};
  }
}

std::unique_ptr<FdLink> open_serial_line(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open serial line " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!make_raw_line(fd)) {
    error = "cannot set up serial line " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // Drops bytes that arrived before the line was set up.
  tcflush(fd, TCIFLUSH);
  return std::make_unique<FdLink>(fd, true);
}

}  // namespace zel::serial
