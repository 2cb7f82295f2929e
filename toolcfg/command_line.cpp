// Command-line mode: list a tool's settings, or change them from
// option=setting arguments. Every argument is checked before anything is
// written, and the first error ends the run with nothing changed. Output is
// plain text through the screen layer's plain mode.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <strings.h>

#include "support/scr.h"
#include "toolcfg/messages.h"
#include "toolcfg/toolcfg.h"

namespace zel::toolcfg {
namespace {

// Prints at the cursor with no attribute; once run_command_line turns on plain mode, every message
// and listing line it shows goes out here as ordinary text.
void say(const std::string& text) { scr_print(kScrAtCursor, kScrAtCursor, text.c_str(), 0); }

// Lowercases byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty prefix matches any string, which is why parse_change guards against empty names and
// values.
bool starts_with(const std::string& whole, const std::string& prefix) {
  return whole.compare(0, prefix.size(), prefix) == 0;
}

// A decimal number of at most nine digits.
bool parse_number(const std::string& text, unsigned long& number) {
  // Nine digits keep the number below 1,000,000,000, so it fits an unsigned long without overflow;
  // signs, spaces and any other character are refused, e.g. "-1" and "8x".
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + unsigned(c - '0');
  }
  return true;
}

}  // namespace

// Sizes the text with a first vsnprintf on args, then formats with the copy again, because the
// first call uses up args. A negative size (an encoding error) gives an empty string. The size
// out.size() + 1 covers the terminator that std::string keeps after its characters.
std::string format(const char* fmt, ...) {
  va_list args, again;
  va_start(args, fmt);
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(size > 0 ? std::size_t(size) : 0, '\0');
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// Builds one unloaded state per tool_table entry, in table order, so indexes into run.tools follow
// that table. Nothing is read from disk until load_tool.
ToolcfgRun make_run(const std::string& dir) {
  ToolcfgRun run;
  run.dir = dir;
  for (const ToolEntry& entry : tool_table()) run.tools.push_back(unloaded_tool(entry));
  return run;
}

bool parse_change(const ToolState& tool, std::string name, std::string value, SettingChange& change,
                  std::string& error) {
  // Only the user's text is lowercased, not the table keywords, so matching ignores the case of
  // the arguments.
  name = lower(std::move(name));
  value = lower(std::move(value));
  const auto& options = tool.entry->options;
  change = SettingChange{};
  // An empty name would match every option: it names none.
  for (int i = 0; i < tool.option_count && !name.empty(); ++i) {
    // The first option in table order whose keyword begins with the name wins, e.g. "bytes" picks
    // bytesex.
    if (starts_with(options[std::size_t(i)].keyword, name)) {
      change.option = i;
      break;
    }
  }
  if (change.option < 0) {
    error = format(msg::kOptionInvalid, name.c_str());
    return false;
  }
  const OptionEntry& option = options[std::size_t(change.option)];
  // A matching option that is not enabled is refused rather than skipped, so an abbreviation never
  // falls through to a later option.
  if (!option_enabled(tool, change.option)) {
    error = format(msg::kCannotReconfigure, option.keyword);
    return false;
  }
  // Settings are tried in order and the first that accepts the value is used. An empty value
  // accepts none and falls through to the error.
  for (int k = 0; k < option.setting_count() && !value.empty(); ++k) {
    const Setting& setting = option.settings[k];
    unsigned long number;
    if (setting.numeric) {
      // The low byte is stored; 0 and 255 are not numbers but "unset" and
      // "default", so values that would store them are refused.
      if (parse_number(value, number) && number % 255 != 0 && (number & 0xFF) != 0 &&
          (number & 0xFF) != 255) {
        // Reached only by numbers that pass every test. For example, 300 stores 44. 256 is refused
        // because its low byte is 0, and 511 because its low byte is 255. 510 is refused as a
        // multiple of 255, though its low byte is 254.
        change.setting = k;
        change.value = uint8_t(number & 0xFF);
        return true;
      }
    } else if (starts_with(setting.keyword, value)) {
      change.setting = k;
      return true;
    }
  }
  // The value quoted in the error is the lowercased one.
  error = format(msg::kValueInvalid, option.keyword, value.c_str());
  return false;
}

// args[0] is the tool name and must exist; main calls this only when there is at least one
// argument.
int run_command_line(ToolcfgRun& run, const std::vector<std::string>& args) {
  scr_set_plain(true);
  ToolState* tool = nullptr;
  for (ToolState& t : run.tools)
    if (strcasecmp(t.entry->executable, args[0].c_str()) == 0) tool = &t;
  // Tool names compare without case, e.g. ZELLINK finds zellink; if several entries match, the
  // last one is used.
  if (!tool) {
    say(format(msg::kInvalidTool, args[0].c_str()));
    return kExitFailed;
  }

  // Only a corrupt block gives kExitCorrupt; every other load failure prints its message and gives
  // kExitFailed.
  switch (load_tool(*tool, run.dir)) {
    case LoadStatus::Loaded: break;
    case LoadStatus::NotWritable: say(format(msg::kNotWritable, tool->file.c_str())); return kExitFailed;
    case LoadStatus::NoBlock: say(format(msg::kNoBlock, tool->file.c_str())); return kExitFailed;
    case LoadStatus::WrongTool:
      say(format(msg::kWrongTool, tool->file.c_str(), tool->entry->title));
      return kExitFailed;
    case LoadStatus::Corrupt: say(msg::kReadCorrupt); return kExitCorrupt;
  }

  // The tool name alone lists each enabled option as its title, then keyword=setting for its
  // current value.
  if (args.size() == 1) {
    for (int i = 0; i < tool->option_count; ++i) {
      if (!option_enabled(*tool, i)) continue;
      const OptionEntry& option = tool->entry->options[std::size_t(i)];
      say(format(msg::kListing, option.title, option.keyword,
                 setting_keyword(*tool, i, tool->current[std::size_t(i)]).c_str()));
    }
    return kExitOk;
  }

  // Every change is checked before any is made.
  ToolState changed = *tool;
  // Each change is either name=value, or a name whose value is the next argument. A name with
  // nothing after it gets an empty value and is refused.
  for (std::size_t a = 1; a < args.size(); ++a) {
    std::string name = args[a], value;
    const std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (a + 1 < args.size()) {
      value = args[++a];
    }
    SettingChange change;
    std::string error;
    if (!parse_change(changed, name, value, change, error)) {
      say(error);
      return kExitFailed;
    }
    // The change is applied to the copy at once. A later argument for the same option therefore
    // overrides it (pc=26 pc=32 leaves 32), and later option_enabled checks see it.
    choose_setting(changed, change.option, change.setting, change.value);
  }

  // Only here is anything written. Unchanged counts as success, so setting options to the values
  // they already have still exits 0.
  switch (write_tool(changed)) {
    case WriteStatus::Written:
    case WriteStatus::Unchanged: return kExitOk;
    case WriteStatus::Corrupt: say(msg::kSetCorrupt); return kExitCorrupt;
    case WriteStatus::Failed: say(format(msg::kWriteFailed, changed.file.c_str())); return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace zel::toolcfg
