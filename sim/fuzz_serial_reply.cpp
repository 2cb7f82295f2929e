// Fuzz target: the serial target's reply parser. The input is everything the
// board says, in answer to a fixed sequence of RDI calls (open, reads, CPU
// and coprocessor registers, points, execute and step with their service
// requests, information calls, close). Services run sandboxed. Nothing may
// crash, hang, or write outside the caller's buffers, whose guard bytes are
// checked after every call.
#include "sim/serial_target.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zel;

namespace {

// A line whose board speaks the fuzz input and then hangs up.
class FuzzLink final : public serial::ByteLink {
 public:
  FuzzLink(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool send(const uint8_t*, size_t) override { return true; }
  int recv(int) override { return pos_ < size_ ? data_[pos_++] : serial::kLinkClosed; }
  void set_speed(uint32_t) override {}
  void drain() override {}

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint8_t kGuard = 0xA5;

// A buffer of n bytes followed by guard bytes.
struct Guarded {
  explicit Guarded(size_t n) : bytes(n + 64, kGuard), size(n) {}
  void check() const {
    for (size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) std::abort();
  }
  uint8_t* data() { return bytes.data(); }
  uint32_t* words() { return reinterpret_cast<uint32_t*>(bytes.data()); }
  std::vector<uint8_t> bytes;
  size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SerialTargetOptions options;
  options.link = std::make_unique<FuzzLink>(data, size);
  options.reply_timeout_ms = 0;
  options.console.sandbox = true;
  static std::FILE* sink = std::fopen("/dev/null", "w+");
  options.console.in = options.console.out = options.console.err = sink;
  SerialTarget target(std::move(options));
  HostInterface host;
  RDI_ConfigBlock config;
  target.RDI_open(10, &config, &host);

  Guarded read(300);
  uint32_t n = 300;
  target.RDI_read(0x8000, read.data(), &n);
  read.check();
  if (n > 300) std::abort();
  Guarded regs(19 * 4);
  target.RDI_CPUread(255, 0x7FFFF, regs.words());
  regs.check();
  Guarded fp(34 * 4);
  target.RDI_CPread(1, 0xFFFFFFFF, fp.words());
  fp.check();
  uint32_t handle = 0, address = 0x8000, bound = 0;
  target.RDI_setbreak(0x8000, 5, 0x10, &handle);
  target.RDI_pointinq(&address, 0, 0, &bound);
  target.RDI_execute(&handle);
  target.RDI_step(1, &handle);
  Guarded cycles(12 * 4);
  target.RDI_info(RDI_Info_Cycles, cycles.words(), nullptr);
  cycles.check();
  uint32_t words[2];
  target.RDI_info(RDI_Info_Target, &words[0], &words[1]);
  target.RDI_execute(&handle);
  target.RDI_close();
  return 0;
}
