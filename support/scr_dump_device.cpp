// The dump screen device: the grid printed as text, keys decoded from a byte
// stream. No terminal is touched, so a full-screen program can be driven from
// a script or a test with its keys on standard input.
#include <unistd.h>

#include <cerrno>

#include "support/scr_device.h"
#include "support/scr_keys.h"

namespace zel {
namespace {

class DumpScreenDevice : public ScreenDevice {
 public:
  DumpScreenDevice(int key_fd, std::FILE* out, bool attributes)
      : out_(out), attributes_(attributes), keys_([key_fd]() -> int {
          unsigned char b;
          for (;;) {
            ssize_t n = ::read(key_fd, &b, 1);
            if (n == 1) return b;
            if (n < 0 && errno == EINTR) continue;
            return -1;
          }
        }) {}

  ScrStatus open(int, int) override { return ScrStatus::Ok; }
  void close() override { std::fflush(out_); }
  void present(const TextGrid& grid) override {
    std::fputs("=== screen ===\n", out_);
    std::fputs(grid.text().c_str(), out_);
    if (attributes_) {
      std::fputs("=== attributes ===\n", out_);
      std::fputs(grid.attributes().c_str(), out_);
    }
    std::fflush(out_);
  }
  int read_key() override { return keys_.next_key(); }
  // Pointer reports arrive in the byte stream as a terminal sends them.
  ScrInput read_input(int) override { return keys_.next_input(); }
  bool enable_mouse() override { return true; }

 private:
  std::FILE* out_;
  bool attributes_;
  KeyDecoder keys_;
};

}  // namespace

std::unique_ptr<ScreenDevice> make_dump_screen_device(int key_fd, std::FILE* out, bool attributes) {
  return std::make_unique<DumpScreenDevice>(key_fd, out, attributes);
}

}  // namespace zel
