// Black-box tests of reading the inputs: identification, byte order,
// qualifiers, library scanning and hostile files.
#include "link/tests/link_fixtures.h"

namespace zel::test {
namespace {

// main.o: entry code that calls f (BL, new form) and refers to nothing else.
ZofBuilder main_calling(const char* callee, uint32_t attributes = kSymExternal, ByteOrder order = ByteOrder::Little) {
  ZofBuilder b = code_object({0xEBFFFFFE}, true, order);
  // The relocation at offset 0 and the external callee symbol are what a later library scan has to
  // satisfy.
  b.area(0).relocs.push_back(reloc(0, 0x8F000000));
  b.add_symbol({callee, attributes, 0, ""});
  return b;
}

// A member defining `def` (at its code start) and optionally calling `ref`.
std::vector<uint8_t> member(const char* area, const char* def, const char* ref = nullptr,
                            ByteOrder order = ByteOrder::Little) {
  ZofBuilder b;
  b.add_area(code_area(area, {0xEBFFFFFE}, order));
  b.add_symbol({def, kSymGlobal, 0, area});
  if (ref) {
    // The call to ref is what makes loading this member pull in another member on a later pass.
    b.area(0).relocs.push_back(reloc(0, 0x8F000001));
    b.add_symbol({ref, kSymExternal, 0, ""});
  }
  return b.build(order);
}

class Inputs : public LinkTest {
 protected:
  // A library made by the librarian from files already in the directory
  // (each member is named after its file).
  void make_library(const std::string& name, std::vector<std::string> members) {
    // The librarian takes -c and the library name ahead of the member files, which must already
    // exist in the scratch directory. ASSERT_EQ only returns from this helper, so callers carry on
    // after a failed build.
    members.insert(members.begin(), {"-c", name});
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = run_tool(ZEL_TOOL_ZELLIB, members, o);
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

TEST_F(Inputs, DuplicateFileIsLinkedOnce) {
  write("a.o", code_object({0xEF000011}));
  auto r = run({"a.o", "a.o"});
  EXPECT_EQ(r.status, 0);
  // The whole of stderr is compared, so the summary line's spacing and counts are checked too.
  EXPECT_EQ(r.err,
            "ZEL Linker: (Warning) Duplicate file a.o ignored.\n"
            "ZEL Linker: finished,  0 informational, 1 warning and 0 error messages.\n");
  // The zif holds a single copy of a.o: 128 header bytes plus one 4-byte code word make 132, where
  // two copies would make 136.
  EXPECT_EQ(bytes("zif").size(), 132u);
}

// ZEL_DIAGNOSTICS=editor: "zellink: warning: text", and the summary as ever.
TEST_F(Inputs, EditorFormDiagnostics) {
  write("a.o", code_object({0xEF000011}));
  RunOptions o;
  o.cwd = dir.path();
  o.env = {"ZEL_DIAGNOSTICS=editor"};
  // run_tool is called directly so that the environment entry can be passed in RunOptions.
  RunResult r = run_tool(ZEL_TOOL_ZELLINK, {"a.o", "a.o"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "zellink: warning: Duplicate file a.o ignored.\n"
            "ZEL Linker: finished,  0 informational, 1 warning and 0 error messages.\n");
}

TEST_F(Inputs, IdentificationFailures) {
  write("b.o", code_object({0xEF000011}, true, ByteOrder::Big), ByteOrder::Big);
  write("l.o", code_object({0xEF000011}));
  // Seven bytes, too few to be read as either kind of input; the file must be refused rather than
  // read past its end.
  dir.write("short", std::string("\xC5\xC6\xCB\xC3\0\0\0", 7));
  dir.write("text", std::string("hello, world\n"));
  ZofBuilder none;
  std::vector<uint8_t> no_head = none.build(ByteOrder::Little);
  // Overwrites eight bytes at offset 12 of an otherwise valid empty object, which is then refused
  // as not an object or library.
  std::copy_n("XBJ_HEAD", 8, no_head.begin() + 12);
  dir.write("nohead", no_head);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"b.o", "l.o"}, "l.o has the opposite byte order to the preceding objects."},
      {{"short"}, "short is not an object or library file."},
      {{"l.o", "text"}, "text is not an object or library file."},
      {{"nohead"}, "nohead is not an object or library file."},
      {{"missing.o"}, "File missing.o not found."},
      {{"l.o/l"}, "/a or /l qualifier on ZOF, a.out or .ar file l.o."},
  };
  // b.o sets the byte order, so l.o after it is refused. Every case is fatal, exits with status 1
  // and leaves no zif behind.
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, "ZEL Linker: (Fatal) " + c.message + "\n");
    EXPECT_FALSE(dir.exists("zif"));
  }
}

