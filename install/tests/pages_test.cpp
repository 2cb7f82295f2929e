// zelinstall driven as a person would, through the dump screen device: keys
// on standard input, each screen printed as text before a key is read. The
// volumes come from the test packer; installs land in scratch directories.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/tests/packer.h"
#include "testlib/run_tool.h"

namespace zel::install {
namespace {

using zel::test::RunOptions;
using zel::test::RunResult;
using zel::test::ScratchDir;

const std::string kEnter = "\r", kTab = "\t", kUp = "\x1b[A", kEscape = "\x1b";
constexpr std::time_t kStamp = 981173106;  // 2001-02-03 04:05:06 UTC

std::string repeat(const std::string& keys, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += keys;
  return all;
}

std::vector<std::string> screens(const std::string& out) {
  std::vector<std::string> result;
  const std::string mark = "=== screen ===\n";
  for (std::size_t at = out.find(mark); at != std::string::npos;) {
    std::size_t next = out.find(mark, at + mark.size());
    result.push_back(out.substr(at + mark.size(), next == std::string::npos ? std::string::npos : next - at - mark.size()));
    at = next;
  }
  return result;
}

// Row n of a screen without its frame and trailing blanks.
std::string row(const std::string& screen, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = screen.find('\n', at) + 1;
  std::string text = screen.substr(at, screen.find('\n', at) - at);
  const std::string border = "║";
  if (text.rfind(border, 0) == 0) text.erase(0, border.size());
  if (text.size() >= border.size() && text.compare(text.size() - border.size(), border.size(), border) == 0)
    text.resize(text.size() - border.size());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool any_screen_has(const RunResult& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

struct InstallSetup {
  ScratchDir src, home;
  InstallSetup(const std::vector<uint8_t>& stream, std::vector<std::size_t> split = {}) {
    const auto volumes = test::split_volumes(stream, split);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "install.%03d", int(i + 1) % 1000);
      src.write(name, volumes[i]);
    }
    src.write("filedata.dat", std::string("# item sizes in KBytes\nTools and Utilities\n1200\nDocumentation\n300 KB\n"
                                          "Examples\n50\nKalmon Source\n999\n"));
    timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    ::utimensat(AT_FDCWD, src.file("filedata.dat").c_str(), times, 0);
    home.write(".profile", "existing\n");
  }
  RunResult run(const std::string& keys) const {
    RunOptions o;
    o.cwd = home.path();
    o.input = keys;
    o.env = {"ZEL_SCREEN=dump", "ZEL_INSTALL_SOURCE=" + src.path(), "HOME=" + home.path()};
    o.timeout_seconds = 30;
    return zel::test::run_tool(ZEL_TOOL_ZELINSTALL, {}, o);
  }
  std::string zel(const std::string& name) const { return home.file("zel/" + name); }
};

std::vector<uint8_t> sample_archive() {
  test::Packer p(12);
  p.file("README", "top-level file\n");
  p.directory("doc");
  p.file("guide.txt", "the guide\n");
  p.end();
  p.directory("examples");
  p.directory("src");
  p.file("hello.s", "hello hello hello hello\n");
  p.end();
  p.end();
  p.directory("pc386");
  // Stands in for the configurator: records where it was started.
  p.file("toolcfg", "#!/bin/sh\npwd > \"$HOME/toolcfg_ran\"\n");
  p.end();
  return p.finish();
}

time_t mtime(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

TEST(Pages, WholeRunInstallsConfiguresAndUpdatesTheStartupFile) {
  InstallSetup s(sample_archive());
  // PROCEED, INSTALL, continue, RECONFIGURE, UPDATE, continue.
  RunResult r = s.run(repeat(kEnter, 6));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.size() >= 11 && r.out.compare(r.out.size() - 11, 11, "\rFinished\n\n") == 0);
  const std::vector<std::string> all = screens(r.out);
  ASSERT_GE(all.size(), 6u);
  EXPECT_EQ(row(all[0], 1), "                        *** ZEL INSTALLATION UTILITY ***");
  EXPECT_EQ(row(all[0], 3), "                                - Description -");
  EXPECT_EQ(row(all[0], 21), "                PROCEED                                  QUIT");
  EXPECT_EQ(row(all[1], 19), "                      Total  1550 KBytes");
  EXPECT_EQ(row(all[1], 6), "       Create missing directory (y/n) ?      yes");
  // The first file's progress line is overwritten before any key is read,
  // so seeing it shows the screen is refreshed while unpacking.
  EXPECT_TRUE(any_screen_has(r, "File >     " + s.zel("README")));
  EXPECT_TRUE(any_screen_has(r, "Installing ...    "));
  EXPECT_TRUE(any_screen_has(r, "Finished installation"));
  // Page 3 shows what it will append.
  EXPECT_TRUE(any_screen_has(r, "- OK, file exists."));
  EXPECT_TRUE(any_screen_has(r, "- Does not contain any previous ZEL installation lines."));
  EXPECT_TRUE(any_screen_has(r, "export ZELLIB='" + s.zel("lib") + "'"));
  EXPECT_TRUE(any_screen_has(r, "Initialisation file has been updated"));

  EXPECT_EQ(s.home.read("zel/README"), "top-level file\n");
  EXPECT_EQ(s.home.read("zel/examples/src/hello.s"), "hello hello hello hello\n");
  for (const char* name : {"README", "doc/guide.txt", "doc", "examples/src", "pc386/toolcfg", ""})
    EXPECT_EQ(mtime(s.zel(name)), kStamp) << name;
  // The configurator was run from the installed tools' directory.
  EXPECT_EQ(s.home.read("toolcfg_ran"), s.zel("pc386") + "\n");
  EXPECT_EQ(s.home.read(".profile"), "existing\n\n# *** ZEL Tools installation ***\nexport ZELLIB='" + s.zel("lib") +
                                         "'\nexport PATH='" + s.zel("pc386") + "':\"$PATH\"\n\n");
}

TEST(Pages, TogglesChangeTheTotalAndTheSelection) {
  InstallSetup s(sample_archive());
  // On page 1: deselect C Library and Documentation by key, flip the
  // Examples toggle twice with Space; Enter on it moves on to the next field.
  const std::string keys = kEnter + kUp + "n" + repeat(kUp, 4) + "n" + kTab + " " + " " + kEnter + repeat(kTab, 3) + kEnter +
                           kEnter + kTab + kEnter + kTab + kEnter;
  RunResult r = s.run(keys);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> all = screens(r.out);
  // Screens: page 0, page 1, then one after each key.
  ASSERT_GE(all.size(), 12u);
  EXPECT_EQ(row(all[3], 17), "         C Libraray Source                         no");
  EXPECT_EQ(row(all[3], 19), "                      Total  1550 KBytes");
  EXPECT_EQ(row(all[8], 13), "         Documentation       300                   no");
  EXPECT_EQ(row(all[8], 19), "                      Total  1250 KBytes");
  EXPECT_EQ(row(all[10], 19), "                      Total  1200 KBytes");
  EXPECT_EQ(row(all[11], 19), "                      Total  1250 KBytes");
  EXPECT_FALSE(s.home.exists("zel/doc"));
  EXPECT_EQ(s.home.read("zel/README"), "top-level file\n");
  EXPECT_EQ(s.home.read("zel/examples/src/hello.s"), "hello hello hello hello\n");
}

TEST(Pages, OnlySelectedItemsAndATypedDirectory) {
  InstallSetup s(sample_archive());
  // Everything but Examples to "no"; then type a new directory (with a
  // Backspace) over the default and install there.
  const std::string keys = kEnter + kUp + "n" + kUp + "n" + kUp + "n" + kUp + kUp + "n" + kUp + "n" + kUp + kUp +
                           "~/typedx\x7f" + kEnter + repeat(kTab, 8) + kEnter + kEnter;
  RunResult r = s.run(keys);
  EXPECT_EQ(r.status, 1);
  bool typed = false;
  for (const std::string& screen : screens(r.out))
    typed = typed || row(screen, 5) == "       Installation Directory :              ~/typed";
  EXPECT_TRUE(typed);
  EXPECT_TRUE(any_screen_has(r, "Skipping .....        File >     " + s.home.file("typed/README")) ||
              any_screen_has(r, "File >     " + s.home.file("typed/README")));
  EXPECT_TRUE(any_screen_has(r, "Finished installation"));
  EXPECT_FALSE(s.home.exists("typed/README"));
  EXPECT_FALSE(s.home.exists("typed/doc"));
  EXPECT_FALSE(s.home.exists("typed/pc386"));
  EXPECT_EQ(s.home.read("typed/examples/src/hello.s"), "hello hello hello hello\n");
  EXPECT_FALSE(s.home.exists("zel"));
}

TEST(Pages, ChecksBeforeInstalling) {
  InstallSetup s(sample_archive());
  ASSERT_EQ(::mkdir(s.home.file("zel").c_str(), 0755), 0);
  // The directory exists and the toggle says not to overwrite it.
  RunResult r = s.run(kEnter + repeat(kTab, 3) + "n" + repeat(kTab, 7) + kEnter + kEnter);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> all = screens(r.out);
  ASSERT_GE(all.size(), 3u);
  bool told = false;
  for (const std::string& screen : all)
    told = told || row(screen, 15).find("Told not to overwrite existing directory - use SKIP option.") != std::string::npos;
  EXPECT_TRUE(told) << r.out;
  // The last screen is the one cleared on leaving.
  EXPECT_EQ(row(all[all.size() - 2], 6), "       Overwrite directory contents (y/n) ?  no");
  EXPECT_FALSE(s.home.exists("zel/README"));
}

TEST(Pages, VolumesThatAreMissingOrBroken) {
  const std::vector<uint8_t> abab = {0x21, 0x84, 0x04, 0x86, 0x13, 0x15, 0x20};
  ScratchDir elsewhere;
  elsewhere.write("second", std::vector<uint8_t>(abab.begin() + 3, abab.end()));
  test::Packer bad(8);
  bad.file("..", "escape");
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::size_t first_volume;  // 0: one volume
    std::string keys;          // after PROCEED and INSTALL
    int status;
    std::vector<std::string> shown;
    std::string a;  // the installed file's contents, or empty when none
  } cases[] = {
      {"input ends at the disk prompt", abab, 3, "", 1, {"Can't open ", "install.002", "Insert disk 2 into "}, ""},
      {"Escape gives up", abab, 3, kEscape + kEnter + kTab + kEnter + kTab + kEnter, 1, {"Installation failed"}, ""},
      {"a typed name is opened", abab, 3, elsewhere.file("second") + kEnter + kEnter + kTab + kEnter + kTab + kEnter, 0,
       {"Finished installation"}, "abab"},
      {"a name that leaves the directory", bad.finish(), 0, kEnter + kTab + kEnter + kTab + kEnter, 1,
       {"Bad filename : ..", "Installation failed"}, ""},
  };
  for (const Case& c : cases) {
    InstallSetup s(c.stream, c.first_volume ? std::vector<std::size_t>{c.first_volume} : std::vector<std::size_t>{});
    if (c.first_volume) ::unlink(s.src.file("install.002").c_str());
    RunResult r = s.run(kEnter + kEnter + c.keys);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const std::string& text : c.shown) EXPECT_TRUE(any_screen_has(r, text)) << c.what << ": " << text;
    if (c.a.empty())
      EXPECT_FALSE(s.home.exists("zel/a")) << c.what;
    else
      EXPECT_EQ(s.home.read("zel/a"), c.a) << c.what;
    EXPECT_FALSE(s.home.exists("escape")) << c.what;
  }
}

TEST(Pages, MissingFiles) {
  InstallSetup s(sample_archive());
  ::unlink(s.src.file("filedata.dat").c_str());
  ::unlink(s.home.file(".profile").c_str());
  // Continue past the data-file notice, skip pages 1 and 2, try to update.
  RunResult r = s.run(kEnter + kEnter + kTab + kEnter + kTab + kEnter + kEnter + kEnter);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(any_screen_has(r, "Can't open data file " + s.src.file("filedata.dat") + " for page 1"));
  EXPECT_TRUE(any_screen_has(r, "                      Total  0 KBytes"));
  EXPECT_TRUE(any_screen_has(r, "- Please retype, file does not exist."));
  EXPECT_TRUE(any_screen_has(r, "Initialisation file does not exist"));
  EXPECT_FALSE(s.home.exists(".profile"));
  // Page 3 came round again after the failed update.
  const std::vector<std::string> all = screens(r.out);
  EXPECT_NE(all[all.size() - 2].find("- Initialisation File Update -"), std::string::npos);
}

}  // namespace
}  // namespace zel::install
