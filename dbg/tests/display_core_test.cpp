// The display views of the core over a target the tests control: the
// floating-point view in both forms, coprocessor descriptions (what they
// refuse and how a register is shown), display ranges at their edges, the
// memory search across its read chunks and up to unreadable memory, and file
// transfers that must change nothing when they cannot finish.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dbg/dbg_coproc.h"
#include "dbg/dbg_core.h"
#include "dbg/dbg_display.h"
#include "dbg/dbg_memview.h"
#include "dbg/dbg_regview.h"
#include "dbg/standin_target.h"
#include "testlib/run_tool.h"

namespace zel::dbg {
namespace {

// Stands in for the front end. interrupted() reports the break key from `interrupt`. Only SWI 0x11
// has a name, and any other number returns false, so the disassembler prints the number in hex (as
// at 646).
class Capture : public CoreClient {
 public:
  void write(std::string_view text) override { out += text; }
  bool interrupted() override { return interrupt; }
  bool swi_text(uint32_t number, std::string& text) override {
    if (number != 0x11) return false;
    text = "OS_Exit";
    return true;
  }
  std::string out;
  bool interrupt = false;
};

// Floating point on coprocessor 1 when `fp` is set; coprocessor 15 with
// eight one-word registers.
class DisplayTarget : public StandinTarget {
 public:
  // When clear, coprocessor 1 answers as unknown.
  bool fp = false;
  // Eight registers of four words each, then fpsr at word 32 and fpcr at word 33.
  uint32_t fp_words[kFpWords] = {};
  // Only c0 and c1 start nonzero. The view at 638 prints c0's word through its "%x" field.
  uint32_t cp15[8] = {0x5A450700, 0x30};
  // Coprocessor 1 answers only a read of the whole mask 0x3ff. Any other mask falls through to the
  // cp15 check and is refused as unknown. One word is packed per set mask bit, lowest first, so
  // mask 0x5 gives cp15[0] then cp15[2].
  int32_t RDI_CPread(uint32_t cpnum, uint32_t mask, uint32_t* values) override {
    if (cpnum == 1 && fp && mask == 0x3ff) {
      std::memcpy(values, fp_words, sizeof fp_words);
      return 0;
    }
    if (cpnum != 15) return RDI_Err_UnknownCoPro;
    for (uint32_t i = 0; i < 8; ++i)
      if ((mask >> i) & 1) *values++ = cp15[i];
    return 0;
  }
  // Unpacks the words in the same order that RDI_CPread packs them.
  int32_t RDI_CPwrite(uint32_t cpnum, uint32_t mask, const uint32_t* values) override {
    if (cpnum != 15) return RDI_Err_UnknownCoPro;
    for (uint32_t i = 0; i < 8; ++i)
      if ((mask >> i) & 1) cp15[i] = *values++;
    return 0;
  }
  // Accepts a description only for coprocessor 15 when every register is one word and numbered 7
  // or below. This refuses "15 0:7 2 ..." at 625.
  int32_t RDI_info(uint32_t code, void* first, void* second) override {
    if (code != RDI_DescribeCoPro) return StandinTarget::RDI_info(code, first, second);
    if (*static_cast<uint32_t*>(first) != 15) return RDI_Err_UnknownCoPro;
    const auto* d = static_cast<const RDI_CoProDesc*>(second);
    for (uint32_t i = 0; i < d->count; ++i)
      if (d->entries[i].size_bytes != 4 || d->entries[i].highest > 7) return RDI_Err_BadCoProState;
    return 0;
  }
};

struct DisplayCore : ::testing::Test {
  void SetUp() override { ASSERT_EQ(DebugCore::create(CoreOptions{}, nullptr, &target, &client, core), 0); }
  // Writing through the core fails the test at once if the target refuses the bytes.
  void poke(uint32_t address, std::string_view bytes) {
    ASSERT_EQ(core->write_memory(address, bytes.data(), uint32_t(bytes.size())), 0);
  }
  DisplayTarget target;
  Capture client;
  std::unique_ptr<DebugCore> core;
};

// Pads with spaces to the width and never shortens a longer text.
std::string pad(std::string text, size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

// Without floating point, the view writes nothing. With it, the first word of each register picks
// the stored form, as the row comments say. Register f2 has a value too large for a double, and it
// and f3 print "overflows". Values are padded to 17 characters, four to a line.
TEST_F(DisplayCore, FloatingPointRegistersAsValuesAndStoredForms) {
  std::string out;
  EXPECT_EQ(fp_registers_view(*core, out), kFpNotAvailable);
  EXPECT_EQ(out, "");

  target.fp = true;
  const uint32_t regs[8][4] = {
      {0, 0x3FC00000, 0, 0},                    // single 1.5
      {1, 0xC0020000, 0, 0},                    // double -2.25
      {2, 0x00007FFE, 0x80000000, 0},           // extended far beyond a double
      {3, 0x40012001, 0x23456789, 0},           // packed decimal
      {4, 0x00003FFF, 0x80000000, 0},           // internal 1.0
      {2, 0x00003FFF, 0x40000000, 0},           // unnormalised extended 0.5
      {0, 0, 0, 0},
      {0, 0, 0, 0},
  };
  std::memcpy(target.fp_words, regs, sizeof regs);
  // The fpsr and fpcr follow the 32 register words.
  target.fp_words[32] = 0x00010003;
  target.fp_words[33] = 0x12;
  const std::string values = pad("f0 = 1.5", 17) + " " + pad("f1 = -2.25", 17) + " " + pad("f2   overflows", 17) +
                             " " + pad("f3   overflows", 17) + " \n" + pad("f4 = 1", 17) + " " + pad("f5 = 0.5", 17) +
                             " " + pad("f6 = 0", 17) + " " + pad("f7 = 0", 17) + " \n" + "fpsr = %Izoux_IZoux\n";
  out.clear();
  ASSERT_EQ(fp_registers_view(*core, out), 0);
  EXPECT_EQ(out, values);

  // Setting fr_full adds each register's stored form after the values, two to a line, with the
  // fpsr and fpcr in hex.
  core->find_variable("fr_full")->set_word(1);
  out.clear();
  ASSERT_EQ(fp_registers_view(*core, out), 0);
  EXPECT_EQ(out, values +
                     "f0 = F +   0x7f 1 0x00400000" + std::string(8 + 4, ' ') +
                     "f1 = D -  0x400 1 0x0002000000000000\n"
                     "f2 = E + 0x7ffe 1 0x0000000000000000    "
                     "f3 = P + -  12    123456789       0\n"
                     "f4 = I + 0x3fff 1 0x0000000000000000    "
                     "f5 = E +u0x3fff 0 0x4000000000000000\n"
                     "f6 = F +   0x00 1 0x00000000" + std::string(8 + 4, ' ') +
                     "f7 = F +   0x00 1 0x00000000" + std::string(8, ' ') + "\n" +
                     "fpsr = 0x00010003 fpcr = 0x00000012\n");
}

// A processor that starts in a 26-bit mode has no 32-bit modes to show.
TEST(RegisterViews, TwentySixBitProcessor) {
  // Opening sets a 26-bit mode and makes r_n = n*0x11, so each register's value can be told apart
  // in the output.
  struct Target26 : StandinTarget {
    int32_t RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) override {
      int32_t r = StandinTarget::RDI_open(type, config, host);
      cpsr = 0x80000003;  // SVC26
      for (uint32_t n = 0; n < 16; ++n) regs[n] = n * 0x11;
      return r;
    }
  } target;
  Capture client;
  std::unique_ptr<DebugCore> core;
  ASSERT_EQ(DebugCore::create(CoreOptions{}, nullptr, &target, &client, core), 0);
  std::string out;
  ASSERT_EQ(registers_view(*core, "", out), 0);
  EXPECT_EQ(out,
            "  r0  = 0x00000000  r1  = 0x00000011  r2  = 0x00000022  r3  = 0x00000033\n"
            "  r4  = 0x00000044  r5  = 0x00000055  r6  = 0x00000066  r7  = 0x00000077\n"
            "  r8  = 0x00000088  r9  = 0x00000099  r10 = 0x000000aa  r11 = 0x000000bb\n"
            "  r12 = 0x000000cc  r13 = 0x000000dd  r14 = 0x000000ee\n"
            "  pc  = 0x000000ff  psr = %Nzcvif_SVC26\n");
  // Names of 32-bit modes, a bare "SVC", "all modes" and "26" are all refused in 26-bit state.
  for (const char* refused : {"User32", "svc32", "SVC", "all modes", "26"}) {
    out.clear();
    EXPECT_EQ(registers_view(*core, refused, out), kErrSyntax) << refused;
  }
  out.clear();
  // "all" is matched in any case. It lists User first and has no Abort section. FIQ shows its own
  // registers from r8, and IRQ shows only r13 and r14.
  ASSERT_EQ(registers_view(*core, "aLL", out), 0);
  EXPECT_EQ(out.find("Abort"), std::string::npos);
  EXPECT_EQ(out.substr(0, 5), "User\n");
  EXPECT_NE(out.find("\nFIQ\n  r8  = 0x00000088"), std::string::npos) << out;
  EXPECT_NE(out.find("\nIRQ\n  r13 = 0x000000dd  r14 = 0x000000ee\nSVC\n  r0  = "), std::string::npos) << out;
}

TEST(CoproDescriptions, WhatIsRefused) {
  struct {
    const char* text;
    int status;
  } cases[] = {
      {"15 0:7 1 rw 0,0,0 0", 0},
      {"15 0:7 1 RW 0,0,0,0", 0},  // letters in either case, commas anywhere
      {"15 0 1 d 3 0 1 2 rw 0 0 0 0", 0},  // one encoding after d, then a second register
      {"0x0f 1 2 r 0 0 0 0 w1[31:0] \"%x\" w0[0:3] 'abcd' w0[4] {\"off\",\"on\"} \"!\"", 0},
      {"16 0 1 r 0 0 0 0", kErrUnknownCoproCmd},
      {"x 0 1 r 0 0 0 0", kErrSyntax},
      {"15", kErrSyntax},
      {"15 32 1 r 0 0 0 0", kErrCoproRegister},
      {"15 7:3 1 r 0 0 0 0", kErrSyntax},
      {"15 0 0 r 0 0 0 0", kErrSyntax},      // no words
      {"15 0 64 r 0 0 0 0", kErrSyntax},     // more than the RDI size byte holds
      {"15 0 1 rq 0 0 0 0", kErrSyntax},
      {"15 0 1 r 0 0 0", kErrSyntax},        // the extra number missing
      {"15 0 1 r 0 0 256 0", kErrSyntax},    // encodings are bytes
      {"15 0 1 r 0 0 0 0 w1 \"%x\"", kErrSyntax},        // word past the register
      {"15 0 1 r 0 0 0 0 w0[32] \"%x\"", kErrSyntax},    // bit past the word
      {"15 0 1 r 0 0 0 0 w0[3:0] 'abc'", kErrSyntax},    // letters for four bits
      {"15 0 1 r 0 0 0 0 w0[1:0] {\"a\",\"b\",\"c\"}", kErrSyntax},  // names for four values
      {"15 0 1 r 0 0 0 0 w0[0] {\"a\",\"b\",\"c\"}", kErrSyntax},
      {"15 0 1 r 0 0 0 0 w0 \"%s\"", kErrSyntax},        // not an integer conversion
      {"15 0 1 r 0 0 0 0 w0 \"%x %x\"", kErrSyntax},
      {"15 0 1 r 0 0 0 0 w0", kErrSyntax},
      {"15 0 1 r 0 0 0 0 \"open", kErrSyntax},
      {"15 0 1 r 0 0 0 0 w0[3:0 \"%x\"", kErrSyntax},
      {"15 0 1 r 0 0 0 0 ?", kErrSyntax},
  };
  // Each text gets a fresh description and coprocessor number, so no case depends on an earlier
  // one.
  for (const auto& c : cases) {
    uint32_t cpnum = 0;
    CoproDescription d;
    EXPECT_EQ(parse_coproc_command(c.text, cpnum, d), c.status) << c.text;
  }
}

// Register 1 has two words, so w1 = 0x42 prints as "0042". In w0 = 0x5A3, bits 7:4 are 1010, which
// gives "NzCv" with bit 7 first, while [0:3] takes bit 0 first, so 0011 gives "NZcv". Bits 9:8 are
// 1, selecting "b", and bits 15:12 are 0. Registers 2:3 have no fields, so each word shows as
// 0x%08x.
TEST(CoproDescriptions, RegisterText) {
  uint32_t cpnum = 0;
  CoproDescription d;
  ASSERT_EQ(parse_coproc_command("15 1 2 r 0 0 0 0 \"id=\" w1 \"%04x\" \" f=\" w0[7:4] 'nzcv' \" r=\" w0[0:3] 'nzcv'"
                                 " \" m=\" w0[9:8] {\"a\",\"b\",\"c\",\"d\"} \" v=\" w0[15:12] \"%d\" 2:3 2 r 0 0 0 0",
                                 cpnum, d),
            0);
  EXPECT_EQ(cpnum, 15u);
  EXPECT_EQ(d.largest, 3u);
  const uint32_t words[2] = {0x5A3, 0x42};
  std::string out;
  coproc_register_text(*d.range_of(1), words, out);
  EXPECT_EQ(out, "id=0042 f=NzCv r=NZcv m=b v=0");
  out.clear();
  coproc_register_text(*d.range_of(3), words, out);
  EXPECT_EQ(out, "0x000005a3 0x00000042");
  EXPECT_EQ(d.range_of(0), nullptr);
}

// Until coprocessor 15 is described, its view is refused. A description the target rejects,
// whether for an unknown coprocessor or for the wrong sizes, is not kept. The accepted one makes
// c0 read-only, c2 read-write and c4 write-only.
TEST_F(DisplayCore, CoprocessorsThroughTheTarget) {
  std::string out;
  EXPECT_EQ(coproc_registers_view(*core, 15, out), kErrUnknownCoproCmd);
  EXPECT_EQ(coproc_describe(*core, "4 0 1 rw 0 0 0 0"), kCoproDescription);
  EXPECT_EQ(coproc_describe(*core, "15 0:7 2 rw 0 0 0 0"), kCoproDescription);  // the target's sizes differ
  EXPECT_EQ(coproc_registers_view(*core, 15, out), kErrUnknownCoproCmd);       // a refused one is not kept
  ASSERT_EQ(coproc_describe(*core, "15 0 1 r 0 0 0 0 \"id \" w0 \"%x\" 2 1 rw 0 0 0 0 4 1 w 0 0 0 0"), 0);
  uint32_t words = 0;
  EXPECT_EQ(coproc_writable_words(*core, 15, 0, words), kCoproNotWritable);
  EXPECT_EQ(coproc_writable_words(*core, 15, 3, words), kErrCoproRegister);  // a gap
  EXPECT_EQ(coproc_writable_words(*core, 15, 5, words), kErrCoproRegister);  // above the largest
  EXPECT_EQ(coproc_writable_words(*core, 14, 2, words), kErrUnknownCoproCmd);
  ASSERT_EQ(coproc_writable_words(*core, 15, 2, words), 0);
  EXPECT_EQ(words, 1u);
  const uint32_t value = 0x1234;
  // The write goes through RDI_CPwrite into cp15[2], and the view reads it back.
  ASSERT_EQ(coproc_write(*core, 15, 2, &value), 0);
  ASSERT_EQ(coproc_registers_view(*core, 15, out), 0);
  EXPECT_EQ(out, "c0 = id 5a450700\nc2 = 0x00001234\n");  // 4 is write-only
}

// The two words are SWI instructions stored little-endian. disassembly_line appends to out, so
// both lines collect in one string.
TEST_F(DisplayCore, SwiNamesComeFromTheFrontEnd) {
  poke(0x1000, std::string("\x11\x00\x00\xef\x12\x00\x00\xef", 8));
  std::string out;
  ASSERT_EQ(disassembly_line(*core, 0x1000, true, false, out), 0);
  ASSERT_EQ(disassembly_line(*core, 0x1004, false, false, out), 0);
  EXPECT_EQ(out,
            "      0x00001000: 0xef000011 .... :    swi      OS_Exit\n"
            "      0x00001004: 0xef000012 .... :    swi      0x12\n");
}

// The default start is 0x100 and the default length is 0x80. A second value below the start counts
// as a length, +n is a length, and -n ends the range at the first value. A backward range stops at
// 0. The end can reach 0x100000000, which is why it is 64-bit. Text the parser does not use is
// returned in rest.
TEST_F(DisplayCore, RangesAsTheCommandsWriteThem) {
  struct {
    const char* text;
    uint32_t start;
    uint64_t end;
    const char* rest;
  } cases[] = {
      {"", 0x100, 0x180, ""},                    // the defaults
      {"0x8000", 0x8000, 0x8080, ""},
      {"0x8000,+8", 0x8000, 0x8008, ""},
      {"0x8010, -16", 0x8000, 0x8010, ""},
      {"0x8010,0x20", 0x8010, 0x8030, ""},       // below the start: a length
      {"0x8010,0x9000", 0x8010, 0x9000, ""},
      {"8,-16", 0, 8, ""},                       // stops at 0 rather than wrapping
      {"0xfffffff0,+0x100", 0xfffffff0, 0x100000000, ""},
      {"0xfffffff0", 0xfffffff0, 0x100000000, ""},
      {"5,,prog.s", 5, 0x85, ",prog.s"},
      {",+3", 0x100, 0x103, ""},
      {"5:prog.s", 5, 0x85, ":prog.s"},
      {"1+2 , 3*4 junk", 3, 12, "junk"},
  };
  for (const auto& c : cases) {
    DisplayRange r;
    std::string_view rest;
    ASSERT_EQ(parse_display_range(*core, core->execution_context(), c.text, 0x100, 0x80, r, rest), 0) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  DisplayRange r;
  std::string_view rest;
  // A start or length that is not an integer is refused with kErrTypeCmd.
  EXPECT_EQ(parse_display_range(*core, core->execution_context(), "1.5", 0, 16, r, rest), kErrTypeCmd);
  EXPECT_EQ(parse_display_range(*core, core->execution_context(), "0,+2.5", 0, 16, r, rest), kErrTypeCmd);
}

// Memory ends at 0x20000. "abc" at 0x1000+4094 crosses the end of the first read chunk. The bytes
// E1 E2 E3 match "abc" with their top bits ignored.
TEST_F(DisplayCore, SearchAcrossChunksAndUpToUnreadableMemory) {
  target.memory_limit = 0x20000;
  poke(0x1000 + 4094, "abc");          // across the first read chunk
  poke(0x3000, "\xE1\xE2\xE3");         // top bits set: matches "abc"
  poke(0x1FFFE, "ab");                  // runs into unreadable memory
  std::vector<uint32_t> found;
  uint32_t failed_at = 0;
  auto collect = [&](uint32_t a) { found.push_back(a); };
  EXPECT_EQ(find_in_memory(*core, "abc", false, 0x1000, 0x4000, collect, failed_at), 0);
  EXPECT_EQ(found, (std::vector<uint32_t>{0x1000 + 4094, 0x3000}));
  found.clear();
  // The match at 0x3000 would end at 0x3003, beyond the upper bound 0x3002, so it is not found.
  EXPECT_EQ(find_in_memory(*core, "abc", false, 0x1000, 0x3002, collect, failed_at), 0);  // must end below high
  EXPECT_EQ(found, (std::vector<uint32_t>{0x1000 + 4094}));
  found.clear();
  // The match at 0x1FFFE is still reported before the read at 0x20000 fails, and failed_at records
  // that address.
  EXPECT_EQ(find_in_memory(*core, "ab", false, 0x1F000, 0x21000, collect, failed_at), kReadFailed);
  EXPECT_EQ(found, (std::vector<uint32_t>{0x1FFFE}));
  EXPECT_EQ(failed_at, 0x20000u);
  EXPECT_EQ(find_report(*core, found, kReadFailed, failed_at),
            "Found at:   0x0001fffe\nFailed to read from target memory at 0x20000\n");
  EXPECT_EQ(find_report(*core, {}, kReadFailed, failed_at), "Failed to read from target memory at 0x20000\n");
  client.interrupt = true;  // the break key ends a search
  EXPECT_EQ(find_in_memory(*core, "abc", false, 0x1000, 0x4000, collect, failed_at), kInterrupted);
  client.interrupt = false;
  EXPECT_EQ(find_report(*core, {}, 0, 0), "Not found\n");
  // Four addresses go on each line, and the next line is indented under the first.
  EXPECT_EQ(find_report(*core, {0x10, 0x14, 0x18, 0x1c, 0x20}, 0, 0),
            "Found at:   0x00000010,   0x00000014,   0x00000018,   0x0000001c,\n"
            "            0x00000020\n");
}

// 0x1FE00 + 600 = 0x20058, beyond the end of memory at 0x20000, so the transfer fails. The byte at
// 0x1FE00 stays 0, showing that nothing was written.
TEST_F(DisplayCore, FileTransfersThatCannotFinishChangeNothing) {
  test::ScratchDir dir;
  target.memory_limit = 0x20000;
  dir.write("data.bin", std::string(600, 'z'));
  // 600 bytes from 0x1FE00 would run past readable memory.
  EXPECT_EQ(get_file(*core, dir.path() + "/data.bin", 0x1FE00), kWriteFailed);
  uint8_t b = 0xFF;
  ASSERT_EQ(core->read_memory(0x1FE00, &b, 1), 0);
  EXPECT_EQ(b, 0);
  // 0xFFFFFF00 + 600 passes the top of the 32-bit address space.
  EXPECT_EQ(get_file(*core, dir.path() + "/data.bin", 0xFFFFFF00), kWriteFailed);  // past the top
  EXPECT_EQ(get_file(*core, dir.path() + "/missing.bin", 0x1000), kErrCannotOpen);
  ASSERT_EQ(get_file(*core, dir.path() + "/data.bin", 0x1000), 0);

  EXPECT_EQ(put_file(*core, dir.path() + "/out.bin", 0x1FF00, 0x20100), kReadFailed);
  // An empty range is a syntax error, and no file is created.
  EXPECT_EQ(put_file(*core, dir.path() + "/out.bin", 0x1000, 0x1000), kErrSyntax);
  EXPECT_FALSE(std::ifstream(dir.path() + "/out.bin").good());
  EXPECT_EQ(put_file(*core, dir.path() + "/nodir/out.bin", 0x1000, 0x1010), kErrCannotOpen);
  client.interrupt = true;  // the break key stops a long transfer before the file is written
  // An interrupt stops both directions with kInterrupted and leaves no output file.
  EXPECT_EQ(put_file(*core, dir.path() + "/out.bin", 0x0, 0x20000), kInterrupted);
  EXPECT_EQ(get_file(*core, dir.path() + "/data.bin", 0x1000), kInterrupted);
  EXPECT_FALSE(std::ifstream(dir.path() + "/out.bin").good());
  client.interrupt = false;
  // The 600 bytes loaded at 0x1000 by the get at 726 are written back out and must match the
  // source file.
  ASSERT_EQ(put_file(*core, dir.path() + "/out.bin", 0x1000, 0x1000 + 600), 0);
  std::ifstream in(dir.path() + "/out.bin", std::ios::binary);
  std::stringstream copy;
  copy << in.rdbuf();
  EXPECT_EQ(copy.str(), std::string(600, 'z'));
}

}  // namespace
}  // namespace zel::dbg
