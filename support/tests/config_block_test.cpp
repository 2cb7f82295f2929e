/*
 * Checks the configuration-block search in two ways: on the probe executable it finds one block,
 * checks its header bytes, and shows that changing option bytes in a copy of the file changes what
 * the copy prints; on a small buffer it finds the alternate marker only when asked, and rejects a
 * block whose length runs past the data.
 */
#include "support/config_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "testlib/run_tool.h"

namespace zel {
namespace {

TEST(ConfigBlock, PatchedExecutableHonoursNewDefaults) {
  test::ScratchDir dir;
  std::vector<uint8_t> exe;
  exe = std::vector<uint8_t>();
  {
    std::string bytes = test::read_text_file(ZEL_TOOL_CONFIG_PROBE);
    exe.assign(bytes.begin(), bytes.end());
  }
  auto blocks = find_config_blocks(exe.data(), exe.size(), false);
  ASSERT_EQ(blocks.size(), 1u) << "the marker must appear exactly once";
  std::size_t at = blocks[0];
  // The header is eight marker bytes, then the length, then the tool id, so option k lies at at +
  // 10 + k; 16 is these ten bytes plus six options.
  EXPECT_EQ(exe[at + 8], 16);
  EXPECT_EQ(exe[at + 9], kToolZelasm);

  auto original = test::run_tool(ZEL_TOOL_CONFIG_PROBE, {});
  EXPECT_EQ(original.out, "id 2 length 16\n0=0\n1=1\n2=1\n3=255\n4=255\n5=6\n");

  exe[at + 10] = 2;   // byte order: big
  exe[at + 13] = 80;  // page width
  dir.write("probe", exe);
  // Makes the patched copy executable so that run_tool can start it.
  chmod(dir.file("probe").c_str(), 0755);
  auto patched = test::run_tool(dir.file("probe"), {});
  EXPECT_EQ(patched.out, "id 2 length 16\n0=2\n1=1\n2=1\n3=80\n4=255\n5=6\n");
}

TEST(ConfigBlock, SearchAcceptsAlternateMarkerOnlyWhenAsked) {
  std::vector<uint8_t> data(40, 0);
  const char alt[] = "xconfigx";
  std::memcpy(data.data() + 5, alt, 8);
  data[13] = 11;
  data[14] = 4;
  EXPECT_TRUE(find_config_blocks(data.data(), data.size(), false).empty());
  // The returned offset is where the marker starts, and the length byte sits right after it: 5 +
  // 11 ends inside the 40 bytes.
  EXPECT_EQ(find_config_blocks(data.data(), data.size(), true), std::vector<std::size_t>{5});
  data[13] = 200;  // length runs past the file
  EXPECT_TRUE(find_config_blocks(data.data(), data.size(), true).empty());
}

}  // namespace
}  // namespace zel
