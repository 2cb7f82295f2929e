// The configuration block that each configurable tool carries in its own
// executable: an 8-byte marker, the block length (10 + option bytes), the tool
// id and the option bytes. The configurator rewrites the bytes in the
// executable file; the tool reads them at start-up as its defaults.
//
// The block is ordinary initialised, writable data read through volatile, so
// the compiler can neither fold the shipped values into the code nor drop the
// block. The marker text appears once in a tool's executable: inside the
// block. Searching code never spells it as one literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zel {

enum ToolId : uint8_t { kToolZelcc = 1, kToolZelasm = 2, kToolZelsd = 3, kToolZellink = 4, kToolZelwd = 5 };

constexpr std::size_t kConfigHeaderSize = 10;  // marker, length, tool id

// Defines `volatile unsigned char name[]` holding a block for tool `id` with
// the given option bytes.
#define ZEL_CONFIG_BLOCK(name, id, ...)                                                       \
  namespace {                                                                                 \
  constexpr unsigned char name##_options[] = {__VA_ARGS__};                                   \
  }                                                                                           \
  __attribute__((used)) volatile unsigned char name[10 + sizeof(name##_options)] = {         \
      'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 10 + sizeof(name##_options), id, __VA_ARGS__}

// A tool's view of its own block.
class ConfigBlock {
 public:
  explicit ConfigBlock(const volatile unsigned char* block) : block_(block) {}
  uint8_t length() const { return block_[8]; }
  uint8_t tool_id() const { return block_[9]; }
  int option_count() const { return length() > kConfigHeaderSize ? length() - int(kConfigHeaderSize) : 0; }
  // Option byte k (0-based; lies at position 10 + k of the block).
  uint8_t option(int k) const { return k >= 0 && k < option_count() ? block_[kConfigHeaderSize + k] : 0; }

 private:
  const volatile unsigned char* block_;
};

// The 8 marker bytes (not terminated): the one the tools carry, or the
// alternate one the configurator also accepts.
void config_marker(char out[8], bool alternate);

// Finds the configuration blocks in the bytes of an executable: offsets of
// every marker ("nocxxgif", or "xconfigx" when accept_alternate) followed by
// a plausible length byte.
std::vector<std::size_t> find_config_blocks(const uint8_t* data, std::size_t size, bool accept_alternate);

}  // namespace zel
