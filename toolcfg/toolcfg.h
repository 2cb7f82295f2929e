// The configurator's run: the tools it found and the two ways of working,
// command line and full-screen menus. Each returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "toolcfg/tool_file.h"
#include "toolcfg/tool_state.h"

namespace zel::toolcfg {

enum ExitStatus : int {
  kExitOk = 0,
  kExitCorrupt = 1,  // a corrupt configuration block
  kExitFailed = 2,   // nothing was changed: bad arguments, missing tool, failed write, no terminal
};

struct ToolcfgRun {
  std::string dir;               // where the executables are; empty for the current directory
  std::vector<ToolState> tools;  // one per tool_table() entry, in its order
};

ToolcfgRun make_run(const std::string& dir);

// args: the tool name and any option=setting arguments.
int run_command_line(ToolcfgRun& run, const std::vector<std::string>& args);
int run_full_screen(ToolcfgRun& run);

// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The settings a command line asks for, checked against the tool: the index
// of the option and setting and a numeric setting's value, or the error text.
struct SettingChange {
  int option = -1;
  int setting = -1;
  uint8_t value = 0;
};
bool parse_change(const ToolState& tool, std::string name, std::string value, SettingChange& change,
                  std::string& error);

}  // namespace zel::toolcfg
