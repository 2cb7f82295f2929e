// Loading images and reading their tables, seen through zelsd: header
// checks, byte order, layout warnings, low-level symbols, source-level
// names, types, values, contexts and locations.
#include <gtest/gtest.h>

#include <cstdio>

#include "dbg/tests/fixtures.h"
#include "dbg/tests/zelsd_runner.h"
#include "support/byte_order.h"

namespace zel::test {
namespace {

// Both module sources sit beside the image, so source lines shown by where are read from this
// directory unless a test removes them.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("cprog.zif", build_zif(c_program()));
    dir.write("moda.c", kModaSource);
    dir.write("modb.c", kModbSource);
  }
  // Loads cprog.zif unless a test passes another image, flags or program arguments.
  SdRun run(const std::string& commands, std::vector<std::string> args = {"cprog.zif"}) {
    return run_zelsd(commands, args, &dir);
  }
  // Output after the "Object program file" line.
  std::string after_load(const std::string& commands, std::vector<std::string> args = {"cprog.zif"}) {
    SdRun r = run(commands, args);
    // The first line is the "Object program file" line; output with no newline at all is returned
    // whole.
    size_t nl = r.out.find('\n');
    return nl == std::string::npos ? r.out : r.out.substr(nl + 1);
  }
  ScratchDir dir;
};

struct Case {
  const char* command;
  const char* output;
};

// All cases run in one session, so commands run in order against one loaded image and a single
// mismatch fails the whole string. Both modules define count, so a bare name is ambiguous and the
// module prefix picks one; arr[20] is read and printed despite the bounds warning. Main and @main
// both give 32896, which is 0x8080.
TEST_F(ImageTest, ValuesOfSourceLevelVariables) {
  const Case cases[] = {
      {"print g", "42\n"},
      {"print msg", "\"hi\\n\"\n"},
      {"print msg1", "0x00008124\n"},  // a one-character string prints as its address
      {"print arr", "array [20] {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...}\n"},
      {"print arr[3] * 2", "6\n"},
      {"print arr[20]", "3\n** Warning: Array bounds violation\n"},
      {"print p", "struct {x = 3, y = 4}\n"},
      {"print p.y", "4\n"},
      {"print p.z", "** Error: Unknown structure field name\n"},
      {"print/x p", "struct {x = 3, y = 4}\n"},
      {"print c", "green\n"},
      {"print red + blue", "2\n"},
      {"print *msg", "104\n"},
      {"print &g", "0x000080b4\n"},
      {"print &r0", "** Error: Can't take address of register\n"},
      {"print &3", "** Error: Not an Lvalue\n"},
      {"print count", "** Error: Ambiguous reference\n"},
      {"print #moda:count", "7\n"},
      {"print #modb:count", "9\n"},
      {"print G", "42\n"},
      {"print Main", "32896\n"},
      {"print @main", "32896\n"},
      {"print @nosuch", "** Error: Unknown name: nosuch\n"},
      {"print main:i", "** Error: Function activation does not exist\n"},
      {"print (char)g", "42\n"},
      {"print (unsigned float)g", "** Error: Integral type expected\n"},
      {"print msg + 1", "\"i\\n\"\n"},
      {"print msg[1]", "105\n"},
      {"print 1 ? 2", "** Error: Unexpected symbol: ?\n"},
  };
  // Commands are joined with newlines while outputs are joined as given, since each output already
  // ends in its own newline.
  std::string commands, expected;
  for (const Case& c : cases) {
    commands += std::string(c.command) + "\n";
    expected += c.output;
  }
  EXPECT_EQ(after_load(commands), expected);
}

