// Source texts, read or mapped, and the guard against a mapped file that
// shrinks under the run.
#include "asm/source_text.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asm/messages.h"

namespace zel::as {
namespace {

// What the fault handler reads: fixed tables written only by the run's own
// thread, each entry made whole before it is marked in use. Sources beyond
// the table are read instead of mapped.
constexpr int kGuardedTexts = 64;
constexpr int kGuardedOutputs = 8;
constexpr std::size_t kNameRoom = 512;

struct GuardedText {
  std::atomic<bool> used{false};
  uintptr_t start = 0, end = 0;
  char name[kNameRoom] = {};
};
struct GuardedOutput {
  std::atomic<bool> used{false};
  CreatedOutput created;
  char path[4096] = {};
};

GuardedText g_texts[kGuardedTexts];
GuardedOutput g_outputs[kGuardedOutputs];
bool g_handler_installed = false;
struct sigaction g_previous;

void put(const char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= std::size_t(w);
  }
}

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  for (const GuardedText& t : g_texts) {
    if (!t.used.load(std::memory_order_acquire) || at < t.start || at >= t.end) continue;
    // "File "NAME" could not all be loaded", as a fatal error, with the
    // line that ends every terminated run.
    const char* format = msg::kFileCouldNotAllBeLoaded;
    const char* hole = std::strstr(format, "%s");
    put(msg::kFatalPrefix);
    if (hole) {
      char head[128];
      std::size_t n = std::size_t(hole - format) < sizeof head - 1 ? std::size_t(hole - format) : sizeof head - 1;
      std::memcpy(head, format, n);
      head[n] = '\0';
      put(head);
      put(t.name);
      put(hole + 2);
    } else {
      put(format);
    }
    put("\n");
    put(msg::kAssemblyTerminated);
    put("\n");
    for (const GuardedOutput& o : g_outputs)
      if (o.used.load(std::memory_order_acquire)) remove_created_output(o.path, o.created);
    ::_exit(8);
  }
  // Not a fault on a source: whatever was in place before handles it.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) return g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
    return g_previous.sa_handler(sig);
  }
  ::signal(sig, SIG_DFL);  // the faulting access runs again and ends the run
}

void install_handler() {
  if (g_handler_installed) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &g_previous) == 0) g_handler_installed = true;
}

int take_text_slot(const void* start, std::size_t size, const std::string& name) {
  for (int i = 0; i < kGuardedTexts; ++i) {
    GuardedText& t = g_texts[i];
    if (t.used.load(std::memory_order_relaxed)) continue;
    t.start = reinterpret_cast<uintptr_t>(start);
    t.end = t.start + size;
    std::size_t n = name.size() < kNameRoom - 1 ? name.size() : kNameRoom - 1;
    std::memcpy(t.name, name.data(), n);
    t.name[n] = '\0';
    t.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

// A margin of zeros after the text, which no line reaches (a zero ends no
// line, and the readers stop at the size).
SourceText::SourceText(std::string text) : owned_(std::move(text)), size_(owned_.size()) {
  owned_.append(16, '\0');
  data_ = owned_.data();
  readable_ = owned_.size();
}

SourceText::~SourceText() {
  if (guard_slot_ >= 0) g_texts[guard_slot_].used.store(false, std::memory_order_release);
  if (mapping_) ::munmap(mapping_, size_);
}

std::shared_ptr<const SourceText> SourceText::map_file(int fd, std::size_t size, const std::string& name) {
  if (size == 0) return nullptr;
  install_handler();
  if (!g_handler_installed) return nullptr;
  // The pages are entered in one call rather than faulted in one by one.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  std::shared_ptr<SourceText> text(new SourceText());
  text->mapping_ = p;
  text->data_ = static_cast<const char*>(p);
  text->size_ = size;
  // The rest of the last page reads as zeros.
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  text->readable_ = page > 0 ? (size + page - 1) / page * page : size;
  text->guard_slot_ = take_text_slot(p, text->readable_, name);
  if (text->guard_slot_ < 0) return nullptr;  // unmapped by the destructor; read instead
  return text;
}

void guard_output(const std::string& host_name, const CreatedOutput& created) {
  if (!created.regular || host_name.size() >= sizeof g_outputs[0].path) return;
  unguard_output(host_name);
  for (GuardedOutput& o : g_outputs) {
    if (o.used.load(std::memory_order_relaxed)) continue;
    o.created = created;
    std::memcpy(o.path, host_name.c_str(), host_name.size() + 1);
    o.used.store(true, std::memory_order_release);
    return;
  }
}

void unguard_output(const std::string& host_name) {
  for (GuardedOutput& o : g_outputs)
    if (o.used.load(std::memory_order_relaxed) && host_name == o.path) o.used.store(false, std::memory_order_release);
}

}  // namespace zel::as
