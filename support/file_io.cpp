// Whole-file reading and writing on the host.
#include "support/file_io.h"
#include "support/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

// An empty `out` is not proof of failure: a zero-length file gives Ok with nothing read.
ReadStatus read_whole_file(const std::string& path, std::vector<uint8_t>& out, std::size_t stream_limit) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::CannotOpen;
  struct stat st;
  // `open` has already succeeded here, so a failed `fstat` or a directory gives ReadFailed rather
  // than CannotOpen.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ReadStatus::ReadFailed;
  }
  const bool regular = S_ISREG(st.st_mode);
  // The reserved size is only a hint. The loop still reads until end of file, so a regular file
  // that changes size while being read is still read whole.
  if (regular && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return ReadStatus::ReadFailed;
    }
    if (n == 0) break;
    // The check comes before the append, so a stream never holds more than `stream_limit` bytes.
    // With the default limit, 4096 full 64 KiB chunks reach it exactly, and one byte more fails.
    if (!regular && out.size() + std::size_t(n) > stream_limit) {
      ::close(fd);
      out.clear();
      return ReadStatus::ReadFailed;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return ReadStatus::Ok;
}

bool write_whole_file(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  CreatedOutput created = identify_output(f);
  // A zero size skips `fwrite`, so `data` may then be null.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // `fclose` runs even after a failed write. Its result also counts, since buffered bytes are
  // flushed there.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) remove_created_output(path.c_str(), created);
  return ok;
}

}  // namespace zel
