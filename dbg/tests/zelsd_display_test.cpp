// zelsd's display commands on a program built by zelasm and zellink:
// memory as words and characters and as instructions, with the dots that
// carry one command on from the last; source lines; memory search; copying
// memory to and from files; the registers of every mode; and described
// coprocessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbg/tests/zelsd_runner.h"

namespace zel::test {
namespace {

// main is at 0x8080, after the image header.
const char* const kShowSource =
    "; show.s: code, then text, for the display commands\n"  // 1
    "        AREA    |show|, CODE, READONLY\n"
    "        EXPORT  main\n"
    "        EXPORT  twice\n"
    "        ENTRY\n"  // 5
    "main    MOV     r0, #3\n"                // 0x8080 e3a00003
    "        MOV     r4, #0\n"                // 0x8084 e3a04000
    "again   BL      twice\n"                 // 0x8088 eb000003
    "        ADD     r4, r4, #1\n"            // 0x808c e2844001
    "        CMP     r4, #2\n"                // 0x8090 e3540002 (line 10)
    "        BLT     again\n"                 // 0x8094 bafffffb
    "        SWI     0x11\n"                  // 0x8098 ef000011
    "twice   ADD     r0, r0, r0\n"            // 0x809c e0800000
    "        MOV     pc, lr\n"                // 0x80a0 e1a0f00e
    "        DCB     \"abcXabcXabcXabcXabc\", 0\n"  // 0x80a4 (line 15)
    "        ALIGN\n"
    "        END\n";

// Binary mode keeps every byte as written, so the result can be compared with exact byte strings
// such as the 16 code bytes.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One examine line: address, up to four words, their characters.
std::string examine_line(const char* address, std::vector<const char*> words, const char* chars) {
  // Each word takes 11 columns (ten characters and a space), so each missing word is replaced by
  // 11 spaces to keep the character column aligned; two words give 22 spaces before the two spaces
  // and the quoted characters. Callers pass at most four words.
  std::string line = std::string(address) + ": ";
  for (const char* w : words) line += std::string(w) + " ";
  line += std::string(11 * (4 - words.size()), ' ') + "  \"" + chars + "\"\n";
  return line;
}

// SetUp assembles with -g and links with -d, so the image carries the line data that type, where,
// list and breakpoints on source lines rely on.
class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("show.s", kShowSource);
    RunOptions options;
    options.cwd = dir.path();
    RunResult as = run_tool(ZEL_TOOL_ZELASM, {"-g", "-o", "show.o", "show.s"}, options);
    ASSERT_EQ(as.status, 0) << as.out << as.err;
    RunResult link = run_tool(ZEL_TOOL_ZELLINK, {"-d", "-o", "show", "show.o"}, options);
    ASSERT_EQ(link.status, 0) << link.out << link.err;
  }
  // What zelsd writes after "Object program file show". Sessions may end
  // on a refused command, so the exit status is not what is checked here.
  std::string session(const std::string& commands) {
    SdRun r = run_zelsd(commands, {"show"}, &dir);
    // Status 1 is accepted alongside 0 because several sessions end on a command that zelsd
    // refuses.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    // Any sanitizer or runtime error report on stderr fails the test even when stdout matches.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    const std::string head = "Object program file show\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // The min keeps substr from throwing std::out_of_range when zelsd wrote less than the header
    // line.
    return r.out.substr(std::min(head.size(), r.out.size()));
  }
  ScratchDir dir;
};

