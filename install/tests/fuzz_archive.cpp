// Fuzz target: any bytes as a two-volume archive, decoded with every entry
// selected and the bytes thrown away. It must end with a status, within its
// bounds, whatever the input.
#include <cstddef>
#include <cstdint>

#include "install/archive.h"

namespace {

struct NullOutput : zel::install::ArchiveOutput {
  bool enter_directory(const std::vector<std::string>&, bool, bool& selected) override {
    selected = true;
    return true;
  }
  bool leave_directory(const std::vector<std::string>&, bool) override { return true; }
  bool begin_file(const std::vector<std::string>&, bool, uint32_t, bool& install) override {
    install = true;
    return true;
  }
  bool write(const uint8_t*, std::size_t) override { return true; }
  bool end_file() override { return true; }
  void abandon_file() override {}
  void bad_name(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::size_t half = size / 2;
  zel::install::BitReader bits([&](int number, std::vector<uint8_t>& bytes) {
    if (number == 1) bytes.assign(data, data + half);
    else if (number == 2) bytes.assign(data + half, data + size);
    else return false;
    return true;
  });
  NullOutput out;
  zel::install::unpack_archive(bits, out);
  return 0;
}
