// Fuzz target: random machines running under the monitor, so that their SWIs
// reach the monitor's services and exception glue with whatever registers
// and memory the input gives them: names and buffers anywhere, any lengths
// and handles, register dumps, vector entries and handler returns in any
// mode. The services run sandboxed (memory streams for files, no host
// commands), and the console is fed from the input. Nothing may crash, hang
// or write outside the simulated machine.
#include "sim/kalmon.h"
#include "sim/sim_exec.h"
#include "sim/sim_memory.h"
#include "sim/tests/random_machine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace zel;
using namespace zel::test;

namespace {

struct FuzzHost {
  Entropy* input;
  uint64_t written = 0;  // console bytes; a write fails past the budget
  int polls = 0;
};

FuzzHost& self(void* arg) { return *static_cast<FuzzHost*>(arg); }

bool g_terminal = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  constexpr uint32_t kWords = 64;
  Entropy e(data + 2, size - 2);
  FuzzHost fuzz{&e};
  g_terminal = data[0] & 1;

  auto st = make_bare_sim();
  st->host.host_arg = &fuzz;
  st->host.write_char = [](void* arg, int) { self(arg).written += 1; };
  st->host.read_char = [](void* arg) {
    FuzzHost& h = self(arg);
    return h.input->exhausted() ? -1 : int(h.input->next() & 0xFF);
  };
  st->host.write = [](void* arg, const char*, int32_t count) {
    FuzzHost& h = self(arg);
    h.written += uint64_t(count);
    return h.written > 65536 ? 0 : count;
  };
  st->host.read_line = [](void* arg, char* buffer, int32_t n) -> char* {
    FuzzHost& h = self(arg);
    if (h.input->exhausted() || n < 1) return nullptr;
    int32_t len = int32_t(h.input->below(uint32_t(n)));
    for (int32_t i = 0; i < len; ++i) buffer[i] = char(h.input->next());
    buffer[len] = 0;
    return buffer;
  };
  st->host.poll = [](void* arg) { return ++self(arg).polls >= 2 ? 1 : 0; };

  load_random_machine(*st, e, kWords);
  KalmonConsole console;
  console.in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  console.out = fmemopen(nullptr, 64, "w+");
  console.err = console.out;
  console.is_terminal = [](std::FILE*) { return g_terminal; };
  console.sandbox = true;
  if (!console.in || !console.out) return 0;
  kalmon_init(*st, {}, console);
  // Sometimes the vectors are caught, so that runs also end in stops.
  st->vector_catch = data[1] & 1 ? e.next() & 0x1FF : 0;
  sim_set_pc(*st, kRandomCodeBase);
  for (int run = 0; run < 3 && !st->fatal_status; ++run) {
    st->stop_reason = 0;
    sim_run(*st);
    sim_set_pc(*st, kRandomCodeBase);
  }
  // Closing the monitor releases every stream the program opened.
  kalmon_exit(*st);
  std::fclose(console.in);
  std::fclose(console.out);
  return 0;
}