// "+8" and "+6" are byte counts: eight bytes give two words, six bytes give one, so only whole
// words are shown. With $examine_lines at 1, the bare examine carries on at 0x8084, just past the
// one word shown. Characters are the bytes in memory order with unprintable ones as dots, so
// 0xe3a04000, stored as 00 40 a0 e3, shows as ".@..".
TEST_F(Display, ExamineRangesAndContinuation) {
  EXPECT_EQ(session("examine @main,+8\nexamine @main, +6\nexamine @main+0x10, -16\nexamine @main+0x10, 0x10\n"
                    "let $examine_lines = 1\nexamine @main,+4\nexamine\nexamine @main,x\nexamine @main junk\n"),
            examine_line("0x0008080", {"0xe3a00003", "0xe3a04000"}, ".....@..") +
                examine_line("0x0008080", {"0xe3a00003"}, "....") +
                examine_line("0x0008080", {"0xe3a00003", "0xe3a04000", "0xeb000003", "0xe2844001"},
                             ".....@.......@..") +
                examine_line("0x0008090", {"0xe3540002", "0xbafffffb", "0xef000011", "0xe0800000"},
                             "..T.............") +
                examine_line("0x0008080", {"0xe3a00003"}, "....") +
                examine_line("0x0008084", {"0xe3a04000", "0xeb000003", "0xe2844001", "0xe3540002"},
                             ".@.......@....T.") +
                "** Error: Unknown name: x\n"
                "** Error: Expression incorrectly terminated\n");
}

// The stop is at twice, 0x809c; with two 16-byte lines examine starts 16 bytes earlier at 0x808c,
// and list with four lines starts two instructions earlier at 0x8094, so the stop address sits in
// the middle. The stopped instruction's line carries ">*".
TEST_F(Display, AfterAStopExamineAndListStartHalfAWindowBack) {
  EXPECT_EQ(session("break @twice\ngo\nlet $examine_lines = 2\nexamine\nlet $list_lines = 4\nwhere\nlist\n"),
            "Breakpoint #1 at #show, line 13 of show.s\n"
            "   13 twice   ADD     r0, r0, r0\n" +
                examine_line("0x000808c", {"0xe2844001", "0xe3540002", "0xbafffffb", "0xef000011"},
                             ".@....T.........") +
                examine_line("0x000809c", {"0xe0800000", "0xe1a0f00e", "0x58636261", "0x58636261"},
                             "........abcXabcX") +
                "#show, line 13 of show.s\n"
                "   13 twice   ADD     r0, r0, r0\n"
                "main + 0x14\n"
                "+0014 0x00008094: 0xbafffffb .... :    blt      0x8088  ; (main + 0x8)\n"
                "+0018 0x00008098: 0xef000011 .... :    swi      0x11\n"
                "twice\n"
                "+0000 0x0000809c: 0xe0800000 .... : >* add      r0,r0,r0\n"
                "+0004 0x000080a0: 0xe1a0f00e .... :    mov      pc,r14\n");
}

TEST_F(Display, TypeLinesAndTheLineDot) {
  // Before the program runs the current context has no source file.
  EXPECT_EQ(session("type 5\ntype 5,+3,show.s\ntype 12,,show.s\ntype 100:show.s\ntype 9,9,show.s\n"
                    "type 1,1:nosuch.s\ntype 1,1 x\nbreak @twice\ngo\ntype\ntype\n"),
            "** Error: No file\n"
            "    5         ENTRY\n"
            "    6 main    MOV     r0, #3\n"
            "    7         MOV     r4, #0\n"
            "    8 again   BL      twice\n"
            "   12         SWI     0x11\n"
            "   13 twice   ADD     r0, r0, r0\n"
            "   14         MOV     pc, lr\n"
            "   15         DCB     \"abcXabcXabcXabcXabc\", 0\n"
            "   16         ALIGN\n"
            "   17         END\n"
            "    9         ADD     r4, r4, #1\n"
            "** Error: File name not found in debug data\n"
            "** Error: Syntax error\n"
            "Syntax: type [<expr1>][,[[+]<expr2>][,<file>]]]\n"
            "Breakpoint #1 at #show, line 13 of show.s\n"
            "   13 twice   ADD     r0, r0, r0\n"
            // Half of $type_lines before the line shown, to ten lines on.
            "    8 again   BL      twice\n"
            "    9         ADD     r4, r4, #1\n"
            "   10         CMP     r4, #2\n"
            "   11         BLT     again\n"
            "   12         SWI     0x11\n"
            "   13 twice   ADD     r0, r0, r0\n"
            "   14         MOV     pc, lr\n"
            "   15         DCB     \"abcXabcXabcXabcXabc\", 0\n"
            "   16         ALIGN\n"
            "   17         END\n");
}

