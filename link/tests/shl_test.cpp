// Shared libraries end to end: a library and a client linked against its
// stub run together on the simulator (the client carries a small
// __rt_dynlink in assembly); the stub's veneers, directives and symbols and
// the library's EFT are checked byte for byte in both layouts, and every
// error of the shared-library link with its status.
#include <gtest/gtest.h>

#include <map>
#include <span>

#include "objfmt/zof.h"
#include "support/byte_order.h"
#include "link/tests/assembled_fixture.h"
#include "testlib/run_tool.h"

namespace zel::test {
namespace {

// Exported functions f (not a leaf) and g (a leaf), 8 and 4 bytes.
const char* const kFg =
    "        AREA    |fgcode|, CODE, READONLY, REENTRANT\n"
    "        EXPORT  f\n        EXPORT  g [LEAF]\n        EXPORT  h\n"
    "f       MOV     r0, r0\n        MOV     pc, lr\n"
    "g       MOV     pc, lr\n"
    "h       MOV     pc, lr\n"
    "        END\n";

struct Area {
  std::string name;
  uint32_t attributes = 0, size = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, uint32_t>> relocs;  // offset, flags
  uint32_t word(uint32_t at) const { return load32(bytes.data() + at, ByteOrder::Little); }
};

struct Stub {
  std::map<std::string, Area> areas;
  std::map<std::string, std::pair<uint32_t, std::string>> symbols;  // value, area ("" when absolute)
  std::vector<std::pair<std::string, ChunkEntry>> chunks;
};

Stub read_stub(const std::vector<uint8_t>& file) {
  Stub out;
  ZofView v;
  EXPECT_EQ(ZofView::open(std::span<const uint8_t>(file), v), ZofView::Status::Ok);
  for (const AreaView& a : v.areas()) {
    Area area;
    area.name = std::string(*v.strings().at(a.header.name));
    area.attributes = a.header.attributes;
    area.size = a.header.size;
    area.bytes.assign(a.contents.data, a.contents.data + a.contents.size);
    for (uint32_t i = 0; i < a.reloc_count(); ++i)
      area.relocs.emplace_back(a.relocs.word_or(8 * i, 0), a.relocs.word_or(8 * i + 4, 0));
    out.areas[area.name] = area;
  }
  for (uint32_t i = 0; i < v.header().num_symbols; ++i) {
    SymbolEntry e = *v.symbol(i);
    std::string area = (e.attributes & kSymAbsolute) || e.is_reference() ? "" : std::string(*v.strings().at(e.area_name));
    out.symbols[std::string(*v.strings().at(e.name))] = {e.value, area};
  }
  for (const ChunkEntry& e : v.chunks().entries()) out.chunks.emplace_back(std::string(e.name()), e);
  return out;
}

uint32_t word_at(const std::vector<uint8_t>& b, std::size_t at) { return load32(b.data() + at, ByteOrder::Little); }

class SharedLibrary : public AssembledFixture {
 protected:
  SharedLibrary() : AssembledFixture("shl", {"lib", "client", "dynlink"}) {}
  void SetUp() override {
    AssembledFixture::SetUp();
    copy_in("lib.txt");
  }
  RunResult link(std::vector<std::string> args) { return run_tool(ZEL_TOOL_ZELLINK, args, in_dir()); }
  RunResult shl(const std::string& description, std::vector<std::string> objects,
                std::vector<std::string> options = {}) {
    dir.write("d.txt", description);
    std::vector<std::string> args = {"-SHL", "d.txt", "-o", "stub.o"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), objects.begin(), objects.end());
    return link(args);
  }
};

TEST_F(SharedLibrary, ClientAndLibraryRunTogetherOnTheSimulator) {
  struct Case {
    const char* description;
    bool reentrant;
  } cases[] = {
      {nullptr, false},
      // add3 in the object-qualified form: a 16-byte entry, reached through sb.
      {"> mylib(lib.img) \"lib.img\"\n+ lib.o(libdata)\ntwice\nadd3(lib.o)\ngreeting\n", true},
  };
  for (const Case& c : cases) {
    if (c.description) dir.write("lib.txt", c.description);
    std::vector<std::string> args = {"-SHL", "lib.txt", "-o", "stub.o", "-MAP", "lib.o"};
    if (c.reentrant) args.push_back("-REENT");
    RunResult r = link(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The map shows both pieces: the stub, then the library.
    std::size_t stub = r.out.find("AREA map of stub.o:"), library = r.out.find("AREA map of lib.img:");
    ASSERT_NE(stub, std::string::npos) << r.out;
    ASSERT_LT(stub, library) << r.out;
    EXPECT_NE(r.out.find("SHL$$data", library), std::string::npos) << r.out;
    // EFT$$Params is where the library's copy of the parameter block starts
    // (after the two SHL$$data words).
    Stub stub_file = read_stub(dir.read_bytes("stub.o"));
    uint32_t params = stub_file.symbols["EFT$$Params"].first;
    EXPECT_EQ(params, stub_file.symbols["EFT$$Offset"].first + 4 * 2 + 4 + 8);
    std::vector<uint8_t> image = dir.read_bytes("lib.img");
    ASSERT_EQ(image.size(), params + 8u);
    EXPECT_EQ(std::string(image.begin() + params, image.end()), std::string("lib.img\0", 8));
    RunResult client = link({"-o", "client", "client.o", "dynlink.o", "stub.o"});
    ASSERT_EQ(client.status, 0) << client.err;
    // twice(3), add3(4) (each binding on first use), twice(4) once bound,
    // then the greeting copied into the client's data.
    RunResult run = run_tool(ZEL_TOOL_ZELRUN, {"client"}, in_dir());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "678Hi\n") << (c.reentrant ? "reentrant" : "non-reentrant");
  }
}

TEST_F(SharedLibrary, NonReentrantStubVeneersAndLibraryEft) {
  source("fg", kFg);
  RunResult r = shl("> lib(lib.img) 1 0x20 \"ab\"\nf\ng\n", {"fg.o"}, {"-v"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Size of EFT parameter block = 12 bytes\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The EFT has 2 entries\n"), std::string::npos);
  EXPECT_NE(r.err.find("    eft[  0] = 0xfffffff4 f\n"), std::string::npos) << r.err;
  // The same link again gives the same bytes.
  std::vector<uint8_t> first = dir.read_bytes("stub.o"), first_image = dir.read_bytes("lib.img");
  ASSERT_EQ(shl("> lib(lib.img) 1 0x20 \"ab\"\nf\ng\n", {"fg.o"}).status, 0);
  EXPECT_EQ(dir.read_bytes("stub.o"), first);
  EXPECT_EQ(dir.read_bytes("lib.img"), first_image);
  Stub stub = read_stub(first);
  ASSERT_EQ(stub.areas.count("sb$$interLUdata"), 1u);
  const Area& v = stub.areas["sb$$interLUdata"];
  EXPECT_EQ(v.attributes, 0x09102002u);
  ASSERT_EQ(v.size, 48u + 12u);
  const uint32_t words[] = {0xE28FC000, 0xE89C9000, 0, 32, 0xE28FC000, 0xE89C9000, 1, 32,
                            0xE92D407F, 0xE51F0010, 0xEAFFFFF4, 48, 1, 0x20, 0x00006261};
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(v.word(4 * i), words[i]) << i;
  // The limit is resolved here (an absolute symbol); the rest waits for the client.
  std::vector<std::pair<uint32_t, uint32_t>> relocs = {{12, 0x82000000}, {28, 0x82000000}, {40, 0x8F000000}};
  EXPECT_EQ(v.relocs, relocs);
  EXPECT_EQ(stub.symbols["f"], std::make_pair(0u, std::string("sb$$interLUdata")));
  EXPECT_EQ(stub.symbols["g"], std::make_pair(16u, std::string("sb$$interLUdata")));
  EXPECT_EQ(stub.symbols.count("h"), 0u);  // not in the EFT: not in the stub
  EXPECT_EQ(stub.symbols["EFT$$Offset"].first, 16u);
  EXPECT_EQ(stub.symbols["EFT$$Params"].first, 16u + 4 * 2 + 4);
  // The library: its code, then E, the entries (past the first instruction
  // of f, which is not a leaf), then the parameter block.
  std::vector<uint8_t> image = dir.read_bytes("lib.img");
  ASSERT_EQ(image.size(), 16u + 12u + 12u);
  const uint32_t eft[] = {2, uint32_t(0 - 16 + 4), uint32_t(8 - 16), 1, 0x20, 0x00006261};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(word_at(image, 16 + 4 * i), eft[i]) << i;
}

TEST_F(SharedLibrary, ReentrantStubSizeClasses) {
  source("fg", kFg);
  // The stub's data holds two function addresses.
  source("ptrs", "        AREA    |fptrs|, DATA\n        IMPORT  f\n        IMPORT  g\n"
                 "        DCD     f\n        DCD     g\n        END\n");
  RunResult r = shl("> lib(lib.img)\nf\ng(FG.O)\nh\n", {"fg.o", "ptrs.o"}, {"-REENT"});
  ASSERT_EQ(r.status, 0) << r.err;
  Stub stub = read_stub(dir.read_bytes("stub.o"));
  const Area& code = stub.areas["sb$$interLUcode"];
  EXPECT_EQ(code.attributes, 0x00022202u);
  ASSERT_EQ(code.size, 36u);
  // The second entry's veneer skips its own ADD/LDMIA pair to its words.
  const uint32_t code_words[] = {0xE289C000, 0xE28CC000, 0xE89C9000, 0xE289C010, 0xE28CC000,
                                 0xE89C9000, 0xE289C018, 0xE28CC000, 0xE89C9000};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(code.word(4 * i), code_words[i]) << i;
  std::vector<std::pair<uint32_t, uint32_t>> code_relocs = {{0, 0x93000001}, {12, 0x93000001}, {24, 0x93000001}};
  EXPECT_EQ(code.relocs, code_relocs);
  const Area& data = stub.areas["sb$$interLUdata"];
  ASSERT_EQ(data.size, 8u * 3 + 8u * 1 + 16u);
  const uint32_t data_words[] = {0, 32, 0xE28FC000, 0xE89C9000, 1, 32, 2, 32,
                                 0xE92D407F, 0xE51F0010, 0xEAFFFFF4, 48};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(data.word(4 * i), data_words[i]) << i;
  std::vector<std::pair<uint32_t, uint32_t>> data_relocs = {
      {4, 0x82000001}, {20, 0x82000001}, {28, 0x82000001}, {40, 0x8F000000}};
  EXPECT_EQ(data.relocs, data_relocs);
  EXPECT_EQ(stub.symbols["g"], std::make_pair(12u, std::string("sb$$interLUcode")));
  EXPECT_EQ(stub.symbols["h"], std::make_pair(24u, std::string("sb$$interLUcode")));
  // f's address is its code veneer (which needs sb); g, a 16-byte entry,
  // is reached through its own ADD/LDMIA pair, which does not.
  const Area& ptrs = stub.areas["lib$$data"];
  std::vector<std::pair<uint32_t, uint32_t>> ptr_relocs = {{0, 0x82000000}, {4, 0x82000001}};
  EXPECT_EQ(ptrs.relocs, ptr_relocs);
  EXPECT_EQ(ptrs.word(0), 0u);
  EXPECT_EQ(ptrs.word(4), 8u);
}

TEST_F(SharedLibrary, ImageInsideTheStub) {
  source("fg", kFg);
  ASSERT_EQ(shl("> lib(lib.img) 7\nf\n", {"fg.o"}).status, 0);
  std::vector<uint8_t> separate = dir.read_bytes("lib.img");
  dir.write("inside.txt", "> lib(-) 7\nf\n");
  RunResult r = link({"-SHL", "inside.txt", "-o", "inside.o", "fg.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("-"));
  std::vector<uint8_t> file = dir.read_bytes("inside.o");
  Stub stub = read_stub(file);
  ASSERT_GE(stub.chunks.size(), 6u);
  EXPECT_EQ(stub.chunks[4].first, "OBJ_STRT");
  EXPECT_EQ(stub.chunks[5].first, "SHL_LIBY");
  const ChunkEntry& e = stub.chunks[5].second;
  EXPECT_EQ(e.offset % 4, 0u);
  ASSERT_EQ(e.size, separate.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + e.offset, file.begin() + e.offset + e.size), separate);
}

// A library linked with another library's stub leaves that stub's data to
// the client's link: references to it are made against its name$$Base.
TEST_F(SharedLibrary, AnotherLibrarysStubDataIsNotPlaced) {
  ASSERT_EQ(link({"-SHL", "lib.txt", "-o", "stub.o", "lib.o"}).status, 0);
  source("uses", "        AREA    |ucode|, CODE, READONLY, REENTRANT\n        EXPORT  uf\nuf      MOV     pc, lr\n"
                 "        AREA    |udata|, DATA\n        IMPORT  greeting\n        EXPORT  uptr\n"
                 "uptr    DCD     0\n        DCD     greeting + 4\n        END\n");
  dir.write("u.txt", "> ulib(ulib.img)\nuf\nuptr\n");
  RunResult r = link({"-SHL", "u.txt", "-o", "ustub.o", "uses.o", "stub.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  Stub stub = read_stub(dir.read_bytes("ustub.o"));
  EXPECT_EQ(stub.areas.count("mylib$$zidata"), 0u);
  ASSERT_EQ(stub.symbols.count("mylib$$zidata$$Base"), 1u);
  EXPECT_EQ(stub.symbols["mylib$$zidata$$Base"].second, "");  // a reference
  EXPECT_EQ(stub.symbols["uptr"], std::make_pair(0u, std::string("ulib$$data")));
  const Area& data = stub.areas["ulib$$data"];
  ASSERT_EQ(data.relocs.size(), 1u);
  EXPECT_EQ(data.relocs[0].first, 4u);
  EXPECT_EQ(data.relocs[0].second & 0xFF000000u, 0x8A000000u);  // a word against a symbol
  EXPECT_EQ(data.word(4), 4u);  // greeting's offset in its area, plus 4
}

TEST_F(SharedLibrary, ErrorsAndWarnings) {
  source("fg", kFg);
  source("pcode", "        AREA    |plaincode|, CODE, READONLY\n        EXPORT  p\np       MOV     pc, lr\n        END\n");
  source("ptrs", "        AREA    |ptrs|, DATA\n        IMPORT  p\ntable   DCD     p\n        END\n");
  source("undef", "        AREA    |ucode|, CODE, READONLY, REENTRANT\n        IMPORT  missing\n"
                  "        EXPORT  u\nu       B       missing\n        END\n");
  struct Case {
    std::string description;
    std::vector<std::string> objects;
    std::vector<std::string> messages;
    int status;
  } cases[] = {
      {"> l(l.img)\nnosuch\n", {"lib.o"}, {"(Error) External symbol nosuch not found."}, 1},
      {"> l(l.img)\ntwice(other.o)\n", {"lib.o"}, {"(Error) External symbol twice(other.o) not found."}, 1},
      {"> l(l.img)\ngreeting(lib.o)\n", {"lib.o"}, {"(Error) EFT name greeting(lib.o) is non-code symbol."}, 1},
      {"> l(l.img)\ntwice\ntwice(lib.o)\ntwice\ntwice(lib.o)\n",
       {"lib.o"},
       {"(Warning) Duplicate EFT entry twice ignored.", "(Warning) Duplicate EFT entry twice(lib.o) ignored."},
       0},
      {"> l(l.img\ntwice(lib.o\n",
       {"lib.o"},
       {"(Warning) d.txt, line 1: missing ')'.", "(Warning) Missing ')' in EFT entry name twice(lib.o)."},
       0},
      {"> l(l.img)\n> m(m.img)\n", {"lib.o"}, {"(Warning) d.txt, line 2: duplicate output line ignored."}, 0},
      {"> l(l.img) 1x\n", {"lib.o"}, {"(Error) EFT parameter '1x' is not a number."}, 1},
      {"> l(l.img)\n" + std::string(300, 'x') + "\n", {"lib.o"}, {"(Error) d.txt, line 2: line truncated"}, 1},
      {"twice\n", {"lib.o"}, {"(Fatal) No shared library image file named in d.txt."}, 1},
      {"> l(l.img)\nu\n", {"undef.o"}, {"(Error) Undefined symbol(s).", "    missing, referred to from undef.o."}, 1},
      // Code that is not reentrant; data with addresses in it cannot be shared.
      {"> l(l.img)\n+ ptrs.o\np\n",
       {"pcode.o", "ptrs.o"},
       {"(Warning) AREA plaincode from object pcode.o(pcode.o) is not REENTRANT.",
        "(Error) Data in AREA ptrs.o(ptrs) need relocating - impossible in shared library."},
       1},
      // The stub's data may hold an exported function's address (its veneer), no other.
      {"> l(l.img)\np\n", {"pcode.o", "ptrs.o"}, {"(Warning) AREA plaincode from object pcode.o(pcode.o) is not REENTRANT."}, 0},
      {"> l(l.img)\n",
       {"pcode.o", "ptrs.o"},
       {"(Error) Stub AREA ptrs(ptrs.o) directly addresses\n              sharable library AREA plaincode(pcode.o).",
        "        (ref to |p|+0x0 at offset 0x0)"},
       1},
      {"> l(l.img)\nf\n", {"fg.o", "-Base", "0x1000"}, {"(Fatal) Can't set a base address for partially linked output."}, 1},
      // Neither piece may be written over an input or the other piece.
      {"> l(fg.o)\nf\n", {"fg.o"}, {"(Error) Shared library output fg.o would overwrite input file fg.o."}, 1},
      {"> l(stub.o)\nf\n", {"fg.o"}, {"(Error) Shared library image stub.o would overwrite the stub stub.o."}, 1},
      {"> l(d.txt)\nf\n", {"fg.o"}, {"(Error) Shared library output d.txt would overwrite input file d.txt."}, 1},
  };
  for (const Case& c : cases) {
    std::string before = dir.read("fg.o");
    (void)std::remove(dir.file("stub.o").c_str());
    (void)std::remove(dir.file("l.img").c_str());
    RunResult r = shl(c.description, c.objects);
    EXPECT_EQ(r.status, c.status) << c.description << r.err;
    for (const std::string& m : c.messages)
      EXPECT_NE(r.err.find(m + "\n"), std::string::npos) << c.description << "\n" << m << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err.find("(Error)"), std::string::npos) << c.description << r.err;
    }
    // A failed link leaves neither piece behind and no input changed.
    if (c.status != 0) {
      EXPECT_FALSE(dir.exists("stub.o")) << c.description;
      EXPECT_FALSE(dir.exists("l.img")) << c.description;
    }
    EXPECT_EQ(dir.read("fg.o"), before) << c.description;
  }
  RunResult missing = link({"-SHL", "nofile.txt", "lib.o"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("(Fatal) Can't open nofile.txt.\n"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace zel::test
