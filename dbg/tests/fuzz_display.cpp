// Fuzz target: the arguments of the display commands as a user types them.
// Each input line is read as a coprocessor description (and every register
// it describes is shown from words taken from the input), as a display range
// and as a `registers` argument, over a target with a little memory.
#include <cstring>
#include <string>

#include "dbg/dbg_coproc.h"
#include "dbg/dbg_core.h"
#include "dbg/dbg_memview.h"
#include "dbg/dbg_regview.h"
#include "dbg/standin_target.h"

namespace {

class QuietClient : public zel::dbg::CoreClient {
 public:
  void write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::dbg;
  StandinTarget target;
  target.memory_limit = 1u << 16;
  QuietClient client;
  std::unique_ptr<DebugCore> core;
  if (DebugCore::create(CoreOptions{}, nullptr, &target, &client, core)) return 0;
  uint32_t words[kCoproMaxWords + 1] = {};
  if (size) std::memcpy(words, data, std::min(size, sizeof words));
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t nl = input.find('\n', start);
    std::string line = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? input.size() + 1 : nl + 1;
    uint32_t cpnum = 0;
    CoproDescription description;
    std::string text;
    if (parse_coproc_command(line, cpnum, description) == 0)
      for (uint32_t reg = 0; reg <= description.largest; ++reg)
        if (const CoproRange* range = description.range_of(reg)) coproc_register_text(*range, words, text);
    DisplayRange range;
    std::string_view rest;
    if (parse_display_range(*core, core->execution_context(), line, 0x100, 0x40, range, rest) == 0 &&
        range.end - range.start <= 0x100)
      for (uint64_t a = range.start & ~3u; a < range.end; a += 16) examine_line(*core, uint32_t(a), 16, text);
    registers_view(*core, line, text);
  }
  return 0;
}
