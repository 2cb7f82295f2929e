// The executor. Each running step owns its working directory (a `cd` lasts
// to the end of the step's commands) and, when steps run in parallel, two
// temporary files that collect its echoed lines and its programs' output so
// that they reach stdout and stderr together when the step ends.
#include "make/make_exec.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "make/make_process.h"
#include "make/make_tables.h"
#include "support/tool_name.h"

namespace zel::make {
namespace {

// Commands of the DOS command interpreter; when no program of the name is
// found they are handed to the interpreter.
constexpr const char* kInterpreterCommands[] = {
    "call", "chdir", "cd",  "copy", "date",  "del",    "erase", "dir", "echo", "mkdir",
    "md",   "rename", "ren", "rmdir", "rd",  "time",   "type",  "ver", "verify", "vol"};

// strcasecmp ignores case, so "CD" and "Cd" both match "cd".
bool equals_ignoring_case(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool is_interpreter_command(const std::string& word) {
  for (const char* c : kInterpreterCommands)
    if (equals_ignoring_case(word, c)) return true;
  return false;
}

// Splits on any byte up to ' ', so tabs and control characters separate words too. Runs of
// separators collapse, and there is no quoting.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    std::size_t start = i;
    while (i < s.size() && static_cast<unsigned char>(s[i]) > ' ') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Joins words from index `from` with single spaces, so the original spacing is lost.
std::string join(const std::vector<std::string>& words, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

struct Running {
  std::size_t step = 0;
  std::size_t line = 0;
  std::string directory;
  std::FILE* out = nullptr;  // where echoes go
  std::FILE* err = nullptr;  // where this step's diagnostics go
  std::FILE* out_capture = nullptr;
  std::FILE* err_capture = nullptr;
  pid_t pid = -1;
  bool ignore_failure = false;  // the line running now
  std::string command;          // the line running now
};

// Waiting means a child is running. Fatal ends the whole run, not just the step.
enum class Advance { Waiting, Succeeded, Failed, Fatal };

class Executor {
 public:
  Executor(MakeContext& ctx, ExecState& state, Plan& plan) : ctx_(ctx), state_(state), plan_(plan) {
    const Options& o = ctx.options;
    // Output is captured only when programs really run in parallel: no -n, no command file, and
    // more than one job.
    capture_ = !o.no_execute && !state.command_file && o.jobs > 1;
  }

  // Each step counts its unfinished dependencies, and steps with none are ready at once. After the
  // loop, every Job step never completed is marked failed and not made.
  bool run() {
    std::size_t n = plan_.steps.size();
    remaining_.assign(n, 0);
    dependents_.assign(n, {});
    done_.assign(n, false);
    failed_.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      remaining_[i] = plan_.steps[i].deps.size();
      for (std::size_t d : plan_.steps[i].deps) dependents_[d].push_back(i);
      if (remaining_[i] == 0) ready_.push(i);
    }
    bool ok = loop();
    for (std::size_t i = 0; i < n; ++i) {
      if (done_[i] || plan_.steps[i].kind != Step::Kind::Job) continue;
      ctx_.nodes[plan_.steps[i].node].failed = true;  // never started
      ctx_.nodes[plan_.steps[i].node].made = false;
    }
    return ok;
  }

 private:
  bool loop() {
    for (;;) {
      // ready_ is a min-heap, so the lowest-numbered ready step starts first. Starting stops at
      // the -j limit, or once stop_ is set.
      while (!stop_ && running_.size() < ctx_.options.jobs && !ready_.empty()) {
        std::size_t i = ready_.top();
        ready_.pop();
        if (!start(i)) return wait_all_and_fail();
      }
      if (running_.empty()) return true;
      int status = 0;
      pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) {
        if (errno == EINTR) continue;
        // A waitpid failure other than EINTR ends the loop as a success.
        return true;  // no children left: nothing more can finish
      }
      for (std::size_t k = 0; k < running_.size(); ++k) {
        if (running_[k].pid != pid) continue;
        Running& r = running_[k];
        r.pid = -1;
        std::string why = describe_exit(status);
        // A non-empty description means the command failed. Only deaths by signal get a message
        // here.
        if (!why.empty() && WIFSIGNALED(status)) message(r, "'%s' %s", r.command.c_str(), why.c_str());
        Advance a = why.empty() || r.ignore_failure ? (++r.line, advance(r)) : Advance::Failed;
        if (a == Advance::Fatal) return wait_all_and_fail();
        if (a != Advance::Waiting) {
          // The entry is moved out before erasing, because erase invalidates r and finish may make
          // more steps ready.
          Running finished = std::move(running_[k]);
          running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(k));
          finish(finished, a == Advance::Succeeded);
        }
        break;
      }
    }
  }

