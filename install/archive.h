// The installation archive: one bit stream (most significant bit of each
// byte first) spread over numbered volumes, holding a directory tree whose
// files are compressed against a ring-buffer window. This file reads it; it
// knows nothing of the screen or of selections: the caller's ArchiveOutput
// decides what happens to each directory and file.
//
// Everything the stream says is bounded before it is used: the window is at
// most 2^kMaxWindowBits bytes, gamma codes at most kMaxGammaBits bits, names
// at most kMaxNameLength characters, directories at most kMaxDepth deep, and
// a match may not run past the end of its file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel::install {

constexpr int kMaxWindowBits = 20;
constexpr int kMaxGammaBits = 32;
constexpr std::size_t kMaxNameLength = 200;
constexpr int kMaxDepth = 64;

enum class ArchiveStatus {
  Ok,
  NoVolume,      // a volume was asked for and not given
  Corrupt,       // the stream breaks its grammar or a bound
  BadName,       // a name not ended within kMaxNameLength characters
  OutputFailed,  // the ArchiveOutput refused (it keeps its own reason)
  NoMemory,      // the window could not be allocated
};

// Where the volumes come from: the bytes of volume `number` (1, 2, ...), or
// false when it cannot be had (the run ends with NoVolume).
using VolumeSource = std::function<bool(int number, std::vector<uint8_t>& bytes)>;

// Bits across volumes.
class BitReader {
 public:
  explicit BitReader(VolumeSource source) : source_(std::move(source)) {}
  // The next `count` bits (0 to 32) as a number; false at the end of the data.
  bool read(int count, uint32_t& value);
  // A gamma-coded number: k bits up to and including the first 1, then k - 1
  // more. False at the end of data; `too_long` is set when more than
  // kMaxGammaBits zero bits come first.
  bool gamma(uint32_t& value, bool& too_long);
  bool volume_missing() const { return volume_missing_; }

 private:
  bool next_byte();
  VolumeSource source_;
  std::vector<uint8_t> bytes_;
  std::size_t at_ = 0;
  int volume_ = 0;
  uint32_t current_ = 0;
  int bits_left_ = 0;
  bool volume_missing_ = false;
};

// What the walk asks of its caller. Paths are the member names from the top
// directory down, joined with '/'. Each call returns false to stop the
// unpacking with OutputFailed.
class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;
  // A subdirectory entry in a directory that is selected or not; `selected`
  // is set to whether its contents are wanted (they are decoded either way).
  virtual bool enter_directory(const std::vector<std::string>& path, bool parent_selected, bool& selected) = 0;
  virtual bool leave_directory(const std::vector<std::string>& path, bool selected) = 0;
  // A file of `size` bytes in a directory that is selected or not; `install`
  // says whether its bytes should be written.
  virtual bool begin_file(const std::vector<std::string>& path, bool directory_selected, uint32_t size,
                          bool& install) = 0;
  virtual bool write(const uint8_t* data, std::size_t size) = 0;
  virtual bool end_file() = 0;
  // The file begun last is abandoned (the archive broke inside it).
  virtual void abandon_file() = 0;
  // A name the installer will not accept (see member_name_safe).
  virtual void bad_name(const std::string& name) = 0;
};

// The decoder's window and counters, kept across files and reset by code 3.
struct DecoderState {
  std::vector<uint8_t> window;
  uint32_t produced = 0;   // P: bytes produced since the reset
  int position_bits = 0;   // b
  uint32_t width_limit = 1;  // L
  uint32_t ring = 0;       // the ring position

  void reset();
  // m = (b + 3) / (a + 1): the shortest match for literal width a.
  static int shortest_match(int position_bits, int literal_bits) { return (position_bits + 3) / (literal_bits + 1); }
  // After each match or literal: widen b while less than a window has been
  // produced and L is below P.
  void grow();
};

// A member name is accepted when it is not empty, not "." or "..", and holds
// no '/', '\\' or ':' and no control character, so that joined to a directory
// it names an entry of that directory and nothing else.
bool member_name_safe(const std::string& name);

// Reads the whole archive, calling `out` for each entry; stops at the end
// code of the top directory.
ArchiveStatus unpack_archive(BitReader& bits, ArchiveOutput& out);

}  // namespace zel::install