TEST_F(Inputs, BigEndianObjectsLink) {
  write("b.o", code_object({0xEF000011}, true, ByteOrder::Big), ByteOrder::Big);
  auto r = run({"b.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto image = bytes("zif");
  // Both words are read big-endian: the header word at 12 and the code word at 128 keep the
  // input's byte order in the image.
  EXPECT_EQ(word_at(image, 12, ByteOrder::Big), 0xEB00001Bu);
  EXPECT_EQ(word_at(image, 128, ByteOrder::Big), 0xEF000011u);
}

TEST_F(Inputs, LibraryMembersLoadOverSeveralPasses) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    // Each pass rewrites main.o, B, A and lib in place in the chosen order.
    write("main.o", main_calling("f", kSymExternal, order), order);
    dir.write("B", member("CB", "g", nullptr, order));
    dir.write("A", member("CA", "f", "g", order));
    // B is stored before A, so the first scan finds only f in A. g becomes referenced only once A
    // is loaded, which forces the re-scan that picks up B; a last re-scan finds nothing new.
    make_library("lib", {"B", "A"});
    const std::string expected =
        "ZEL Linker:   Loading object file main.o.\n"
        "ZEL Linker:   Scanning library lib for referenced modules.\n"
        "ZEL Linker:     Loading A to resolve f.\n"
        "ZEL Linker:   Re-scanning library lib for referenced modules.\n"
        "ZEL Linker:     Loading B to resolve g.\n"
        "ZEL Linker:   Re-scanning library lib for referenced modules.\n"
        "ZEL Linker: Opening output file zif.\n";
    // Giving the library before main.o yields the same trace, so scanning waits until the objects
    // are loaded instead of happening at the library's place in the arguments.
    for (auto args : {std::vector<std::string>{"-v", "main.o", "lib"}, {"-v", "lib", "main.o"}}) {
      auto r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      // Only the prefix up to the output file line is compared, leaving later messages free.
      EXPECT_EQ(r.err.substr(0, expected.size()), expected);
      // main's BL at 0x8080 reaches A's f at 0x8084 (areas sort C, CA, CB).
      EXPECT_EQ(word_at(bytes("zif"), 128, order), 0xEBFFFFFFu);
    }
  }
}

TEST_F(Inputs, LibrarySymbolTableStates) {
  write("main.o", main_calling("f"));
  ZlfWriter lib;
  lib.add("A", member("CA", "f"));
  lib.symbol_table = false;
  dir.write("nosymt", lib.build());
  lib.symbol_table = true;
  // The library time exceeds the symbol table time only through the high word. The low words
  // compare the other way (1 against 0xFFFFFFFF), so the staleness warning shows that the
  // comparison covers both words.
  lib.lib_time = 0x1'0000'0001ull;
  lib.symt_time = 0x0'FFFF'FFFFull;
  dir.write("stale", lib.build());
  auto r = run({"main.o", "nosymt", "-map"});
  EXPECT_EQ(r.status, 0);
  // rfind(text, 0) == 0 is a starts-with check: the warning must be the first line.
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) Library nosymt has no symbol table.\n", 0), 0u) << r.err;
  // Even with a missing symbol table, member A is still found and loaded to resolve f.
  EXPECT_NE(r.out.find("CA from object file A"), std::string::npos);
  r = run({"main.o", "stale", "-map"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) Out of date symbol table in library stale.\n", 0), 0u) << r.err;
  EXPECT_NE(r.out.find("CA from object file A"), std::string::npos);
}

