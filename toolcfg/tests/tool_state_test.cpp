// Reading settings from block bytes and building block bytes from settings.
#include "toolcfg/tool_state.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::toolcfg {
namespace {

// Copies the bytes after the marker into block[8] onward and marks the tool loaded. It does not
// read settings, so each test calls read_settings itself.
ToolState tool_with(int index, const std::vector<uint8_t>& after_marker) {
  ToolState tool = unloaded_tool(tool_table()[std::size_t(index)]);
  for (std::size_t i = 0; i < after_marker.size(); ++i) tool.block[8 + i] = after_marker[i];
  tool.loaded = true;
  return tool;
}

// "keyword=setting" for every shown option.
std::string listing(const ToolState& tool) {
  // Disabled options are skipped. Every entry ends with a space, so the expected strings do too.
  std::string out;
  for (int i = 0; i < tool.option_count; ++i) {
    if (!option_enabled(tool, i)) continue;
    out += std::string(tool.entry->options[std::size_t(i)].keyword) + "=" +
           setting_keyword(tool, i, tool.current[std::size_t(i)]) + " ";
  }
  return out;
}

constexpr int kCompiler = 0, kAssembler = 1, kSymbolic = 2, kLinker = 4;

// For the assembler, 0xFF in width or lines reads as "default", while 0 is an ordinary value. In
// the 12-byte block only two option bytes lie inside the length, so the 0x55 bytes after them are
// ignored.
TEST(ToolState, ReadsShippedAndEditedBlocks) {
  struct Case {
    int tool;
    std::vector<uint8_t> after_marker;
    std::string expected;
  } cases[] = {
      {kAssembler, {16, 2, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06},
       "bytesex=host pc=32bit stacklimitcheck=yes width=default lines=default cpu=zel6 "},
      {kAssembler, {16, 2, 0x02, 0x00, 0x00, 80, 0, 0x87},
       "bytesex=big pc=26bit stacklimitcheck=no width=80 lines=0 cpu=zel7m "},
      {kLinker, {11, 4, 0x10},
       "_s-to-s=no s-to-_s=no m_s-to-m.s=no s__t-to-s=no pcrelimpliescode=yes "},
      {kLinker, {11, 4, 0xFF},  // bits no option describes are ignored
       "_s-to-s=yes s-to-_s=yes m_s-to-m.s=yes s__t-to-s=yes pcrelimpliescode=yes "},
      {kSymbolic, {14, 3, 2, 0, 0, 1}, "bytesex=dontcare linespeed=9600 defaulttool=zelul "},
      {kSymbolic, {14, 3, 1, 3, 1, 0}, "bytesex=big linespeed=38400 "},  // byte 13 hides byte 12
      {kSymbolic, {14, 3, 1, 3, 1, 2}, "bytesex=big linespeed=38400 "},  // only 1 enables
      {kSymbolic, {13, 3, 1, 3, 1, 1}, "bytesex=big linespeed=38400 "},  // enabling byte outside the block
      {kAssembler, {12, 2, 1, 0, 0x55, 0x55}, "bytesex=little pc=26bit "},  // options past the length
      {kCompiler, {16, 1, 2, 0x1F, 0, 1, 2, 16},
       "bytesex=big pc=32bit fpe=fpe3 stacklimitcheck=off reentrantcode=yes fpregargs=yes "
       "unalignedwordloadstores=yes oldformatzsdtables=yes intloadmax=default ldmmax=default "},
  };
  // Every case must read successfully before its listing is compared.
  for (const Case& c : cases) {
    ToolState tool = tool_with(c.tool, c.after_marker);
    ASSERT_TRUE(read_settings(tool)) << c.expected;
    EXPECT_EQ(listing(tool), c.expected);
  }
}

TEST(ToolState, ValueMatchingNoSettingIsCorrupt) {
  ToolState debugger = tool_with(kSymbolic, {14, 3, 2, 1, 0, 1});  // line speed code 1
  EXPECT_FALSE(read_settings(debugger));
  ToolState assembler = tool_with(kAssembler, {16, 2, 0, 1, 1, 255, 255, 5});  // cpu 5
  EXPECT_FALSE(read_settings(assembler));
}

// 0x50 holds the pcrelimpliescode bit 0x10 and the undescribed bit 0x40. Choosing option 0 adds
// 0x01, and only described bits are rebuilt, giving 0x11.
TEST(ToolState, BuildsFlagBytesFromTheirOptionsAlone) {
  ToolState linker = tool_with(kLinker, {11, 4, 0x10 | 0x40});
  ASSERT_TRUE(read_settings(linker));
  choose_setting(linker, 0, 1);  // _s-to-s yes
  uint8_t out[kMaxBlockSize];
  ASSERT_TRUE(build_block(linker, out));
  EXPECT_EQ(out[10], 0x11);  // the undescribed bit 0x40 is dropped
  EXPECT_EQ(out[8], 11);
  EXPECT_EQ(out[9], 4);
}

// Setting 1 of width takes the number passed with it. Setting 0 writes 0xFF, which reads back as
// default.
TEST(ToolState, BuildsValueAndNumericBytes) {
  ToolState assembler = tool_with(kAssembler, {16, 2, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06});
  ASSERT_TRUE(read_settings(assembler));
  choose_setting(assembler, 5, 1);      // cpu ZEL7
  choose_setting(assembler, 3, 1, 80);  // width 80
  uint8_t out[kMaxBlockSize];
  ASSERT_TRUE(build_block(assembler, out));
  // Bytes 10 to 15: the first three unchanged, width 80, lines still 0xFF, and the CPU 6 turned
  // into 7.
  EXPECT_EQ(std::vector<uint8_t>(out + 10, out + 16), (std::vector<uint8_t>{0, 1, 1, 80, 0xFF, 7}));
  EXPECT_EQ(current_text(assembler, 3), "80");
  EXPECT_EQ(current_text(assembler, 5), "ZEL7");
  choose_setting(assembler, 3, 0);  // back to default
  ASSERT_TRUE(build_block(assembler, out));
  EXPECT_EQ(out[13], 0xFF);
}

// With nothing loaded the debugger still lists three options. The third, the one a zero in byte 13
// hides, is hidden.
TEST(ToolState, UnloadedToolShowsUnknownAndHidesEnabledOptions) {
  ToolState debugger = unloaded_tool(tool_table()[kSymbolic]);
  EXPECT_EQ(debugger.option_count, 3);
  EXPECT_EQ(current_text(debugger, 0), "<Unknown>");
  EXPECT_TRUE(option_enabled(debugger, 1));
  EXPECT_FALSE(option_enabled(debugger, 2));
}

}  // namespace
}  // namespace zel::toolcfg
