// Fuzz target: pass 2's replay of pass-1 line records against pass 2
// reading every line again. The source (after a first byte of options, as
// for fuzz_asm_source; also visible as inc.s) is assembled both ways and
// everything must agree: exit status, standard output, diagnostics and
// every file written. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/tests/asm_harness.h"
#include "support/config_block.h"

namespace {

const volatile unsigned char kBlock[16] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 16, 2,
                                           0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06};

struct Outcome {
  int status = 0;
  std::string out, err;
  std::map<std::string, std::string> written;
};

std::string take(std::FILE* f, char*& buffer, std::size_t& size) {
  std::fclose(f);
  std::string s(buffer, size);
  std::free(buffer);
  return s;
}

Outcome assemble(const std::string& source, const std::vector<std::string>& args, bool records) {
  zel::as::test::MemFiles mem;
  mem.files["t.s"] = source;
  mem.files["inc.s"] = source;
  char *out_buf = nullptr, *err_buf = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* err = open_memstream(&err_buf, &err_size);
  Outcome o;
  {
    zel::as::AssemblerRun run(zel::ConfigBlock(kBlock), mem, out, err);
    run.context().records.enabled = records;
    run.context().records.base_limit = 300;  // so that long runs meet the limit
    run.context().max_while_iterations = 2000;
    run.context().max_area_size = 1u << 20;
    run.context().max_object_size = 4u << 20;
    run.context().max_lines_per_pass = 20000;
    try {
      o.status = run.run(args, "zelasm");
    } catch (const std::bad_alloc&) {
      o.status = run.out_of_memory();
    }
  }
  mem.collect();
  o.out = take(out, out_buf, out_size);
  o.err = take(err, err_buf, err_size);
  o.written = mem.written;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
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
  Outcome replayed = assemble(source, args, true);
  Outcome reread = assemble(source, args, false);
  if (replayed.status != reread.status || replayed.out != reread.out || replayed.err != reread.err ||
      replayed.written != reread.written) {
    std::fprintf(stderr, "replayed and re-read passes differ\n--- replayed (%d)\n%s\n--- re-read (%d)\n%s\n",
                 replayed.status, replayed.err.c_str(), reread.status, reread.err.c_str());
    std::abort();
  }
  return 0;
}
