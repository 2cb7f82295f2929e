// Fuzz target for zelwd's command line: the input is split at zero bytes
// into argument words and parsed with the shipped configuration defaults.
// Every input must end in options or a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wd/wd_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"zelwd"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  static const unsigned char block[] = {'n', 'o', 'c', 'x', 'x', 'g', 'i', 'f', 14, 5, 2, 0, 0, 1};
  zel::wd::WdOptions options;
  zel::wd::ParseWdCommandLine(int(argv.size()), argv.data(), zel::ConfigBlock(block), options);
  return 0;
}
