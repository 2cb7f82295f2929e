// The zelasm program as users run it: banner, help, the command line with
// its exact messages and exit statuses, -VIA files, -PreDefine, -Depend,
// -Errors, object naming, removal of the object after a failed run, and the
// configuration block inside the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/config_block.h"
#include "testlib/run_tool.h"

namespace zel::as::test {
namespace {

using zel::test::RunOptions;
using zel::test::RunResult;
using zel::test::ScratchDir;

// The banner is printed on standard output on every run, even a rejected one, so tests compare
// stdout with it.
const char* const kBanner = "ZEL ZOF Macro Assembler 2.21 (Z.E.L.) [Dec 16 1993]\n";
const char* const kGood = "        AREA |c|, CODE\n        MOV r0, r1\n        END\n";

// Runs the built executable as a separate process with its working directory set to the scratch
// directory, so relative names in the arguments, and the object written, resolve there.
RunResult zelasm(const ScratchDir& dir, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = dir.path();
  return zel::test::run_tool(ZEL_TOOL_ZELASM, args, o);
}

// -Help prints the banner and the usage text on stdout, nothing on stderr, and exits with status
// 0. The whole text is compared, so any change of wording or spacing fails the test.
TEST(Driver, HelpText) {
  ScratchDir dir;
  RunResult r = zelasm(dir, {"-Help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string expected = std::string(kBanner) +
                         "\n"
                         "Usage:      zelasm [keyword arguments] sourcefile objectfile\n"
                         "            zelasm [keyword arguments] -o objectfile sourcefile\n"
                         "\n"
                         "Keywords    (Upper case shows allowable abbreviation)\n"
                         "-list       listingfile\n"
                         "  -NOTerse                Terse flag off        (default on)\n"
                         "  -WIdth    <n>           Listing page width    (default 79)\n"
                         "  -Length   <n>           Listing page length   (default 66)\n"
                         "  -Xref                   List X-ref info       (default off)\n"
                         "-Depend     dependfile    Save 'make' source file dependencies\n"
                         "-Errors     errorsfile    Put stderr diagnostics to errorsfile\n"
                         "-I          dir[,dir]     Add dirs to source file search path\n"
                         "-PreDefine  directive     Pre-execute a SET{L,A,S} directive\n"
                         "-NOCache                  Source caching off    (default on)\n"
                         "-MaxCache   <n>           Maximum cache size    (default 8MB)\n"
                         "-NOEsc                    Ignore C-style (\\c) escape sequences\n"
                         "-NOWarn                   Turn off Warning messages\n"
                         "-g                        Output ZSD debugging tables\n"
                         "-ZPCS       <pcs>/<quals> Make pre-definitions to match the\n"
                         "                          chosen proc-call standard\n"
                         "-LIttleend                Little-endian ZEL\n"
                         "-BIgend                   Big-endian ZEL\n"
                         "-VIA        <file>        Read further arguments from <file>\n"
                         "-CPU        <target-cpu>  Set the target ZEL core type\n"
                         "\n"
                         "-Help                     Print this information\n"
                         "\n";
  EXPECT_EQ(r.out, expected);
}

struct RejectCase {
  std::vector<std::string> args;
  const char* err;
  int status;
};

TEST(Driver, RejectedCommandLines) {
  const RejectCase cases[] = {
      {{"-CPU"}, "Target cpu missing\nUnrecognised parameter '-CPU'\n", 1},
      {{"-CPU", "zel9", "t.s"}, "Target cpu not recognised\nUnrecognised parameter '-CPU'\n", 1},
      {{"-Foo", "t.s"}, "Unrecognised parameter '-Foo'\n", 1},
      {{"-LIT", "t.s"}, "Unrecognised parameter '-LIT'\n", 1},  // only the listed abbreviations
      {{"t.s", "t.o", "u.o"}, "Bad command line parameter 'u.o'\n", 1},
      {{"t.s", "u.s"}, "The specified output file 'u.s' must not be a source file\n", 1},
      {{"-Depend"}, "-Depend file missing\nUnrecognised parameter '-Depend'\n", 1},
      {{"-Depend", "a.d", "-D", "b.d", "t.s"}, "Dependency file already specified\nUnrecognised parameter '-D'\n", 1},
      {{"-Depend", "nodir/a.d", "t.s"}, "-Depend file 'nodir/a.d': cannot open\nUnrecognised parameter '-Depend'\n", 1},
      {{"-Errors"}, "Errors file missing\nUnrecognised parameter '-Errors'\n", 1},
      {{"-E", "e1", "-E", "e2", "t.s"}, "Errors file already specified\nUnrecognised parameter '-E'\n", 1},
      {{"-From"}, "Input file missing\nUnrecognised parameter '-From'\n", 1},
      {{"-F", "a.s", "-F", "b.s"}, "Input file already specified\nUnrecognised parameter '-F'\n", 1},
      {{"-I"}, "Include path missing\nUnrecognised parameter '-I'\n", 1},
      {{"-Length"}, "Length specifier missing\nUnrecognised parameter '-Length'\n", 1},
      {{"-WIdth"}, "Width specifier missing\nUnrecognised parameter '-WIdth'\n", 1},
      {{"-PreDefine"}, "Predefine missing\nUnrecognised parameter '-PreDefine'\n", 1},
      {{"-VIA"}, "Via file missing\nUnrecognised parameter '-VIA'\n", 1},
      {{"-VIA", "nofile"}, "Via file would not open\nUnrecognised parameter '-VIA'\n", 1},
      {{"-ZPCS"}, "-Zpcs A/U/3/None missing\nUnrecognised parameter '-ZPCS'\n", 1},
      {{"-MaxCache", "lots", "t.s"}, "Bad value for maxCache\nUnrecognised parameter '-MaxCache'\n", 1},
      {{"-MC"}, "MaxCache value missing\nUnrecognised parameter '-MC'\n", 1},
      {{"-list", "l.s", "t.s"}, "The specified listing file 'l.s' must not be a source file\nUnrecognised parameter '-list'\n", 1},
      {{"-list", "-P", "t.s"}, "Listing file already specified\nUnrecognised parameter '-P'\n", 1},
      {{"-Errors", "t.s"}, "The specified errors file 't.s' must not be a source file\nUnrecognised parameter '-Errors'\n", 1},
      {{"t.asm"}, "Output file missing\n", 1},
      {{}, "Output file missing\n", 1},
      {{"-o", "t.o"}, "Fatal error: No input file\nAssembly terminated: \n1 Error, 0 Warnings\n", 8},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so a t.o left by an earlier case cannot pass or fail the
    // exists check.
    ScratchDir dir;
    dir.write("t.s", kGood);
    RunResult r = zelasm(dir, c.args);
    std::string joined;
    // joined exists only to say which case failed.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.err, c.err) << joined;
    EXPECT_EQ(r.status, c.status) << joined;
    EXPECT_EQ(r.out, kBanner) << joined;
    EXPECT_FALSE(dir.exists("t.o")) << joined;
  }
}

struct ContinueCase {
  std::vector<std::string> args;
  const char* err;
};

// Each of these warnings is printed while the run still ends with status 0 and writes t.o. The
// last case lists accepted switches and abbreviations that print nothing at all.
TEST(Driver, MessagesThatLetTheRunContinue) {
  const ContinueCase cases[] = {
      {{"-Length", "300"}, "Length out of range, ignored\n"},
      {{"-WI", "999"}, "Width out of range, ignored\n"},
      {{"-MaxCache", "-5"}, "MaxCache negative, ignored\n"},
      {{"-gx"}, "Debug option -gX not recognised\n"},
      {{"-gaLf"}, "Debug option -gF not supported\n"},
      {{"-ZPCS", "foo"}, "Unrecognised ZPCS, assuming None\n"},
      {{"-ZPCS", "3/bad/reent"}, "Unrecognised ZPCS qualifier /bad\n"},
      {{"-M", "-Q", "-Stamp", "-NOTerse", "-X", "-NOC", "-NOE", "-LI", "-BI", "-MC", "0x100"}, ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("t.s", kGood);
    std::vector<std::string> args = c.args;
    args.push_back("t.s");
    RunResult r = zelasm(dir, args);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_TRUE(dir.exists("t.o")) << c.args[0];
  }
}

TEST(Driver, ObjectNamedFromSource) {
  // With no object name the object is the source's root with ".o", in the
  // current directory, whichever separator the source name uses.
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("src"));
  dir.write("src/x.S", kGood);
  dir.write("src/w.s", kGood);
  RunResult r = zelasm(dir, {"src/x.S"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("x.o"));
  EXPECT_FALSE(dir.exists("src/x.o"));
  // A backslash-separated name must still find src/w.s and give w.o in the working directory;
  // status 0 shows the file was read.
  RunResult back = zelasm(dir, {"src\\w.s"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(dir.exists("w.o"));
  // "-o object source" and the DOS form of the name.
  RunResult dos = zelasm(dir, {"-o", "y.o", "src\\x.S"});
  EXPECT_EQ(dos.status, 0) << dos.err;
  EXPECT_TRUE(dir.exists("y.o"));
}

// outer.via keeps "V SETA 7" as one word with double quotes and then reads inner.via, which uses
// single quotes and a tab as separators. The source uses #V, so the run succeeds only if the
// predefine from the outer file took effect.
TEST(Driver, ViaFilesNestAndQuote) {
  ScratchDir dir;
  dir.write("t.s", "        AREA |c|, CODE\n        MOV r0, #V\n        END\n");
  dir.write("outer.via", "-PD \"V SETA 7\"\n  -VIA inner.via\n");
  dir.write("inner.via", "'-o' t.o\tt.s\n");
  RunResult r = zelasm(dir, {"-VIA", "outer.via"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(dir.exists("t.o"));
  // A via file that names itself stops at the nesting limit instead of
  // looping for ever.
  dir.write("self.via", "-VIA self.via\n");
  // The self-naming file ends with status 1 and the nesting message and no other output on stderr.
  RunResult loop = zelasm(dir, {"-VIA", "self.via", "t.s"});
  EXPECT_EQ(loop.status, 1);
  EXPECT_EQ(loop.err, "Via files nested too deeply\nUnrecognised parameter '-VIA'\n");
  // No fixed limits on the number or length of words.
  std::string many = "-PD \"V SETA 1\"";
  // 300 pairs, each with a 200-character directory name, make one line of about 60000 characters
  // that must be read whole.
  for (int i = 0; i < 300; ++i) many += " -I " + std::string(200, 'd');
  dir.write("many.via", many + " t.s\n");
  RunResult big = zelasm(dir, {"-VIA", "many.via"});
  EXPECT_EQ(big.status, 0) << big.err.substr(0, 300);
}

TEST(Driver, PreDefinitions) {
  ScratchDir dir;
  dir.write("t.s",
            "        AREA |c|, DATA\n"
            "        DCD N\n"
            "        IF FLAG\n"
            "        DCB S\n"
            "        ENDIF\n"
            "        END\n");
  // Each predefine feeds the source: N for DCD, FLAG for IF and S for DCB, so an undefined one
  // would fail the run.
  RunResult r = zelasm(dir, {"-PD", "N SETA 0x11", "-PD", "FLAG SETL {TRUE}", "-PD", "S\xFESETS\xFE\"hi\"", "t.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A directive that is not a SETA, SETL or SETS is refused with status 1; only the first stderr
  // line is compared.
  RunResult bad = zelasm(dir, {"-PD", "N FOO 1", "t.s"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.substr(0, 23), "bad predefine: N FOO 1\n");
}

TEST(Driver, DependencyLine) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("inc"));
  dir.write("t.s", "        GET inc.s\n        GET more.s\n        END\n");
  dir.write("inc.s", "        AREA |c|, CODE\n");
  dir.write("inc/more.s", "        MOV r0, r0\n");
  // The dependency line names the object, then the source, then each GET file as it was found;
  // more.s is found only through -I inc, so it is listed as inc/more.s.
  RunResult r = zelasm(dir, {"-Depend", "t.d", "-I", "inc", "t.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("t.d"), "t.o: t.s inc.s inc/more.s\n");
  // "-" sends the line to stdout after the banner; -Iinc shows the path joined to the keyword, and
  // x.o given as the second name becomes the target.
  RunResult out = zelasm(dir, {"-D", "-", "-Iinc", "t.s", "x.o"});
  EXPECT_EQ(out.out, std::string(kBanner) + "x.o: t.s inc.s inc/more.s\n");
}

TEST(Driver, ErrorsFile) {
  ScratchDir dir;
  dir.write("t.s", "        AREA |c|, CODE\n        FOO\n        END\n");
  // With -Errors every diagnostic, summary included, goes to the file and stderr stays empty.
  RunResult r = zelasm(dir, {"-Errors", "errs", "t.s"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("errs"),
            "Error: Unknown opcode at line 2 in file t.s\n"
            "    2 00000000         FOO\n"
            "Assembly terminated: \n"
            "1 Error, 0 Warnings\n");
}

TEST(Driver, FailedRunsLeaveNoPartialObject) {
  // Errors found in pass 2 (after the object was opened) remove it, however
  // the run ends; a run that stops in pass 1 never opens it.
  std::string range_errors = "        AREA |c|, CODE\n";
  // 52 bad immediates: the error limit makes this a fatal stop with status 8, found in pass 2
  // after the object was opened.
  for (int i = 0; i < 52; ++i) range_errors += "        MOV r0, #0x101\n";
  struct Case {
    std::string source;
    int status;
    bool object_opened;
  };
  const Case cases[] = {
      {"        AREA |c|, CODE\n        MOV r0, #0x101\n        END\n", 1, true},
      {"        AREA |c|, CODE\n        B bad\n        END\n", 1, true},
      {range_errors + "        END\n", 8, true},
      {"        AREA |c|, CODE\n        FOO\n        END\n", 1, false},
      {"lab\n", 8, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // A stale t.o shows whether the run touched the object: if the object was opened, the failure
    // must remove it; if not, the old contents must remain.
    dir.write("t.o", "stale object");
    dir.write("t.s", c.source);
    RunResult r = zelasm(dir, {"t.s"});
    EXPECT_EQ(r.status, c.status) << c.source << r.err;
    if (c.object_opened) EXPECT_FALSE(dir.exists("t.o")) << c.source;
    else EXPECT_EQ(dir.read("t.o"), "stale object") << c.source;
  }
}

// Removal after a failure applies only to a regular file the run created. A symbolic link named as
// the object stays a link, and its target victim still exists; lstat is used so the link itself is
// examined, not its target.
TEST(Driver, FailedRunRemovesOnlyTheRegularFileItWrote) {
  // An error found in pass 2, after the object was opened.
  const char* bad = "        AREA |c|, CODE\n        MOV r0, #0x101\n        END\n";
  ScratchDir dir;
  dir.write("t.s", bad);
  // A symbolic link named as the object: the link stays.
  dir.write("victim", "");
  ASSERT_EQ(::symlink("victim", dir.file("link.o").c_str()), 0);
  RunResult via_link = zelasm(dir, {"t.s", "link.o"});
  EXPECT_EQ(via_link.status, 1) << via_link.err;
  struct stat st;
  EXPECT_EQ(::lstat(dir.file("link.o").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(dir.exists("victim"));

  // A FIFO named as the object (read by another thread): it stays.
  ASSERT_EQ(::mkfifo(dir.file("fifo.o").c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so this thread reads to end of
  // file; it is joined only after the assembler has exited.
  std::thread reader([&] {
    std::ifstream in(dir.file("fifo.o"), std::ios::binary);
    std::string drained((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  });
  RunResult via_fifo = zelasm(dir, {"t.s", "fifo.o"});
  reader.join();
  EXPECT_EQ(via_fifo.status, 1) << via_fifo.err;
  EXPECT_EQ(::lstat(dir.file("fifo.o").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Driver, ErrorLimit) {
  ScratchDir dir;
  std::string src = "        AREA |c|, CODE\n";
  for (int i = 0; i < 52; ++i) src += "        FOO\n";
  dir.write("t.s", src);
  RunResult r = zelasm(dir, {"t.s"});
  EXPECT_EQ(r.status, 8);
  // The 51st error (line 52) is reported, then the run ends.
  EXPECT_NE(r.err.find("Error: Unknown opcode at line 52 in file t.s\n   52 00000000         FOO\n"
                       "Assembly terminated: \n51 Errors, 0 Warnings\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("line 53"), std::string::npos);
}

TEST(Driver, ConfigurationBlockSetsDefaults) {
  ScratchDir dir;
  std::ifstream in(ZEL_TOOL_ZELASM, std::ios::binary);
  std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exactly one configuration block must be found in the built executable; its offset anchors the
  // byte checks and the patch.
  std::vector<std::size_t> blocks = find_config_blocks(exe.data(), exe.size(), false);
  ASSERT_EQ(blocks.size(), 1u);
  std::size_t at = blocks[0];
  EXPECT_EQ(exe[at + 8], 16);  // length
  EXPECT_EQ(exe[at + 9], 2);   // tool id
  // The long casts give the iterator arithmetic a signed offset.
  EXPECT_EQ(std::vector<uint8_t>(exe.begin() + long(at) + 10, exe.begin() + long(at) + 16),
            (std::vector<uint8_t>{0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06}));
  // Big-endian and a 26-bit program counter by default.
  exe[at + 10] = 2;
  exe[at + 11] = 0;
  std::string patched = dir.file("zelasm-be");
  dir.write("zelasm-be", exe);
  // The patched copy is made executable so it can be run like the original.
  std::filesystem::permissions(patched, std::filesystem::perms::owner_all);
  dir.write("t.s", "        AREA |c|, DATA\n        DCD {CONFIG}\n        END\n");
  RunOptions o;
  o.cwd = dir.path();
  RunResult r = zel::test::run_tool(patched, {"t.s"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string obj = dir.read("t.o");
  ASSERT_GE(obj.size(), 4u);
  // DCD {CONFIG} only gives the area a word; the first byte of the object shows which byte order
  // the patched block chose.
  EXPECT_EQ(uint8_t(obj[0]), 0xC3);  // big-endian chunk file
  // The command line still overrides the block.
  RunResult little = zel::test::run_tool(patched, {"-LIttleend", "t.s"}, o);
  ASSERT_EQ(little.status, 0) << little.err;
  EXPECT_EQ(uint8_t(dir.read("t.o")[0]), 0xC5);
}

// ZEL_DIAGNOSTICS=editor: one "file:line: severity: text" line each, the
// line being the source file's (a macro's call site), the summary unchanged.
TEST(Driver, EditorFormDiagnostics) {
  ScratchDir dir;
  dir.write("inc.s", "        ZAP r0\n");
  dir.write("t.s",
            "        MACRO\n"
            "        BAD\n"
            "        ADD r0, r0\n"
            "        MEND\n"
            "        AREA |c|, CODE\n"
            "        FROB r1\n"
            "        BAD\n"
            "        GET inc.s\n"
            "        END\n");
  RunOptions o;
  o.cwd = dir.path();
  o.env = {"ZEL_DIAGNOSTICS=editor"};
  RunResult r = zel::test::run_tool(ZEL_TOOL_ZELASM, {"t.s"}, o);
  EXPECT_NE(r.status, 0);
  std::vector<std::string> lines;
  // Splits stderr at each newline; any text after the last newline is dropped.
  for (size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.err.substr(at, nl - at));
  ASSERT_GE(lines.size(), 4u) << r.err;
  EXPECT_EQ(lines[0].rfind("t.s:6: error: ", 0), 0u) << r.err;
  EXPECT_EQ(lines[1].rfind("t.s:7: error: ", 0), 0u) << r.err;
  EXPECT_EQ(lines[2].rfind("inc.s:1: error: ", 0), 0u) << r.err;
  // Without the variable the report is the usual multi-line one.
  RunResult plain = zelasm(dir, {"t.s"});
  // Without the variable no editor-form line appears and the message uses the "at line N in file"
  // form.
  EXPECT_EQ(plain.err.find("t.s:6: error"), std::string::npos);
  EXPECT_NE(plain.err.find("at line 6 in file"), std::string::npos) << plain.err;
}

}  // namespace
}  // namespace zel::as::test
