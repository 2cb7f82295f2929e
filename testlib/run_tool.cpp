// Child-process runner and scratch directories for black-box tests.
#include "testlib/run_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace zel::test {

// Runs the tool as a child with its stdin, stdout and stderr on pipes. The loop below feeds the
// input and collects both outputs until both close, killing the child once the timeout passes. The
// result gets the exit status, or 128 plus the signal number if a signal ended the child.
RunResult run_tool(const std::string& path, const std::vector<std::string>& args, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes the child's copies of unused pipe ends at exec. The dup2 copies on 0, 1 and 2
  // lack the flag and survive.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A failed chdir gives status 126 and a failed execv 127; both reach the caller as
    // result.status.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it is given, so each entry is copied into storage that lives until
    // exec.
    for (const auto& e : options.env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // With SIGPIPE ignored, writing to a child that has stopped reading returns an error instead of
  // ending the test process.
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, stdin is closed at once, so the child sees end of input on its first read.
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A nonblocking write lets the loop keep draining stdout and stderr while the child's input
    // pipe is full.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  // The deadline is in whole seconds. Poll waits at most one second, so the check below runs at
  // least once a second, and the kill happens only once.
  time_t deadline = time(nullptr) + options.timeout_seconds;
  bool killed = false;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int r = poll(fds, static_cast<nfds_t>(n), 1000);
    if (r < 0 && errno != EINTR) break;
    if (time(nullptr) > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Any error other than EAGAIN, such as EPIPE from a finished child, counts the input as
        // fully written so that stdin gets closed.
        if (w < 0 && errno != EAGAIN) written = options.input.size();
        if (written >= options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      // End of file or a read error marks that stream closed; the loop ends only when both outputs
      // are closed.
      if (got <= 0) {
        if (fds[i].fd == out_pipe[0]) out_open = false;
        else err_open = false;
        continue;
      }
      (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // waitpid is retried while a signal interrupts it, so the status is always collected.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by the timeout's SIGKILL reports 128 + 9 = 137.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

// mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
// template.
ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zeltest.XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// The error_code overload keeps the destructor from throwing; a failed removal is ignored.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  std::ofstream f(file(name), std::ios::binary);
  f << text;
}

void ScratchDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream f(file(name), std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The whole file is read in binary mode; a file that cannot be opened yields an empty string.
std::string read_text_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ScratchDir::read(const std::string& name) const { return read_text_file(file(name)); }

std::vector<uint8_t> ScratchDir::read_bytes(const std::string& name) const {
  std::string s = read(name);
  return std::vector<uint8_t>(s.begin(), s.end());
}

bool ScratchDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

}  // namespace zel::test
