// The target options both debuggers share: the option words of their
// command lines (the debugger's abbreviation rule, case ignored), the memory
// size and line-speed values, and the defaults that option bytes 0-2 of a
// configuration block give (byte order, line-speed code, target).
//
// Each front end keeps its own loop over the arguments, because they answer
// problems differently (zelsd stops, zelwd shows them in a window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbg/dbg_core.h"
#include "support/config_block.h"

namespace zel::dbg {

enum TargetOptionWord : int { kOptHelp, kOptSize, kOptLittle, kOptBig, kOptPort, kOptSerial, kOptZelul, kOptLinespeed };
inline constexpr const char* kTargetOptionWords[] = {"-HELP",   "-SIZE",   "-LITTLE", "-BIG",
                                                     "-PORT",   "-SERIAL", "-ZELUL",  "-LINESPEED"};
inline constexpr std::size_t kTargetOptionCount = sizeof kTargetOptionWords / sizeof kTargetOptionWords[0];

// The option word that `arg` (with its '-') is a leading part of, the first
// in table order; -1 for none. Without `size_allowed` -SIZE is passed over
// (a lone "-S" then selects -SERIAL). The argument itself is not changed.
int match_target_option(std::string_view arg, bool size_allowed = true);

// A memory size: a number (decimal, 0x hexadecimal, 0 octal) with an
// optional K (x 1024) or M (x 1048576) suffix; false when malformed or above
// 32 bits.
bool parse_memory_size(std::string_view text, uint32_t& value);

// The line-speed code of a speed in bits per second: 9600 0, 19200 2,
// 38400 3; false for any other speed.
bool line_speed_code(long speed, uint32_t& code);

// Byte order, line-speed code and target from option bytes 0-2.
void target_options_from_config(const ConfigBlock& config, CoreOptions& options);

}  // namespace zel::dbg