  // Waits for every running child, retrying on EINTR, and flushes its captured output before
  // reporting failure.
  bool wait_all_and_fail() {
    for (auto& r : running_) {
      if (r.pid > 0) {
        int status;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      flush(r);
    }
    running_.clear();
    return false;
  }

  // Starts step i; false on a fatal error.
  bool start(std::size_t i) {
    Step& step = plan_.steps[i];
    // Message steps print at once and succeed without a process.
    if (step.kind == Step::Kind::Message) {
      tool_message("%s", step.message.c_str());
      complete(i, true);
      return true;
    }
    // A failed dependency fails this step without running it; this carries failure to dependents
    // under -k.
    for (std::size_t d : step.deps) {
      if (failed_[d]) {
        complete(i, false);
        return true;
      }
    }
    Running r;
    r.step = i;
    r.out = ctx_.out;
    r.err = stderr;
    if (capture_) {
      r.out_capture = std::tmpfile();
      r.err_capture = std::tmpfile();
      // If either temporary file cannot be made, the step writes straight to ctx.out and stderr.
      if (r.out_capture && r.err_capture) {
        r.out = r.out_capture;
        r.err = r.err_capture;
      }
    }
    // With -n and without -s, the step's reasons are printed before its commands.
    if (ctx_.options.no_execute && !ctx_.options.silent)
      for (const auto& reason : step.reasons) std::fprintf(r.out, "%s\n", reason.c_str());
    Advance a = advance(r);
    if (a == Advance::Fatal) {
      flush(r);
      return false;
    }
    if (a == Advance::Waiting) {
      running_.push_back(std::move(r));
    } else {
      // A step that finishes without a child (under -n, with a command file, or with only cd and
      // set lines) completes at once.
      finish(r, a == Advance::Succeeded);
    }
    return true;
  }

  void finish(Running& r, bool ok) {
    flush(r);
    complete(r.step, ok);
  }

  // A failure without -k sets stop_, so no new step starts while running ones finish. Dependents
  // are released even on failure and then fail in start.
  void complete(std::size_t i, bool ok) {
    done_[i] = true;
    if (!ok) {
      failed_[i] = true;
      if (plan_.steps[i].node != kNoNode) {
        ctx_.nodes[plan_.steps[i].node].failed = true;
        ctx_.nodes[plan_.steps[i].node].made = false;
      }
      if (!ctx_.options.keep_going) stop_ = true;
    }
    for (std::size_t d : dependents_[i])
      if (--remaining_[d] == 0) ready_.push(d);
  }

  // Copies each capture file to the real stream and closes it; null files are skipped, so calling
  // it twice is harmless.
  void flush(Running& r) {
    auto copy = [](std::FILE*& from, std::FILE* to) {
      if (!from) return;
      std::rewind(from);
      char buf[8192];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, from)) > 0) std::fwrite(buf, 1, n, to);
      std::fclose(from);
      from = nullptr;
    };
    copy(r.out_capture, ctx_.out);
    copy(r.err_capture, stderr);
    std::fflush(ctx_.out);
  }

  void message(Running& r, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    // ctx.out is flushed first so that, uncaptured, earlier echoes appear before the message.
    std::fflush(ctx_.out);
    std::fprintf(r.err, "%s: ", tool_name());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(r.err, format, ap);
    va_end(ap);
    std::fputc('\n', r.err);
    std::fflush(r.err);
  }

  // Works through the step's lines from r.line until a child is running or
  // the lines are done.
  Advance advance(Running& r) {
    const Options& o = ctx_.options;
    const auto& lines = plan_.steps[r.step].commands;
    for (; r.line < lines.size(); ++r.line) {
      std::string text = lines[r.line];
      bool echo = !o.silent;
      // '@' hides the echo unless -v is given; -s hides every echo. '@' must come before '-':
      // "-@x" echoes and then runs "@x".
      if (!text.empty() && text[0] == '@') {
        text.erase(0, 1);
        if (!o.verbose) echo = false;
      }
      // The length is checked after '@' is removed but before '-' is. An over-long line is fatal
      // for the whole run.
      if (text.size() > kMaxCommandLength) {
        ctx_.fatal_message = "command too long (must be shorter than " + std::to_string(kMaxCommandLength) +
                             " chars)\n" + text + "\n";
        return Advance::Fatal;
      }
      if (echo) {
        std::fprintf(r.out, "%s\n", text.c_str());
        std::fflush(r.out);
      }
      r.ignore_failure = o.ignore;
      if (!text.empty() && text[0] == '-') {
        text.erase(0, 1);
        r.ignore_failure = true;
      }
      // With a command file, lines are written instead of run and count as succeeding.
      if (state_.command_file) {
        std::fprintf(state_.command_file, "%s\n", text.c_str());
        state_.wrote_commands = true;
        continue;
      }
      if (o.no_execute) continue;
      r.command = text;
      bool ok = true;
      if (start_command(r, text, ok)) return Advance::Waiting;
      if (!ok && !r.ignore_failure) return Advance::Failed;
    }
    return Advance::Succeeded;
  }

  // True when a child was started; otherwise ok tells how the line ended.
  bool start_command(Running& r, const std::string& text, bool& ok) {
    std::vector<std::string> words = split_words(text);
    if (words.empty()) return false;
    for (auto& w : words) {
      std::string host = host_name(w);
      // A word takes its host form only when that form names a node in the table.
      if (host != w && find_node(ctx_, host) != kNoNode) w = host;
    }
    const std::string& program = words[0];
    // cd and chdir are handled in-process and change only this step's directory. "set", matched
    // case-sensitively, changes the make process's own environment.
    if (equals_ignoring_case(program, "cd") || equals_ignoring_case(program, "chdir")) {
      ok = change_directory(r, words);
      return false;
    }
    if (program == "set") {
      ok = set_variable(r, words);
      return false;
    }
    std::fflush(ctx_.out);
    std::fflush(stderr);
    SpawnRequest request{words, r.directory, r.out_capture ? fileno(r.out_capture) : -1,
                         r.err_capture ? fileno(r.err_capture) : -1};
    SpawnResult spawned = spawn_child(request);
    // When no program is found and the word is an interpreter command, the whole line is retried
    // through COMSPEC, or "/bin/sh -c" when COMSPEC is unset or empty.
    if (spawned.pid < 0 && spawned.error == ENOENT && is_interpreter_command(program)) {
      const char* comspec = std::getenv("COMSPEC");
      request.argv = {comspec && *comspec ? comspec : "/bin/sh", "-c", join(words, 0)};
      spawned = spawn_child(request);
    }
    if (spawned.pid > 0) {
      r.pid = spawned.pid;
      return true;
    }
    if (spawned.error == ENOENT)
      message(r, "can't find program '%s'", program.c_str());
    else
      message(r, "can't run '%s': %s", program.c_str(), std::strerror(spawned.error));
    ok = false;
    return false;
  }

  bool change_directory(Running& r, const std::vector<std::string>& words) {
    // cd without an argument succeeds and leaves the directory unchanged.
    if (words.size() < 2) return true;
    std::string target = words[1];
    // A relative path is resolved against the step's directory: in "src", "cd lib" gives
    // "src/lib". With no directory yet, the path stays relative to the make process's directory.
    if (target[0] != '/' && !r.directory.empty()) target = r.directory + "/" + target;
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      message(r, "can't change directory to '%s'", words[1].c_str());
      return false;
    }
    r.directory = target;
    return true;
  }

  bool set_variable(Running& r, const std::vector<std::string>& words) {
    // The words after set are rejoined; the name is everything before the first '='. A missing '='
    // or an empty name fails.
    std::string setting = join(words, 1);
    auto eq = setting.find('=');
    if (eq == std::string::npos || eq == 0 ||
        setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1) != 0) {
      std::fputs("- failed putenv()\n", r.err);
      return false;
    }
    return true;
  }

  MakeContext& ctx_;
  ExecState& state_;
  Plan& plan_;
  bool capture_ = false;
  bool stop_ = false;
  std::vector<std::size_t> remaining_;
  std::vector<std::vector<std::size_t>> dependents_;
  std::vector<bool> done_, failed_;
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready_;
  std::vector<Running> running_;
};

}  // namespace

// A fresh Executor is made for each plan, so its queues and counts never carry over between
// targets.
bool run_plan(MakeContext& ctx, ExecState& state, Plan& plan) { return Executor(ctx, state, plan).run(); }

}  // namespace zel::make
