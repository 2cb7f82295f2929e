// Host layer for running commands: starting a child program searched on
// PATH (in a given directory, with its output sent to given descriptors) and
// turning its end into success or failure. Anything other than a normal exit
// with status 0 is a failure.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace zel::make {

struct SpawnRequest {
  std::vector<std::string> argv;
  std::string directory;  // empty: the current one
  int out_fd = -1;        // -1: inherited
  int err_fd = -1;
};

struct SpawnResult {
  pid_t pid = -1;  // > 0 when the child is running
  int error = 0;   // errno of a start that failed (ENOENT: no such program)
};

SpawnResult spawn_child(const SpawnRequest& request);

// Describes a wait status as failure text, or empty for success.
std::string describe_exit(int wait_status);

}  // namespace zel::make
