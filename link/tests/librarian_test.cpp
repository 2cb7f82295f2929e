// The librarian as users run it: libraries made from objects that the
// linker then searches through their symbol table, members inserted,
// replaced, deleted and extracted, the listings, and the refusals (files
// that are not objects, members that do not exist, damaged libraries,
// mixed byte orders, outputs that are not regular files).
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "link/tests/link_fixtures.h"

namespace zel::test {
namespace {

// An object defining `def` (a global at the start of its own code area)
// and optionally calling `ref`.
ZofBuilder defining(const char* area, const char* def, const char* ref = nullptr) {
  ZofBuilder b;
  b.add_area(code_area(area, {0xEBFFFFFE}));
  b.add_symbol({def, kSymGlobal, 0, area});
  if (ref) {
    b.area(0).relocs.push_back(reloc(0, 0x8F000001));
    b.add_symbol({ref, kSymExternal, 0, ""});
  }
  return b;
}

// main.o: entry code calling `callee`.
ZofBuilder calling(const char* callee) {
  ZofBuilder b = code_object({0xEBFFFFFE}, true);
  b.area(0).relocs.push_back(reloc(0, 0x8F000000));
  b.add_symbol({callee, kSymExternal, 0, ""});
  return b;
}

class Librarian : public LinkTest {
 protected:
  RunResult lib(std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return run_tool(ZEL_TOOL_ZELLIB, args, o);
  }
};

TEST_F(Librarian, MadeLibraryIsSearchedThroughItsSymbolTable) {
  write("main.o", calling("f"));
  write("f.o", defining("CF", "f", "g"));
  write("g.o", defining("CG", "g"));
  write("h.o", defining("CH", "h"));
  // g's member comes after f's: the second scan pass loads it.
  auto made = lib({"-c", "lib.zlf", "f.o", "g.o", "h.o"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out + made.err, "");
  auto r = run({"main.o", "lib.zlf", "-map", "-nounused"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("has no symbol table"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("CF from object file f.o"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CG from object file g.o"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("CH"), std::string::npos) << r.out;

  auto listed = lib({"-l", "lib.zlf"});
  EXPECT_EQ(listed.status, 0);
  char expected[256];
  std::snprintf(expected, sizeof expected, "%-24s %8zu\n%-24s %8zu\n%-24s %8zu\n", "f.o", bytes("f.o").size(), "g.o",
                bytes("g.o").size(), "h.o", bytes("h.o").size());
  EXPECT_EQ(listed.out, expected);
  auto symbols = lib({"-s", "lib.zlf"});
  EXPECT_EQ(symbols.status, 0);
  std::snprintf(expected, sizeof expected, "%-32s %s\n%-32s %s\n%-32s %s\n", "f", "f.o", "g", "g.o", "h", "h.o");
  EXPECT_EQ(symbols.out, expected);
}

TEST_F(Librarian, InsertReplaceDeleteAndExtract) {
  write("f.o", defining("CF", "f"));
  write("g.o", defining("CG", "g"));
  ASSERT_EQ(lib({"-c", "lib.zlf", "f.o"}).status, 0);
  ASSERT_EQ(lib({"-i", "lib.zlf", "g.o"}).status, 0);
  // A new f.o replaces the member of that name in place.
  write("f.o", defining("CF2", "f2"));
  std::vector<uint8_t> new_f = bytes("f.o");
  ASSERT_EQ(lib({"-i", "lib.zlf", "f.o"}).status, 0);
  EXPECT_EQ(lib({"-s", "lib.zlf"}).out, "f2                               f.o\ng                                g.o\n");
  ASSERT_EQ(lib({"-d", "lib.zlf", "g.o"}).status, 0);
  EXPECT_EQ(lib({"-s", "lib.zlf"}).out, "f2                               f.o\n");
  ASSERT_EQ(::unlink(dir.file("f.o").c_str()), 0);
  ASSERT_EQ(lib({"-e", "lib.zlf", "f.o"}).status, 0);
  EXPECT_EQ(bytes("f.o"), new_f);
}

TEST_F(Librarian, RefusalsLeaveTheLibraryAsItWas) {
  write("f.o", defining("CF", "f"));
  write("big.o", defining("CB", "b"), ByteOrder::Big);
  dir.write("text", std::string("not an object\n"));
  dir.write("junk.zlf", std::string("\xC5\xC6\xCB\xC3\x05\0\0\0\x01\0\0\0LIB_DIRY\xff\xff\0\0\x10\0\0\0", 28));
  ASSERT_EQ(lib({"-c", "lib.zlf", "f.o"}).status, 0);
  std::vector<uint8_t> before = bytes("lib.zlf");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-i", "lib.zlf", "text"}, "zellib: text is not an object file.\n"},
      {{"-i", "lib.zlf", "big.o"}, "zellib: big.o has the opposite byte order to the library.\n"},
      {{"-i", "lib.zlf", "missing.o"}, "zellib: Can't open missing.o.\n"},
      {{"-d", "lib.zlf", "nope.o"}, "zellib: No member nope.o in lib.zlf.\n"},
      {{"-l", "text"}, "zellib: text is not a library file.\n"},
      {{"-l", "f.o"}, "zellib: f.o is not a library file.\n"},
      {{"-l", "junk.zlf"}, "zellib: Library junk.zlf corrupt.\n"},
      {{"-l", "absent.zlf"}, "zellib: Can't open absent.zlf.\n"},
      {{"-l", "lib.zlf", "extra"}, "zellib: Unexpected argument extra.\n"},
      {{"-c", "lib.zlf"}, "zellib: No objects to put in lib.zlf.\n"},
      {{"-c", "fifo", "f.o"}, "zellib: Can't write fifo: not a regular file.\n"},
      {{"-x", "lib.zlf"}, "zellib: Unknown command -x, use zellib -h for help.\n"},
      {{"-l"}, "zellib: No library named, use zellib -h for help.\n"},
  };
  for (const Case& c : cases) {
    auto r = lib(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(bytes("lib.zlf"), before);
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  auto help = lib({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: zellib command library [file...]\n", 0), 0u) << help.out;
}

}  // namespace
}  // namespace zel::test
