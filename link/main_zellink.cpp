// zellink: the linker program. It owns the configuration block and the
// signal handling; everything else is the zel_link library.
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "link/link.h"
#include "link/link_context.h"
#include "support/long_options.h"
#include "support/config_block.h"
#include "support/output_check.h"
#include "support/output_file.h"

// Tool id 4, one option byte: the default -MATCH value.
ZEL_CONFIG_BLOCK(zellink_config, zel::kToolZellink, 0x10);

namespace {

// Output files created so far, for removal when a signal ends the run. Fixed
// storage, read only by the handler.
constexpr int kMaxCreated = 16;
char created[kMaxCreated][4096];
zel::CreatedOutput created_id[kMaxCreated];
volatile sig_atomic_t created_count = 0;

void remember_created(const char* name) {
  int n = created_count;
  if (n >= kMaxCreated) return;
  std::strncpy(created[n], name, sizeof created[n] - 1);
  // Called right after the open: what the name shows now is what was opened.
  created_id[n] = zel::identify_output_path(name);
  created_count = n + 1;
}

void say(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

void on_signal(int sig) {
  say(sig == SIGINT || sig == SIGTERM ? "ZEL Linker: Interrupted by user.\n" : "ZEL Linker: Internal error.\n");
  for (int i = 0; i < created_count; ++i) zel::remove_created_output(created[i], created_id[i]);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string version = std::string(zel::link::kLinkerName) + zel::link::kLinkerVersion + " [" + zel::link::kLinkerDate + "]";
  if (zel::answer_long_options(argc, argv, "-Help", version.c_str())) return 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGILL, SIGFPE, SIGSEGV, SIGABRT}) sigaction(sig, &action, nullptr);
  return zel::finish_standard_output(
      zel::link::zellink_main(argc, argv, zel::ConfigBlock(zellink_config), remember_created), 1);
}
