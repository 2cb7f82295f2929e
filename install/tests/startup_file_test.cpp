// The start-up file lines: a directory name is data to the shell, whatever
// it holds; and the marker check.
#include <gtest/gtest.h>

#include <cstdlib>

#include "install/installer.h"
#include "install/startup_file.h"
#include "testlib/run_tool.h"

namespace zel::install {
namespace {

// The directory name holds a quote, a command substitution, backticks and double quotes; if the
// start-up lines carried it unquoted, sourcing the profile would run touch and leave a file named
// pwned.
TEST(StartupFile, DirectoryIsQuotedForTheShell) {
  zel::test::ScratchDir dir;
  const std::string hostile = dir.file("a'b $(touch pwned); `x` \"q\"");
  dir.write("profile", "");
  ASSERT_TRUE(append_startup_lines(dir.file("profile"), hostile + "/"));
  // The shell reads the file back and the values come out unchanged.
  const std::string script = ". " + dir.file("profile") + "; printf '%s\\n%s\\n' \"$ZELLIB\" \"${PATH%%:*}\" > " +
                             dir.file("values");
  // The script is itself passed through shell_quote for sh -c, so only the profile's own lines
  // could create pwned; ${PATH%%:*} keeps just the first PATH entry, the one the lines put in
  // front.
  ASSERT_EQ(std::system(("/bin/sh -c " + shell_quote(script)).c_str()), 0);
  EXPECT_EQ(dir.read("values"), hostile + "/lib\n" + hostile + "/pc386\n");
  EXPECT_FALSE(dir.exists("pwned"));
}

TEST(StartupFile, MarkerAndMissingFiles) {
  zel::test::ScratchDir dir;
  dir.write("plain", "PATH=/bin\n");
  dir.write("marked", "x\n# *** ZEL Tools installation *** (old)\n");
  EXPECT_EQ(check_startup_file(dir.file("plain")), StartupCheck::WithoutLines);
  EXPECT_EQ(check_startup_file(dir.file("marked")), StartupCheck::WithLines);
  EXPECT_EQ(check_startup_file(dir.file("absent")), StartupCheck::Missing);
  // A directory counts as Missing as well, not as a file without the lines.
  EXPECT_EQ(check_startup_file(dir.path()), StartupCheck::Missing);
  // Appending twice appends twice.
  ASSERT_TRUE(append_startup_lines(dir.file("plain"), "/z"));
  ASSERT_TRUE(append_startup_lines(dir.file("plain"), "/z"));
  const std::string block = "\n# *** ZEL Tools installation ***\nexport ZELLIB='/z/lib'\nexport PATH='/z/pc386':\"$PATH\"\n\n";
  EXPECT_EQ(dir.read("plain"), "PATH=/bin\n" + block + block);
}

// As the cases show, a leading "~" or "~/" uses home, other relative names join start_dir,
// absolute names stay, and "~x" is an ordinary relative name.
TEST(StartupFile, NamesAsTyped) {
  Installer installer;
  installer.home = "/home/u";
  installer.start_dir = "/work";
  const std::pair<const char*, const char*> cases[] = {
      {"~/zel", "/home/u/zel"}, {"~", "/home/u"}, {"zel", "/work/zel"}, {"/opt/zel", "/opt/zel"}, {"~x", "/work/~x"}};
  for (const auto& [typed, meant] : cases) EXPECT_EQ(expand_name(installer, typed), meant) << typed;
}

}  // namespace
}  // namespace zel::install
