// Run mode over the debugger core: the core loads the image exactly as the
// debuggers do (header checks, download, target reset), then one `go` runs
// the program; the stop state becomes the exit status. A time limit is
// watched from the target's host poll, which the simulator calls every few
// thousand instructions.
#include "dbg/run_mode.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "dbg/dbg_core.h"
#include "dbg/dbg_image.h"
#include "sim/sim_target.h"

namespace zel::dbg {
namespace {

constexpr const char* kUsage =
    "usage: zelrun [options] image [arguments...]\n"
    "Runs a ZIF image on the simulator until it exits.\n"
    "Options:\n"
    "  -time-limit seconds  stop the program after this long (exit status 124)\n"
    "  -big                 the image is big-endian\n"
    "  -banner              show the simulator's banner on the error stream\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "Exit status: 0 the program exited, 2 bad command line, 3 the program\n"
    "faulted (report on the error stream), 124 time limit, 130 interrupted,\n"
    "255 the image could not be loaded.\n";

// Set by the SIGINT handler that run_image installs only while the program runs.
volatile std::sig_atomic_t g_interrupt = 0;
void on_interrupt(int) { g_interrupt = 1; }

struct RunHost {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  bool verbose = false;
  // Until the program runs, console output is the target's banner.
  bool running = false;
  bool has_deadline = false;
  bool timed_out = false;
  std::chrono::steady_clock::time_point deadline;
};

// The target's debug texts are shown only with -banner.
void debug_print(void* arg, const char* format, va_list args) {
  auto* host = static_cast<RunHost*>(arg);
  if (host->verbose) std::vfprintf(host->err, format, args);
}
// Before the program runs, console output is the banner: it goes to err with -banner and is
// otherwise dropped (nullptr).
std::FILE* console_stream(RunHost* host) {
  if (host->running) return host->out;
  return host->verbose ? host->err : nullptr;
}
void write_char(void* arg, int c) {
  if (std::FILE* f = console_stream(static_cast<RunHost*>(arg))) std::fputc(c, f);
}
int32_t write_block(void* arg, const char* buffer, int32_t count) {
  if (count <= 0) return 0;
  std::FILE* f = console_stream(static_cast<RunHost*>(arg));
  // Dropped output is reported as fully written.
  return f ? int32_t(std::fwrite(buffer, 1, size_t(count), f)) : count;
}
int read_char(void* arg) {
  auto* host = static_cast<RunHost*>(arg);
  // Flushing first lets the program's prompt appear before it waits for input.
  std::fflush(host->out);
  int c = std::fgetc(host->in);
  return c == EOF ? -1 : c;
}
char* read_line(void* arg, char* buffer, int32_t size) {
  auto* host = static_cast<RunHost*>(arg);
  if (size <= 0) return nullptr;
  std::fflush(host->out);
  return std::fgets(buffer, int(size), host->in);
}
// Any non-zero result stops the target; timed_out lets run_image tell a deadline from the break
// key, since both stop the program as interrupted.
int poll(void* arg) {
  auto* host = static_cast<RunHost*>(arg);
  if (g_interrupt) return 1;
  if (host->has_deadline && std::chrono::steady_clock::now() >= host->deadline) {
    host->timed_out = true;
    return 1;
  }
  return 0;
}
void fatal(void* arg, const char* message, int) {
  // A null message is printed as an empty one.
  std::fprintf(static_cast<RunHost*>(arg)->err, "zelrun: %s\n", message ? message : "");
}

// The core's output (stop reports it would print) is not wanted here.
class QuietClient : public CoreClient {
 public:
  void write(std::string_view) override {}
};

}  // namespace

int parse_run_options(int argc, char** argv, RunOptions& options, std::FILE* out, std::FILE* err) {
  int i = 1;
  // Options end at the first word that does not start with '-', or at a lone "-", which is then
  // taken as the image name.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string_view a = argv[i];
    // Help and version answer at once, ignoring any later words.
    if (a == "--help" || a == "-help" || a == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
    if (a == "--version") {
      std::fputs("zelrun 1.00\n", out);
      return 0;
    }
    // After "--" the next word is the image even if it starts with '-'.
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-big") {
      options.big_endian = true;
    } else if (a == "-banner") {
      options.verbose = true;
    } else if (a == "-time-limit") {
      char* end = nullptr;
      double seconds = i + 1 < argc ? std::strtod(argv[i + 1], &end) : 0;
      // Refuses a missing value, trailing characters ("5s"), zero, negatives, NaN (which fails
      // seconds > 0) and limits above 1e9 seconds; "2.5" gives 2.5.
      if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || !(seconds > 0) || seconds > 1e9) {
        std::fprintf(err, "zelrun: -time-limit needs a number of seconds above 0\n");
        return kRunUsage;
      }
      options.time_limit = seconds;
      ++i;
    } else {
      std::fprintf(err, "zelrun: unknown option '%s'\n%s", argv[i], kUsage);
      return kRunUsage;
    }
  }
  if (i >= argc) {
    std::fprintf(err, "zelrun: no image named\n%s", kUsage);
    return kRunUsage;
  }
  options.image = argv[i++];
  for (; i < argc; ++i) options.arguments.push_back(argv[i]);
  return -1;
}