TEST_F(ImageTest, AssignmentsReachTargetMemory) {
  // "let arr[2] = 5, 6 7" fills consecutive elements from arr[2], so arr[4] becomes 7; a comma
  // between values is optional. The value written at 0x9000 is read back through a cast pointer.
  EXPECT_EQ(after_load("let g = 7\nprint g\np.y = -1\nprint p\nlet arr[2] = 5, 6 7\nprint arr[4]\n"
                       "let 0x9000 = 5\nprint *(int*)0x9000\nlet g =\nlet g = \"s\"\n"),
            "7\nstruct {x = 3, y = -1}\n7\n5\n** Error: Syntax error\nSyntax: [let] <expr> [=|:] <expr>{[,]<expr>}\n"
            "** Error: Debugger internal error\n");
}

TEST_F(ImageTest, DescribesVariablesAndScopes) {
  EXPECT_EQ(after_load("variable g\nvariable p\nvariable nosuch\nvariable g+1\n"),
            "g Signed integer, extern\ncontext: #moda moda.c\n"
            "p Type point, extern\ncontext: #moda moda.c\n"
            "** Error: Not a variable\n** Error: Not a variable\n");
  // Symbols are listed with names padded to the longest one, here "count".
  EXPECT_EQ(after_load("symbols #modb:f\n"), "n     Signed integer, register\ncount Signed integer, static\nf     PROC\n");
  // 87 is the length of the two expected lines, 27 and 60 characters, so any symbols listed after
  // them are not compared.
  EXPECT_EQ(after_load("symbols #moda:main\n").substr(0, 87),
            "i     Signed integer, auto\npoint TYPE Structure {x: Signed integer; y: Signed integer}\n");
}

TEST_F(ImageTest, LocationsShowSourceLines) {
  EXPECT_EQ(after_load("where #moda:main\nwhere #modb:f\nwhere main:5.2\nwhere 5.2(moda.c)\n"),
            "#moda:main, line 3 of moda.c\n    3 int main(void) {\n"
            "#modb:f, line 2 of modb.c\n    2 int f(int n) {\n"
            "#moda:main, line 5:2/6 of moda.c\n    5   f(i); i = 0;\n     ------^\n"
            "#moda:main, line 5:2/6 of moda.c\n    5   f(i); i = 0;\n     ------^\n");
  EXPECT_EQ(after_load("where #moda:main:$ENTRY\nwhere 9(moda.c)\nwhere 5(nofile.c)\nwhere #moda:5\n"),
            "#moda:main, line 3 of moda.c\n    3 int main(void) {\n"
            "** Error: No code compiled for source line\n** Error: File name not found in debug data\n"
            "** Error: No code in non-procedure\n");
  // Without source lines (language NONE) a location is the PC and its symbol.
  EXPECT_EQ(after_load("language none\nwhere @main+4\n"),
            "PC = 0x00008084 (main + 0x4)\n+0004 0x00008084: 0xe92dd800 ..-. :    stmdb    r13!,{r11,r12,r14,pc}\n");
}

TEST_F(ImageTest, SourceFilesAreFoundThroughTheSearchPath) {
  ScratchDir other;
  other.write("moda.c", "/* a copy elsewhere */\nint g = 42;\nint main(void) { /* here */\n");
  EXPECT_EQ(run_zelsd("where #moda:main\n$sourcedir = \"" + other.path() + "\"\nwhere #moda:main\n", {"cprog.zif"}, &dir).out,
            "Object program file cprog.zif\n#moda:main, line 3 of moda.c\n    3 int main(void) {\n"
            "#moda:main, line 3 of moda.c\n    3 int main(void) {\n");
  dir.write("moda.c", "");  // now only the search path has it
  std::remove((dir.path() + "/moda.c").c_str());
  EXPECT_EQ(run_zelsd("where #moda:main\n$sourcedir = \"/nowhere " + other.path() + "\"\nwhere #moda:main\n",
                      {"cprog.zif"}, &dir).out,
            "Object program file cprog.zif\n#moda:main, line 3 of moda.c\n"
            "#moda:main, line 3 of moda.c\n    3 int main(void) { /* here */\n");
}

