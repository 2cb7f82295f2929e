// Locating, reading and atomically rewriting a tool's configuration block.
#include "toolcfg/tool_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/config_block.h"
#include "support/file_io.h"

namespace zel::toolcfg {
namespace {

// Markers are 8 bytes long. kCarry bytes are kept between pieces, more than the 7 a marker split
// over two pieces can leave behind.
constexpr std::size_t kMarkerSize = 8;
constexpr std::size_t kCarry = 16;

// stat follows links, so a link to a regular file counts as one; directories and devices do not.
bool regular_file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// pread leaves the descriptor's offset alone and is retried after EINTR. The result falls short of
// size only at end of file, and -1 means an error.
ssize_t read_at(int fd, uint8_t* buffer, std::size_t size, uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, buffer + got, size - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

// Partial writes are continued from where they stopped. A write of zero bytes counts as failure,
// so the loop cannot spin forever.
bool write_all(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Needs 8 readable bytes at at. Either marker text is accepted, as when reading.
bool is_marker(const uint8_t* at) {
  char primary[kMarkerSize], alternate[kMarkerSize];
  config_marker(primary, false);
  config_marker(alternate, true);
  return std::memcmp(at, primary, kMarkerSize) == 0 || std::memcmp(at, alternate, kMarkerSize) == 0;
}

}  // namespace

// Both marker texts are built once here, rather than on every feed.
MarkerScanner::MarkerScanner() {
  config_marker(primary_, false);
  config_marker(alternate_, true);
}

// The piece is appended to the window, and every start with 8 bytes ahead is tried. The first-byte
// test avoids most comparisons. The offset returned is window_start_ plus the index. With no
// match, only the last 16 bytes are kept: after one 4096-byte piece, window_start_ becomes 4080,
// and a marker at 4093 is found at index 13 on the next feed.
std::optional<uint64_t> MarkerScanner::feed(const uint8_t* piece, std::size_t size) {
  window_.insert(window_.end(), piece, piece + size);
  for (std::size_t i = 0; i + kMarkerSize <= window_.size(); ++i) {
    const uint8_t b = window_[i];
    if (b != uint8_t(primary_[0]) && b != uint8_t(alternate_[0])) continue;
    if (std::memcmp(&window_[i], primary_, kMarkerSize) == 0 ||
        std::memcmp(&window_[i], alternate_, kMarkerSize) == 0)
      return window_start_ + i;
  }
  if (window_.size() > kCarry) {
    const std::size_t drop = window_.size() - kCarry;
    window_.erase(window_.begin(), window_.begin() + long(drop));
    window_start_ += drop;
  }
  return std::nullopt;
}

LoadStatus load_tool_from_fd(ToolState& tool, int fd) {
  tool.loaded = false;
  MarkerScanner scanner;
  std::optional<uint64_t> found;
  std::vector<uint8_t> piece(kScanPiece);
  // Pieces are read at growing offsets until the marker is found, or a read returns 0 at end of
  // file or fails.
  for (uint64_t offset = 0; !found;) {
    ssize_t n = read_at(fd, piece.data(), piece.size(), offset);
    if (n <= 0) break;
    found = scanner.feed(piece.data(), std::size_t(n));
    offset += uint64_t(n);
  }
  if (!found) return LoadStatus::NoBlock;

  // Cleared first, so that a block ending at the file's end leaves zeros instead of earlier
  // contents.
  std::memset(tool.block, 0, sizeof tool.block);
  // Reads up to kMaxBlockSize bytes from the marker's start. block[8] is the length and block[9]
  // the tool id.
  ssize_t got = read_at(fd, tool.block, kMaxBlockSize, *found);
  if (got < ssize_t(kConfigHeaderSize)) return LoadStatus::Corrupt;
  // The id is checked before the length, so another tool's block reports WrongTool even when its
  // length would also fail.
  if (tool.block[9] != tool.entry->id) return LoadStatus::WrongTool;
  // A block shorter than its header, longer than the configurator handles,
  // or running past the end of the file is not one to edit.
  const int length = tool.block_length();
  if (length < int(kConfigHeaderSize) || length > kMaxBlockSize || length > got) return LoadStatus::Corrupt;
  // Bytes past the block's length are zeroed. For a linker block of 11, positions 11 to 15 hold no
  // file bytes that could leak into comparisons or a rebuilt block.
  for (int i = length; i < kMaxBlockSize; ++i) tool.block[i] = 0;
  tool.block_offset = *found;
  if (!read_settings(tool)) return LoadStatus::Corrupt;
  tool.loaded = true;
  return LoadStatus::Loaded;
}

LoadStatus load_tool(ToolState& tool, const std::string& dir) {
  // An empty dir names the executable relative to the working directory.
  const std::string base = (dir.empty() ? std::string() : dir + "/") + tool.entry->executable;
  tool.file = base;
  tool.loaded = false;
  // The .exe name is used only when the plain name is not a regular file and the .exe one is.
  if (!regular_file_exists(base) && regular_file_exists(base + ".exe")) tool.file = base + ".exe";
  // Non-blocking, so that a FIFO of that name cannot hang the open.
  int fd = ::open(tool.file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LoadStatus::NotWritable;
  struct stat st;
  // The type is checked on the open descriptor, so it describes the file actually opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return LoadStatus::NotWritable;
  }
  LoadStatus status = load_tool_from_fd(tool, fd);
  ::close(fd);
  return status;
}

WriteStatus write_tool(const ToolState& tool) {
  uint8_t block[kMaxBlockSize];
  // Nothing is read or written when the settings cannot be built.
  if (!build_block(tool, block)) return WriteStatus::Corrupt;
  const std::size_t length = std::size_t(tool.block_length());

  // The file must still hold the block that was read, where it was read.
  std::vector<uint8_t> bytes;
  // The file is read again, whole, and must still hold a marker, the same length and the same id
  // at the offset recorded by the load.
  if (read_whole_file(tool.file, bytes) != ReadStatus::Ok) return WriteStatus::Failed;
  if (tool.block_offset + length > bytes.size()) return WriteStatus::Failed;
  uint8_t* at = bytes.data() + tool.block_offset;
  if (!is_marker(at) || at[8] != tool.block[8] || at[9] != tool.block[9]) return WriteStatus::Failed;
  // Compared over the block's length only; when equal, the file is left untouched.
  if (std::memcmp(at, block, length) == 0) return WriteStatus::Unchanged;
  // Only the option bytes after the header are copied. The marker, length and id stay as the file
  // has them.
  std::memcpy(at + kConfigHeaderSize, block + kConfigHeaderSize, length - kConfigHeaderSize);

  // A link is followed: the file it names is the one replaced.
  char* resolved = ::realpath(tool.file.c_str(), nullptr);
  if (!resolved) return WriteStatus::Failed;
  const std::string target = resolved;
  std::free(resolved);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return WriteStatus::Failed;
  // mkstemp replaces the Xs with a unique name. Creating it beside the target keeps the rename
  // within one filesystem, where rename replaces the old file in one step.
  std::string temp = target + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return WriteStatus::Failed;
  // The owner is kept where this user may set it; the mode always.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
  }
  // fsync runs before the rename, so the new contents are on disk before the name points at them.
  bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 && write_all(fd, bytes.data(), bytes.size()) &&
            ::fsync(fd) == 0;
  // close is called even when an earlier step failed, so the descriptor is always released.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  // On any failure the copy is removed, and the original file, never opened for writing here,
  // stays whole.
  if (!ok) {
    ::unlink(temp.c_str());
    return WriteStatus::Failed;
  }
  return WriteStatus::Written;
}

}  // namespace zel::toolcfg
