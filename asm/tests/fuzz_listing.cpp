// Fuzz target: assembler source text through a run with a listing and the
// cross-reference, on an in-memory file system, so that the listing's
// reading of lines (fields, values, options, pass-1 notes) and the symbol
// report meet every kind of line. The first byte picks the page width and
// length (narrow, zero and ordinary) and the terse setting; the rest is the
// source, also visible as inc.s for GET and INCLUDE. The run's guards are
// set low so that runaway input ends quickly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/tests/asm_harness.h"
#include "support/config_block.h"

namespace {

const volatile unsigned char kBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                           0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  zel::as::test::MemFiles mem;
  mem.files["t.s"] = source;
  mem.files["inc.s"] = source;
  static const char* const kWidths[] = {"79", "0", "23", "30", "45", "255", "1", "132"};
  static const char* const kLengths[] = {"66", "0", "7", "12"};
  std::vector<std::string> args = {"-list", "-", "-Xref", "-WIdth", kWidths[flags & 7], "-Length",
                                   kLengths[(flags >> 3) & 3]};
  if (flags & 32) args.push_back("-NOTerse");
  if (flags & 64) args.push_back("-BIgend");
  if (flags & 128) args.push_back("-g");
  args.push_back("t.s");
  static std::FILE* sink = std::fopen("/dev/null", "w");
  {
    zel::as::AssemblerRun run(zel::ConfigBlock(kBlock), mem, sink, sink);
    run.context().max_while_iterations = 2000;
    run.context().max_area_size = 1u << 20;
    run.context().max_object_size = 4u << 20;
    run.context().max_lines_per_pass = 20000;
    try {
      run.run(args, "zelasm");
    } catch (const std::bad_alloc&) {
      run.out_of_memory();
    }
  }
  mem.collect();
  return 0;
}