TEST_F(ImageTest, LowLevelSymbols) {
  // Names are padded to a 20-character column; a longer name such as a_very_long_symbol_name_x
  // puts its address on the next line. "?" matches the one-character names f and g.
  EXPECT_EQ(after_load("lsym ma*\nlsym a_*\nlsym ?\n"),
            "madrigal             = 0x00008120\nmain                 = 0x00008080\n"
            "a_very_long_symbol_name_x\n                     = 0x000080b8\n"
            "f                    = 0x000080a0\ng                    = 0x000080b4\n");
}

// Each load stops at its first problem: 100 zero bytes give a format error, a missing file a
// not-found error, and a big-endian image loads only with -big.
TEST_F(ImageTest, HeaderChecks) {
  dir.write("bad.zif", std::string(100, '\0'));
  EXPECT_EQ(run("quit\n", {"bad.zif"}).out, "Object program file bad.zif\n** Error: Format error in image file\nQuitting\n");
  EXPECT_EQ(run("", {"missing.zif"}).out, "Object program file missing.zif\n** Error: File not found\n");

  // Every word reversed: only the byte order is wrong, and -big loads it.
  dir.write("big.zif", build_zif(c_program(ByteOrder::Big)));
  EXPECT_EQ(run("", {"big.zif"}).out, "Object program file big.zif\n** Error: Image probably in wrong byte sex\n");
  EXPECT_EQ(run("print p\nprint msg\n", {"-big", "big.zif"}).out, "Object program file big.zif\nstruct {x = 3, y = 4}\n\"hi\\n\"\n");

  std::vector<uint8_t> image = build_zif(c_program());
  // Dropping the last 200 bytes leaves the header claiming more than the file holds.
  image.resize(image.size() - 200);
  dir.write("short.zif", image);
  EXPECT_EQ(run("", {"short.zif"}).out,
            "Object program file short.zif\n** Error: Image shorter than implied by header (has it been squeezed?)\n");

  ZifLayout split = c_program();
  // With data placed at 0x20000, the load prints only the layout warning.
  split.data_base = 0x20000;
  split.sections.clear();
  dir.write("split.zif", build_zif(split));
  EXPECT_EQ(run("", {"split.zif"}).out,
            "Object program file split.zif\n** Warning: Split code and data probably error for executable ZIF image\n");
}

// Each image changes one byte or word of the tables built by c_program: byte 7 of the second
// section set to 4, the word at offset 28 of the first section set to 0, and the first byte of the
// first section set to 2; each gives its own error.
TEST_F(ImageTest, TableChecks) {
  ZifLayout v4 = c_program();
  v4.sections[1][7] = 4;
  dir.write("v4.zif", build_zif(v4));
  EXPECT_EQ(run("", {"v4.zif"}).out, "Object program file v4.zif\n** Error: Program compiled for wrong ZSD version\n");

  ZifLayout zero = c_program();
  store32(&zero.sections[0][28], 0, ByteOrder::Little);  // a section size of 0
  dir.write("zero.zif", build_zif(zero));
  EXPECT_EQ(run("", {"zero.zif"}).out, "Object program file zero.zif\n** Error: ZSD table format error\n");

  ZifLayout notsection = c_program();
  notsection.sections[0][0] = 2;
  dir.write("ns.zif", build_zif(notsection));
  EXPECT_EQ(run("", {"ns.zif"}).out, "Object program file ns.zif\n** Error: Invalid debug table field\n");
}

TEST_F(ImageTest, LoadAndReloadKeepTheProgramArguments) {
  // $cmdline holds the arguments after the image name. reload with arguments replaces them, and a
  // later load with none keeps "-v x".
  EXPECT_EQ(run("print $cmdline\nreload -v x\nprint $cmdline\nload cprog.zif\nprint $cmdline\n", {"cprog.zif", "a", "-b"}).out,
            "Object program file cprog.zif\na -b\n-v x\n-v x\n");
  // With no image given, reload has nothing to reload, and load without a file name is a syntax
  // error.
  EXPECT_EQ(run("reload\nload\n", {}).out, "** Error: No file\n** Error: Syntax error\nSyntax: load <imagefile> [<arguments>]\n");
}

}  // namespace
}  // namespace zel::test
