// Console and file services of the monitor, on host stdio.
#include "sim/kalmon_services.h"

#include "support/fname.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zel {

namespace {

// File flag bits.
constexpr uint8_t kFlagBinary = 1, kFlagLastRead = 2, kFlagLastWrite = 4;
// Transfers move at most this many bytes per host call, and each sandboxed file is a memory stream
// of this size.
constexpr uint32_t kChunk = 4096;
// The failure word handed back to the program, -1 when read as signed.
constexpr uint32_t kFailed = 0xFFFFFFFFu;

// Indexed by the low four bits of the program's open mode: bit 0 adds binary, 0-3 read, 4-7 write,
// 8-11 append, and 12-15 fall back to plain read.
constexpr const char* kOpenModes[16] = {"r",  "rb",  "r+", "r+b", "w", "wb", "w+", "w+b",
                                        "a",  "ab",  "a+", "a+b", "r", "r",  "r",  "r"};

}  // namespace

KalmonServices::KalmonServices(const HostInterface* host, KalmonConsole console)
    : host_(host), console_(console) {}

// Closing comes before removing, so a temporary file the program still has open is already closed
// when it is checked and unlinked.
KalmonServices::~KalmonServices() {
  close_all();
  remove_unused_temp_files();
}

// Console streams belong to the caller and are only detached, never closed; every slot is emptied
// so its handle can be given out again.
void KalmonServices::close_all() {
  for (uint32_t i = 0; i < kKalmonHandles; ++i) {
    if (files_[i] && !is_console(files_[i])) std::fclose(files_[i]);
    files_[i] = nullptr;
    file_flags_[i] = 0;
  }
}

// Handles are one-based: slot i holds handle i+1, so 0 and anything above kKalmonHandles give
// null.
std::FILE* KalmonServices::stream(uint32_t handle) const {
  return handle >= 1 && handle <= kKalmonHandles ? files_[handle - 1] : nullptr;
}

std::FILE* KalmonServices::file_for(uint32_t handle) {
  std::FILE* f = stream(handle);
  if (!f) errno_ = kKalmonBadHandle;
  return f;
}

bool KalmonServices::terminal(std::FILE* f) const {
  if (console_.is_terminal) return console_.is_terminal(f);
  return isatty(fileno(f)) != 0;
}

void KalmonServices::set_errno_from_host() { errno_ = uint32_t(errno); }

uint32_t KalmonServices::refuse_in_sandbox() {
  errno_ = EPERM;
  return kFailed;
}

