// The ANSI-to-pcc translator's interface: its options, the command-line
// reader and the one-pass translation of a whole source text.
//
// The library never touches files or streams: `main_cdown.cpp` reads the
// input, hands the text over and writes the translation and the messages.
#pragma once

#include <string>
#include <string_view>

namespace zel::cdown {

// Each flag is set by default; its command-line letter clears it.
struct CdownOptions {
  bool remove_const = true;           // -c keeps `const`
  bool remove_error = true;           // -e keeps `#error` lines
  bool line_directives = true;        // -l writes no `#line` directives
  bool remove_pragma = true;          // -p keeps `#pragma` lines
  bool remove_signed = true;          // -s keeps `signed`
  bool remove_va_start_arg = true;    // -t keeps va_start's second argument
  bool remove_volatile = true;        // -v keeps `volatile`
};

enum class CdownAction { Translate, Usage, Describe };

struct CdownArgs {
  CdownOptions options;
  CdownAction action = CdownAction::Translate;
  std::string input;    // empty: standard input
  std::string output;   // empty: standard output
};

// Reads the arguments after the program name. Argument errors are appended
// to `diag` as whole "cdown: ..." lines; the result is 0, or 1 when any was
// found (the caller then exits with status 1).
int parse_cdown_args(int argc, const char* const* argv, CdownArgs& args, std::string& diag);

// The texts printed by -h and -d.
std::string cdown_usage_text();
std::string cdown_description_text();

enum class TranslateStatus { Ok, Fatal };

// Translates `source` into `out`, appending source messages to `diag`.
// `input_name` is the file's name as given, or empty for standard input.
// Fatal stops the translation early: `out` then holds what was done.
TranslateStatus translate(const CdownOptions& options, std::string_view source,
                          const std::string& input_name, std::string& out, std::string& diag);

}  // namespace zel::cdown
