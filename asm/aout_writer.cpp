// a.out output.
#include "asm/diagnostics.h"
#include "asm/object_writer.h"

namespace zel::as {

std::vector<uint8_t> build_aout(AsmContext& ctx) {
  error(ctx, "%s", "a.out output is not supported yet");
  return {};
}

}  // namespace zel::as