// Reads 64 bytes at a time and is true only if a zero turns up before the text reaches limit
// characters. With limit 3, "ab" and its zero succeed, but "abc" fails: the break at three
// characters comes before its zero is seen.
bool KalmonServices::read_string(TargetMemory& mem, uint32_t address, std::string& out, uint32_t limit) {
  out.clear();
  char piece[64];
  while (out.size() < limit) {
    uint32_t n = 64;
    if (!mem.read(address, piece, n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      if (piece[i] == 0) return true;
      out.push_back(piece[i]);
      if (out.size() >= limit) break;
    }
    address += n;
  }
  return false;  // no zero within the limit
}

void KalmonServices::put_char(uint32_t c) {
  if (host_ && host_->write_char) host_->write_char(host_->host_arg, int(c & 0xFF));
}

// A failed read ends the text the same way a zero byte does.
void KalmonServices::put_string(TargetMemory& mem, uint32_t address) {
  // Streams byte by byte: the text may be longer than any buffer.
  for (;; ++address) {
    uint8_t b;
    if (!mem.read(address, &b, 1) || b == 0) return;
    put_char(b);
  }
}

// A host -1 for end of input reaches the program as the failure word.
uint32_t KalmonServices::get_char() {
  if (!host_ || !host_->read_char) return kFailed;
  return uint32_t(host_->read_char(host_->host_arg));
}

// The name is checked before the sandbox, so an overlong command reports ENAMETOOLONG even there.
// All host streams are flushed first so their output comes before the child's. Exit status on a
// normal exit, else the failure word.
uint32_t KalmonServices::run_command(TargetMemory& mem, uint32_t address) {
  std::string command;
  if (!read_string(mem, address, command, kKalmonNameLimit - 1)) {
    errno_ = ENAMETOOLONG;
    return kFailed;
  }
  if (console_.sandbox) return refuse_in_sandbox();
  std::fflush(nullptr);
  errno = 0;
  int status = std::system(command.c_str());
  set_errno_from_host();
  if (status == -1) return kFailed;
  return WIFEXITED(status) ? uint32_t(WEXITSTATUS(status)) : kFailed;
}

uint32_t KalmonServices::clock_centiseconds() {
  // The 64-bit product keeps clock()*100 from overflowing before the division; the result wraps to
  // 32 bits.
  return uint32_t(uint64_t(std::clock()) * 100 / CLOCKS_PER_SEC);
}

uint32_t KalmonServices::time_seconds() {
  errno = 0;
  uint32_t t = uint32_t(std::time(nullptr));
  set_errno_from_host();
  return t;
}

uint32_t KalmonServices::remove_file(TargetMemory& mem, uint32_t name) {
  std::string text;
  if (!read_string(mem, name, text, kKalmonNameLimit - 1)) {
    errno_ = ENAMETOOLONG;
    return kFailed;
  }
  if (console_.sandbox) return refuse_in_sandbox();
  errno = 0;
  int r = std::remove(host_file_name(text).c_str());
  set_errno_from_host();
  // The host's 0 or -1 passes straight through, -1 becoming the failure word.
  return uint32_t(r);
}

uint32_t KalmonServices::rename_file(TargetMemory& mem, uint32_t old_name, uint32_t new_name) {
  std::string from, to;
  if (!read_string(mem, old_name, from, kKalmonNameLimit - 1) ||
      !read_string(mem, new_name, to, kKalmonNameLimit - 1)) {
    errno_ = ENAMETOOLONG;
    return kFailed;
  }
  if (console_.sandbox) return refuse_in_sandbox();
  errno = 0;
  int r = std::rename(host_file_name(from).c_str(), host_file_name(to).c_str());
  set_errno_from_host();
  return uint32_t(r);
}

// Returns the new handle, or 0 with errno_ set. Only ":tt" with mode 0 or 1 (input) or 4 or 5
// (output) maps to the console; ":tt" in any other mode is opened as an ordinary name. In the
// sandbox every other name, whatever its mode, gets a fresh empty memory stream.
uint32_t KalmonServices::open(TargetMemory& mem, uint32_t name, uint32_t mode) {
  uint32_t m = mode & 15;
  std::string text;
  if (!read_string(mem, name, text, kKalmonNameLimit - 1)) {
    errno_ = ENAMETOOLONG;
    return 0;
  }
  uint32_t slot = kKalmonHandles;
  for (uint32_t i = 0; i < kKalmonHandles; ++i)
    if (!files_[i]) {
      slot = i;
      break;
    }
  if (slot == kKalmonHandles) {
    errno_ = kKalmonNoHandle;
    return 0;
  }
  std::FILE* f;
  errno = 0;
  if (text == ":tt" && m <= 1) {
    f = console_.in;
  } else if (text == ":tt" && (m == 4 || m == 5)) {
    f = console_.out;
  } else {
    f = console_.sandbox ? fmemopen(nullptr, kChunk, "w+")
                         : std::fopen(host_file_name(text).c_str(), kOpenModes[m]);
    if (!f) {
      set_errno_from_host();
      return 0;
    }
    // Unbuffered, so that a full memory stream refuses the write itself.
    if (console_.sandbox) std::setvbuf(f, nullptr, _IONBF, 0);
  }
  set_errno_from_host();
  files_[slot] = f;
  // A new handle starts with no direction recorded, keeping only the binary bit.
  file_flags_[slot] = uint8_t(m & kFlagBinary);
  return slot + 1;
}

uint32_t KalmonServices::close(uint32_t handle) {
  std::FILE* f = file_for(handle);
  if (!f) return kFailed;
  // The slot is freed before fclose, so the handle is gone even when the close fails.
  files_[handle - 1] = nullptr;
  file_flags_[handle - 1] = 0;
  if (is_console(f)) return 0;
  errno = 0;
  int r = std::fclose(f);
  set_errno_from_host();
  return uint32_t(r);
}

// Returns the count not written, 0 when all went. The zero seek between a read and a write is the
// switch of direction stdio needs on an update stream. Example: count 5000 goes as 4096 then 904;
// if the second call takes 500, the result is 904-500 = 404.
uint32_t KalmonServices::write(uint32_t handle, TargetMemory& mem, uint32_t address, uint32_t count) {
  std::FILE* f = file_for(handle);
  if (!f) return kFailed;
  uint8_t& flags = file_flags_[handle - 1];
  errno = 0;
  if (flags & kFlagLastRead) std::fseek(f, 0, SEEK_CUR);
  flags = uint8_t((flags & ~kFlagLastRead) | kFlagLastWrite);
  std::vector<char> buffer(kChunk);
  uint32_t remaining = count;
  while (remaining > 0) {
    uint32_t chunk = remaining < kChunk ? remaining : kChunk;
    if (!mem.read(address, buffer.data(), chunk)) {
      set_errno_from_host();
      return remaining;
    }
    uint32_t written;
    if (f == console_.out || f == console_.err) {
      written = host_ && host_->write ? uint32_t(host_->write(host_->host_arg, buffer.data(), int32_t(chunk))) : chunk;
      // A negative int, cast to unsigned, exceeds chunk.
      if (written > chunk) written = 0;  // a failure reported as a negative count
    } else {
      written = uint32_t(std::fwrite(buffer.data(), 1, chunk, f));
    }
    if (written < chunk) {
      set_errno_from_host();
      return remaining - written;
    }
    remaining -= chunk;
    address += chunk;
  }
  set_errno_from_host();
  return 0;
}

// Returns the count not read. A terminal is read one line per call, size leaving room for the zero
// the host writes, so a short line ends the read: count 10 and the line "hi" give size 11,
// expected 10, got 2, result 8. From 4096 left upward each call asks for 4095 bytes.
uint32_t KalmonServices::read(uint32_t handle, TargetMemory& mem, uint32_t address, uint32_t count) {
  std::FILE* f = file_for(handle);
  if (!f) return kFailed;
  uint8_t& flags = file_flags_[handle - 1];
  errno = 0;
  if (flags & kFlagLastWrite) std::fseek(f, 0, SEEK_CUR);
  flags = uint8_t((flags & ~kFlagLastWrite) | kFlagLastRead);
  std::vector<char> buffer(kChunk + 1);
  uint32_t remaining = count;
  bool is_tty = terminal(f);
  while (remaining > 0) {
    uint32_t expected, got;
    if (is_tty) {
      uint32_t size = remaining < kChunk ? remaining + 1 : kChunk;
      expected = size - 1;
      buffer[0] = 0;
      char* line = host_ && host_->read_line ? host_->read_line(host_->host_arg, buffer.data(), int32_t(size))
                                             : nullptr;
      got = line ? uint32_t(strnlen(buffer.data(), size - 1)) : 0;
    } else {
      expected = remaining < kChunk ? remaining : kChunk;
      got = uint32_t(std::fread(buffer.data(), 1, expected, f));
    }
    // When the bytes cannot be stored, none of this call's are counted as read.
    if (got && !mem.write(address, buffer.data(), got)) {
      set_errno_from_host();
      return remaining;
    }
    if (got < expected) {
      set_errno_from_host();
      return remaining - got;
    }
    remaining -= expected;
    address += expected;
  }
  set_errno_from_host();
  return 0;
}

uint32_t KalmonServices::seek(uint32_t handle, uint32_t position) {
  std::FILE* f = file_for(handle);
  if (!f) return kFailed;
  // Positions are the program's 32-bit signed values: one at 2 GB or
  // beyond cannot be reported back by KSWI_LENGTH and is refused.
  if (position > kKalmonMaxPosition) {
    errno_ = EOVERFLOW;
    return kFailed;
  }
  errno = 0;
  int r = std::fseek(f, long(position), SEEK_SET);
  // After a seek either direction may follow, so neither is recorded.
  file_flags_[handle - 1] &= uint8_t(~(kFlagLastRead | kFlagLastWrite));
  set_errno_from_host();
  return uint32_t(r);
}

uint32_t KalmonServices::length(uint32_t handle) {
  std::FILE* f = file_for(handle);
  if (!f) return kFailed;
  errno = 0;
  // The position is saved and restored around the seek to the end, including when the length is
  // refused as too large.
  long position = std::ftell(f);
  uint32_t result = kFailed;
  if (position >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    if (end >= 0) result = uint32_t(end);
    std::fseek(f, position, SEEK_SET);
    if (end > long(kKalmonMaxPosition)) {
      errno_ = EOVERFLOW;
      return kFailed;  // a length the program cannot hold
    }
  }
  set_errno_from_host();
  return result;
}

uint32_t KalmonServices::is_terminal(uint32_t handle) {
  std::FILE* f = file_for(handle);
  if (!f) return kFailed;
  errno = 0;
  uint32_t r = terminal(f) ? 1 : 0;
  set_errno_from_host();
  return r;
}

// A fresh name of 12 characters in the current directory, so that it fits
// the program's 13-byte buffers: random, and claimed with an exclusive
// create so that no other process can have it or plant a link under it.
// The sandbox only makes up the name.
bool KalmonServices::make_temp_name(std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // Only a clash with an existing file (EEXIST) tries another name; any other error ends the
  // search at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = "zt";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    name += ".tmp";
    static_assert(2 + 6 + 4 + 1 == kKalmonTempNameSize, "temporary names fill the program's buffer exactly");
    if (console_.sandbox) return true;
    // The empty file left behind is the claim on the name; the descriptor is closed at once and
    // the program reopens the file by name.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) break;
  }
  set_errno_from_host();
  name.clear();
  return false;
}

// One name per low byte of identifier, made on first use and kept, so the same identifier gives
// the same name. Success returns r0; failure, or a buffer smaller than the 12 characters and their
// zero, returns 0.
uint32_t KalmonServices::temp_name(TargetMemory& mem, uint32_t buffer, uint32_t identifier, uint32_t size,
                                   uint32_t r0) {
  std::string& name = temp_names_[identifier & 0xFF];
  errno = 0;
  if (name.empty() && !make_temp_name(name)) return 0;
  if (name.size() + 1 > size || !mem.write(buffer, name.c_str(), uint32_t(name.size() + 1))) {
    set_errno_from_host();
    return 0;
  }
  set_errno_from_host();
  return r0;
}

void KalmonServices::remove_unused_temp_files() {
  // The sandbox never creates these files, so there is nothing to remove.
  if (console_.sandbox) return;
  for (std::string& name : temp_names_) {
    if (name.empty()) continue;
    // Only a file still as it was claimed: empty, and ours.
    struct stat st;
    // lstat does not follow a link, so a link planted under the name is never unlinked, nor is a
    // file the program has written to.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::getuid())
      ::unlink(name.c_str());
    name.clear();
  }
}

}  // namespace zel
