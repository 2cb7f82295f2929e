// A program linked by zellink, debugged by zelsd: the image header, the
// linker's low-level symbol section and the entry sequence as the linker
// writes them.
#include <gtest/gtest.h>

#include "dbg/tests/zelsd_runner.h"
#include "objfmt/zof_builder.h"
#include "support/byte_order.h"

namespace zel::test {
namespace {

TEST(LinkedImage, LoadsRunsAndKnowsItsSymbols) {
  ScratchDir dir;
  ZofBuilder object;
  AreaSpec code;
  code.name = "code";
  for (uint32_t w : {0xE3A00000u, 0xE2800001u, 0xE350000Au, 0x1AFFFFFCu, 0xEF000011u}) {
    uint8_t b[4];
    store32(b, w, ByteOrder::Little);
    code.contents.insert(code.contents.end(), b, b + 4);
  }
  object.add_area(code);
  object.add_symbol({"main", kSymGlobal, 0, "code"});
  object.add_symbol({"loop", kSymGlobal, 4, "code"});
  object.entry_area = 1;
  object.entry_offset = 0;
  dir.write("loop.o", object.build(ByteOrder::Little));
  RunOptions options;
  options.cwd = dir.path();
  RunResult link = run_tool(ZEL_TOOL_ZELLINK, {"-Debug", "-o", "loop.zif", "loop.o"}, options);
  ASSERT_EQ(link.status, 0) << link.out << link.err;

  SdRun r = run_zelsd("lsym\nbreak @loop 3\ngo\nprint r0\nprint pc == @main + 4\nunbreak\ngo\n", {"loop.zif"}, &dir);
  EXPECT_NE(r.out.find("loop                 = 0x00008084\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main                 = 0x00008080\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Breakpoint #1 at PC = 0x00008084 (loop + 0)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2\n1\nProgram terminated normally at PC = 0x00008090 (loop + 0xc)\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zel::test
