// Fuzz target: any bytes as a two-volume archive, decoded with every entry
// selected and the bytes thrown away, and as a data file of item sizes. Both
// must end, within their bounds, whatever the input.
#include <cstddef>
#include <cstdint>

#include "install/archive.h"
#include "install/pages.h"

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
  // The same bytes as a data file.
  std::vector<zel::install::DataRecord> records = {{"Tools", "*", "", 30, 12, 0}, {"Doc", "doc", "", 30, 13, 0}};
  zel::install::read_data_records(std::string(reinterpret_cast<const char*>(data), size), records);
  return 0;
}
