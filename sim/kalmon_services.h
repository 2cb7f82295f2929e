// The host side of the monitor's console and file services: the table of 18
// open files with their flags, the console streams (":tt"), temporary names
// and the error number. Target memory is reached only through TargetMemory,
// so the simulator (direct access) and the serial target (over the wire) share
// these rules.
//
// Each service returns the program's new R0. Names and commands are copied
// into bounded host buffers: a longer one fails the call instead of
// overrunning anything. The services act on host files exactly as the
// program asks, with the user's rights; that is their purpose.
#pragma once

#include "sim/rdi.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zel {

class TargetMemory {
 public:
  virtual ~TargetMemory() = default;
  // Whole transfers: false when the target could not supply or take them.
  virtual bool read(uint32_t address, void* buffer, uint32_t size) = 0;
  virtual bool write(uint32_t address, const void* buffer, uint32_t size) = 0;
};

// The host streams and terminal test the services use; tests substitute
// their own.
struct KalmonConsole {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool (*is_terminal)(std::FILE* stream) = nullptr;  // null: isatty()
  // For fuzzing: nothing outside the process is touched. Every file the
  // program opens is a fresh 4 KB memory stream, and remove, rename and host
  // commands are refused (R0 = -1, errno EPERM) once their names are read.
  bool sandbox = false;
};

constexpr uint32_t kKalmonHandles = 18;
constexpr uint32_t kKalmonNameLimit = 4096;  // bytes of a name or command, with its zero
constexpr uint32_t kKalmonMaxPosition = 0x7FFFFFFF;  // file positions and lengths the program can hold
constexpr uint32_t kKalmonTempNameSize = 13;  // bytes of a temporary name, with its zero

// Error numbers the monitor fixes; every other one is the host's own.
constexpr uint32_t kKalmonBadHandle = 4;
constexpr uint32_t kKalmonNoHandle = 11;

class KalmonServices {
 public:
  KalmonServices(const HostInterface* host, KalmonConsole console = {});
  ~KalmonServices();
  KalmonServices(const KalmonServices&) = delete;
  KalmonServices& operator=(const KalmonServices&) = delete;

  void set_host(const HostInterface* host) { host_ = host; }

  void put_char(uint32_t c);
  void put_string(TargetMemory& mem, uint32_t address);
  uint32_t get_char();
  uint32_t run_command(TargetMemory& mem, uint32_t address);
  uint32_t error_number() const { return errno_; }
  uint32_t clock_centiseconds();
  uint32_t time_seconds();
  uint32_t remove_file(TargetMemory& mem, uint32_t name);
  uint32_t rename_file(TargetMemory& mem, uint32_t old_name, uint32_t new_name);
  uint32_t open(TargetMemory& mem, uint32_t name, uint32_t mode);
  uint32_t close(uint32_t handle);
  uint32_t write(uint32_t handle, TargetMemory& mem, uint32_t address, uint32_t count);
  uint32_t read(uint32_t handle, TargetMemory& mem, uint32_t address, uint32_t count);
  uint32_t seek(uint32_t handle, uint32_t position);
  uint32_t length(uint32_t handle);
  uint32_t is_terminal(uint32_t handle);
  // Copies the temporary name of identifier (low 8 bits) into the program's
  // buffer; returns r0 unchanged, or 0 when the name with its zero does not
  // fit in size bytes. The name (12 characters) is claimed in the current
  // directory on first use; files still empty are removed at the end.
  uint32_t temp_name(TargetMemory& mem, uint32_t buffer, uint32_t identifier, uint32_t size, uint32_t r0);

  // Closes every file the program left open (not the console streams).
  void close_all();
  // The host stream of a handle, or null (tests).
  std::FILE* stream(uint32_t handle) const;

 private:
  std::FILE* file_for(uint32_t handle);
  bool is_console(std::FILE* f) const { return f == console_.in || f == console_.out || f == console_.err; }
  bool terminal(std::FILE* f) const;
  // Reads a zero-terminated string of at most limit bytes (with the zero);
  // false when it is longer or unreadable.
  bool read_string(TargetMemory& mem, uint32_t address, std::string& out, uint32_t limit);
  void set_errno_from_host();
  uint32_t refuse_in_sandbox();
  bool make_temp_name(std::string& name);
  void remove_unused_temp_files();

  const HostInterface* host_;
  KalmonConsole console_;
  uint32_t errno_ = 0;
  std::FILE* files_[kKalmonHandles] = {};
  uint8_t file_flags_[kKalmonHandles] = {};
  std::string temp_names_[256];
};

}  // namespace zel
