// Fuzz target: assembler source text through the whole program (command
// line, both passes, the object in ZOF or a.out form, the -g line tables)
// on an in-memory file system. The first byte picks a few options; the rest
// is the source, also visible as inc.s so that GET and INCLUDE have
// something to read (itself, recursively, too). The run's guards are set
// low so that runaway loops, recursive macros and huge reservations end
// quickly, with an error.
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
  std::vector<std::string> args;
  if (flags & 1) args.push_back("-BIgend");
  if (flags & 2) args.push_back("-NOEsc");
  if (flags & 4) args.insert(args.end(), {"-ZPCS", "3/26bit/reent/nosw"});
  if (flags & 8) args.insert(args.end(), {"-CPU", "zel7m"});
  if (flags & 16) args.push_back("-NOCache");
  if (flags & 32) args.insert(args.end(), {"-ZPCS", "none"});
  if (flags & 64) args.insert(args.end(), {"-PD", "V SETA 3", "-PD", "S SETS \"x\""});
  if (flags & 128) args.push_back("-g");
  args.push_back("t.s");
  static std::FILE* sink = std::fopen("/dev/null", "w");
  {
    zel::as::AssemblerRun run(zel::ConfigBlock(kBlock), mem, sink, sink);
    // Bounds that keep one input quick: loops and areas are limited.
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
