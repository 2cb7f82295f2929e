/*
 * Checks the file-name splitter and its two composers. fname_parse fills a parsed_name with
 * pointer and length pairs for volume, path, root and extension, plus raw flag and syntax bit
 * sets. fname_to_dos and fname_to_host rebuild the name from that record with backslash or slash
 * separators into a caller's buffer; each returns the length or -1 and sets prefix_len.
 * host_file_name gives the host form as a std::string with no length limit.
 */
#include "support/fname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zel {
namespace {

std::string part(const char* p, std::size_t n) { return p ? std::string(p, n) : std::string("<none>"); }

struct ParseCase {
  const char* name;
  const char* volume;
  const char* path;
  const char* root;
  const char* ext;
  unsigned flags;
  unsigned syntax;
};

TEST(FnameParse, SplitsPartsAndDetectsConvention) {
  // Flags and syntax are compared as plain numbers. In these cases syntax is 3 wherever a forward
  // slash occurs, and 8 is added to it exactly when a volume or a leading slash is present.
  const ParseCase cases[] = {
      {"a.b.c", "<none>", "<none>", "a.b", "c", 0, 2},
      {"/usr/x", "<none>", "usr", "x", "<none>", 8 | 16, 3 + 8},
      {":x", "<none>", "<none>", ":x", "<none>", 0, 2},
      {"../src/main.c", "<none>", "../src", "main", "c", 16, 3},
      {"C:/lib/x.o", "C:", "lib", "x", "o", 8 | 16 | 64, 3 + 8},
      {"C:\\lib\\x.o", "C:", "lib", "x", "o", 8 | 16 | 64, 2 + 8},
      {"C:name", "C:", "<none>", "name", "<none>", 8 | 32, 2 + 8},
      {"C:", "C:", "<none>", "", "<none>", 8 | 32, 2 + 8},
      {"obj\\b.o", "<none>", "obj", "b", "o", 16, 2},
      {"a/..", "<none>", "a/..", "", "<none>", 16, 3},
      {"..", "<none>", "..", "", "<none>", 16, 3},
      {"a.", "<none>", "<none>", "a", "", 0, 2},
  };
  for (const auto& c : cases) {
    parsed_name p;
    fname_parse(c.name, &p);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(part(p.volume, p.volume_len), c.volume);
    EXPECT_EQ(part(p.path, p.path_len), c.path);
    EXPECT_EQ(part(p.root, p.root_len), c.root);
    EXPECT_EQ(part(p.extension, p.extension_len), c.ext);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.syntax, c.syntax);
  }
}

struct ComposeCase {
  const char* name;
  bool directory;
  const char* dos;
  const char* host;
};

TEST(FnameCompose, DosAndHostForms) {
  // Path parts that are '.' are dropped while '..' ones are kept, so 'a/./b/../c.o' becomes
  // 'a\b\..\c.o' and '.' alone becomes empty. A directory gets a trailing separator.
  const ComposeCase cases[] = {
      {"../src/main.c", false, "..\\src\\main.c", "../src/main.c"},
      {"C:/lib/x.o", false, "C:\\lib\\x.o", "C:/lib/x.o"},
      {"./a.s", false, "a.s", "a.s"},
      {"obj\\b.o", false, "obj\\b.o", "obj/b.o"},
      {"a/./b/../c.o", false, "a\\b\\..\\c.o", "a/b/../c.o"},
      {"/usr/x", false, "\\usr\\x", "/usr/x"},
      {"lib", true, "lib\\", "lib/"},
      {"a/..", false, "a\\..", "a/.."},
      {".", false, "", ""},
      {"C:name", false, "C:name", "C:name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[64];
    parsed_name p;
    fname_parse(c.name, &p);
    long n = fname_to_dos(&p, c.directory, buf, sizeof buf);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf), c.dos);
    EXPECT_EQ(n, long(std::string(c.dos).size()));
    // Parsed again so the host form is built from a fresh record rather than one fname_to_dos has
    // written prefix_len into.
    fname_parse(c.name, &p);
    n = fname_to_host(&p, c.directory, buf, sizeof buf);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(buf), c.host);
  }
}

TEST(FnameCompose, PrefixLengthCoversVolumeAndDirectories) {
  char buf[64];
  parsed_name p;
  fname_parse("../src/main.c", &p);
  fname_to_dos(&p, false, buf, sizeof buf);
  EXPECT_EQ(p.prefix_len, 7u);  // "..\src\"
  fname_parse("lib", &p);
  fname_to_dos(&p, true, buf, sizeof buf);
  // For a directory the trailing separator counts: 'lib\' gives 4.
  EXPECT_EQ(p.prefix_len, 4u);
}

TEST(FnameCompose, FullBufferGivesMinusOneWithoutOverrun) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  parsed_name p;
  fname_parse("../src/main.c", &p);  // 13 characters
  // Size 13 leaves no room for a terminator after 13 characters, so -1 comes back and byte 13
  // stays 'Z'; size 14 fits, and the returned length excludes the terminator.
  EXPECT_EQ(fname_to_dos(&p, false, buf, 13), -1);
  EXPECT_EQ(buf[13], 'Z');
  EXPECT_EQ(fname_to_dos(&p, false, buf, 14), 13);
}

// The 300 + 1 + 270 + 2 = 573 characters come back unchanged. '.' alone stays '.' here, unlike
// fname_to_host, which gives an empty name for it.
TEST(FnameCompose, LongHostPathsAreNotCut) {
  std::string dir(300, 'd');
  std::string name = dir + "/" + std::string(270, 'f') + ".c";
  EXPECT_EQ(host_file_name(name), name);
  EXPECT_EQ(host_file_name("sub\\dir\\x.s"), "sub/dir/x.s");
  EXPECT_EQ(host_file_name("./x.s"), "x.s");
  EXPECT_EQ(host_file_name("."), ".");
}

}  // namespace
}  // namespace zel
