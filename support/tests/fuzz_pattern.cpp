// Fuzz target: the first byte chooses the language, bytes up to the first NUL
// are the pattern, the rest is the text. Any pattern either compiles or is
// refused; matching always ends with a result in range.
#include "support/pattern.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool glob = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = rest.find('\0');
  std::string_view pattern = rest.substr(0, cut);
  std::string_view text = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  zel::ReProgram program;
  const zel::ReStatus status =
      glob ? zel::re_compile_glob(pattern, program) : zel::re_compile_search(pattern, program);
  if (status != zel::ReStatus::Ok) return 0;
  const long whole = zel::re_match(text.data(), text.size(), program, 0);
  const long first = zel::re_match(text.data(), text.size(), program, 1);
  if (whole < 0 || whole > long(text.size()) + 1) std::abort();
  if (first < -1 || first > long(text.size())) std::abort();
  if (!glob && zel::re_search(program, text) != first) std::abort();
  return 0;
}
