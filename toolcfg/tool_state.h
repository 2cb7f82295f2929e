// One tool as a run sees it: the executable found for it, its block as read,
// and the current setting of each option. Reading settings from block bytes
// and building block bytes from settings are pure functions here; finding
// and rewriting the executable is in tool_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolcfg/tool_tables.h"

namespace zel::toolcfg {

struct ToolState {
  const ToolEntry* entry = nullptr;
  std::string file;                 // the executable's file name
  bool loaded = false;              // executable opened, block found and read
  uint64_t block_offset = 0;        // of the marker in the file
  uint8_t block[kMaxBlockSize] = {};
  int option_count = 0;             // options whose byte lies inside the block
  std::vector<int> current;         // per option: index of its current setting
  std::vector<uint8_t> numeric;     // per option: the value its numeric setting holds

  int block_length() const { return block[8]; }
};

// A fresh state for a tool that is not loaded: every option listed, each at
// its first setting.
ToolState unloaded_tool(const ToolEntry& entry);

// Fills option_count, current and numeric from the block bytes. False when a
// value option's byte matches none of its settings (a corrupt block).
bool read_settings(ToolState& tool);

// The block with the current settings written in; false when an option's
// byte lies inside the header (a corrupt table).
bool build_block(const ToolState& tool, uint8_t out[kMaxBlockSize]);

// Shown and changeable: no enabling byte, or the enabling byte is 1.
bool option_enabled(const ToolState& tool, int option);

// The keyword of a setting of an option as the command line shows it: a
// numeric setting shows the number it holds.
std::string setting_keyword(const ToolState& tool, int option, int setting);
// The text of an option's current setting on the screen.
std::string current_text(const ToolState& tool, int option);

// Makes setting the option's current one; value is what a numeric setting holds.
void choose_setting(ToolState& tool, int option, int setting, uint8_t value = 0);

}  // namespace zel::toolcfg
