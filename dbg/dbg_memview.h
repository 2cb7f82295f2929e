// What the debuggers show of target memory and source files, apart from
// where it is printed: the ranges that `examine`, `list`, `type` and
// `putfile` take, the hexadecimal-and-character line of `examine`, the word
// and string search of `find`, and copying between host files and target
// memory in 256-byte blocks.
//
// Nothing here writes to the output: each function hands back text or
// results, and the front end decides where they go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dbg/dbg_core.h"

namespace zel::dbg {

// [start, end): memory ranges end before `end`; line ranges (`type`) end at
// it. `end` may reach 2^32 so that a range can cover the top word.
struct DisplayRange {
  uint32_t start = 0;
  uint64_t end = 0;
  bool second_given = false;  // the text had a comma after the start
};

// A range as the display commands write it: [expr1][,[+|-]expr2]. The first
// expression is the start (default_start when absent); a second one after
// `+` is a length, after `-` is taken off the start (stopping at 0), and
// without a sign is a length when below the start and the end otherwise.
// Without it the range is default_length long. Ends below the start are
// exchanged. Both expressions must be integral (-10). `rest` receives what
// follows the range, leading spaces removed.
int parse_display_range(DebugCore& core, const Context& context, std::string_view text, uint32_t default_start,
                        uint32_t default_length, DisplayRange& out, std::string_view& rest);

// Integer value of one expression at the start of text; `used` receives how
// much of text it took. Non-integral values are -10.
int evaluate_leading_integer(DebugCore& core, const Context& context, std::string_view text, uint32_t& value,
                             size_t& used);

// One `examine` line of `bytes` bytes (a multiple of 4, at most 16) from
// address; 19 when the memory cannot be read.
int examine_line(DebugCore& core, uint32_t address, uint32_t bytes, std::string& out);

// Searches [low, high) for the pattern: as a word at every word address
// (pattern of 4 bytes in target order, word_search) or as text at every byte
// address, each target byte compared with its top bit cleared. A match lies
// wholly below high. found() is called for each match address; returns 0
// when the range is searched, 1 (Interrupted) when the client asked to stop,
// 19 when memory cannot be read (failed_at: the first unreadable address).
int find_in_memory(DebugCore& core, std::string_view pattern, bool word_search, uint32_t low, uint32_t high,
                   const std::function<void(uint32_t)>& found, uint32_t& failed_at);

// The `find` report of a finished search: "Found at:" and the addresses,
// four to a line, or "Not found"; a read failure adds its text and address.
std::string find_report(DebugCore& core, const std::vector<uint32_t>& matches, int status, uint32_t failed_at);

// Copies a host file into target memory from address. The whole file is read
// and the destination checked first, so that nothing is written unless all
// of it can be: -7 when it cannot be opened, -8 when it cannot be read, 20
// when it would run past the top of memory or a destination word cannot be
// reached, 1 when the client interrupts the check.
int get_file(DebugCore& core, const std::string& host_name, uint32_t address);

// Writes [start, end) of target memory to a host file. The range is read
// before the file is opened; an empty range is -3, unreadable memory the
// read error (19), a file that cannot be opened -7, a short write -8 and an
// interrupt 1 (the partial file is removed).
int put_file(DebugCore& core, const std::string& host_name, uint32_t start, uint64_t end);

}  // namespace zel::dbg
