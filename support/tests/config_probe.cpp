// Prints the option bytes of its own configuration block, one per line, so
// that a test can patch the executable and watch the defaults change.
#include <cstdio>

#include "support/config_block.h"

ZEL_CONFIG_BLOCK(probe_config, zel::kToolZelasm, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06);

int main() {
  zel::ConfigBlock block(probe_config);
  std::printf("id %u length %u\n", block.tool_id(), block.length());
  for (int k = 0; k < block.option_count(); ++k) std::printf("%d=%u\n", k, block.option(k));
  return 0;
}
