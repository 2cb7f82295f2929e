// Safe removal of failed outputs: identity by device and inode, checked
// with lstat so that only the regular file a run opened is ever unlinked.
#include "support/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zel {
namespace {

CreatedOutput from_stat(const struct stat& st) {
  CreatedOutput id;
  id.regular = S_ISREG(st.st_mode);
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  return id;
}

}  // namespace

CreatedOutput identify_output(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return from_stat(st);
}

CreatedOutput identify_output(std::FILE* file) { return file ? identify_output(::fileno(file)) : CreatedOutput{}; }

CreatedOutput identify_output_path(const char* host_path) {
  struct stat st;
  if (!host_path || ::lstat(host_path, &st) != 0) return {};
  return from_stat(st);
}

bool remove_created_output(const char* host_path, const CreatedOutput& created) {
  if (!created.regular || !host_path) return false;
  struct stat st;
  if (::lstat(host_path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (uint64_t(st.st_dev) != created.device || uint64_t(st.st_ino) != created.inode) return false;
  return ::unlink(host_path) == 0;
}

}  // namespace zel
