// Fuzz target: the translator over arbitrary text, with the first byte
// choosing the option flags, and the command-line reader over the same
// bytes split into arguments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cdown/cdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::cdown;
  if (size == 0) return 0;
  CdownOptions options;
  uint8_t flags = data[0];
  options.remove_const = flags & 1;
  options.remove_error = flags & 2;
  options.line_directives = flags & 4;
  options.remove_pragma = flags & 8;
  options.remove_signed = flags & 16;
  options.remove_va_start_arg = flags & 32;
  options.remove_volatile = flags & 64;
  std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string out, diag;
  translate(options, source, (flags & 128) ? "in.c" : "", out, diag);

  std::vector<std::string> words;
  std::string word;
  for (char c : source) {
    if (c == '\0' || c == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  CdownArgs args;
  parse_cdown_args(int(argv.size()), argv.data(), args, diag);
  return 0;
}
