// Fuzz target: any bytes as a tool's executable. The first byte picks the
// tool; reading either loads a block whose settings build back into a block
// of the same length, or is refused with a status, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "toolcfg/tool_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace zel::toolcfg;
  const auto tools = tool_table();
  ToolState tool = unloaded_tool(tools[data[0] % tools.size()]);
  int fd = memfd_create("tool", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data + 1, size - 1) != ssize_t(size - 1)) {
    close(fd);
    return 0;
  }
  LoadStatus status = load_tool_from_fd(tool, fd);
  close(fd);
  if (status != LoadStatus::Loaded) return 0;
  if (tool.block_length() < 10 || tool.block_length() > kMaxBlockSize) std::abort();
  uint8_t out[kMaxBlockSize];
  if (!build_block(tool, out)) std::abort();
  if (out[8] != tool.block[8] || out[9] != tool.block[9]) std::abort();
  // Reading the built block gives the same settings.
  ToolState again = tool;
  for (int i = 0; i < kMaxBlockSize; ++i) again.block[i] = out[i];
  if (!read_settings(again) || again.current != tool.current) std::abort();
  return 0;
}
