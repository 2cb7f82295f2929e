// Fuzz target: a whole shared-library link of a fuzzed object, built in
// memory. The first byte chooses the reentrant stub (bit 0) and a case-
// insensitive link (bit 1); the description, written once to a temporary
// file, exports functions and data in both forms and shares data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "link/link.h"
#include "link/options.h"

namespace {

std::string description_file() {
  static const std::string path = [] {
    char name[] = "/tmp/zel_fuzz_shl_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    static const char text[] = "> lib(-) 1 0x20 \"ab\"\n+ fuzz\n+ (data) fuzz(D)\nf\ng(fuzz)\nmain\nx(fuzz)\n";
    if (write(fd, text, sizeof text - 1) != ssize_t(sizeof text - 1)) std::abort();
    close(fd);
    static std::string keep = name;
    std::atexit([] { unlink(keep.c_str()); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  using namespace zel::link;
  LinkContext ctx;
  ctx.diag.out = sink;
  ctx.listing = sink;
  ctx.outputs_in_memory_only = true;
  LinkSettings& s = ctx.settings;
  s.kind = OutputKind::Shl;
  s.shl_file = description_file();
  s.reentrant = data[0] & 1;
  s.ignore_case = data[0] & 2;
  s.output = "fuzz-stub";
  s.verbosity = 3;
  s.map = true;
  s.symbols_file = "-";
  ctx.files.push_back({"fuzz", Qualifier::None, false, FileKind::Unknown, std::vector<uint8_t>(data + 1, data + size)});
  if (ok(finish_settings(ctx))) link(ctx);
  return 0;
}