// The text repeats "abcX", so "abc" matches every four bytes from 0x80a4 to 0x80b4. In the bounded
// search the match starting at the high bound, 0x80ac, is not reported. 0xe0800000 is the first
// instruction of twice.
TEST_F(Display, FindWordsAndStrings) {
  EXPECT_EQ(session("find \"abc\"\nfind \"abc\", @main+0x24, @main+0x2c\nfind 0xe0800000\n"
                    "find 0x12345678, 0x8000, 0x8010\nfind \"\"\nfind \"abc\nfind 1.5\n"),
            "Found at:   0x000080a4,   0x000080a8,   0x000080ac,   0x000080b0,\n"
            "            0x000080b4\n"
            "Found at:   0x000080a4,   0x000080a8\n"
            "Found at:   0x0000809c\n"
            "Not found\n"
            "** Error: Syntax error\nSyntax: find <string>|<expr>[,[<low-expr>][,<high-expr>]]\n"
            "** Error: Syntax error\nSyntax: find <string>|<expr>[,[<low-expr>][,<high-expr>]]\n"
            "** Error: Type error\n");
}

// Only the failing commands print anything. back.bin matching the 16 bytes loaded at 0x9000 shows
// that an end address without "+" is exclusive: 0x9000 to 0x9010 is 16 bytes. The backslash in
// "sub\out.bin" is taken as a directory separator. The 600-byte file at 0xffffff00 runs past the
// top of the address space; the write fails and the first word there stays zero.
TEST_F(Display, FilesToAndFromMemory) {
  std::filesystem::create_directory(dir.path() + "/sub");
  dir.write("big.bin", std::string(600, 'b'));
  EXPECT_EQ(session("putfile code.bin @main,+16\ngetfile code.bin 0x9000\nputfile back.bin 0x9000,0x9010\n"
                    "putfile sub\\out.bin @main,+4\n"
                    "getfile nofile 0x9000\nputfile x 0x8000\nputfile empty.bin 0x8000,+0\ngetfile\n"
                    "getfile code.bin 0x9000 junk\ngetfile big.bin 0xffffff00\nexamine 0xffffff00,+4\n"),
            "** Error: Cannot open file\n"
            "** Error: Syntax error\nSyntax: putfile <filename> <expr1>,[+]<expr2>\n"
            "** Error: Syntax error\nSyntax: putfile <filename> <expr1>,[+]<expr2>\n"
            "** Error: Syntax error\nSyntax: getfile <filename> <expr>\n"
            "** Error: Expression incorrectly terminated\n"
            "** Error: Failed to write to target memory\n" +
                examine_line("0xffffff00", {"0x00000000"}, "...."));
  // The first four instructions of main in little-endian byte order, e3a00003 stored as 03 00 a0
  // e3.
  const std::string code("\x03\x00\xa0\xe3\x00\x40\xa0\xe3\x03\x00\x00\xeb\x01\x40\x84\xe2", 16);
  EXPECT_EQ(read_file(dir.path() + "/code.bin"), code);
  EXPECT_EQ(read_file(dir.path() + "/back.bin"), code);
  EXPECT_EQ(read_file(dir.path() + "/sub/out.bin"), code.substr(0, 4));
  // The refused putfile commands must not leave even an empty file behind.
  EXPECT_FALSE(std::ifstream(dir.path() + "/empty.bin").good());
  EXPECT_FALSE(std::ifstream(dir.path() + "/x").good());
}

