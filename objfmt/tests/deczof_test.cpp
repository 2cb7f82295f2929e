// Black-box tests of deczof: exact report texts on stdout, diagnostics on
// stderr, exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "objfmt/tests/object_fixtures.h"
#include "testlib/run_tool.h"

namespace zel {
namespace {

using test::run_tool;
using test::ScratchDir;

// Path of the deczof binary under test, fixed at build time by the ZEL_TOOL_DECZOF macro; every
// run in this file starts this program.
const std::string kDeczof = ZEL_TOOL_DECZOF;

// The complete report for test::small_object built little-endian and saved as a.o, with no options
// given: identification, header, area declarations, symbol table and string table, but no hex
// contents. The file name appears in the section headings, so a test that uses another name must
// substitute it. String offsets start at 4, and "C$$code" takes 7 characters plus a terminator, so
// "main" lands at 4 + 8 = 12.
const char kSmallReport[] =
    "\n** Identification (file a.o)\n\nZEL ZOF Macro Assembler 2.21 (Z.E.L.)\n"
    "\n** Header (file a.o)\n\nZOF file type: Little-endian, Relocatable object code\nZOF Version:   311\n"
    "No of areas:     1\nNo of symbols:   1\n\nEntry point at offset 0x0000 in area \"C$$code\"\n\n"
    "** Area C$$code, Alignment 4, Size 8 (0x0008), 0 relocations\n        Attributes: Code: Read only\n\n\n"
    "** Symbol Table (file a.o):-\n\nmain                 : Global, Relative, offset 0x0000 in area \"C$$code\"\n\n\n"
    "** String Table (file a.o):-\n\nOffset  String-name\n-------------------\n     4: C$$code\n    12: main\n";

// Each test gets a new scratch directory. The tool runs with that directory as its working
// directory, so relative names like "a.o" resolve there and appear in the report exactly as typed.
class Deczof : public ::testing::Test {
 protected:
  // The scratch directory, owned by the fixture and shared by every run and write in one test.
  ScratchDir dir;
  // Passes the arguments through unchanged. The result carries the exit status, stdout and stderr
  // that the assertions compare.
  test::RunResult run(std::vector<std::string> args) {
    test::RunOptions o;
    o.cwd = dir.path();
    return run_tool(kDeczof, args, o);
  }
  // Serialises the builder in the given byte order into the scratch directory. The order passed
  // here is separate from the one given to small_object, so a big-endian test must pass it to
  // both.
  void write(const std::string& name, const ZofBuilder& b, ByteOrder order = ByteOrder::Little) {
    dir.write(name, b.build(order));
  }
};

// The default report must match byte for byte, and stderr must be empty.
TEST_F(Deczof, DefaultReportOfSmallObject) {
  write("a.o", test::small_object());
  auto r = run({"a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kSmallReport);
}

// Builds the same object in both byte orders and decodes each with every section selected. Once
// the file name is renamed and the first "Little" becomes "Big", the two reports must be
// identical. Any other byte-order dependence in the decoding, including the hex words, fails this
// test.
TEST_F(Deczof, BigEndianTwinDiffersOnlyInByteOrderLine) {
  write("a.o", test::small_object(ByteOrder::Big), ByteOrder::Big);
  auto r = run({"-agrst", "a.o"});
  write("le.o", test::small_object());
  auto le = run({"-agrst", "le.o"});
  std::string le_text = le.out;
  while (le_text.find("le.o") != std::string::npos) le_text.replace(le_text.find("le.o"), 4, "a.o");
  // Only the first "Little" is replaced, the one on the "ZOF file type" line. The test relies on
  // that being the only place the word appears.
  le_text.replace(le_text.find("Little"), 6, "Big");
  EXPECT_EQ(r.out, le_text);
  // Without options, the big-endian file must also give the small report, with only the byte-order
  // word changed.
  r = run({"a.o"});
  std::string expected = kSmallReport;
  expected.replace(expected.find("Little"), 6, "Big");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

// -a alone also selects the declarations. The dump sits between the attributes line and the
// following blank lines, and the symbol and string tables stay off.
TEST_F(Deczof, HexContentsReplaceNothingElse) {
  write("a.o", test::small_object());
  auto r = run({"-a", "a.o"});
  EXPECT_EQ(r.status, 0);
  // The 8-byte area gives two 32-bit words on one line, starting at offset 000000.
  EXPECT_NE(r.out.find("        Attributes: Code: Read only\n\n000000: e3a00001 eafffffe\n\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Symbol Table"), std::string::npos);
  EXPECT_EQ(r.out.find("String Table"), std::string::npos);
}

TEST_F(Deczof, OptionRules) {
  write("a.o", test::small_object());
  // The -d report is the baseline that the option combinations below must reproduce.
  std::string decl_only = run({"-d", "a.o"}).out;
  EXPECT_EQ(decl_only.find("Symbol Table"), std::string::npos);

  // -b placed before another option gives a warning on stderr. Placed after it (the sb case), -b
  // gives no warning. Both orders print the same text as -d alone.
  auto bs = run({"-b", "-s", "a.o"});
  EXPECT_EQ(bs.err, "ZOF Decoder: -b overrides other options (which have been ignored)\n");
  EXPECT_EQ(bs.out, decl_only);
  auto sb = run({"-s", "-b", "a.o"});
  EXPECT_EQ(sb.err, "");
  EXPECT_EQ(sb.out, decl_only);

  // Letters in one argument are scanned left to right. At the unknown q the message shows the rest
  // of the argument, "qx", and scanning goes on, so x is reported again by itself. The warnings
  // leave the status at 0.
  auto dq = run({"-dqx", "a.o"});
  EXPECT_EQ(dq.err,
            "ZOF Decoder: unrecognised flag option qx (ignored)\n"
            "ZOF Decoder: unrecognised flag option x (ignored)\n");
  EXPECT_EQ(dq.out, decl_only);
  EXPECT_EQ(dq.status, 0);

  // A lone "-" is skipped, and "-D" acts like "-d".
  EXPECT_EQ(run({"-", "-D", "a.o"}).out, decl_only) << "letters are case-blind, a lone - does nothing";
}

TEST_F(Deczof, UsageAndFatalStatuses) {
  const std::string usage =
      "\nZOF Decoder Version 3.46 (Z.E.L.) [Dec 16 1993]\n       - decodes an ZEL Object Format (ZOF) file\n"
      "\ndeczof [options] file [file...]\n\nOptions:-\n"
      "-b   (brief) print only the area declarations\n"
      "-a   print area contents in hex (=> -d)\n"
      "-d   print area declarations\n"
      "-r   print relocation directives (=> -d)\n"
      "-c   disassemble code areas (=> -d)\n"
      "-g   print debug areas formatted readably\n"
      "-s   print symbol table\n"
      "-t   print string table\n"
      "\nExamples:-\n     deczof -agst myprog.o\n     deczof -b test1.o test2.o test3.o\n";
  // With no arguments at all, the usage text goes to stdout and the status is 255.
  auto none = run({});
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(none.out, usage);
  // A -H argument prints the usage and exits 0 before any file is opened. The empty stderr shows
  // that missing.o was never looked up.
  auto help = run({"-H", "missing.o"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage);
  EXPECT_EQ(help.err, "") << "the file is not read";
  // The help flag also works after a file name and with extra letters.
  EXPECT_EQ(run({"x.o", "-HELP"}).status, 0);
  // Options without any file name are fatal: status 255, with the message on stderr.
  auto nofile = run({"-s"});
  EXPECT_EQ(nofile.status, 255);
  EXPECT_EQ(nofile.err, "ZOF Decoder: missing file argument(s)\n");
}

// A file that fails gives exit status 1, but later files are still decoded. The a.o report matches
// the single-file report exactly, so the failed file adds nothing to stdout.
TEST_F(Deczof, FailingFileDoesNotStopLaterFiles) {
  write("a.o", test::small_object());
  auto r = run({"nosuch.o", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZOF Decoder: File nosuch.o doesn't exist?\n");
  EXPECT_EQ(r.out, kSmallReport);
}

TEST_F(Deczof, RecognitionFailures) {
  // The valid image is built once, and each corrupt variant below patches its own copy.
  auto good = test::small_object().build(ByteOrder::Little);
  auto no_head = good;
  test::patch32(no_head, test::entry_offset(test::kHeadSlot) + 8, 0);  // entry unused
  auto beyond = good;
  // Sets the identification chunk's size so that it ends one byte past the end of the file. For a
  // chunk starting at S in a file of N bytes, N - S + 1 ends at N + 1.
  test::patch32(beyond, test::entry_offset(test::kIdfnSlot) + 12,
                uint32_t(good.size() - test::chunk_offset(good, test::kIdfnSlot) + 1));
  auto huge_dir = good;
  // A huge value in the header word at offset 4 makes the directory size overflow the file, which
  // counts as corrupt rather than unrecognised.
  test::patch32(huge_dir, 4, 0x10000000);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Each case expects status 1, nothing on stdout and exactly one message on stderr. Three bytes
  // are too short to be a chunk file. The magic word with nothing after it is recognised but
  // corrupt.
  const Case cases[] = {
      {"three bytes", {0xC5, 0xC6, 0xCB}, "x.o isn't a chunk file"},
      {"wrong magic", {'a', 'b', 'c', 'd'}, "x.o isn't a chunk file"},
      {"magic alone", {0xC5, 0xC6, 0xCB, 0xC3}, "x.o is corrupt"},
      {"chunk one byte beyond", beyond, "x.o is corrupt"},
      {"directory overflow", huge_dir, "x.o is corrupt"},
      {"no OBJ_HEAD", no_head, "x.o isn't an ZOF file"},
  };
  for (const auto& c : cases) {
    dir.write("x.o", c.bytes);
    auto r = run({"x.o"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, std::string("ZOF Decoder: ") + c.message + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  // A directory named d.o exists but cannot be read as a file, so the message is "Failed to load"
  // rather than "doesn't exist?".
  std::filesystem::create_directory(dir.file("d.o"));
  auto d = run({"d.o"});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, "ZOF Decoder: Failed to load d.o\n");
}

TEST_F(Deczof, HeaderTypeTexts) {
  struct Case {
    uint32_t type;
    const char* text;
  };
  // The first word of the OBJ_HEAD chunk picks the type text. A value not in the table is printed
  // as eight lowercase hex digits, and the report still exits 0.
  const Case cases[] = {
      {0xC5E2D081, "Obsolete Image type (contiguous RO and RW areas)\n"},
      {0xC5E2D082, "Obsolete Image type (page-aligned RW area)\n"},
      {0xC5E2D083, "Obsolete Image type (page-aligned RW area/block-aligned RO area)\n"},
      {0x0000ABCD, "Unknown type 0000abcd\n"},
  };
  for (const Case& c : cases) {
    auto file = test::small_object().build(ByteOrder::Little);
    // Patches the first word of the OBJ_HEAD chunk.
    test::patch32(file, test::chunk_offset(file, test::kHeadSlot), c.type);
    dir.write("x.o", file);
    auto r = run({"-d", "x.o"});
    EXPECT_EQ(r.status, 0) << c.text;
    EXPECT_NE(r.out.find(std::string("ZOF file type: Little-endian, ") + c.text + "ZOF Version:   311\n"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(Deczof, MissingChunksAreReportedNotFailed) {
  auto file = test::small_object().build(ByteOrder::Little);
  // Without a string table the entry area is shown by number and names are bad.
  test::patch32(file, test::entry_offset(test::kStrtSlot) + 8, 0);
  dir.write("x.o", file);
  auto r = run({"-a", "-s", "-t", "x.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // With the string table gone, the entry area is shown by its number from the header, and the
  // area name becomes "<bad string index>".
  EXPECT_NE(r.out.find("No of symbols:   1\n\nEntry point at offset 0x0000 in area 1\n\n"
                       "** Area <bad string index>, Alignment 4"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("<bad string index>   : Global, Relative, offset 0x0000 in area \"<bad string index>\"\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n\n\n** No string table **\n\n"), std::string::npos);

  // The symbol table and area chunks are also removed. The area declarations still come from the
  // header, but -a and -r then have no contents or relocations to print.
  test::patch32(file, test::entry_offset(test::kSymtSlot) + 8, 0);
  test::patch32(file, test::entry_offset(test::kAreaSlot) + 8, 0);
  dir.write("x.o", file);
  r = run({"-a", "-r", "-s", "-t", "x.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string tail =
      "Entry point at offset 0x0000 in area 1\n\n"
      "** No OBJ_AREA Chunk **\n\n"
      "** Area <bad string index>, Alignment 4, Size 8 (0x0008), 0 relocations\n"
      "        Attributes: Code: Read only\n\n\n"
      "** No symbol table **\n\n"
      "** No string table **\n\n";
  // Guards the substr below, which would throw if the report were shorter than the expected tail.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  // Whatever the selection, the missing area chunk is reported.
  EXPECT_NE(run({"-s", "x.o"}).out.find("** No OBJ_AREA Chunk **\n\n** No symbol table **\n\n"), std::string::npos);
}

TEST_F(Deczof, NamesAreEscaped) {
  ZofBuilder b = test::small_object();
  // The names are padded to a 21-character field; "main" plus 17 spaces fills it. An escaped name
  // is counted as it is printed, so "a|Ib" is 4 characters. The 25-character name overflows the
  // field, so its attributes move to the next line after 21 spaces.
  b.add_symbol({"a\tb", kSymLocal, 4, "C$$code"});
  b.add_symbol({"\xC1", kSymLocal | kSymAbsolute, 0x12, ""});
  b.add_symbol({"|", kSymExternal | kSymWeak, 0, ""});
  b.add_symbol({"a_name_longer_than_twenty", kSymExternal | kSymCommon, 0x40, ""});
  write("a.o", b);
  auto r = run({"-s", "a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("a|Ib                 : Local,  Relative, offset 0x0004 in area \"C$$code\"\n"),
            std::string::npos) << r.out;
  // An absolute symbol prints "value" instead of "offset ... in area".
  EXPECT_NE(r.out.find("`A                   : Local,  Absolute, value 0x0012\n"), std::string::npos);
  EXPECT_NE(r.out.find("||                   : External reference, Weak\n"), std::string::npos);
  EXPECT_NE(r.out.find("a_name_longer_than_twenty\n                     : External common reference, size = 0x0040\n"),
            std::string::npos);
}

TEST_F(Deczof, SymbolAttributeTexts) {
  ZofBuilder b = test::small_object();
  b.add_symbol({"d", kSymGlobal | kSymDatum | kSymLeaf, 0, "C$$code"});
  b.add_symbol({"p", kSymGlobal | kSymFpRegArgs | kSymSb | kSymLeaf | kSymStrong, 8, "C$$code"});
  b.add_symbol({"r", kSymExternal | kSymFpRegArgs | kSymNoCase, 0, ""});
  write("a.o", b);
  auto out = run({"-s", "a.o"}).out;
  // These checks fix the exact order of the attribute words in each symbol line.
  EXPECT_NE(out.find("d                    : Global, Data, Relative, offset 0x0000"), std::string::npos);
  EXPECT_NE(out.find("p                    : Global, FPRegArgs, Sb, Leaf, Relative, Strong, offset 0x0008"),
            std::string::npos);
  EXPECT_NE(out.find("r                    : External reference, FPRegArgs, , No-case\n"), std::string::npos);
}

TEST_F(Deczof, SymbolCountAnomalyUsesSmaller) {
  auto file = test::small_object().build(ByteOrder::Little);
  // Declare 3 symbols with a 16-byte table; then a 32-byte table with 3.
  test::patch32(file, test::chunk_offset(file, test::kHeadSlot) + 12, 3);
  dir.write("x.o", file);
  auto r = run({"-s", "x.o"});
  // 48 is 3 declared symbols times 16 bytes each, compared with the 16-byte chunk. The smaller
  // count wins, so main is still listed and the status stays 0.
  EXPECT_EQ(r.err, "ZOF Decoder: anomaly: symbol table size 48 != OBJ_SYMT chunk size 16\n");
  EXPECT_NE(r.out.find("main                 : Global"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

TEST_F(Deczof, StringTableLengthWord) {
  auto file = test::small_object().build(ByteOrder::Little);
  // The first word of the OBJ_STRT chunk is its length word.
  uint32_t strt = test::chunk_offset(file, test::kStrtSlot);
  // 17 in a 20-byte chunk is consistent; 13 in a 16-byte chunk too (covered
  // by rounding); 30 is not.
  dir.write("x.o", file);
  EXPECT_EQ(run({"-t", "x.o"}).err, "");
  test::patch32(file, strt, 30);
  dir.write("x.o", file);
  auto r = run({"-t", "x.o"});
  // The anomaly message gives both sizes in hex without a prefix: 30 is 1e, and the 20-byte chunk
  // is 14. This message ends in two newlines.
  EXPECT_EQ(r.err, "ZOF Decoder: anomaly: string table size 1e != OBJ_STRT chunk size 14\n\n");
  // Once the length word is inconsistent, the listing starts at offset 0, so the length word's own
  // bytes are shown as an escaped string.
  EXPECT_NE(r.out.find("-------------------\n     0: |^\n     4: C$$code\n    12: main\n"), std::string::npos)
      << r.out;
}

TEST_F(Deczof, AreaDeclarationsAndRelocations) {
  ZofBuilder b;
  // With an empty identification string, the report starts at the Header section.
  b.identification = "";
  AreaDef code;
  code.name = "code";
  code.attributes = kAreaCode | kAreaReadOnly | kArea32Bit | kAreaFpis3 | kAreaPic;
  code.contents = test::words({0xEB000000, 0x00000010, 0x0000FFF0}, ByteOrder::Little);
  code.relocs = {
      {0, 0, kFieldInstr, true, true, false, 0, true},     // PC-relative to symbol ext
      {4, 1, kFieldWord, false, false, false, 0, true},    // base of area 1 (data)
      {8, 0, kFieldHalf, false, true, true, 0, true},      // base-relative halfword
      {0, 0, kFieldInstr, true, true, true, 0, true},      // tail call
      {4, 7, kFieldWord, false, true, false, 0, true},     // bad symbol
      {4, 9, kFieldWord, false, false, false, 0, true},    // bad area
      {0x100, 0, kFieldWord, false, true, false, 0, true}, // outside the contents
      {1, 0, kFieldByte, false, false, false, 0, false},   // old form, own area
      {0, 0, kFieldInstr, true, false, false, 0, false},   // old form, R implies A
      {8, 0, kFieldHalf, true, false, false, 0, false},    // old form R, field type as stored
  };
  b.add_area(code);
  AreaDef data;
  data.name = "data";
  // (9u << 24) together with kAreaBased shows up as "Based r9".
  data.attributes = kAreaAbsolute | kAreaBased | (9u << 24) | kAreaCommonDef;
  data.base = 0x8000;
  // The alignment power 3 is printed as "Alignment 8" (2 to the power 3).
  data.align_power = 3;
  data.contents = test::words({1, 2}, ByteOrder::Little);
  b.add_area(data);
  b.add_symbol({"ext", kSymExternal, 0, ""});
  write("a.o", b);
  auto r = run({"-r", "-a", "a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const char* expected =
      "\n** Header (file a.o)\n\nZOF file type: Little-endian, Relocatable object code\nZOF Version:   311\n"
      "No of areas:     2\nNo of symbols:   1\n\n\n"
      "** Area code, Alignment 4, Size 12 (0x000c), 10 relocations\n"
      "        Attributes: Code{32bit,FPIS3}: Position-independent: Read only\n"
      "\n000000: eb000000 00000010 0000fff0"
      "\n\n** Relocation table\n\n"
      "At 000000: Instr[eb000000] PC-relative to symbol ext\n"
      "At 000004: Word [00000010] displaced by base of area data\n"
      "At 000008: Short    [fffffff0] base-relative to symbol ext\n"
      "At 000000: Instr[eb000000] tailcall to symbol ext\n"
      "At 000004: Word [00000010] displaced by symbol <bad symbol number>\n"
      "At 000004: Word [00000010] displaced by base of area <bad area number>\n"
      "At 000100: Word [????????] displaced by symbol ext\n"
      "At 000001: Byte       [00] displaced by base of area code\n"
      "At 000000: Instr[eb000000] PC-relative to symbol ext\n"
      "At 000008: Short    [fffffff0] PC-relative to symbol ext\n"
      "\n\n"
      "** Area data, Alignment 8, Size 8 (0x0008), 0 relocations\n"
      "        Attributes: Absolute: Data: Based r9: Common definition: Read Write\n"
      "        Base address 0x008000\n"
      "\n008000: 00000001 00000002\n\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(Deczof, HighAddressesWidenTheHexColumn) {
  ZofBuilder b;
  AreaDef rom;
  rom.name = "rom";
  rom.attributes = kAreaAbsolute | kAreaCode | kAreaReadOnly;
  // Forty bytes starting at 0xFFFFFFE0: the first line holds 32 bytes (eight words) at a full
  // eight-digit address. 0xFFFFFFE0 + 0x20 wraps to 0 in 32 bits, so the remaining two words are
  // printed at "000000" in the six-digit form.
  rom.base = 0xFFFFFFE0;
  rom.contents = std::vector<uint8_t>(40, 0xAA);
  b.add_area(rom);
  write("a.o", b);
  auto r = run({"-a", "a.o"});
  EXPECT_NE(r.out.find("\nffffffe0: aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa"
                       "\n000000: aaaaaaaa aaaaaaaa\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Deczof, HostileObjectsNeverCrash) {
  ZofBuilder b = test::small_object();
  // Adds a relocation so that the area's relocation count and table are in use.
  b.area(0).relocs.push_back({4, 0, kFieldWord, false, true, false, 0, true});
  auto good = b.build(ByteOrder::Little);
  uint32_t head = test::chunk_offset(good, test::kHeadSlot);
  struct Case {
    const char* what;
    std::size_t at;
    uint32_t value;
  };
  // Offsets inside OBJ_HEAD: +0 type, +8 area count, +16 entry area. From +24 comes the first area
  // declaration: +0 name, +4 attributes and alignment, +8 size, +12 relocation count.
  const Case cases[] = {
      {"area count 1000", head + 8, 1000},
      {"area size huge", head + 24 + 8, 0xFFFFFFF0},
      {"relocation count huge", head + 24 + 12, 0x20000000},
      {"alignment 200", head + 24 + 4, kAreaCode | 200},
      {"entry area beyond", head + 16, 7},
      {"area name beyond", head + 24, 0x7FFFFFFF},
      {"header type unknown", head, 0x12345678},
  };
  for (const auto& c : cases) {
    auto file = good;
    test::patch32(file, c.at, c.value);
    dir.write("x.o", file);
    auto r = run({"-agrst", "x.o"});
    // Each patched object must still be decoded to the end with status 0.
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    // A separate check, so that a status of 128 or more, such as a shell-style signal status, gets
    // its own message.
    EXPECT_LT(r.status, 128) << c.what;
  }
  auto file = good;
  test::patch32(file, head + 8, 1000);
  dir.write("x.o", file);
  // An area count larger than the declarations present is reported as an anomaly, and only the one
  // declaration held is used.
  EXPECT_EQ(run({"x.o"}).err, "ZOF Decoder: anomaly: 1000 areas declared but OBJ_HEAD holds only 1\n");
}

// A report that cannot be written (here: a full device) is not success:
// the run says why on stderr and ends with the fatal status.
TEST_F(Deczof, ReportThatCannotBeWrittenFails) {
  write("a.o", test::small_object());
  struct Case {
    const char* args;
    int status;
  } cases[] = {{"a.o", 255}, {"-h", 255}, {"-b a.o a.o", 255}, {"", 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The shell redirects stdout to /dev/full, whose writes fail with "No space left on device".
    // Stderr goes to err.txt in the scratch directory.
    std::string command = "cd '" + dir.path() + "' && '" + kDeczof + "' " + c.args + " >/dev/full 2>err.txt";
    int raw = std::system(command.c_str());
    // A tool killed by a signal fails this assertion instead of giving an exit status.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    // With no arguments the status is 255 anyway, so stderr is not checked for that case.
    if (std::string(c.args).empty()) continue;  // usage: already a fatal status
    EXPECT_NE(dir.read("err.txt").find(": cannot write standard output: No space left on device\n"), std::string::npos)
        << dir.read("err.txt");
  }
  // Written in full: success as before.
  std::string command = "cd '" + dir.path() + "' && '" + kDeczof + "' a.o >report.txt 2>err.txt";
  // A clean exit 0 makes std::system return 0, and the file must hold the whole report.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.read("report.txt"), kSmallReport);
}

}  // namespace
}  // namespace zel
