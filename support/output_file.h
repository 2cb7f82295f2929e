// Removing a failed output safely. A tool that deletes its output after a
// failure must delete only the regular file it created or truncated itself:
// never a device, FIFO or directory named as the output, never through a
// symbolic link, and never a file that replaced its own in the meantime.
// The output's identity is taken right after opening and checked again
// before the unlink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel {

struct CreatedOutput {
  bool regular = false;  // the opened output is a regular file (the only kind ever removed)
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The identity of an output just opened through `fd` (or `file`).
CreatedOutput identify_output(int fd);
CreatedOutput identify_output(std::FILE* file);

// Identity of `host_path` as it is now, not following a final symbolic link
// (a link, device, FIFO or directory is not regular).
CreatedOutput identify_output_path(const char* host_path);

// Unlinks `host_path` when it still names the regular file `created`; true
// when it did. Only lstat and unlink: safe in a signal handler.
bool remove_created_output(const char* host_path, const CreatedOutput& created);

// Replaces `host_path` with `bytes` atomically: written to a temporary file
// in the same directory, flushed to disk and renamed over the path, so that
// readers see the old contents or the new, never a part. A path that exists
// as anything but a regular file (device, FIFO, directory, link) is left
// alone. False with a reason in `why` on failure; the temporary file is
// removed then.
bool write_file_atomically(const std::string& host_path, const std::vector<uint8_t>& bytes, std::string& why);

}  // namespace zel