int run_image(const RunOptions& options, std::FILE* console_in, std::FILE* console_out, std::FILE* err) {
  RunHost run_host;
  run_host.in = console_in;
  run_host.out = console_out;
  run_host.err = err;
  run_host.verbose = options.verbose;
  HostInterface host;
  host.debug_print = debug_print;
  host.debug_arg = &run_host;
  host.write_char = write_char;
  host.write = write_block;
  host.read_char = read_char;
  host.read_line = read_line;
  host.poll = poll;
  host.fatal = fatal;
  host.host_arg = &run_host;

  SimTargetOptions sim;
  sim.console.in = console_in;
  sim.console.out = console_out;
  sim.console.err = err;
  std::unique_ptr<RDI_ProcTable> target = make_sim_target(std::move(sim));

  CoreOptions core_options;
  core_options.byte_sex = options.big_endian ? 1 : 0;
  QuietClient client;
  std::unique_ptr<DebugCore> core;
  int status = DebugCore::create(core_options, &host, target.get(), &client, core);
  if (status != kOk) {
    std::fprintf(err, "zelrun: cannot start the simulator: %s\n", error_text(status).c_str());
    return kRunCannotLoad;
  }
  Section* section = nullptr;
  status = load_image(*core, options.image, section);
  if (status != kOk) {
    std::fprintf(err, "zelrun: %s: %s\n", options.image.c_str(), core->error_text(status).c_str());
    core->close();
    return kRunCannotLoad;
  }
  std::string line;
  // The arguments are joined with single spaces, without quoting, so a word with a space in it
  // becomes two words.
  for (const std::string& word : options.arguments) line += (line.empty() ? "" : " ") + word;
  core->set_command_line(line);

  if (options.time_limit > 0) {
    run_host.has_deadline = true;
    // The deadline counts from after loading: 2.5 seconds becomes 2500000 microseconds from now.
    run_host.deadline = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(int64_t(options.time_limit * 1e6));
  }
  g_interrupt = 0;
  // The previous SIGINT handler is restored once go returns.
  auto previous = std::signal(SIGINT, on_interrupt);
  // Set only for the run, so the program's console output reaches console_out instead of following
  // the banner rule.
  run_host.running = true;
  status = core->go();
  run_host.running = false;
  std::signal(SIGINT, previous);
  std::fflush(console_out);

  int stop = core->stop_state();
  int exit_status = kRunExited;
  // A core error other than kStopReport counts as a fault whatever the stop state; the timed-out
  // test must come before the plain interrupt, because a deadline also stops the program as
  // interrupted.
  if (status != kOk && status != kStopReport) {
    std::fprintf(err, "zelrun: %s\n", core->error_text(status).c_str());
    exit_status = kRunFaulted;
  } else if (stop == kStopTerminated) {
    exit_status = kRunExited;
  } else if (stop == kStopInterrupted && run_host.timed_out) {
    std::fprintf(err, "zelrun: time limit of %g s reached at pc = 0x%08x\n", options.time_limit, core->pc());
    exit_status = kRunTimedOut;
  } else if (stop == kStopInterrupted) {
    std::fprintf(err, "zelrun: interrupted at pc = 0x%08x\n", core->pc());
    exit_status = kRunInterrupted;
  } else {
    std::string where;
    std::string name;
    uint32_t offset = 0;
    // The nearest symbol and the offset from it are added only when the core finds one.
    if (core->symbol_for_address(core->pc(), name, offset)) {
      char b[64];
      std::snprintf(b, sizeof b, " (%s + 0x%x)", name.c_str(), offset);
      where = b;
    }
    std::fprintf(err, "zelrun: %s at pc = 0x%08x%s\n", core->stop_description().c_str(), core->pc(), where.c_str());
    exit_status = kRunFaulted;
  }
  core->close();
  return exit_status;
}

}  // namespace zel::dbg
