// zelasm: the macro assembler. The program carries its configuration block;
// everything else is in the zel_asm library.
#include <new>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/messages.h"
#include "support/big_buffer.h"
#include "support/config_block.h"
#include "support/long_options.h"
#include "support/output_check.h"
#include "support/tool_name.h"

// The configuration block is built from the tool's identity and these bytes, and is handed to the
// run below as a ConfigBlock.
ZEL_CONFIG_BLOCK(zelasm_config, zel::kToolZelasm, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06);

int main(int argc, char** argv) {
  zel::set_tool_name("zelasm");
  zel::prefer_huge_heap(64 << 20);
  // The four identification parts are joined in order, followed by the build date in brackets.
  // This string is the answer given to the long options checked next.
  std::string version = std::string(zel::as::msg::kIdentPart1) + zel::as::msg::kIdentPart2 + zel::as::msg::kIdentPart3 +
                        zel::as::msg::kIdentPart4 + " [" + zel::as::msg::kBuildDate + "]";
  if (zel::answer_long_options(argc, argv, "-help", version.c_str())) return 0;
  zel::as::HostFiles host;
  zel::as::AssemblerRun run(zel::ConfigBlock(zelasm_config), host, stdout, stderr);
  // Running out of memory anywhere in the run gives out_of_memory()'s result. That result passes
  // through the same finish_standard_output() call as a normal one.
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return zel::finish_standard_output(run.run(args, argc > 0 ? argv[0] : nullptr), 1);
  } catch (const std::bad_alloc&) {
    return zel::finish_standard_output(run.out_of_memory(), 1);
  }
}
