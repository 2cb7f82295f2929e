// Safe removal of failed outputs: identity by device and inode, checked
// with lstat so that only the regular file a run opened is ever unlinked.
#include "support/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {
namespace {

// Device and inode are widened to uint64_t so the later comparison does not depend on the
// platform's dev_t and ino_t widths. Only a regular file sets regular, and remove_created_output
// refuses any identity without it.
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
  // A negative descriptor or a failed fstat gives the default identity, whose regular is false, so
  // no later removal can act on it.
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
  // The path is looked at again with lstat at removal time. A link, a non-regular file, or a
  // regular file with another device or inode (one that replaced the output) is left in place.
  if (::lstat(host_path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (uint64_t(st.st_dev) != created.device || uint64_t(st.st_ino) != created.inode) return false;
  return ::unlink(host_path) == 0;
}

bool write_file_atomically(const std::string& host_path, const std::vector<uint8_t>& bytes, std::string& why) {
  struct stat st;
  if (::lstat(host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  std::string temp = host_path + ".tmpXXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  CreatedOutput created = identify_output(fd);
  // mkstemp makes the file private; give it the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  std::size_t done = 0;
  // Short writes continue from where they stopped and EINTR retries; a write returning zero or an
  // error ends the loop as a failure.
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += std::size_t(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  int saved = errno;
  if (::close(fd) != 0 && ok) ok = false, saved = errno;
  if (ok && ::rename(name.data(), host_path.c_str()) != 0) ok = false, saved = errno;
  if (!ok) {
    why = std::strerror(saved ? saved : EIO);
    remove_created_output(name.data(), created);
  }
  return ok;
}

}  // namespace zel
