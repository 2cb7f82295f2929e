// Benchmark: generates N objects of 100 symbols (50 definitions, 50
// references to the next object) and 1000 relocations each, links them
// into a ZIF image in memory, and prints the time for several N so that
// the growth can be seen. Then the same objects as members of one library
// that a small object pulls in as a chain, one member per library pass (the
// worst order for the scan). Usage: bench_link [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/link.h"
#include "link/options.h"
#include "objfmt/zof_builder.h"

namespace {

using namespace zel;

// snprintf rather than string concatenation: g++ 12 warns falsely on the latter.
std::string text(const char* format, int a, int b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

std::vector<uint8_t> make_object(int i, int n) {
  ZofBuilder b;
  AreaDef c;
  c.name = text("C%d", i % 7);
  c.contents.resize(4000);
  for (int j = 0; j < 1000; ++j) {
    bool branch = j % 2 == 1;
    store32(c.contents.data() + 4 * j, branch ? 0xEBFFFFFE : 0, ByteOrder::Little);
    RelocDirective r;
    r.offset = uint32_t(4 * j);
    r.new_form = true;
    r.symbol = true;
    r.sid = uint32_t(50 + j % 50);
    r.ft = branch ? kFieldInstr : kFieldWord;
    r.pc_relative = branch;
    c.relocs.push_back(r);
  }
  b.add_area(std::move(c));
  for (int k = 0; k < 50; ++k)
    b.add_symbol({text("s%d_%d", i, k), kSymGlobal, uint32_t(80 * k), text("C%d", i % 7)});
  for (int k = 0; k < 50; ++k) b.add_symbol({text("s%d_%d", (i + 1) % n, k), kSymExternal, 0, ""});
  if (i == 0) b.entry_area = 1;
  return b.build(ByteOrder::Little);
}


// A LIB_DIRY / OFL_SYMT entry: index, length, data length, padded name.
void put_entry(std::vector<uint8_t>& out, uint32_t index, const std::string& name) {
  uint32_t length = uint32_t(12 + ((name.size() + 4) & ~std::size_t(3)));
  append32(out, index, ByteOrder::Little);
  append32(out, length, ByteOrder::Little);
  append32(out, 0, ByteOrder::Little);
  std::size_t at = out.size();
  out.resize(at + length - 12, 0);
  std::copy(name.begin(), name.end(), out.begin() + long(at));
}

// Objects 1..n-1 of the chain as library members, in reverse order so that
// each pass finds only the next link; main.o (object 0) starts the chain.
std::vector<uint8_t> make_library(int n) {
  std::vector<uint8_t> dir, symt, stamp;
  ChunkFileWriter w(ByteOrder::Little);
  const uint32_t first_member = 5;
  std::vector<std::vector<uint8_t>> members;
  for (int i = n - 1; i >= 1; --i) {
    uint32_t chunk = first_member + uint32_t(members.size());
    put_entry(dir, chunk, text("m%d", i));
    for (int k = 0; k < 50; ++k) put_entry(symt, chunk, text("s%d_%d", i, k));
    members.push_back(make_object(i, n));
  }
  append32(stamp, 1, ByteOrder::Little);
  append32(stamp, 0, ByteOrder::Little);
  w.add("LIB_DIRY", dir);
  w.add("LIB_TIME", stamp);
  w.add("LIB_VRSN", {1, 0, 0, 0});
  w.add("OFL_SYMT", symt);
  w.add("OFL_TIME", stamp);
  for (std::vector<uint8_t>& m : members) w.add("LIB_MEMB", std::move(m));
  return w.finish();
}

double link_seconds(int n, bool library) {
  std::vector<std::vector<uint8_t>> objects;
  if (library) {
    objects.push_back(make_object(0, n));
    objects.push_back(make_library(n));
  } else {
    for (int i = 0; i < n; ++i) objects.push_back(make_object(i, n));
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  auto start = std::chrono::steady_clock::now();
  link::LinkContext ctx;
  ctx.diag.out = sink;
  ctx.outputs_in_memory_only = true;
  for (std::size_t i = 0; i < objects.size(); ++i)
    ctx.files.push_back({text("o%d", int(i)), link::Qualifier::None, false, link::FileKind::Unknown,
                         std::move(objects[i])});
  if (!link::ok(link::finish_settings(ctx)) || !link::ok(link::link(ctx)) || ctx.diag.errors() > 0 ||
      ctx.outputs.empty()) {
    std::fprintf(stderr, "bench_link: the link failed\n");
    std::exit(1);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fclose(sink);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (n < 1) n = 1000;
  for (bool library : {false, true}) {
    for (int size : {n / 4, n / 2, n}) {
      if (size < 2) continue;
      double s = link_seconds(size, library);
      std::printf("%5d %s, %7d symbols, %8d relocations: %.3f s (%.2f us per relocation)\n", size,
                  library ? "chained library members" : "objects", size * 100, size * 1000, s,
                  s * 1e6 / (size * 1000.0));
    }
  }
  return 0;
}
