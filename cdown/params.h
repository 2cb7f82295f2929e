// Pieces of a prototype parameter list, as the translator rewrites it: the
// name a parameter declares, and the list's text made safe to put inside a
// comment. Pure functions over text, so they are tested on their own.
#pragma once

#include <string>
#include <string_view>

namespace zel::cdown {

// Blanks, tabs and line ends removed from both ends.
std::string_view trim_blanks(std::string_view text);

// The identifier a parameter declaration declares: the last identifier once
// trailing array bounds and parameter lists are taken away, looking inside a
// grouped declarator such as `(*compare)`. Comments are skipped. Empty when
// the text declares no name.
std::string parameter_name(std::string_view parameter);

// True when the text holds nothing but blanks and comments.
bool is_empty_list(std::string_view text);

// The text with every "/*" and "*/" removed, so that it can be enclosed in a
// comment of its own.
std::string strip_comment_markers(std::string_view text);

}  // namespace zel::cdown
