// Overlaid images end to end: the fixture program (root, a small overlay
// manager in assembly, two segments sharing one address range and calling
// each other) is assembled, linked and run on the simulator; the tables,
// partitions, output files and every error of the overlay link are checked
// through the tools' files and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/byte_order.h"
#include "link/tests/assembled_fixture.h"
#include "testlib/run_tool.h"

namespace zel::test {
namespace {

class Overlay : public AssembledFixture {
 protected:
  Overlay() : AssembledFixture("overlay", {"manager", "root", "a1", "b1"}) {}
  RunResult link(const std::string& description, std::vector<std::string> objects,
                 std::vector<std::string> options = {}) {
    dir.write("ov.txt", description);
    std::vector<std::string> args = {"-OV", "ov.txt", "-o", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), objects.begin(), objects.end());
    return run_tool(ZEL_TOOL_ZELLINK, args, in_dir());
  }
  // name -> value from a -Symbols - listing.
  static std::map<std::string, uint32_t> symbols(const std::string& listing) {
    std::map<std::string, uint32_t> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string name, value;
      if (!(fields >> name >> value) || value.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
      out[name] = uint32_t(std::stoul(value, nullptr, 16));
    }
    return out;
  }
  const std::vector<std::string> program = {"root.o", "manager.o", "a1.o", "b1.o"};
};

TEST_F(Overlay, SegmentsSharingAnAddressRangeCallEachOtherOnTheSimulator) {
  RunResult r = link("; two segments of one partition\nov_a a1.o\nov_b b1.o\n", program, {"-MAP"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* f : {"out/root", "out/ov_a", "out/ov_b"}) EXPECT_TRUE(dir.exists(f)) << f;
  // The map is printed for the root, then for each segment; both segments
  // start at the same address.
  std::size_t a = r.out.find("AREA map of out/ov_a:"), b = r.out.find("AREA map of out/ov_b:");
  ASSERT_LT(r.out.find("AREA map of out/root:"), a);
  ASSERT_LT(a, b) << r.out;
  std::string base_a = r.out.substr(r.out.find('\n', r.out.find('\n', a) + 1) + 1, 8);
  std::string base_b = r.out.substr(r.out.find('\n', r.out.find('\n', b) + 1) + 1, 8);
  EXPECT_EQ(base_a, base_b);

  // Root -> fa (ov_a) -> fb (ov_b, replacing ov_a) -> back into the reloaded
  // ov_a; root -> fb; fa through a pointer (its table entry).
  RunOptions o;
  o.cwd = dir.file("out");
  RunResult run = run_tool(ZEL_TOOL_ZELRUN, {"root"}, o);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ABa7B2ABa1\n");
}

TEST_F(Overlay, RootTablesHeadersAndBranchTables) {
  RunResult r = link("ov_a a1.o\nov_b b1.o\n", program, {"-Symbols", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto sym = symbols(r.out);
  // The listing names each symbol's segment.
  auto line_of = [&](const std::string& name) {
    std::size_t at = r.out.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line_of("fa").find(" in segment ov_a"), std::string::npos) << r.out;
  EXPECT_NE(line_of("fb").find(" in segment ov_b"), std::string::npos) << r.out;
  std::vector<uint8_t> root = dir.read_bytes("out/root");
  std::vector<uint8_t> seg_a = dir.read_bytes("out/ov_a");
  // Each segment has two entries (its area symbol and its function): tables
  // of 36 x 2 + 4 x 4 + 4 x 2 x 1 = 96 bytes after the root's data, then
  // the partition.
  uint32_t table_a = sym["Image$$RW$$Base"], base = 0x8000;
  // The root's zero-initialised part (the manager's 1024 bytes of
  // Overlay$$Data) lies between the tables and the partition.
  uint32_t table_b = table_a + 36 + 8 + 4, segment = table_a + 96 + 1024;
  EXPECT_EQ(sym["fa"], segment);
  EXPECT_EQ(sym["fb"], segment);
  auto word = [&](uint32_t address) { return load32(root.data() + (address - base), ByteOrder::Little); };
  struct Expect {
    uint32_t address, value;
  } rows[] = {
      {table_a, 0xE50FE008}, {table_a + 4, 0xE50FE008}, {table_a + 8, 0xE50FE008},
      {table_a + 16, 8},     {table_a + 20, segment},    {table_a + 24, segment + uint32_t(seg_a.size()) - 8},
      {table_a + 28, 0x615F766F},  // "ov_a"
      {table_a + 40, 4},     {table_a + 44, table_b + 8 + 8},  // ov_b's header word 1
      {table_b + 44, table_a + 8 + 8},
  };
  for (const Expect& e : rows) EXPECT_EQ(word(e.address), e.value) << std::hex << e.address;
  // Word 0 of the header calls the manager's loader.
  uint32_t bl = word(table_a + 12);
  EXPECT_EQ(bl >> 24, 0xEBu);
  EXPECT_EQ(table_a + 12 + 8 + (uint32_t(int32_t(bl << 8) >> 6)), sym["Image$$load_seg"]);
  // The ZIF header's word 2 calls the manager's set-up.
  uint32_t init = load32(root.data() + 8, ByteOrder::Little);
  EXPECT_EQ(base + 8 + 8 + (uint32_t(int32_t(init << 8) >> 6)), sym["Image$$overlay_init"]);
  // ov_a's branch table: entry k branches, from the root table, to its symbol.
  uint32_t fa_branch = load32(seg_a.data() + seg_a.size() - 4, ByteOrder::Little);
  EXPECT_EQ(table_a + 4 + 4 + 8 + (uint32_t(int32_t(fa_branch << 8) >> 6)), sym["fa"]);
}

TEST_F(Overlay, PartitionsFollowSegmentNames) {
  struct Case {
    const char* description;
    bool same_base;
  } cases[] = {
      {"ova a1.o\novb b1.o\n", false},
      {"ov_a a1.o\nov_b b1.o\n", true},
      {"AB a1.o\nA_x b1.o\n", true},   // A_x joins AB's partition
      {"A_x a1.o\nAB b1.o\n", false},  // AB does not join A_x's
  };
  for (const Case& c : cases) {
    RunResult r = link(c.description, program, {"-Symbols", "-"});
    ASSERT_EQ(r.status, 0) << c.description << r.err;
    auto sym = symbols(r.out);
    if (c.same_base) {
      EXPECT_EQ(sym["fa"], sym["fb"]) << c.description;
    } else {
      // The second partition starts after the first (ov_a: 0x34 bytes and
      // two branch words).
      EXPECT_EQ(sym["fb"], sym["fa"] + 0x34 + 8) << c.description;
    }
  }
  // A second line naming a segment adds to it.
  std::filesystem::remove_all(dir.file("out"));
  RunResult r = link("ov_a a1.o\nov_a b1.o\n", program, {"-Symbols", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("out/ov_a"));
  EXPECT_FALSE(dir.exists("out/ov_b"));
}

// -Relocatable: every partition at 0, relative partition words in the
// root's tables, and a relocation list after each segment's branch table
// whose entries carry what each field refers to in bits 30-28.
TEST_F(Overlay, RelocatableSegmentsAtZeroWithTheirRelocationLists) {
  RunResult r = link("ov_a a1.o\nov_b b1.o\n", program, {"-Relocatable", "-Symbols", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto sym = symbols(r.out);
  EXPECT_EQ(sym["fa"], 0u);
  EXPECT_EQ(sym["fb"], 0u);
  uint32_t base = 0x8000, table_a = sym["Image$$RW$$Base"], table_b = table_a + 48;
  std::vector<uint8_t> root = dir.read_bytes("out/root"), seg_a = dir.read_bytes("out/ov_a");
  auto word = [](const std::vector<uint8_t>& b, uint32_t at) { return load32(b.data() + at, ByteOrder::Little); };
  auto root_word = [&](uint32_t address) { return word(root, address - base); };
  EXPECT_EQ(root_word(table_a + 20), 0u);     // the segment's base
  EXPECT_EQ(root_word(table_a + 24), 0x34u);  // its limit
  EXPECT_EQ(root_word(table_a + 44), table_b - table_a);
  EXPECT_EQ(root_word(table_b + 44), table_a - table_b);
  // ov_a: 0x34 bytes of code, two branch words, then the list: the BL to
  // fb's entry in the root (code 3), the branch words (code 7), -1.
  ASSERT_EQ(seg_a.size(), 0x34u + 8 + 16);
  const uint32_t list[] = {0x30000010, 0x70000034, 0x70000038, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(seg_a, 0x3C + 4 * i), list[i]) << i;
  // The BL holds the distance to fb's entry (ov_b's first) less the image base.
  uint32_t bl = word(seg_a, 0x10);
  EXPECT_EQ(0x10 + 8 + (uint32_t(int32_t(bl << 8) >> 6)), table_b + 4 - base);
  // The branch word for fa (entry 1): as if at the root's entry, plus the base.
  uint32_t branch = word(seg_a, 0x38);
  EXPECT_EQ(table_a + 4 + 4 + 8 + (uint32_t(int32_t(branch << 8) >> 6)), sym["fa"] + base);
  // The manager loads the segments after the root and relocates them by
  // their lists: the program runs as the absolute one does.
  RunOptions o;
  o.cwd = dir.file("out");
  RunResult run = run_tool(ZEL_TOOL_ZELRUN, {"root"}, o);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ABa7B2ABa1\n");
}

TEST_F(Overlay, PlainBinaryRootAndRefusedOutputs) {
  RunResult r = link("ov_a a1.o\nov_b b1.o\n", program, {"-BIN", "-Symbols", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto sym = symbols(r.out);
  // No header: the partition follows the root's bytes, zero-initialised part included.
  EXPECT_EQ(sym["fa"], uint32_t(dir.read_bytes("out/root").size()));
  EXPECT_TRUE(dir.exists("out/ov_b"));
  struct Case {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"-IHF"}, "ZEL Linker: (Fatal) -OVerlay needs a ZIF image or plain binary output.\n"},
      {{"-BIN", "-SPLIT"}, "ZEL Linker: (Fatal) -OVerlay needs a ZIF image or plain binary output.\n"},
      {{"-RMF"}, "ZEL Linker: (Fatal) -OVerlay needs a ZIF image or plain binary output.\n"},
      {{"-RW-base", "0x100000"}, "ZEL Linker: (Fatal) -OVerlay incompatible with -RW-base/-DATA.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.file("out"));
    RunResult refused = link("ov_a a1.o\nov_b b1.o\n", program, c.options);
    EXPECT_EQ(refused.status, 1) << c.options[0];
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1), c.message) << c.options[0];
    EXPECT_FALSE(dir.exists("out/root")) << c.options[0];
  }
}

// The linker makes Overlay$$Data, 1024 zero bytes in the root, for the
// manager (whose state lives there); an object may ask for it larger.
TEST_F(Overlay, OverlayDataIsACommonAreaOfTheRoot) {
  RunResult r = link("ov_a a1.o\nov_b b1.o\n", program, {"-MAP"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t root = r.out.find("AREA map of out/root:"), segment = r.out.find("AREA map of out/ov_a:");
  std::size_t line = r.out.find(" 400      ZERO     Overlay$$Data\n", root);
  EXPECT_LT(line, segment) << r.out;
  source("bigdata", "        AREA    |Overlay$$Data|, DATA, COMMON\n        %       2048\n        END\n");
  std::vector<std::string> objects = program;
  objects.push_back("bigdata.o");
  r = link("ov_a a1.o\nov_b b1.o\n", objects, {"-MAP"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 800      ZERO     Overlay$$Data\n"), std::string::npos) << r.out;
}

TEST_F(Overlay, LongSegmentNameIsCutAndWrittenUnderItsShortName) {
  RunResult r = link("abcdefghijkl a1.o\nov_b b1.o\n", program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "ZEL Linker: (Warning) Overlay segment name abcdefghijkl too long - truncated to 10 characters.\n"
            "ZEL Linker: finished,  0 informational, 1 warning and 0 error messages.\n");
  EXPECT_TRUE(dir.exists("out/abcdefghij"));
}

TEST_F(Overlay, DescriptionAndPlacementErrors) {
  struct Case {
    std::string description;
    std::vector<std::string> objects;
    std::string message;  // first line of standard error
  } cases[] = {
      {"ov_a a1.o(\n", program, "ZEL Linker: (Fatal) ov.txt, line 1: newline in area list - use '' to continue line."},
      {"ov_a (a1code)\n", program, "ZEL Linker: (Fatal) ov.txt, line 1: misplaced '('."},
      {"\nov_a a1.o)\n", program, "ZEL Linker: (Fatal) ov.txt, line 2: misplaced ')' or ','."},
      {"ov_a a1.o \\ b1.o\n", program, "ZEL Linker: (Fatal) ov.txt, line 1: misplaced ''."},
      {"ov_a\x01 a1.o\n", program, "ZEL Linker: (Fatal) ov.txt, line 1: innvalid character, code 1."},
      {"ov_a m.o\n", program, "ZEL Linker: (Error) Overlay module m.o not found."},
      {"ov_a a1.o(nosuch)\n", program, "ZEL Linker: (Error) Overlay AREA a1.o(nosuch) not found."},
      // Segment names become file names in the output directory.
      {"../x a1.o\n", program,
       "ZEL Linker: (Fatal) ov.txt, line 1: overlay segment name ../x can't name a file in the output directory."},
      {"root a1.o\n", program,
       "ZEL Linker: (Fatal) ov.txt, line 1: overlay segment name root can't name a file in the output directory."},
      {"a:b a1.o\n", program,
       "ZEL Linker: (Fatal) ov.txt, line 1: overlay segment name a:b can't name a file in the output directory."},
      // The manager must be linked.
      {"ov_a a1.o\n", {"root.o", "a1.o", "b1.o"}, "ZEL Linker: (Error) Undefined symbol(s)."},
      // The entry point must be resident.
      {"ov_r root.o\n", program, "ZEL Linker: (Error) Entry point is not in root segment."},
  };
  for (const Case& c : cases) {
    RunResult r = link(c.description, c.objects);
    EXPECT_NE(r.status, 0) << c.description;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << c.description << r.err;
    EXPECT_FALSE(dir.exists("out/root")) << c.description;
    EXPECT_FALSE(dir.exists("x")) << c.description;
  }
  RunResult r = link("ov_a a1.o\n", {"root.o", "a1.o", "b1.o"});
  EXPECT_NE(r.err.find("    Image$$load_seg.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("    Image$$overlay_init.\n"), std::string::npos) << r.err;
  r = run_tool(ZEL_TOOL_ZELLINK, {"-OV", "none.txt", "root.o"}, in_dir());
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "ZEL Linker: (Fatal) Can't open none.txt.");
}

TEST_F(Overlay, DataOfAnotherSegment) {
  source("d", "        AREA |ddata|, DATA\n        EXPORT dval\ndval    DCD 5\n"
              "        AREA |dcode|, CODE, READONLY\n        EXPORT fd\nfd      MOV pc, lr\n        END\n");
  source("u", "        AREA |ucode|, CODE, READONLY\n        IMPORT dval\n        EXPORT fu\n"
              "fu      LDR r0, =dval\n        MOV pc, lr\n        END\n");
  source("m", "        AREA |mcode|, CODE, READONLY\n        IMPORT fu\n        IMPORT fd\n        ENTRY\n"
              "        BL fu\n        BL fd\n        LDR r0, =dval\n        SWI 0x11\n        IMPORT dval\n        END\n");
  std::vector<std::string> objs = {"m.o", "manager.o", "d.o", "u.o"};
  // Same partition: an error, and no output.
  RunResult r = link("a_1 d.o(ddata,dcode)\na_2 u.o\n", objs);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ZEL Linker: (Error) u.o(ucode) refers to non-coresident data.\n"), std::string::npos)
      << r.err;
  EXPECT_FALSE(dir.exists("out/root"));
  // Another partition, or the root: a warning each.
  r = link("a_1 d.o(ddata, dcode)\nb u.o\n", objs);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ZEL Linker: (Warning) u.o(ucode) refers to non-coresident data.\n"), std::string::npos);
  EXPECT_NE(r.err.find("ZEL Linker: (Warning) m.o(mcode) refers to non-coresident data.\n"), std::string::npos);
}

TEST_F(Overlay, LibraryCodeJoinsASegmentOnlyWhenAllItsCallersAreThere) {
  // hfun (a library member) calls only into ov_a.
  source("h", "        AREA |hcode|, CODE, READONLY\n        EXPORT hfun\n        IMPORT fa\n"
              "hfun    STMFD sp!, {lr}\n        BL fa\n        LDMFD sp!, {pc}\n        END\n");
  source("x", "        AREA |xcode|, CODE, READONLY\n        EXPORT xf\n        IMPORT hfun\n"
              "xf      B hfun\n        END\n");
  source("m", "        AREA |mcode|, CODE, READONLY\n        IMPORT xf\n        IMPORT hfun\n        ENTRY\n"
              "        BL xf\n        SWI 0x11\n        END\n");
  source("r", "        AREA |rcode|, CODE, READONLY\n        IMPORT hfun\n        ENTRY\n"
              "        BL hfun\n        SWI 0x11\n        END\n");
  RunResult lib = run_tool(ZEL_TOOL_ZELLIB, {"-c", "h.zlf", "h.o"}, in_dir());
  ASSERT_EQ(lib.status, 0) << lib.out << lib.err;
  // Called from ov_a only: it joins ov_a.
  RunResult r = link("ov_a a1.o x.o\nov_b b1.o\n", {"m.o", "manager.o", "a1.o", "b1.o", "x.o", "h.zlf"},
                     {"-Symbols", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" in segment ov_a\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nhfun "), std::string::npos) << r.out;
  EXPECT_NE(r.out.substr(r.out.find("\nhfun ")).find(" in segment ov_a\n"), std::string::npos) << r.out;
  // Called from the root as well: a direct call could find ov_b resident,
  // so it stays in the root.
  r = link("ov_a a1.o\nov_b b1.o\n", {"r.o", "manager.o", "a1.o", "b1.o", "h.zlf"}, {"-Symbols", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string hline = r.out.substr(r.out.find("\nhfun ") + 1);
  hline = hline.substr(0, hline.find('\n'));
  EXPECT_EQ(hline.find("segment"), std::string::npos) << hline;
}

TEST_F(Overlay, SegmentNeverOverwritesAnInput) {
  // Output directory "." and a segment named after an input object.
  dir.write("ov.txt", "a1.o a1.o\nov_b b1.o\n");
  std::vector<uint8_t> before = dir.read_bytes("a1.o");
  RunResult r = run_tool(ZEL_TOOL_ZELLINK, {"-OV", "ov.txt", "root.o", "manager.o", "a1.o", "b1.o"}, in_dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(Error) Overlay output ./a1.o would overwrite input file a1.o."), std::string::npos) << r.err;
  EXPECT_EQ(dir.read_bytes("a1.o"), before);
  EXPECT_FALSE(dir.exists("root"));
  EXPECT_FALSE(dir.exists("ov_b"));
}

TEST_F(Overlay, SegmentNeverOverwritesItsDescription) {
  dir.write("ov.txt", "ov.txt a1.o\nov_b b1.o\n");
  RunResult r = run_tool(ZEL_TOOL_ZELLINK, {"-OV", "ov.txt", "root.o", "manager.o", "a1.o", "b1.o"}, in_dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(Error) Overlay output ./ov.txt would overwrite input file ov.txt."), std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("ov.txt"), "ov.txt a1.o\nov_b b1.o\n");
  EXPECT_FALSE(dir.exists("root"));
}

}  // namespace
}  // namespace zel::test
