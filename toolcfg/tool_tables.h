// What the configurator knows about each configurable tool: its executable
// name, title and tool id, and for each option byte of its configuration
// block the option's title, command-line keyword, kind and settings. The
// tables are constant; what a run reads and changes lives in ToolState.
#pragma once

#include <cstdint>
#include <span>

namespace zel::toolcfg {

enum class OptionKind : uint8_t {
  Value,  // the byte equals one setting's value
  Flag,   // one bit of a byte shared by several options; the 0 setting is the fallback
};

constexpr int kMaxSettings = 10;

struct Setting {
  uint8_t value = 0;
  bool numeric = false;           // stands for any byte but 255; text is a range hint
  const char* text = nullptr;     // shown on the screen
  const char* keyword = nullptr;  // given on the command line
};

struct OptionEntry {
  int enabled_by;   // -1, or the block position whose byte must be 1
  OptionKind kind;
  int byte;         // position in the block, counted from the marker
  const char* title;
  const char* keyword;
  Setting settings[kMaxSettings];

  int setting_count() const {
    int n = 0;
    while (n < kMaxSettings && settings[n].text) ++n;
    return n;
  }
};

struct ToolEntry {
  const char* executable;
  const char* title;
  uint8_t id;
  std::span<const OptionEntry> options;
};

// The configurable tools in menu order.
std::span<const ToolEntry> tool_table();

struct MenuEntry {
  const char* text;  // 37 columns
  int tool;          // index into tool_table(), or -1 for Quit
};

std::span<const MenuEntry> menu_table();

// Largest block the configurator handles: header plus six option bytes.
constexpr int kMaxBlockSize = 16;

}  // namespace zel::toolcfg
