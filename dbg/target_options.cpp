// Option words, sizes, line speeds and configuration defaults shared by the
// debuggers' command lines.
#include "dbg/target_options.h"

#include <cctype>

#include "dbg/prefix_match.h"

namespace zel::dbg {

// Each character of arg is upper-cased and compared with the same position of the word, so "-li"
// selects -LITTLE. The lone "-" matches "-HELP", the first word. The first match in table order
// wins: "-s" gives kOptSize, because -SIZE comes before -SERIAL.
int match_target_option(std::string_view arg, bool size_allowed) {
  if (arg.empty()) return -1;
  for (std::size_t k = 0; k < kTargetOptionCount; ++k) {
    if (k == kOptSize && !size_allowed) continue;
    std::string_view word = kTargetOptionWords[k];
    // An argument longer than the word cannot be a leading part of it, and skipping it keeps
    // word[i] in range: "-BIGGER" matches nothing.
    if (arg.size() > word.size()) continue;
    bool leading = true;
    for (std::size_t i = 0; i < arg.size() && leading; ++i)
      leading = std::toupper(static_cast<unsigned char>(arg[i])) == word[i];
    if (leading) return int(k);
  }
  return -1;
}

// The suffix is removed before parsing, so "4K" parses 4 and scales it to 4096.
bool parse_memory_size(std::string_view text, uint32_t& value) {
  uint64_t scale = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) scale = 1024, text.remove_suffix(1);
  else if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) scale = 1048576, text.remove_suffix(1);
  uint32_t n;
  if (!parse_unsigned(text, n)) return false;
  // The product is formed in 64 bits so that "4096M" (4294967296) is refused rather than wrapping
  // to 0.
  uint64_t v = uint64_t(n) * scale;
  if (v > 0xFFFFFFFFu) return false;
  value = uint32_t(v);
  return true;
}

bool line_speed_code(long speed, uint32_t& code) {
  switch (speed) {
    case 9600: code = 0; return true;
    case 19200: code = 2; return true;
    case 38400: code = 3; return true;
    default: return false;
  }
}

// Option byte 0 values above 2 become 2. Any nonzero byte 2 selects target 1. The memory size 0
// and port 1 are set whatever the block holds.
void target_options_from_config(const ConfigBlock& config, CoreOptions& options) {
  options.byte_sex = config.option(0) <= 2 ? config.option(0) : 2;
  options.line_speed = config.option(1);
  options.target = config.option(2) ? 1 : 0;
  options.memory_size = 0;
  options.port = 1;
}

}  // namespace zel::dbg