TEST_F(Inputs, LibraryQualifiersAndOldLibraries) {
  write("main.o", main_calling("f"));
  ZlfWriter lib;
  lib.add("A", member("CA", "f"));
  lib.add("U", member("CU", "unused"));
  dir.write("lib.zlf", lib.build());
  // -nounused keeps unreferenced areas in the map, so an absent CU means member U was never
  // loaded. /l scans the library instead of loading it, and warns as an old-style qualifier.
  auto r = run({"main.o", "lib.zlf/l", "-map", "-nounused"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) Old style /a or /l qualifier on library lib.zlf.\n", 0), 0u);
  EXPECT_EQ(r.out.find("CU"), std::string::npos);
  // /A loads every member, so CU appears although nothing refers to unused.
  r = run({"main.o", "lib.zlf/A", "-map", "-nounused"});
  EXPECT_NE(r.out.find("CU from object file U"), std::string::npos);
  // An old library (no LIB_VRSN) loads whole unless scanned with /l or -L;
  // its index names members by their position in LIB_DIRY.
  lib.version_chunk = false;
  dir.write("old.zlf", lib.build());
  r = run({"main.o", "old.zlf", "-map", "-nounused"});
  EXPECT_NE(r.out.find("CU from object file U"), std::string::npos);
  // Positions count unused directory entries too.
  for (bool leading_unused : {false, true}) {
    lib.leading_unused = leading_unused;
    dir.write("old.zlf", lib.build());
    // -L forces a scan of the old library, so only A, which defines f, comes in.
    r = run({"main.o", "-L", "old.zlf", "-map", "-nounused"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("CA from object file A"), std::string::npos) << leading_unused;
    EXPECT_EQ(r.out.find("CU"), std::string::npos) << leading_unused;
  }
}

TEST_F(Inputs, WeakReferences) {
  // A weak reference alone leaves the library member out; a strong one in
  // any object, before or after the weak one, loads it. Weak imports carry
  // the value 1, as the assembler writes them.
  ZofBuilder weak = code_object({0xEBFFFFFE}, true);
  weak.area(0).relocs.push_back(reloc(0, 0x8F000000));
  weak.add_symbol({"f", kSymExternal | kSymWeak, 1, ""});
  write("main.o", weak);
  ZofBuilder strong;
  strong.add_area(code_area("S", {0xEBFFFFFE}));
  strong.area(0).relocs.push_back(reloc(0, 0x8F000000));
  strong.add_symbol({"f", kSymExternal, 0, ""});
  write("s.o", strong);
  dir.write("A", member("CA", "f"));
  make_library("lib", {"A"});
  auto r = run({"main.o", "lib", "-map", "-nounused"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only main.o's weak reference to f exists here, so A stays out.
  EXPECT_EQ(r.out.find("CA from object file A"), std::string::npos) << r.out;
  // Both command orders load A: the strong reference from s.o counts whether it comes before or
  // after the weak one.
  for (const std::vector<std::string>& order : {std::vector<std::string>{"main.o", "s.o", "lib", "-map"},
                                                std::vector<std::string>{"s.o", "main.o", "lib", "-map"}}) {
    r = run(order);
    EXPECT_EQ(r.status, 0) << order[0] << r.err;
    EXPECT_NE(r.out.find("CA from object file A"), std::string::npos) << order[0];
  }
  // Unresolved: no error, and the BL holds target 0.
  r = run({"main.o", "-o", "weak"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The BL sits at 0x8080 and targets 0: 0 - 0x8080 - 8 = -0x8088. Shifted right by 2 and cut to
  // 24 bits, that gives 0xFFDFDE, so the word is 0xEBFFDFDE.
  EXPECT_EQ(word_at(bytes("weak"), 128), 0xEB000000u | ((0u - 0x8080u - 8u) >> 2 & 0xFFFFFF));
}

TEST_F(Inputs, SpecialFirstObject) {
  ZofBuilder special;
  special.add_area(code_area("ZIF_RELOC", {0x11111111}));
  special.add_area(code_area("C", {0}));
  write("h.o", special);
  write("a.o", code_object({0xEF000011}));
  auto r = run({"h.o", "a.o"});
  // A first object holding ZIF_RELOC followed by another area is rejected as out of specification,
  // with status 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) Special ZOF file h.o out of specification.\n", 0), 0u) << r.err;

  // A header template given in the other word order is turned round; its
  // words survive where the linker does not fill them in.
  ZofBuilder header;
  AreaDef hdr;
  hdr.name = "ZIF_HDR";
  hdr.contents.assign(128, 0);
  // The template's words are stored big-endian while a.o is little-endian. Reading 0x12345678 back
  // at 0x38 shows that the template was turned round.
  store32(hdr.contents.data(), 0xE1A00000, ByteOrder::Big);
  store32(hdr.contents.data() + 0x38, 0x12345678, ByteOrder::Big);
  header.add_area(hdr);
  header.add_area(code_area("ZIF_RELOC", {0xAAAAAAAA, 0xBBBBBBBB}));
  write("h2.o", header);
  r = run({"h2.o", "a.o", "-relocatable"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto image = bytes("zif");
  EXPECT_EQ(word_at(image, 0x38), 0x12345678u);
  EXPECT_EQ(word_at(image, 0x40), 0u);  // the template's own word
  // The ZIF_RELOC words follow the 4-byte code at 128, landing at 132 and 136.
  EXPECT_EQ(word_at(image, 132), 0xAAAAAAAAu);
  EXPECT_EQ(word_at(image, 136), 0xBBBBBBBBu);
  EXPECT_EQ(word_at(image, 140), 0xFFFFFFFFu);

  // Module relocation code from ZMF_RELOC: its last two words take the
  // code's linked address and the image base.
  ZofBuilder module_code;
  module_code.add_area(code_area("ZMF_RELOC", {0x11111111, 0x22222222, 0, 0}));
  write("h3.o", module_code);
  ZofBuilder m = code_object({0xEF000011, 0});
  m.area(0).relocs.push_back(reloc(4, 0x8A000000));
  m.add_symbol({"__RelocCode", kSymExternal, 0, ""});
  write("m.o", m);
  r = run({"h3.o", "m.o", "-rmf", "-o", "mod"});
  ASSERT_EQ(r.status, 0) << r.err;
  // m's two words sit at 0x8000 and 0x8004, so the ZMF_RELOC code links at 0x8008. That value
  // fills m's word relocated against __RelocCode and the code's third word; the fourth word takes
  // the base 0x8000.
  const uint32_t expected[] = {0xEF000011, 0x8008, 0x11111111, 0x22222222, 0x8008, 0x8000, 4, 16, 20, 0xFFFFFFFF};
  auto module = bytes("mod");
  // The size is checked exactly: the module has no header and holds nothing beyond these ten
  // words.
  ASSERT_EQ(module.size(), sizeof expected);
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(word_at(module, 4 * i), expected[i]) << i;
}

TEST_F(Inputs, HostileFilesAreCorruptNotCrashes) {
  write("main.o", main_calling("f"));
  std::vector<uint8_t> good = member("CA", "f");
  // Builds a good one-member library, opens it as a chunk file only to locate chunks, then lets
  // the lambda patch one field of the bytes in place.
  auto corrupt_lib = [&](auto patch) {
    ZlfWriter lib;
    lib.add("A", good);
    std::vector<uint8_t> bytes = lib.build();
    ChunkFile cf;
    EXPECT_EQ(ChunkFile::open(bytes, cf), ChunkStatus::Ok);
    patch(bytes, cf);
    return bytes;
  };
  // Data offset of the named chunk inside the built library bytes.
  auto at = [](const ChunkFile& cf, const char* id) { return cf.entries()[std::size_t(cf.find(id))].offset; };
  // The cases set a LIB_DIRY word to zero or to nearly 2 GiB, set the first OFL_SYMT word to 99 or
  // the first LIB_DIRY word to 0x10000, and fill OFL_SYMT bytes 12 to 15 with 'x' so no NUL
  // follows.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> libs = {
      {"zero_length", corrupt_lib([&](auto& b, auto& cf) { patch32(b, at(cf, "LIB_DIRY") + 4, 0); })},
      {"long_entry", corrupt_lib([&](auto& b, auto& cf) { patch32(b, at(cf, "LIB_DIRY") + 4, 0x7FFFFFF0); })},
      {"bad_member", corrupt_lib([&](auto& b, auto& cf) { patch32(b, at(cf, "OFL_SYMT"), 99); })},
      {"bad_dir_index", corrupt_lib([&](auto& b, auto& cf) { patch32(b, at(cf, "LIB_DIRY"), 0x10000); })},
      {"no_nul", corrupt_lib([&](auto& b, auto& cf) {
         std::size_t e = at(cf, "OFL_SYMT");
         for (std::size_t i = 12; i < 16; ++i) b[e + i] = 'x';
       })},
  };
  for (auto& [name, bytes] : libs) {
    dir.write(name, bytes);
    auto r = run({"main.o", name});
    EXPECT_EQ(r.status, 1) << name;
    // The fatal message is the whole of stderr: no summary line follows a corrupt input.
    EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Input file " + name + " corrupt.\n");
  }

  // Indices inside objects.
  auto object_with = [](auto edit) {
    ZofBuilder b = code_object({0xEB000000, 0});
    b.add_symbol({"g", kSymGlobal, 0, "C"});
    edit(b);
    return b;
  };
  // Each edit puts one reference out of range for this one-area, 8-byte object: relocations naming
  // a symbol or area that does not exist, fields at offset 6 or 7 near the area's end, a symbol in
  // area NOSUCH, or entry area 9.
  std::vector<std::pair<std::string, ZofBuilder>> objects = {
      {"sid.o", object_with([](ZofBuilder& b) { b.area(0).relocs.push_back(reloc(0, 0x8A000007)); })},
      {"area.o", object_with([](ZofBuilder& b) { b.area(0).relocs.push_back(reloc(0, 0x82000005)); })},
      {"offset.o", object_with([](ZofBuilder& b) { b.area(0).relocs.push_back(reloc(6, 0x8A000000)); })},
      {"half.o", object_with([](ZofBuilder& b) { b.area(0).relocs.push_back(reloc(7, 0x81000000)); })},
      {"symarea.o", object_with([](ZofBuilder& b) { b.add_symbol({"h", kSymGlobal, 0, "NOSUCH"}); })},
      {"entry.o", object_with([](ZofBuilder& b) { b.entry_area = 9; })},
  };
  for (auto& [name, b] : objects) {
    write(name, b);
    auto r = run({name});
    EXPECT_EQ(r.status, 1) << name;
    // Field ranges are checked while the output is built, which counts as
    // the output being open.
    EXPECT_EQ(r.err.rfind("ZEL Linker: (Fatal) Input file " + name + " corrupt.\n", 0), 0u) << r.err;
    EXPECT_FALSE(dir.exists("zif"));
  }
  // Counts that overrun their chunks.
  std::vector<uint8_t> lying = object_with([](ZofBuilder&) {}).build(ByteOrder::Little);
  std::vector<uint8_t> lying_symbols = lying;
  // Both counts are far beyond what the header chunk's object can hold. Each must be reported as
  // corruption rather than used to size buffers or drive loops.
  patch32(lying, chunk_offset(lying, kHeadSlot) + 8, 0x40000000);        // areas
  patch32(lying_symbols, chunk_offset(lying, kHeadSlot) + 12, 0x7FFFFFFF);  // symbols
  dir.write("areas.o", lying);
  dir.write("symbols.o", lying_symbols);
  for (const char* name : {"areas.o", "symbols.o"}) {
    auto r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("ZEL Linker: (Fatal) Input file ") + name + " corrupt.\n");
  }
}

}  // namespace
}  // namespace zel::test
