// Child processes for zelmake: fork and execvp with a close-on-exec pipe
// that carries the errno of a failed exec back to the parent, so that "no
// such program" is told apart from a program that ran and failed.
#include "make/make_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::make {

SpawnResult spawn_child(const SpawnRequest& request) {
  SpawnResult result;
  if (request.argv.empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> argv;
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    result.error = errno;
    close(report[0]);
    close(report[1]);
    return result;
  }
  if (pid == 0) {
    std::signal(SIGINT, SIG_DFL);
    int err = 0;
    if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) err = errno;
    if (!err && request.out_fd >= 0 && dup2(request.out_fd, 1) < 0) err = errno;
    if (!err && request.err_fd >= 0 && dup2(request.err_fd, 2) < 0) err = errno;
    if (!err) {
      execvp(argv[0], argv.data());
      err = errno;
    }
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.error = err ? err : ENOEXEC;
    return result;
  }
  result.pid = pid;
  return result;
}

std::string describe_exit(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
  return "stopped";
}

}  // namespace zel::make
