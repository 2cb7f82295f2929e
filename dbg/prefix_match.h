// The one abbreviation rule of the debugger: a word selects the first entry of
// a table, in table order, that the word is a leading part of. Options,
// commands and the keywords inside commands (IN, WHILE, DO, IF, format words)
// all go through it, so an abbreviation means the same thing everywhere.
//
// It does not upper- or lower-case the table; callers choose whether case
// matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::dbg {

enum class MatchCase { Sensitive, Ignore };

// Index of the first name that begins with `word`, or -1. An empty word
// matches nothing.
int first_prefix_match(std::string_view word, const char* const* names, std::size_t count,
                       MatchCase match_case = MatchCase::Ignore);

// True when `word` is a non-empty leading part of `keyword` (case ignored).
bool is_leading_part(std::string_view word, std::string_view keyword);

// Case-blind equality of two texts.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Parses an unsigned number written in decimal, in hexadecimal after 0x or
// in octal after a leading 0, filling the whole text. False when the text is
// empty, has other characters, or does not fit 32 bits.
bool parse_unsigned(std::string_view text, uint32_t& value);

}  // namespace zel::dbg
