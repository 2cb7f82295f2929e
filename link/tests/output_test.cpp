// Golden tests of the output formats: ZIF header words, zero-init and debug
// data, plain binary, Intel hex, modules, partial-link ZOF, the area map.
#include "link/tests/link_fixtures.h"
#include "objfmt/zsd.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zel::test {
namespace {

// Sixteen words that follow the sixteen header words, at bytes 64 to 127 of a ZIF image; the hello
// test compares them word by word in both byte orders.
const uint32_t kZeroInitCode[16] = {0xE1A00000, 0xE04EC00F, 0xE08FC00C, 0xE99C000F, 0xE24CC010, 0xE59C2030,
                                    0xE3120C01, 0x159CC034, 0x008CC000, 0xE08CC001, 0xE3A00000, 0xE3530000,
                                    0xD1A0F00E, 0xE48C0004, 0xE2533004, 0xEAFFFFFB};

// Adds nothing to LinkTest; it only gives these tests their group name.
class Output : public LinkTest {};

TEST_F(Output, HelloImageInBothByteOrders) {
  // Each pass rewrites hello.o in the chosen order and expects every word, read back in that same
  // order, to match, so the image bytes are byte-swapped between the two passes.
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    write("hello.o", code_object({0xEF000011}, true, order), order);
    auto r = run({"-o", "hello", "hello.o"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto image = bytes("hello");
    // 132 bytes = 64 header bytes + the 64 bytes of kZeroInitCode + the object's single 4-byte
    // code word.
    ASSERT_EQ(image.size(), 132u);
    const uint32_t expected[16] = {0xE1A00000, 0xE1A00000, 0xE1A00000, 0xEB00001B, 0xEF000011, 0x84, 0, 0, 0, 0,
                                   0x8000,     0,          32,         0,          0,          0};
    // Word 5 (0x84) equals the file size, word 10 (0x8000) is the image base and word 12 (32) is
    // the address mode that the separate-data test raises by 256.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(word_at(image, 4 * i, order), expected[i]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(word_at(image, 64 + 4 * i, order), kZeroInitCode[i]) << i;
    // The object's code starts right after the 128 bytes of header and zero-init code, so its
    // address is 0x8000 + 0x80 = 0x8080.
    EXPECT_EQ(word_at(image, 128, order), 0xEF000011u);
  }
}

TEST_F(Output, ZeroInitAndDebugData) {
  ZofBuilder b = code_object({0xEF000011, 0});
  b.area(0).relocs.push_back(reloc(4, 0x8A000001));
  b.add_area(zero_area("Z", 16));
  b.add_symbol({"main", kSymGlobal, 0, "C"});
  b.add_symbol({"zdata", kSymLocal, 4, "Z"});
  write("a.o", b);
  auto r = run({"a.o"});
  ASSERT_EQ(r.status, 0);
  auto image = bytes("zif");
  // Word 2 differs from the hello image's 0xEB00001B once the object has a zero-initialised area.
  EXPECT_EQ(word_at(image, 8), 0xEB00000Cu);
  // Header word 8 (offset 0x20) holds the zero-init size: Z's 16 bytes.
  EXPECT_EQ(word_at(image, 0x20), 16u);
  EXPECT_EQ(word_at(image, 132), 0x808Cu);  // Z at 0x8088, zdata 4 further
  // 136 = 128 + two code words; Z's 16 bytes take no room in the file.
  EXPECT_EQ(image.size(), 136u);

  // With debug data, a low-level symbol section is appended after the 136 bytes of image.
  r = run({"-d", "-dde", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  image = bytes("zif");
  // Symbols listed: C$$Base, C$$Limit, main, Z$$Base, Z$$Limit, zdata, then
  // the image symbols (10).
  std::size_t section = 136;
  // The section begins with a 36-byte header whose word at +32 counts the 8-byte symbol entries.
  ASSERT_GE(image.size(), section + 36);
  const uint8_t start[8] = {0x01, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x02};
  EXPECT_TRUE(std::equal(start, start + 8, image.begin() + long(section)));
  // 16 = the six symbols listed above plus ten image symbols.
  uint32_t count = word_at(image, section + 32);
  EXPECT_EQ(count, 16u);
  // The string table follows the entries: 136 + 36 + 8 × 16 = 300 here.
  uint32_t strings_at = uint32_t(section + 36 + 8 * count);
  // The string table's first word is its own size; it stays a multiple of 4 and must reach the
  // file's end exactly.
  uint32_t strings_size = word_at(image, strings_at);
  EXPECT_EQ(strings_size % 4, 0u);
  EXPECT_EQ(image.size(), strings_at + strings_size);
  // Header word 7 (offset 0x1C) holds the whole debug size: 36 + 128 + the string table size.
  EXPECT_EQ(word_at(image, 0x1C), 36 + 8 * count + strings_size);
  // 1 here, against 3 in the next test, where source-level debug areas are present as well.
  EXPECT_EQ(word_at(image, 0x24), 1u);
  // With -dde the word at 0x40 no longer equals kZeroInitCode[0].
  EXPECT_EQ(word_at(image, 0x40), 0xEF041D41u);
  EXPECT_EQ(word_at(image, section + 8), 0x8080u);   // RO start
  EXPECT_EQ(word_at(image, section + 16), 8u);       // RO size
  // Areas enter first (C$$Base, C$$Limit, Z$$Base, Z$$Limit), then main.
  uint32_t main_entry = uint32_t(section + 36 + 32);
  // The top byte of an entry's first word holds its flags: 3 for the global main; only that byte
  // is checked.
  EXPECT_EQ(word_at(image, main_entry) >> 24, 1u | 1u << 1);
  EXPECT_EQ(word_at(image, main_entry + 4), 0x8080u);
  uint32_t zdata_entry = uint32_t(section + 36 + 40);
  // Z$$Base is the third entry (16 bytes in), and +4 is its value word: Z lies right after the 8
  // code bytes.
  EXPECT_EQ(word_at(image, section + 36 + 16 + 4), 0x8088u);  // Z$$Base
  // zdata, a local symbol, carries flags 6 rather than main's 3.
  EXPECT_EQ(word_at(image, zdata_entry) >> 24, 3u << 1);
  EXPECT_EQ(word_at(image, zdata_entry + 4), 0x808Cu);
}

// A debug area as the assembler writes one for code area C: one section
// (language 4, version 2) whose code start and fragment code start are words
// relocated by C's address, then its file information with one entry and one
// fragment holding one short line item.
AreaDef debug_area_for_c(ByteOrder order) {
  // 84 bytes = a 36-byte section item followed by a 48-byte file information item.
  std::vector<uint8_t> d(84, 0);
  // Every word goes through store32, so the area matches the byte order of the object that carries
  // it.
  auto put = [&](std::size_t at, uint32_t v) { store32(d.data() + at, v, order); };
  put(0, zsd::item_header(zsd::kSection, 36));
  d[4] = zsd::kLangAssembler, d[5] = zsd::kHasLineInfo, d[7] = 2;
  put(16, 4);   // code size
  put(24, 36);  // file information follows the section item
  // The section size covers the whole area; the reader below steps from one section to the next by
  // this value.
  put(28, 84);  // section size
  // One length byte, then the one-character name.
  d[32] = 1, d[33] = 'a';
  // 48 = 84 − 36, the rest of the area.
  put(36, zsd::item_header(zsd::kFileInfo, 48));
  put(40, 40);  // entry length
  // The file name is stored with a length byte (3) followed by its characters.
  d[48] = 3, d[49] = 'a', d[50] = '.', d[51] = 's';
  put(52, 1);   // one fragment
  put(56, 22);  // fragment size
  put(60, 1), put(64, 1);
  put(72, 4);   // code size
  d[76] = 4, d[77] = 1;
  AreaDef a;
  a.name = "DEBUG_AREA";
  a.attributes = kAreaDebug | kAreaReadOnly;
  a.contents = d;
  // Offset 8 is the section's code start and 68 the fragment's code start; the test reads both
  // back after linking.
  a.relocs = {reloc(8, 0x82000000), reloc(68, 0x82000000)};  // words, by area 0 (C)
  return a;
}

TEST_F(Output, DebugAreasAreRelocatedAndFollowedByTheLowLevelSection) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    for (const char* name : {"a.o", "b.o"}) {
      // Only a.o is built with an entry point, so the link sees exactly one.
      ZofBuilder b = code_object({0xEF000011}, name[0] == 'a', order);
      b.add_area(debug_area_for_c(order));
      write(name, b, order);
    }
    auto r = run({"a.o", "b.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto image = bytes("zif");
    ByteView view{image.data(), image.size(), order};
    EXPECT_EQ(word_at(image, 0x24, order), 3u);  // low-level symbols and source-level areas
    uint32_t debug_size = word_at(image, 0x1C, order);
    // 128 bytes of header and zero-init code, 8 bytes of code from the two objects, then the debug
    // data.
    ASSERT_EQ(image.size(), 128u + 8 + debug_size);
    // Both areas' sections, then the linker's, walk end to end; every
    // address in them is final.
    uint64_t at = 136;
    // a.o's code is placed first at 0x8080 and b.o's after it at 0x8084, so each section's
    // relocated words must hold its own object's address.
    for (uint32_t code : {0x8080u, 0x8084u}) {
      auto section = zsd::read_section_header(view, at);
      ASSERT_TRUE(section) << at;
      EXPECT_EQ(section->language, zsd::kLangAssembler);
      EXPECT_EQ(section->code_start, code);
      EXPECT_EQ(word_at(image, at + 68, order), code);
      // Steps by the 84-byte section size written in debug_area_for_c.
      at += section->section_size;
    }
    auto low = zsd::read_section_header(view, at);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->language, zsd::kLangLowLevel);
    EXPECT_EQ(low->version, 2u);
    // The linker's own section spans both objects' code: 8 bytes from 0x8080.
    EXPECT_EQ(low->code_start, 0x8080u);
    EXPECT_EQ(low->code_size, 8u);
    EXPECT_EQ(at + low->section_size, image.size());
    // Nothing lies between the sections: 2 × 84 bytes from the objects plus the linker's section.
    EXPECT_EQ(debug_size, 2 * 84 + low->section_size);

    // A partial link keeps them as one debug area whose directives now name
    // the output areas; linking that gives the same image.
    ASSERT_EQ(run({"-zof", "-o", "p.o", "a.o", "b.o"}).status, 0);
    r = run({"-o", "via_partial", "p.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Byte-for-byte equality shows the partial link kept every debug address resolvable.
    EXPECT_EQ(bytes("via_partial"), image);
    // Binary output drops them.
    ASSERT_EQ(run({"-bin", "-o", "plain", "a.o", "b.o"}).status, 0);
    // Only the two code words remain in plain binary.
    EXPECT_EQ(bytes("plain").size(), 8u);
  }
}

TEST_F(Output, PlainBinaryAppendsZeroInitData) {
  ZofBuilder b = code_object({0xEF000011});
  AreaDef rw = data_area("RW", 100);
  rw.contents[99] = 0x5A;
  b.add_area(rw);
  b.add_area(zero_area("Z", 16));
  write("a.o", b);
  auto r = run({"-bin", "-nounused", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto image = bytes("zif");
  // 120 = 4 code bytes + 100 RW bytes + 16 bytes of Z, which plain binary writes out as zeros.
  ASSERT_EQ(image.size(), 120u);
  EXPECT_EQ(word_at(image, 0), 0xEF000011u);
  // Byte 103 = 4 + 99, RW's last byte, which shows RW is placed directly after the code.
  EXPECT_EQ(image[103], 0x5A);
  EXPECT_TRUE(std::all_of(image.begin() + 104, image.end(), [](uint8_t c) { return c == 0; }));
  r = run({"-bin", "-d", "a.o"});
  // rfind with position 0 only matches at the start, so this checks that stderr begins with the
  // warning.
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) Debug data incompatible with plain binary format (-d ignored).\n", 0), 0u);
}

TEST_F(Output, SplitBinaryNames) {
  ZofBuilder b = code_object({0xEF000011});
  b.add_area(data_area("RW", 8));
  write("a.o", b);
  struct Case {
    std::vector<std::string> args;
    const char* ro;
    const char* rw;
  } cases[] = {
      {{"-ro-base", "0", "-rw-base", "0x1000"}, "out.ro", "out.rw"},
      {{"-base", "0", "-data", "0x1000"}, "out", "out.dat"},
      {{}, "out", "out.rw"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so names left by an earlier case cannot satisfy a later one.
    ScratchDir fresh;
    fresh.write("a.o", b.build(ByteOrder::Little));
    std::vector<std::string> args = c.args;
    for (const char* a : {"-bin", "-split", "-nounused", "-o", "out", "a.o"}) args.push_back(a);
    RunOptions o;
    o.cwd = fresh.path();
    auto r = run_tool(ZEL_TOOL_ZELLINK, args, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // The read-only piece holds one code word and the read-write piece RW's 8 bytes.
    EXPECT_EQ(fresh.read_bytes(c.ro).size(), 4u) << c.ro;
    EXPECT_EQ(fresh.read_bytes(c.rw).size(), 8u) << c.rw;
  }
}

TEST_F(Output, FailingSplitLinkLeavesNoPieces) {
  ZofBuilder good = code_object({0xEF000011});
  good.add_area(data_area("RW", 8));
  write("a.o", good);
  ZofBuilder bad = code_object({0xE28F0000});  // ADD r0, pc, #0 cannot carry 0x101
  // Relocates the ADD by the absolute symbol k, whose value 0x101 the instruction cannot encode,
  // so the link fails after reading succeeds.
  bad.area(0).relocs.push_back(reloc(0, 0x8B000000));
  bad.add_symbol({"k", kSymGlobal | kSymAbsolute, 0x101, ""});
  bad.add_area(data_area("RW", 8));
  write("bad.o", bad);
  for (const char* kind : {"-bin", "-ihf"}) {
    // The read-write piece cannot be opened: the read-only one, already
    // written, goes too.
    ScratchDir fresh;
    fresh.write("a.o", good.build(ByteOrder::Little));
    // A directory named out.rw makes opening the read-write piece fail.
    ASSERT_EQ(std::system(("mkdir " + fresh.file("out.rw")).c_str()), 0);
    RunOptions o;
    o.cwd = fresh.path();
    auto r = run_tool(ZEL_TOOL_ZELLINK, {kind, "-split", "-nounused", "-o", "out", "a.o"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Can't open out.rw.\nZEL Linker: garbage output file out removed\n");
    EXPECT_FALSE(fresh.exists("out"));
    EXPECT_TRUE(fresh.exists("out.rw"));  // a directory is never removed

    // A relocation error: nothing is written, and pieces of an earlier run go.
    fresh.write("bad.o", bad.build(ByteOrder::Little));
    fresh.write("out.ro", std::string("old"));
    fresh.write("out.dat", std::string("old"));
    // -ro-base/-data choose the names out.ro and out.dat, as in SplitBinaryNames, so the stale
    // files are the ones this link would write.
    r = run_tool(ZEL_TOOL_ZELLINK, {kind, "-split", "-ro-base", "0", "-data", "0x1000", "-o", "out", "bad.o"}, o);
    EXPECT_EQ(r.status, 1);
    // Both removal lines must appear together and in this order.
    EXPECT_NE(r.err.find("ZEL Linker: garbage output file out.ro removed\n"
                         "ZEL Linker: garbage output file out.dat removed\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fresh.exists("out.ro"));
    EXPECT_FALSE(fresh.exists("out.dat"));
  }
}

TEST_F(Output, FailedLinkNeverRemovesWhatIsNotARegularFile) {
  ZofBuilder bad = code_object({0xE28F0000});  // ADD r0, pc, #0 cannot carry 0x101
  bad.area(0).relocs.push_back(reloc(0, 0x8B000000));
  bad.add_symbol({"k", kSymGlobal | kSymAbsolute, 0x101, ""});
  ScratchDir fresh;
  fresh.write("bad.o", bad.build(ByteOrder::Little));
  fresh.write("kept", std::string("user's file"));
  // link points at kept, so removing or writing through link would show up in kept's contents.
  ASSERT_EQ(::symlink("kept", fresh.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(fresh.file("fifo").c_str(), 0600), 0);
  RunOptions o;
  o.cwd = fresh.path();
  for (const char* out : {"link", "fifo"}) {
    auto r = run_tool(ZEL_TOOL_ZELLINK, {"-o", out, "bad.o"}, o);
    EXPECT_EQ(r.status, 1) << r.err;
    struct stat st;
    // lstat does not follow the symlink, so it checks that the link and the fifo themselves are
    // still in place.
    ASSERT_EQ(::lstat(fresh.file(out).c_str(), &st), 0) << out;
    EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) << out;
  }
  EXPECT_EQ(fresh.read("kept"), "user's file");
}

TEST_F(Output, IntelHex) {
  ZofBuilder b;
  AreaDef c = data_area("C", 36, kAreaReadOnly);
  b.add_area(c);
  write("a.o", b);
  // Fixing SOURCE_DATE_EPOCH pins the creation time in the header, so the expected text can be
  // exact.
  auto r = run({"-ihf", "a.o"}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 36 bytes make nine words, written as an 8-word record at word address 0 and a 1-word record at
  // 8. Checksums are 0x100 minus the byte sum: 0x08 → F8, 0x01 + 0x08 → F7, 0x01 → FF.
  EXPECT_EQ(dir.read("zif"),
            "# Created by  Version 4.46 (Z.E.L.) [Dec 16 1993]\n"
            "#         on Thu Jan  1 00:00:00 1970\n"
            "# RO segment based at 0x0\n\n"
            ":08 0000 00 0000000000000000000000000000000000000000000000000000000000000000 F8\n"
            ":01 0008 00 00000000 F7\n"
            ":00 0000 01 FF\n\n");
  // Words read as numbers in either byte order; the checksum covers them.
  b = ZofBuilder();
  AreaDef w = code_area("C", {0x12345678}, ByteOrder::Big);
  b.add_area(w);
  write("be.o", b, ByteOrder::Big);
  r = run({"-ihf", "-o", "be.hex", "be.o"}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(r.status, 0);
  // 0x01 + 0x12 + 0x34 + 0x56 + 0x78 = 0x115; 0x100 − 0x15 = 0xEB.
  EXPECT_NE(dir.read("be.hex").find(":01 0000 00 12345678 EB\n"), std::string::npos);
  // More than 0x10000 words cannot be addressed.
  b = ZofBuilder();
  // 0x40004 bytes are 0x10001 words, one word past the addressable limit.
  b.add_area(data_area("Big", 0x40004, kAreaReadOnly));
  write("big.o", b);
  r = run({"-ihf", "big.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Fatal) RO segment too large for Intel hex output", 0), 0u) << r.err;
}

TEST_F(Output, SplitIntelHexAndSeparateDataBase) {
  ZofBuilder b = code_object({0xEF000011});
  b.add_area(data_area("RW", 4));
  write("a.o", b);
  auto r = run({"-ihf", "-split", "-rw-base", "0x4000", "-nounused", "-o", "h", "a.o"}, {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 0x01 + 0xEF + 0x11 = 0x101, so the checksum is FF; the RW record sums to 0x01, which also
  // gives FF.
  EXPECT_NE(dir.read("h").find("# RO segment based at 0x0\n\n:01 0000 00 EF000011 FF\n:00 0000 01 FF\n"),
            std::string::npos)
      << dir.read("h");
  EXPECT_NE(dir.read("h.rw").find("# RW segment based at 0x4000\n\n:01 0000 00 00000000 FF\n:00 0000 01 FF\n"),
            std::string::npos)
      << dir.read("h.rw");
  // Without -split the data base cannot be applied to Intel hex, so it is only warned about.
  r = run({"-ihf", "-data", "0x4000", "-o", "h2", "a.o"});
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) -RW-base/-DATA incompatible with -IHF without -SPLIT\n"
                        "    (-RW-base/-DATA ignored).\n",
                        0),
            0u)
      << r.err;
  // A ZIF image with its data elsewhere: address mode + 256, data base word.
  r = run({"-data", "0x40000", "-nounused", "-o", "i", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Header word 12 (offset 0x30) is the address mode, 32, plus 256 when data is placed elsewhere;
  // word 13 (offset 0x34) holds the data base.
  EXPECT_EQ(word_at(bytes("i"), 0x30), 32u + 256u);
  EXPECT_EQ(word_at(bytes("i"), 0x34), 0x40000u);
}

TEST_F(Output, AbsurdSizesAreRefusedNotAllocated) {
  ZofBuilder b = code_object({0xEF000011});
  // The 0x80000000-byte zero area plus the 4-byte code word gives the 0x80000004 in the message.
  b.add_area(zero_area("Z", 0x80000000u));
  write("z.o", b);
  auto r = run({"-bin", "-nounused", "z.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Image too large for its output file (0x80000004 bytes).\n");
  b = code_object({0xEF000011});
  AreaDef d = data_area("D", 4);
  // 2^30 alignment pushes D about a gigabyte past the code, so the image is refused before any
  // buffer is allocated.
  d.align_power = 30;
  b.add_area(d);
  write("a.o", b);
  r = run({"-nounused", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Fatal) Image too large for its output file", 0), 0u) << r.err;
}

TEST_F(Output, AreaMap) {
  write("hello.o", code_object({0xEF000011}));
  auto r = run({"-map", "-o", "hello", "hello.o"});
  EXPECT_EQ(r.out,
            "\nAREA map of hello:\nBase     Size     Type     Name\n8080     4        CODE     C from object file "
            "hello.o\n");
}

TEST_F(Output, EntryChecks) {
  write("noentry.o", code_object({0xEF000011}, false));
  auto r = run({"noentry.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) No entry point for image.\nZEL Linker: garbage output file zif removed\n");
  r = run({"-entry", "0x8084", "noentry.o"});
  EXPECT_EQ(r.status, 1);
  // 0x8084 − 0x8000 = 0x84, the image size, which falls just outside the half-open range.
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) Entry offset 0x84 not in image range [0, 0x84).\n", 0), 0u) << r.err;
  r = run({"-entry", "0x8080", "noentry.o"});
  // 0x8080 is offset 0x80, inside the image, so an explicit entry makes the link succeed.
  EXPECT_EQ(r.status, 0) << r.err;
  write("a.o", code_object({0xEF000011, 0}));
  r = run({"-entry", "0x8084", "a.o"});
  // code_object marks an ENTRY by default, so giving -entry as well is a conflict.
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) Conflict between -entry option and ENTRY in AREA C\n", 0), 0u) << r.err;
  // Plain binary and Intel hex need no entry point.
  EXPECT_EQ(run({"-bin", "noentry.o"}).status, 0);
}

TEST_F(Output, PartialLinkObject) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    ZofBuilder a = code_object({0xEF000011}, true, order);
    a.add_symbol({"main", kSymGlobal, 0, "C"});
    write("a.o", a, order);
    ZofBuilder b;
    b.add_area(code_area("C", {0xE1A0F00E}, order));
    b.add_area(zero_area("Z", 8));
    b.add_symbol({"f", kSymGlobal, 0, "C"});
    b.add_symbol({"z", kSymLocal, 4, "Z"});
    write("b.o", b, order);
    auto r = run({"-zof", "-o", "p.o", "a.o", "b.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto p = bytes("p.o");
    EXPECT_EQ(word_at(p, 0, order), kChunkFileId);
    EXPECT_EQ(word_at(p, 4, order), 8u);
    EXPECT_EQ(word_at(p, 12 + 8, order), 140u);
    ZofView v;
    ASSERT_EQ(ZofView::open(p, v), ZofView::Status::Ok);
    EXPECT_EQ(v.order(), order);
    EXPECT_EQ(v.header().version, 311u);
    EXPECT_EQ(v.header().entry_area, 1u);
    std::string idfn(reinterpret_cast<const char*>(v.idfn().data), v.idfn().size);
    EXPECT_EQ(idfn, std::string("ZEL Linker\0 Version 4.46 (Z.E.L.)\0\0\0", 36));
    ASSERT_EQ(v.area_count(), 2u);
    // Both C areas merge into one 8-byte area, and Z keeps its 8 bytes.
    EXPECT_EQ(v.area_header(0).size, 8u);
    EXPECT_EQ(v.area_header(1).size, 8u);
    // The merged area's second word is b.o's instruction, so a.o's code comes first.
    EXPECT_EQ(word_at(p, std::size_t(v.areas()[0].contents.data - p.data()) + 4, order), 0xE1A0F00Eu);
    EXPECT_EQ(v.header().num_symbols, 2u);  // globals only without -d
    auto f = v.symbol(1);
    ASSERT_TRUE(f);
    EXPECT_EQ(*v.strings().at(f->name), "f");
    // f moves from 0 in b.o to 4, past a.o's word in the merged C.
    EXPECT_EQ(f->value, 4u);
    // The object decoder tool must read the partial link output without error.
    auto d = run_tool(ZEL_TOOL_DECZOF, {dir.file("p.o")});
    EXPECT_EQ(d.status, 0) << d.err;
    r = run({"-zof", "-d", "-o", "pd.o", "a.o", "b.o"});
    auto pd = bytes("pd.o");
    ASSERT_EQ(ZofView::open(pd, v), ZofView::Status::Ok);
    // With -d the local z is kept as a third symbol.
    EXPECT_EQ(v.header().num_symbols, 3u);
  }
  // A base address only applies to a final image.
  auto r = run({"-zof", "-b", "0x8000", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Can't set a base address for partially linked output.\n");
}

TEST_F(Output, ModuleRelocationCodeAndList) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    ZofBuilder a = code_object({0xEF000011, 0}, true, order);
    // The relocated word at offset 4 is expected both to hold the code's address and to appear in
    // the list.
    a.area(0).relocs.push_back(reloc(4, 0x8A000000));
    // The module asks for __RelocCode, which the linker supplies as code appended after the
    // module.
    a.add_symbol({"__RelocCode", kSymExternal, 0, ""});
    write("m.o", a, order);
    auto r = run({"-rmf", "-o", "mod", "m.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto m = bytes("mod");
    // Code at 8 (base 0x8000): its address is in the word, and listed.
    const uint32_t expected[] = {
        0xEF000011, 0x8008,  // the module, its word relocated
        0xE1A00000, 0xE59F1030, 0xE24FC00C, 0xE05C1001, 0x01A0F00E, 0xE59FC024, 0xE08CC001, 0xE28F2020,
        0xE4920004, 0xE3700001, 0xD1A0F00E, 0xE79C3000, 0xE0833001, 0xE78C3000, 0xEAFFFFF8,
        0x800C,  // the code's linked address + 4, as SUB ip, pc, #12 sees it
        0x8000,  // the image base
        4, 8 + 0x3C, 8 + 0x40, 0xFFFFFFFF,  // the list: the relocated word, then the two filled words
    };
    // The module is exactly these words; nothing follows the list's terminating −1.
    ASSERT_EQ(m.size(), sizeof expected);
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(word_at(m, 4 * i, order), expected[i]) << i;
  }
  auto r = run({"-rmf", "-map", "-o", "mod", "m.o"});
  // In a module the map shows C at base 0, with its 8 bytes.
  EXPECT_NE(r.out.find("\n0        8        CODE     C from object file m.o\n"), std::string::npos) << r.out;
}

TEST_F(Output, ImageObjectForADebugAgent) {
  ZofBuilder a = code_object({0xEF000011});
  a.add_area(zero_area("Z", 8));
  write("a.o", a);
  auto r = run({"-dde", "-dbug", "-o", "img.o", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  ZofView v;
  auto img = bytes("img.o");
  ASSERT_EQ(ZofView::open(img, v), ZofView::Status::Ok);
  ASSERT_EQ(v.area_count(), 3u);
  // The debug-agent object presents the image as areas: the read-only part is named Image$$RO and
  // keeps the image base 0x8000.
  EXPECT_EQ(*v.strings().at(v.area_header(0).name), "Image$$RO");
  EXPECT_EQ(v.area_header(0).base, 0x8000u);
  // The zero-initialised part stays an area of its own, 8 bytes long, with its zero-init attribute
  // set.
  EXPECT_TRUE(v.area_header(2).is(kAreaZeroInit));
  EXPECT_EQ(v.area_header(2).size, 8u);
}

}  // namespace
}  // namespace zel::test
