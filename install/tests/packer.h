// A test-side packer for the installation archive: no program of the toolkit
// writes volumes, so the tests build them here. It mirrors the decoder's
// state (window, P, b, L) and chooses, greedily, the longest match among the
// ring positions the current width can address, else a literal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/archive.h"

namespace zel::install::test {

class BitWriter {
 public:
  void put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void gamma(uint32_t value) {
    int k = 0;
    while ((uint64_t(1) << (k + 1)) <= value) ++k;
    put(0, k);
    put(1, 1);
    put(value - (uint32_t(1) << k), k);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

class Packer {
 public:
  explicit Packer(int window_bits) : window_(std::size_t(1) << window_bits, 0) {
    bits.put(uint32_t(window_bits), 5);
    state_.window.assign(window_.size(), 0);
    state_.reset();
  }

  void directory(const std::string& name) {
    bits.put(1, 2);
    put_name(name);
  }
  void end() { bits.put(2, 2); }
  void reset() {
    bits.put(3, 2);
    state_.reset();
  }
  // A file; `literal_bits` 7 or 8 (0: 8 when any byte needs it).
  void file(const std::string& name, const std::string& data, int literal_bits = 0) {
    if (literal_bits == 0) {
      literal_bits = 7;
      for (unsigned char c : data)
        if (c >= 0x80) literal_bits = 8;
    }
    bits.put(0, 2);
    put_name(name);
    bits.put(literal_bits == 8 ? 1 : 0, 1);
    bits.gamma(uint32_t(data.size()));
    for (std::size_t i = 0; i < data.size();) {
      const int shortest = DecoderState::shortest_match(state_.position_bits, literal_bits);
      uint32_t best_from = 0;
      std::size_t best = 0;
      const uint64_t reachable = std::min<uint64_t>(uint64_t(1) << state_.position_bits, window_.size());
      for (uint32_t from = 0; from < reachable; ++from) {
        std::size_t n = match_length(data, i, from);
        if (n > best) best = n, best_from = from;
      }
      if (best >= std::size_t(shortest) + 1 && best >= 3) {
        bits.put(1, 1);
        bits.gamma(uint32_t(best - std::size_t(shortest)));
        bits.put(best_from, state_.position_bits);
        for (std::size_t k = 0; k < best; ++k) produce(uint8_t(data[i + k]));
        i += best;
      } else {
        bits.put(0, 1);
        bits.put(uint8_t(data[i]), literal_bits);
        produce(uint8_t(data[i]));
        ++i;
      }
      state_.grow();
    }
  }
  // The stream ended by the top directory's end code.
  std::vector<uint8_t> finish() {
    end();
    return bits.bytes();
  }

  BitWriter bits;

 private:
  void put_name(const std::string& name) {
    for (char c : name) bits.put(uint8_t(c) & 0x7F, 7);
    bits.put(0, 7);
  }
  void produce(uint8_t byte) {
    window_[state_.ring] = byte;
    if (++state_.ring == window_.size()) state_.ring = 0;
    ++state_.produced;
  }
  // How many bytes from ring position `from` equal data[i...], as the decoder
  // would copy them (a copy may read bytes it has just written).
  std::size_t match_length(const std::string& data, std::size_t i, uint32_t from) const {
    const std::size_t size = window_.size();
    std::size_t n = 0;
    while (i + n < data.size() && n < size) {
      const std::size_t source = (from + n) % size;
      const std::size_t written = (source + size - state_.ring) % size;  // how far the copy has come past it
      const uint8_t byte = written < n ? uint8_t(data[i + written]) : window_[source];
      if (byte != uint8_t(data[i + n])) break;
      ++n;
    }
    return n;
  }
  std::vector<uint8_t> window_;
  DecoderState state_;
};

// The stream cut into volumes of the given sizes (the last takes the rest).
inline std::vector<std::vector<uint8_t>> split_volumes(const std::vector<uint8_t>& stream,
                                                       const std::vector<std::size_t>& sizes) {
  std::vector<std::vector<uint8_t>> volumes;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    const std::size_t end = std::min(stream.size(), at + size);
    volumes.emplace_back(stream.begin() + long(at), stream.begin() + long(end));
    at = end;
  }
  volumes.emplace_back(stream.begin() + long(at), stream.end());
  return volumes;
}

}  // namespace zel::install::test
