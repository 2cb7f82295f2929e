// Option settings read from and written into a configuration block.
#include "toolcfg/tool_state.h"

#include "support/config_block.h"

namespace zel::toolcfg {

ToolState unloaded_tool(const ToolEntry& entry) {
  ToolState tool;
  tool.entry = &entry;
  tool.option_count = int(entry.options.size());
  tool.current.assign(entry.options.size(), 0);
  tool.numeric.assign(entry.options.size(), 0);
  return tool;
}

// Both vectors are reset to the full table size, but option_count is rebuilt from 0 and rises only
// as each option is matched. When the call ends, it counts the leading table entries that were
// read.
bool read_settings(ToolState& tool) {
  const auto& options = tool.entry->options;
  tool.current.assign(options.size(), 0);
  tool.numeric.assign(options.size(), 0);
  tool.option_count = 0;
  for (const OptionEntry& option : options) {
    // block_length() is block[8]. The first option whose byte is at or past it ends the reading,
    // and any later entries are not examined at all.
    if (option.byte >= tool.block_length()) break;
    const int index = tool.option_count;
    const uint8_t byte = tool.block[option.byte];
    const int count = option.setting_count();
    int found = -1;
    // Flag options first take the earliest setting whose bits are set in the byte. Only if none is
    // set do they take a setting whose value is 0. For example, with byte 11 = 0x06 the compiler's
    // "pc" tests 1 & 6 = 0 and falls back to "26bit", while "fpe" matches "fpe3" through 2 & 6.
    if (option.kind == OptionKind::Flag) {
      for (int k = 0; k < count && found < 0; ++k)
        if (option.settings[k].value & byte) found = k;
      for (int k = 0; k < count && found < 0; ++k)
        if (option.settings[k].value == 0) found = k;
    } else {
      for (int k = 0; k < count && found < 0; ++k) {
        const Setting& setting = option.settings[k];
        // A numeric setting matches any byte except 255, so fixed settings listed before it win
        // first. With intloadmax, byte 2 matches "default"; byte 5 reaches the numeric setting,
        // and 5 is stored in numeric.
        if (setting.numeric ? byte != 255 : byte == setting.value) found = k;
      }
      if (found >= 0 && option.settings[found].numeric) tool.numeric[std::size_t(index)] = byte;
    }
    // On a byte that matches no setting, option_count stays at the options matched so far.
    if (found < 0) return false;
    tool.current[std::size_t(index)] = found;
    ++tool.option_count;
  }
  return true;
}

// Reading and building are inverses. Flag bytes are cleared and then ORed from each option's
// chosen value, while value bytes are overwritten. Linker "_s-to-s" yes (1) and "m_s-to-m.s" yes
// (4) give byte 10 = 5.
bool build_block(const ToolState& tool, uint8_t out[kMaxBlockSize]) {
  const auto& options = tool.entry->options;
  for (int i = 0; i < kMaxBlockSize; ++i) out[i] = tool.block[i];
  // Flag bytes are rebuilt from their options alone.
  for (int i = 0; i < tool.option_count; ++i) {
    const OptionEntry& option = options[std::size_t(i)];
    // The clearing is a separate earlier pass because several flag options share one byte.
    // Clearing inside the next loop would wipe bits already ORed in by earlier options.
    if (option.kind == OptionKind::Flag && option.byte >= int(kConfigHeaderSize) && option.byte < kMaxBlockSize)
      out[option.byte] = 0;
  }
  for (int i = 0; i < tool.option_count; ++i) {
    const OptionEntry& option = options[std::size_t(i)];
    // A header position, or one past kMaxBlockSize, fails the whole build, though out may already
    // hold earlier options' bytes.
    if (option.byte < int(kConfigHeaderSize) || option.byte >= kMaxBlockSize) return false;
    const Setting& setting = option.settings[tool.current[std::size_t(i)]];
    const uint8_t value = setting.numeric ? tool.numeric[std::size_t(i)] : setting.value;
    if (option.kind == OptionKind::Flag)
      out[option.byte] |= value;
    else
      out[option.byte] = value;
  }
  return true;
}

// enabled_by -1 means the option is always enabled. Otherwise the tool must be loaded, and the
// named byte must lie inside both the block length and the array and hold exactly 1.
bool option_enabled(const ToolState& tool, int option) {
  const int by = tool.entry->options[std::size_t(option)].enabled_by;
  if (by < 0) return true;
  return tool.loaded && by < tool.block_length() && by < kMaxBlockSize && tool.block[by] == 1;
}

std::string setting_keyword(const ToolState& tool, int option, int setting) {
  const Setting& s = tool.entry->options[std::size_t(option)].settings[setting];
  // A numeric setting shows its stored number instead of its range hint.
  return s.numeric ? std::to_string(tool.numeric[std::size_t(option)]) : s.keyword;
}

std::string current_text(const ToolState& tool, int option) {
  if (!tool.loaded) return "<Unknown>";
  const int setting = tool.current[std::size_t(option)];
  const Setting& s = tool.entry->options[std::size_t(option)].settings[setting];
  return s.numeric ? std::to_string(tool.numeric[std::size_t(option)]) : s.text;
}

// For a fixed setting, value is ignored and the option's previous numeric byte is kept.
void choose_setting(ToolState& tool, int option, int setting, uint8_t value) {
  tool.current[std::size_t(option)] = setting;
  if (tool.entry->options[std::size_t(option)].settings[setting].numeric) tool.numeric[std::size_t(option)] = value;
}

}  // namespace zel::toolcfg