// With no mode, registers shows the full set of the current mode; a named mode shows only its
// banked registers and SPSR. Setting cpsr to 0x60000003 sets Z and C (bits 30 and 29) and selects
// SVC26, which the psr line shows as upper-case Z and C. User's r13 in the 26-bit listing is the
// 0x7000 written while in User32.
TEST_F(Display, RegistersOfEveryMode) {
  const std::string middle =
      "  r4  = 0x00000000  r5  = 0x00000000  r6  = 0x00000000  r7  = 0x00000000\n"
      "  r8  = 0x00000000  r9  = 0x00000000  r10 = 0x00000000  r11 = 0x00000000\n";
  EXPECT_EQ(session("let r0 = 0x11\nlet r13 = 0x7000\nlet r14 = 0\nlet pc = @main\nregisters\nregisters svc32\n"
                    "let cpsr = 0x60000003\nregisters ALL\nregisters fiq26\nregisters bogus\n"),
            // User32, the mode a 32-bit image starts in: no SPSR.
            "  r0  = 0x00000011  r1  = 0x00000000  r2  = 0x00000000  r3  = 0x00000000\n" + middle +
                "  r12 = 0x00000000  r13 = 0x00007000  r14 = 0x00000000\n"
                "  pc  = 0x00008080  psr = %nzcvif_User32\n"
                "  r13 = 0x00000a00  r14 = 0x00000000\n"
                "  spsr = %nzcvif_User26\n"
                // SVC26: the four 26-bit modes.
                "User\n"
                "  r13 = 0x00007000  r14 = 0x00000000\n"
                "FIQ\n"
                "  r8  = 0x00000000  r9  = 0x00000000  r10 = 0x00000000  r11 = 0x00000000\n"
                "  r12 = 0x00000000  r13 = 0x00000400  r14 = 0x00000000\n"
                "IRQ\n"
                "  r13 = 0x00000500  r14 = 0x00000000\n"
                "SVC\n"
                "  r0  = 0x00000011  r1  = 0x00000000  r2  = 0x00000000  r3  = 0x00000000\n" +
                middle +
                "  r12 = 0x00000000  r13 = 0x00000a00  r14 = 0x00000000\n"
                "  pc  = 0x00008080  psr = %nZCvif_SVC26\n"
                "  r8  = 0x00000000  r9  = 0x00000000  r10 = 0x00000000  r11 = 0x00000000\n"
                "  r12 = 0x00000000  r13 = 0x00000400  r14 = 0x00000000\n"
                "** Error: Syntax error\nSyntax: registers [mode]\n");
}

// The first description covers c0 to c7 as read-write words, so c9 is overlarge. The second
// replaces it with three registers: c0 read-only, printed as bits 15:8 of 0x5a450700 in "%02x",
// giving "07"; c1 as bits 7:4 of 0x30, which is 0b0011, with each letter of 'BLDC' upper-case
// where its bit is set, giving "blDC". c2 keeps 0x55 written earlier.
TEST_F(Display, DescribedCoprocessors) {
  EXPECT_EQ(session("cregisters 15\ncoproc 15 0:7 1 rw 0,0,0 0\ncwrite 15 2 0x55\ncregisters 15\ncwrite 15 9 0\n"
                    "coproc 15 0 1 r 0 0 0 0 \"id \" w0[15:8] \"%02x\" 1 1 rw 0 0 0 0 \"cfg \" w0[7:4] 'BLDC' "
                    "2 1 rw 0 0 0 0\n"
                    "cregisters 0xf\ncwrite 15 0 1\ncwrite 15 2\ncwrite 15 2 1 2\n"
                    "coproc 4 0 1 rw 0 0 0 0\ncoproc 16 0 1 r 0 0 0 0\ncoproc 15 0 1 r 0 0 0 0 w1 \"%x\"\n"
                    "cregisters 5\n"),
            "** Error: Unknown coprocessor\n"
            "c0 = 0x5a450700\nc1 = 0x00000030\nc2 = 0x00000055\nc3 = 0x00000000\n"
            "c4 = 0x00000000\nc5 = 0x00000000\nc6 = 0x00000000\nc7 = 0x00000000\n"
            "** Error: Overlarge coprocessor register number\n"
            "c0 = id 07\nc1 = cfg blDC\nc2 = 0x00000055\n"
            "** Error: coprocessor register not writeable\n"
            "** Error: Syntax error\nSyntax: cwrite <cpnum> <rno> <value>\n"
            "** Error: Expression incorrectly terminated\n"
            "** Error: RDI error in processing coprocessor description\n"
            "** Error: Unknown coprocessor\n"
            "** Error: Syntax error\nSyntax: coproc <cpnum> <regdesc>\n"
            "** Error: Unknown coprocessor\n");
}

}  // namespace
}  // namespace zel::test
