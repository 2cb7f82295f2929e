// The archive reader: bits across volumes, gamma codes, the directory walk
// and the window decoder. Every count read from the stream is checked against
// its bound before anything is allocated, copied or written.
#include "install/archive.h"

#include <algorithm>
#include <new>

namespace zel::install {

// Loops because a volume may hold no bytes; each pass asks the source for the next number,
// starting at 1. Once a volume is refused, volume_missing_ stays set and later calls return false
// without asking again, which is how ended() tells NoVolume from a stream that is merely short.
bool BitReader::next_byte() {
  while (at_ >= bytes_.size()) {
    if (volume_missing_) return false;
    bytes_.clear();
    at_ = 0;
    if (!source_(++volume_, bytes_)) {
      volume_missing_ = true;
      return false;
    }
  }
  current_ = bytes_[at_++];
  bits_left_ = 8;
  return true;
}

// Bits come from the most significant end of each byte: with current_ 0xA0 and bits_left_ 8,
// read(3) takes 1, 0, 1 and gives 5. A count of 0 gives 0 without touching the stream.
bool BitReader::read(int count, uint32_t& value) {
  uint64_t result = 0;
  for (int i = 0; i < count; ++i) {
    if (bits_left_ == 0 && !next_byte()) return false;
    --bits_left_;
    result = (result << 1) | ((current_ >> bits_left_) & 1u);
  }
  value = uint32_t(result);
  return true;
}

bool BitReader::gamma(uint32_t& value, bool& too_long) {
  too_long = false;
  // k counts the bits up to and including the first 1: reading 0, 0, 1 leaves k at 3, then the two
  // bits 01 give rest 1 and the value 4 + 1 = 5. Thirty-two zero bits in a row set too_long, so k
  // never passes 32 and the value fits in 32 bits.
  int k = 1;
  for (uint32_t bit = 0;; ++k) {
    if (!read(1, bit)) return false;
    if (bit) break;
    if (k >= kMaxGammaBits) {
      too_long = true;
      return false;
    }
  }
  uint32_t rest = 0;
  if (!read(k - 1, rest)) return false;
  value = uint32_t((uint64_t(1) << (k - 1)) + rest);
  return true;
}

// Code 3 can call this in the middle of a stream. The window bytes are kept and only the counters
// restart, so matches after a reset still read whatever the ring holds.
void DecoderState::reset() {
  produced = 0;
  position_bits = 0;
  width_limit = 1;
  ring = 0;
}

// Keeps L at the smallest power of two not below produced, with b its exponent, until a full
// window has been produced. With produced 5 and L 1, L goes to 2, 4 and 8, and b ends at 3.
void DecoderState::grow() {
  while (produced < window.size() && width_limit < produced) {
    width_limit *= 2;
    ++position_bits;
  }
}

bool member_name_safe(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

namespace {

enum EntryCode : uint32_t { kFile = 0, kDirectory = 1, kEnd = 2, kReset = 3 };

// path holds the names from the top directory down to the entry being read, and state carries the
// window across every file of the walk.
struct Walk {
  BitReader& bits;
  ArchiveOutput& out;
  DecoderState state;
  std::vector<std::string> path;

  ArchiveStatus ended() const { return bits.volume_missing() ? ArchiveStatus::NoVolume : ArchiveStatus::Corrupt; }

  // Characters are 7-bit codes ended by 0. The length is checked before each append, so a name is
  // at most kMaxNameLength characters long.
  ArchiveStatus name(std::string& text) {
    text.clear();
    for (;;) {
      uint32_t c = 0;
      if (!bits.read(7, c)) return ended();
      if (c == 0) break;
      if (text.size() == kMaxNameLength) {
        out.bad_name(text);
        return ArchiveStatus::BadName;
      }
      text += char(c);
    }
    if (!member_name_safe(text)) {
      out.bad_name(text);
      return ArchiveStatus::BadName;
    }
    return ArchiveStatus::Ok;
  }

  // Produces one byte: into the file when installed, into the ring always.
  bool produce(uint8_t byte, bool install, uint8_t* buffer, std::size_t& buffered) {
    if (install) {
      buffer[buffered++] = byte;
      if (buffered == 4096) {
        if (!out.write(buffer, buffered)) return false;
        buffered = 0;
      }
    }
    // The ring gets every byte, installed or not, so later matches decode the same whether or not
    // earlier files were wanted.
    state.window[state.ring] = byte;
    if (++state.ring == state.window.size()) state.ring = 0;
    ++state.produced;
    return true;
  }

  ArchiveStatus file_data(bool directory_selected) {
    uint32_t wide = 0;
    if (!bits.read(1, wide)) return ended();
    // One flag bit picks 7-bit or 8-bit literals for the whole file.
    const int literal_bits = 7 + int(wide);
    uint32_t size = 0;
    bool too_long = false;
    if (!bits.gamma(size, too_long)) return too_long ? ArchiveStatus::Corrupt : ended();
    bool install = false;
    if (!out.begin_file(path, directory_selected, size, install)) return ArchiveStatus::OutputFailed;
    ArchiveStatus status = file_bytes(size, literal_bits, install);
    if (status != ArchiveStatus::Ok) {
      if (install) out.abandon_file();
      return status;
    }
    return out.end_file() ? ArchiveStatus::Ok : ArchiveStatus::OutputFailed;
  }

  ArchiveStatus file_bytes(uint32_t size, int literal_bits, bool install) {
    uint8_t buffer[4096];
    std::size_t buffered = 0;
    const uint32_t ring_size = uint32_t(state.window.size());
    for (uint32_t done = 0; done < size;) {
      uint32_t is_match = 0;
      if (!bits.read(1, is_match)) return ended();
      if (is_match) {
        uint32_t length = 0;
        bool too_long = false;
        if (!bits.gamma(length, too_long)) return too_long ? ArchiveStatus::Corrupt : ended();
        // The coded length is added to the shortest match m, so a gamma value of 1 with b 10 and a
        // 8 gives 1 + 13 / 9 = 2 bytes.
        const uint64_t total = uint64_t(length) + uint64_t(DecoderState::shortest_match(state.position_bits, literal_bits));
        uint32_t from = 0;
        if (!bits.read(state.position_bits, from)) return ended();
        // Both bounds are checked before any byte is copied: a match may not run past the file's
        // declared size, and its start must lie inside the ring.
        if (total > size - done || from >= ring_size) return ArchiveStatus::Corrupt;
        for (uint32_t i = 0; i < uint32_t(total); ++i) {
          if (!produce(state.window[from], install, buffer, buffered)) return ArchiveStatus::OutputFailed;
          if (++from == ring_size) from = 0;
        }
        done += uint32_t(total);
      } else {
        uint32_t literal = 0;
        if (!bits.read(literal_bits, literal)) return ended();
        if (!produce(uint8_t(literal), install, buffer, buffered)) return ArchiveStatus::OutputFailed;
        ++done;
      }
      state.grow();
    }
    if (buffered && !out.write(buffer, buffered)) return ArchiveStatus::OutputFailed;
    return ArchiveStatus::Ok;
  }

  // The entries of one directory, up to its end code.
  ArchiveStatus directory(bool selected) {
    for (;;) {
      uint32_t code = 0;
      if (!bits.read(2, code)) return ended();
      if (code == kEnd) return ArchiveStatus::Ok;
      if (code == kReset) {
        state.reset();
        continue;
      }
      std::string entry;
      if (ArchiveStatus s = name(entry); s != ArchiveStatus::Ok) return s;
      path.push_back(entry);
      ArchiveStatus status = ArchiveStatus::Ok;
      if (code == kFile) {
        status = file_data(selected);
      } else if (int(path.size()) > kMaxDepth) {
        status = ArchiveStatus::Corrupt;
      } else {
        bool child_selected = false;
        if (!out.enter_directory(path, selected, child_selected)) return ArchiveStatus::OutputFailed;
        status = directory(child_selected);
        if (status == ArchiveStatus::Ok && !out.leave_directory(path, child_selected)) status = ArchiveStatus::OutputFailed;
      }
      if (status != ArchiveStatus::Ok) return status;
      path.pop_back();
    }
  }
};

}  // namespace

ArchiveStatus unpack_archive(BitReader& bits, ArchiveOutput& out) {
  uint32_t window_bits = 0;
  if (!bits.read(5, window_bits)) return bits.volume_missing() ? ArchiveStatus::NoVolume : ArchiveStatus::Corrupt;
  // Five bits allow up to 31, but the window is limited to 2^kMaxWindowBits bytes.
  if (window_bits > uint32_t(kMaxWindowBits)) return ArchiveStatus::Corrupt;
  Walk walk{bits, out, {}, {}};
  // Zero-filled, so that a position never written still reads the same byte
  // on every run.
  try {
    walk.state.window.assign(std::size_t(1) << window_bits, 0);
  } catch (const std::bad_alloc&) {
    return ArchiveStatus::NoMemory;
  }
  walk.state.reset();
  return walk.directory(true);
}

}  // namespace zel::install
