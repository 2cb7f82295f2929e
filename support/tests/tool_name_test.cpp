/*
 * Checks the tool-name helpers. A table covers how program_name turns argv[0] into a name for
 * various buffer sizes. Further tests cover its pass-through when no usable buffer is given and
 * the 31-character cut of set_tool_name. The last ones check the "name: text" line that
 * tool_message and tool_fatal write to stderr, using a death test for the exit status of 255.
 */
#include "support/tool_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zel {
namespace {

// size is the buffer size handed to program_name, so the result holds at most size - 1 characters:
// "deczof" with 4 gives "dec".
struct ProgramNameCase {
  const char* argv0;
  std::size_t size;
  const char* expected;
};

TEST(ProgramName, DerivesNameFromFirstArgument) {
  const ProgramNameCase cases[] = {
      {"zelasm", 32, "zelasm"},
      {"C:\\BIN\\ZELLINK.EXE", 32, "ZELLINK"},
      {"tool.Exe", 32, "Exe"},          // only exact .exe/.EXE is stripped; '.' separates
      {"./deczof", 32, "deczof"},
      {"/usr/local/bin/deczof", 32, "deczof"},
      {"a.exe", 32, "a"},
      {".exe", 32, "exe"},              // n == 4: nothing stripped, '.' separates
      {"x", 32, "x"},
      {"dir/", 32, "dir/"},             // the scan starts at the second-to-last character
      {"/", 32, "/"},
      {"deczof", 4, "dec"},
      {"", 32, "fallback"},
      {nullptr, 32, "fallback"},
  };
  for (const auto& c : cases) {
    char buf[64];
    EXPECT_STREQ(program_name(c.argv0, buf, c.size, "fallback"), c.expected) << (c.argv0 ? c.argv0 : "(null)");
  }
}

// buf has room, but a size of 0 counts as no buffer, so the very pointer passed in comes back; the
// checks compare addresses, not text.
TEST(ProgramName, NoBufferReturnsArgumentUnchanged) {
  const char* arg = "C:\\X.EXE";
  char buf[4];
  EXPECT_EQ(program_name(arg, nullptr, 10), arg);
  EXPECT_EQ(program_name(arg, buf, 0), arg);
}

// The 40-character text is cut to 31 characters because the name buffer also holds the terminating
// NUL.
TEST(ToolName, CutToThirtyOneCharacters) {
  set_tool_name("0123456789012345678901234567890123456789");
  EXPECT_EQ(std::string(tool_name()), "0123456789012345678901234567890");
  set_tool_name("ZOF Decoder");
  EXPECT_STREQ(tool_name(), "ZOF Decoder");
}

TEST(ToolName, MessagePrefixedAndNewlineTerminated) {
  set_tool_name("ZOF Decoder");
  testing::internal::CaptureStderr();
  tool_message("File %s doesn't exist?", "x.o");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZOF Decoder: File x.o doesn't exist?\n");
}

// EXPECT_EXIT matches the captured stderr against its pattern and checks that the process ended
// with status 255.
TEST(ToolNameDeathTest, FatalExitsWith255) {
  set_tool_name("zelmake");
  EXPECT_EXIT(tool_fatal("missing %s", "thing"), testing::ExitedWithCode(255), "zelmake: missing thing");
}

}  // namespace
}  // namespace zel
