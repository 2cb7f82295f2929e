// Black-box tests of the linker's command line: usage, option families,
// numbers, via files, messages with their severities and the summary line.
#include <functional>

#include "link/tests/link_fixtures.h"

namespace zel::test {
namespace {

class Options : public LinkTest {
 protected:
  // Every test starts from a.o, one code word with its entry at the start of area C, so each link
  // has an input and an entry point.
  void SetUp() override { write("a.o", code_object({0xEF000011})); }
};

// Three command lines print usage, exit 0 and write nothing to stderr: -help, no arguments at all,
// and -Hx, an abbreviation with extra letters after it.
TEST_F(Options, HelpAndBareCommandPrintUsageAndSucceed) {
  for (auto args : {std::vector<std::string>{"-help"}, std::vector<std::string>{}, std::vector<std::string>{"-Hx"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // rfind with position 0 is a starts-with test, so the banner, the command format and the first
    // heading must open the output.
    EXPECT_EQ(r.out.rfind("ZEL Linker Version 4.46 (Z.E.L.) [Dec 16 1993]\n\nCommand format: zellink [options] "
                          "object_file1, object_file2 ...\n\nGeneral options (abbreviations shown capitalised):\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("(prefix 'n' with & or 0x for hex; postfix witk K for *2^10, M for *2^20)\n"),
              std::string::npos);
    // The last occurrence of tail must reach exactly to the end of out, so the -Unresolved line
    // has to close the usage text.
    const std::string tail = "-Unresolved sym    Make all unresolved references refer to 'sym'.\n";
    EXPECT_EQ(r.out.size() - r.out.rfind(tail), tail.size());
  }
}

// Hex with 0x, 0X or &, plain decimal, and K in either case must all set the word at offset 0x28
// of the image to 0x10000, so the forms agree only if they parse alike.
TEST_F(Options, NumbersInEveryFormSetTheSameBase) {
  for (const char* base : {"0x10000", "64K", "&10000", "65536", "0X10000", "64k"}) {
    auto r = run({"-b", base, "-o", "i", "a.o"});
    ASSERT_EQ(r.status, 0) << base << r.err;
    EXPECT_EQ(word_at(bytes("i"), 0x28), 0x10000u) << base;
  }
  // The long spelling -base with an M suffix gives 1·2^20 = 0x100000.
  auto r = run({"-base", "1M", "-o", "i", "a.o"});
  EXPECT_EQ(word_at(bytes("i"), 0x28), 0x100000u);
  // An empty base string parses as 0, like the first parse_number case, and the link with -bin
  // still succeeds.
  r = run({"-b", "", "-bin", "-o", "i", "a.o"});
  EXPECT_EQ(r.status, 0);
}

// Each of these values is fatal. 8192M is 2^33 and 4194304K is 2^32, both past 32 bits. 1025
// parses, but as 0x401 it fails the multiple-of-4 rule, and the message prints it in hex.
TEST_F(Options, BadNumbersAreFatalWithTheOptionsText) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-b", "12Q"}, "Badly formed or missing -RO-base/-Base value."},
      {{"-b", "8192M"}, "Badly formed or missing -RO-base/-Base value."},
      {{"-b", "0x123456789"}, "Badly formed or missing -RO-base/-Base value."},
      {{"-b", "4194304K"}, "Badly formed or missing -RO-base/-Base value."},
      {{"-b", "0x8002"}, "-RO-base/-Base value 0x8002 is not a multiple of 4."},
      {{"-ro-base", "1025"}, "-RO-base/-Base value 0x401 is not a multiple of 4."},
      {{"-rw-base", "1KK"}, "Badly formed or missing -RW-base/-DATAbase value."},
      {{"-entry", "0x8080Z"}, "Badly formed constant on -Entry qualifier."},
      {{"-match", "x"}, "Badly formed constant on -Match qualifier."},
      {{"-workspace", "-1"}, "Badly formed constant on -Workspace qualifier."},
  };
  // a.o is appended, so only the option under test can fail the run.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.o");
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, std::string("ZEL Linker: (Fatal) ") + c.message + "\n");
    // With no -o the image goes to zif, as the comma test shows, so a fatal option must leave that
    // file unwritten.
    EXPECT_FALSE(dir.exists("zif"));
  }
}

TEST_F(Options, OutputKindCombinations) {
  const char kMultiple[] = "ZEL Linker: (Fatal) Multiple output types, use one of -zif, -zof, -rmf, -bin or -ihf.\n";
  // Each list is refused with the same message whatever its order. {-bin, -zif, -zif} fails only
  // on the second -zif, because -bin with one -zif is accepted below. -rmf then -aout counts as
  // two kinds.
  for (auto args : {std::vector<std::string>{"-bin", "-ihf"}, {"-ihf", "-bin"}, {"-zof", "-zif"}, {"-o", "x", "-o", "y"},
                    {"-bin", "-zif", "-zif"}, {"-rmf", "-aout"}}) {
    args.push_back("a.o");
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << args[0] << args[1];
    EXPECT_EQ(r.err, kMultiple);
  }
  // -bin and -zif combine in either order, and both orders must give byte-identical images of 132
  // bytes whose word at 0x14 is 4.
  auto bin_zif = run({"-bin", "-zif", "-o", "x", "a.o"});
  auto zif_bin = run({"-zif", "-bin", "-o", "y", "a.o"});
  EXPECT_EQ(bin_zif.status, 0);
  EXPECT_EQ(zif_bin.status, 0);
  EXPECT_EQ(bytes("x"), bytes("y"));
  EXPECT_EQ(bytes("x").size(), 132u);  // header, then the code at base 0
  EXPECT_EQ(word_at(bytes("x"), 0x14), 4u);

  // Given alone, -aout passes option parsing but its output type is then refused as unknown, with
  // status 1.
  auto aout = run({"-aout", "a.o"});
  EXPECT_EQ(aout.status, 1);
  EXPECT_EQ(aout.err, "ZEL Linker: (Fatal) Unknown output type[9].\n");
}

// A second use of a once-only option is fatal even under another spelling of the same family, such
// as -b then -ro-base. An abbreviation that matches no option, such as -sh, is unrecognised.
TEST_F(Options, OnceOnlyOptionsAndUnknownOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-b", "0", "-ro-base", "4"}, "Multiple base addresses specified."},
      {{"-data", "0", "-RW-base", "4"}, "Multiple -RW-base options."},
      {{"-e", "0", "-entry", "4"}, "Multiple -entry options."},
      {{"-u", "a", "-U", "b"}, "Multiple -Unresolved options given."},
      {{"-w", "1", "-w", "2"}, "Multiple -w options."},
      {{"-nosuch"}, "Unrecognised option -nosuch."},
      {{"-sh"}, "Unrecognised option -sh."},
      {{"-map", "-o"}, "No argument to -o."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // a.o is not appended after a trailing -o, so -o is left with no argument instead of taking
    // a.o as its file name.
    if (args.back() != "-o") args.push_back("a.o");
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ZEL Linker: (Fatal) " + c.message + "\n");
  }
}

// A via line may hold 63 words: -map plus 62 copies of -x is accepted, and a CRLF line end does
// not stop the next line being read. A 64th word is fatal, and the message names the file and
// line.
TEST_F(Options, ViaFilesTakeLinesOfAtMost63Words) {
  std::string line63 = "-map";
  for (int i = 0; i < 62; ++i) line63 += " -x";
  dir.write("ok.txt", line63 + "\r\n-o out a.o\n");
  auto r = run({"-via", "ok.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("out"));
  dir.write("v.txt", line63 + " -x\n");
  r = run({"-via", "v.txt", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) v.txt, line 1: Too many argument words.\n");
  // Via files may nest, but a file that names itself nests until the limit is hit, which is fatal
  // and names the file.
  dir.write("outer.txt", "-via inner.txt\n");
  dir.write("inner.txt", "-o nested a.o\n");
  EXPECT_EQ(run({"-via", "outer.txt"}).status, 0);
  EXPECT_TRUE(dir.exists("nested"));
  dir.write("self.txt", "-via self.txt\n");
  r = run({"-via", "self.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) -VIA files nested too deeply at self.txt.\n");
  // A via file that cannot be opened is fatal as well; only its message is checked.
  r = run({"-via", "missing.txt"});
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Can't open missing.txt.\n");
}

// A comma joining two names links both files but warns once. The finished summary then counts that
// one warning, and with no -o the image is zif.
TEST_F(Options, CommaSeparatorWarnsAndLinksBoth) {
  ZofBuilder b;
  b.add_area(code_area("D", {0}));
  write("b.o", b);
  auto r = run({"a.o,b.o", "-map", "-nounused"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "ZEL Linker: (Warning) Old style ',' separator after a.o, use ' '.\n"
            "ZEL Linker: finished,  0 informational, 1 warning and 0 error messages.\n");
  EXPECT_NE(r.out.find("D from object file b.o"), std::string::npos);
  EXPECT_TRUE(dir.exists("zif"));
}

// -v names no input, so the link stops before anything reaches stdout.
TEST_F(Options, NoFilesIsFatal) {
  auto r = run({"-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) No files to link, use zellink -help for help.\n");
}

// The level counts the option's leading v's and e's, so -verbose is level 2. Level 1 reports
// loading, level 2 adds the ref and def lines and per-area relocation, and level 3 prints each
// relocation's raw fields.
TEST_F(Options, VerbosityCountsLeadingVsAndEs) {
  ZofBuilder b = code_object({0xEB000000});
  // The code word is relocated against symbol 0, ext, which gives the link a reference to report.
  // -u main points the unresolved ext at main so every run can finish.
  b.area(0).relocs.push_back(reloc(0, 0x8A000000));
  b.add_symbol({"ext", kSymExternal, 0, ""});
  b.add_symbol({"main", kSymGlobal, 0, "C"});
  write("m.o", b);
  auto one = run({"-v", "-u", "main", "m.o"});
  EXPECT_NE(one.err.find("ZEL Linker:   Loading object file m.o.\n"), std::string::npos);
  EXPECT_EQ(one.err.find("def:"), std::string::npos);
  auto two = run({"-verbose", "-u", "main", "m.o"});
  EXPECT_NE(two.err.find("ZEL Linker:               ref:  ext\nZEL Linker:               def:  main\n"),
            std::string::npos)
      << two.err;
  EXPECT_NE(two.err.find("ZEL Linker:     Relocating AREA C from m.o.\n"), std::string::npos) << two.err;
  EXPECT_EQ(two.err.find("rel: off"), std::string::npos);
  auto three = run({"-vvv", "-u", "main", "m.o"});
  EXPECT_NE(three.err.find("rel: off=0x0, A=1, R=0, len=2, B=0, symno=0\n"), std::string::npos) << three.err;
}

TEST_F(Options, MultiplyDefinedGlobalIsAnErrorUnlessDupok) {
  for (const char* name : {"a.o", "b.o"}) {
    // Both files define global f, but only a.o (name[0] == 'a') carries an entry point.
    ZofBuilder b = code_object({0xE1A00000}, name[0] == 'a');
    b.add_symbol({"f", kSymGlobal, 0, "C"});
    write(name, b);
  }
  // Without -dupok the clash is an error, no image is written, and the summary also counts one
  // informational message.
  auto r = run({"a.o", "b.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZEL Linker: (Error) Global f multiply defined (in a.o and b.o).\n"
            "ZEL Linker: Errors in link, no output generated.\n"
            "ZEL Linker: finished,  1 informational, 0 warning and 1 error messages.\n");
  EXPECT_FALSE(dir.exists("zif"));
  // -dupok turns the same message into a warning, and the link succeeds.
  r = run({"-dupok", "a.o", "b.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "ZEL Linker: (Warning) Global f multiply defined (in a.o and b.o).\n"
            "ZEL Linker: finished,  0 informational, 1 warning and 0 error messages.\n");
}

// a.o,a.o both uses the comma and names one file twice. With -errors and -list, the messages and
// the map go to the named files and both streams stay empty. An -errors file inside a missing
// directory is fatal and is reported on the real stderr.
TEST_F(Options, ErrorsAndListFilesRedirectTheirStreams) {
  auto r = run({"-errors", "e.txt", "-list", "l.txt", "-map", "a.o,a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_NE(dir.read("e.txt").find("Duplicate file a.o ignored."), std::string::npos);
  EXPECT_NE(dir.read("l.txt").find("AREA map of zif:"), std::string::npos);
  r = run({"-errors", "nodir/e.txt", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Can't reopen stderr to file nodir/e.txt.\n");
}

// Every spelling of an option family, judged by what it does to the image
// (a.o has its entry at C+0; d.o adds an unreferenced area; x.o refers to
// EXT, which e.o defines as "ext").
TEST_F(Options, EverySpellingSelectsItsFamily) {
  // noentry.o has no entry, so the -Entry cases have to supply one. edits.txt exists so that
  // -EDIT, -OVerlay and -SHL have a file to open.
  ZofBuilder d;
  d.add_area(code_area("Spare", {0}));
  write("d.o", d);
  ZofBuilder x = code_object({0xEF000011, 0});
  x.area(0).relocs.push_back(reloc(4, 0x8A000000));
  x.add_symbol({"EXT", kSymExternal, 0, ""});
  write("x.o", x);
  ZofBuilder e;
  e.add_area(code_area("E", {0}));
  e.add_symbol({"ext", kSymGlobal, 0, "E"});
  write("e.o", e);
  write("noentry.o", code_object({0xEF000011}, false));
  dir.write("edits.txt", "");

  // word(offset) makes a probe that reads one little-endian word of the image, so each case
  // chooses what to check by offset alone.
  auto word = [](std::size_t offset) {
    return [offset](const std::vector<uint8_t>& image) { return word_at(image, offset); };
  };
  // In the table, the -Relocatable spellings expect word 0x04 to be 0xEB000000 with (0x84 − 12) /
  // 4 = 0x78 / 4 = 30 in its low bits. -Workspace values 0x100, 1K = 0x400 and &20 = 0x20 must
  // appear at 0x2C, and -Wfoo shows that letters after an abbreviation are ignored.
  struct Case {
    std::vector<std::string> args;
    std::function<uint32_t(const std::vector<uint8_t>&)> probe;
    uint32_t expected;
    // For listing options whose effect is text rather than image bytes, this string must also
    // appear in the linker's stdout.
    const char* out_contains = nullptr;
  } cases[] = {
      {{"-Debug", "a.o"}, word(0x24), 1},
      {{"-D", "a.o"}, word(0x24), 1},
      {{"-Dwarf", "a.o"}, word(0x24), 1},
      {{"-DBUG", "a.o"}, word(0x24), 1},  // -DBUG means ZOF output only after -DDE
      {{"-Relocatable", "a.o"}, word(0x04), 0xEB000000u | (0x84u - 12) / 4},
      {{"-R", "a.o"}, word(0x04), 0xEB000000u | (0x84u - 12) / 4},
      {{"-Rx", "a.o"}, word(0x04), 0xEB000000u | (0x84u - 12) / 4},
      {{"-R", "-Workspace", "0x100", "a.o"}, word(0x2C), 0x100},
      {{"-R", "-W", "1K", "a.o"}, word(0x2C), 0x400},
      {{"-R", "-Wfoo", "&20", "a.o"}, word(0x2C), 0x20},
      {{"-RO-base", "0x10000", "a.o"}, word(0x28), 0x10000},
      {{"-RO", "0x10000", "a.o"}, word(0x28), 0x10000},
      {{"-Base", "0x10000", "a.o"}, word(0x28), 0x10000},
      {{"-B", "0x10000", "a.o"}, word(0x28), 0x10000},
      {{"-RW-base", "0x40000", "a.o"}, word(0x34), 0x40000},
      {{"-RW", "0x40000", "a.o"}, word(0x34), 0x40000},
      {{"-DATA", "0x40000", "a.o"}, word(0x34), 0x40000},
      {{"-Entry", "0x8080", "noentry.o"}, word(0x0C), 0xEB00001B},
      {{"-E", "0x8080", "noentry.o"}, word(0x0C), 0xEB00001B},
      {{"-EN", "0x8080", "noentry.o"}, word(0x0C), 0xEB00001B},
      {{"-Case", "x.o", "e.o"}, word(0x84), 0x8088},
      {{"-C", "x.o", "e.o"}, word(0x84), 0x8088},
      {{"-Cx", "x.o", "e.o"}, word(0x84), 0x8088},
      {{"-NOUNUSEDareas", "a.o", "d.o"}, word(0x14), 0x88},
      {{"-NOUNUSED", "a.o", "d.o"}, word(0x14), 0x88},
      {{"a.o", "d.o"}, word(0x14), 0x84},
      {{"-Xref", "a.o"}, word(0x14), 0x84, "\nInter-AREA References\n\n"},
      {{"-X", "a.o"}, word(0x14), 0x84, "\nInter-AREA References\n\n"},
      {{"-Xtra", "a.o"}, word(0x14), 0x84, "\nInter-AREA References\n\n"},
      {{"-Symbols", "-", "a.o"}, word(0x14), 0x84, "\nSymbol Table\n\n"},
      {{"-S", "-", "a.o"}, word(0x14), 0x84, "\nSymbol Table\n\n"},
      {{"-SYM", "-", "a.o"}, word(0x14), 0x84, "\nSymbol Table\n\n"},
      {{"-MAP", "a.o"}, word(0x14), 0x84, "\nAREA map of img:\n"},
      {{"-EDIT", "edits.txt", "-Q", "1", "-REENT", "-REENTrant", "-MATCH", "0", "a.o"}, word(0x14), 0x84},
      {{"-L", "a.o", "-F"}, word(0x14), 0x84},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // -IMAGE img goes first in every case, so the probe always reads img, and args[2] is the
    // case's own first word in failure messages.
    args.insert(args.begin(), {"-IMAGE", "img"});
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << args[2] << ": " << r.err;
    EXPECT_EQ(c.probe(bytes("img")), c.expected) << args[2];
    if (c.out_contains) {
      EXPECT_NE(r.out.find(c.out_contains), std::string::npos) << args[2] << r.out;
    }
  }
  // Without -Case, EXT stays undefined.
  EXPECT_EQ(run({"x.o", "e.o"}).status, 1);
  // Shared libraries are a later step of the linker; an overlaid image
  // without its overlay manager fails.
  for (const char* option : {"-OVerlay", "-OV", "-SHL"}) {
    auto r = run({option, "edits.txt", "a.o"});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_NE(r.err.find(std::string(option) == "-SHL" ? "(Fatal)" : "(Error)"), std::string::npos) << r.err;
  }
  // -LIST into a missing directory gives the same stderr-reopen message that -errors does.
  auto r = run({"-LIST", "nodir/l.txt", "a.o"});
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Can't reopen stderr to file nodir/l.txt.\n");
  // The first -ERRORS has already redirected messages when the second is refused, so the fatal
  // line is written to e1.txt.
  r = run({"-ERRORS", "e1.txt", "-ERRORS", "e2.txt", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("e1.txt"), "ZEL Linker: (Fatal) Multiple -ERRORS options.\n");
}

// The test reads the built zellink executable and expects exactly one configuration block in it.
// Bytes 8, 9 and 10 past its start must be 11, 4 and 0x10, which is sixteen.
TEST_F(Options, ConfigurationBlockDefaultsMatchToSixteen) {
  std::vector<uint8_t> exe;
  ASSERT_EQ(read_whole_file(ZEL_TOOL_ZELLINK, exe), ReadStatus::Ok);
  auto blocks = find_config_blocks(exe.data(), exe.size(), false);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(exe[blocks[0] + 8], 11);
  EXPECT_EQ(exe[blocks[0] + 9], 4);
  EXPECT_EQ(exe[blocks[0] + 10], 0x10);
}

}  // namespace
}  // namespace zel::test
