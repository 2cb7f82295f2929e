// Black-box tests of deczof's code listing (-c) and debug listing (-g):
// exact stdout and stderr for objects built with the shared writer and the
// test-side ZSD builder, in both byte orders, including damaged tables.
#include <gtest/gtest.h>

#include "objfmt/tests/object_fixtures.h"
#include "objfmt/tests/zsd_builder.h"
#include "testlib/run_tool.h"

namespace zel {
namespace {

using test::ScratchDir;
using test::ZsdAreaBuilder;

// The tool's path comes from the build definition ZEL_TOOL_DECZOF.
const std::string kDeczof = ZEL_TOOL_DECZOF;

class Listings : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Each test gets a fresh scratch directory. The tool runs with that directory as its working
  // directory, so arguments are plain file names.
  test::RunResult run(std::vector<std::string> args) {
    test::RunOptions o;
    o.cwd = dir.path();
    return test::run_tool(kDeczof, args, o);
  }
  void write(const std::string& name, const ZofBuilder& b, ByteOrder order = ByteOrder::Little) {
    dir.write(name, b.build(order));
  }
};

// The text between the area's attribute line and its closing blank lines.
std::string listing_of(const std::string& out, const std::string& area) {
  // The area name is matched as a prefix of the heading. A missing area returns a marker string,
  // so the comparison fails with a readable difference.
  const std::size_t at = out.find("** Area " + area);
  if (at == std::string::npos) return "<no area " + area + ">";
  const std::size_t start = out.find('\n', out.find("Attributes", at)) + 1;
  const std::size_t end = out.find("\n\n\n", start);
  // The result keeps one newline of the closing "\n\n\n". When there is no such run, the result
  // runs to the end of the output.
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// A new-form, PC-relative, symbol-based Instr directive, which is the kind a branch to an external
// function carries.
RelocDirective instr_to_symbol(uint32_t offset, uint32_t sid) {
  RelocDirective r;
  r.offset = offset;
  r.sid = sid;
  r.ft = kFieldInstr;
  r.pc_relative = true;
  r.symbol = true;
  r.new_form = true;
  return r;
}

// A new-form Word directive against an area index, neither PC-relative nor symbol-based. It
// relocates address words in debug tables against code area 0.
RelocDirective word_to_area(uint32_t offset, uint32_t area) {
  RelocDirective r;
  r.offset = offset;
  r.sid = area;
  r.ft = kFieldWord;
  r.new_form = true;
  return r;
}

// Object B: four no-ops and a BL to printf at 0x10.
ZofBuilder object_b(uint32_t branch, ByteOrder order, uint32_t at = 0x10, std::string symbol = "printf") {
  ZofBuilder b;
  AreaDef code;
  code.name = "C$$code";
  code.attributes = kAreaCode | kAreaReadOnly;
  code.contents = test::words({0xE1A00000, 0xE1A00000, 0xE1A00000, 0xE1A00000, 0xE1A00000}, order);
  // The branch overwrites one of the five words, chosen by `at`. With 0x10 it replaces the fifth
  // word.
  store32(code.contents.data() + at, branch, order);
  code.relocs = {instr_to_symbol(at, 0)};
  b.add_area(code);
  b.add_symbol({symbol, kSymExternal, 0, ""});
  return b;
}

TEST_F(Listings, CodeListingNamesRelocatedBranches) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    struct Case {
      uint32_t word;
      uint32_t at;
      const char* line;
    };
    // The expected targets follow the rule at + 8 + 4 × (the signed low 24 bits). 0xEBFFFFFA at
    // 0x10 gives 0x18 − 24 = 0, so plain "printf". 0xEBFFFFFC gives 8, so "printf+0x8". At 0x04,
    // 0xEBFFFFFA gives −12, so "printf-0xc".
    const Case cases[] = {
        {0xEBFFFFFA, 0x10, "  0x000010:  ebfffffa  .... : BL       printf\n"},
        {0xEBFFFFFC, 0x10, "  0x000010:  ebfffffc  .... : BL       printf+0x8\n"},
        {0xEBFFFFFA, 0x04, "  0x000004:  ebfffffa  .... : BL       printf-0xc\n"},
        {0x0A000001, 0x04, "  0x000004:  0a000001  .... : BEQ      printf+0x10\n"},
        {0xEBFFFFFE, 0x00, "  0x000000:  ebfffffe  .... : BL       printf\n"},
    };
    for (const Case& c : cases) {
      // Each case overwrites b.o in the same directory before running the tool.
      write("b.o", object_b(c.word, order, c.at), order);
      auto r = run({"-c", "b.o"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
  }
  write("b.o", object_b(0xEBFFFFFA, ByteOrder::Little));
  auto r = run({"-c", "b.o"});
  EXPECT_EQ(listing_of(r.out, "C$$code"),
            "  0x000000:  e1a00000  .... : MOV      r0,r0\n"
            "  0x000004:  e1a00000  .... : MOV      r0,r0\n"
            "  0x000008:  e1a00000  .... : MOV      r0,r0\n"
            "  0x00000c:  e1a00000  .... : MOV      r0,r0\n"
            "  0x000010:  ebfffffa  .... : BL       printf\n");
}

TEST_F(Listings, CodeListingShowsPlainTargetsAndPrintableBytes) {
  ZofBuilder b;
  AreaDef code;
  code.name = "code";
  code.attributes = kAreaCode | kAreaReadOnly | kAreaAbsolute;
  code.base = 0x8000;
  // The second word's bytes are printable, so they appear in memory order, "DCBA". B to 0x8000
  // encodes −8 from 0x8008. LDR r0,0x8014 reads 4 past 0x8008 + 8.
  code.contents = test::words({0xEAFFFFFE, 0x41424344, 0xE59F0004, 0xEF000011}, ByteOrder::Little);
  b.add_area(code);
  AreaDef data;
  data.name = "data";
  data.attributes = 0;
  // This area has no code attribute, so -a lists it in hex even though -c is also given.
  data.contents = test::words({0xEAFFFFFE}, ByteOrder::Little);
  b.add_area(data);
  write("a.o", b);
  auto r = run({"-a", "-c", "a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(listing_of(r.out, "code"),
            "        Base address 0x008000\n"
            "  0x008000:  eafffffe  .... : B        0x8000\n"
            "  0x008004:  41424344  DCBA : MRSMI    r4,spsr ; (?)\n"
            "  0x008008:  e59f0004  .... : LDR      r0,0x8014\n"
            "  0x00800c:  ef000011  .... : SWI      0x11\n");
  EXPECT_EQ(listing_of(r.out, "data"), "\n000000: eafffffe\n\n");
}

TEST_F(Listings, LongSymbolNamesAreCutNotOverrun) {
  write("b.o", object_b(0xEBFFFFFC, ByteOrder::Little, 0x10, std::string(300, 'n')));
  auto r = run({"-c", "b.o"});
  EXPECT_EQ(r.status, 0);
  const std::string prefix = "  0x000010:  ebfffffc  .... : BL       ";
  const std::size_t at = r.out.find(prefix);
  ASSERT_NE(at, std::string::npos);
  const std::string text = r.out.substr(at + prefix.size(), r.out.find('\n', at) - at - prefix.size());
  // The name stops after 255 − 9 = 246 characters, and the "+0x8" that would follow it is not
  // printed.
  EXPECT_EQ(text, std::string(255 - 9, 'n'));
}

// A section with every item kind, relocated against the code area.
struct RichDebug {
  ZofBuilder object;
  std::vector<uint8_t> area;
};

// The builder returns each item's offset in the area. The directives are placed at those offsets
// plus field offsets, so every address word prints relative to C$$code. The expected listing is
// the same in both byte orders.
RichDebug rich_debug(ByteOrder order) {
  ZsdAreaBuilder d(order);
  std::vector<RelocDirective> relocs;
  auto reloc = [&](uint32_t at) { relocs.push_back(word_to_area(at, 0)); };
  const uint32_t sec = d.section(zsd::kLangC, zsd::kHasLineInfo | zsd::kHasVariableInfo, 3, 0, 0x40, 0, 0, "hello.c");
  reloc(sec + zsd::kSectionCodeStart);
  const uint32_t proc = d.procedure(zsd::kSignedInt << 8, 2, {12, 5}, 0, 8, 0, 0x80, "main");
  reloc(proc + zsd::kProcStart);
  reloc(proc + zsd::kProcBody);
  // The procedure's Endproc field can be filled in only once the end item exists. It is patched
  // later with the end's offset from the section start, shown as "Endproc 0x0001dc".
  const uint32_t endproc_patch = proc + zsd::kProcEndProc;
  // The low byte of the type word is a pointer depth, so this prints "*signed char". uint32_t(-8)
  // prints as FP offset -8.
  d.variable(zsd::kSignedChar << 8 | 1, {13, 0}, zsd::kAuto, uint32_t(-8), "p");
  const uint32_t stat = d.variable(zsd::kUnsignedInt << 8, {14, 3}, zsd::kStatic, 0x20, "count");
  reloc(stat + zsd::kVarLocation);
  // Register number 17 is listed as F1, and 4 as R4.
  d.variable(zsd::kDouble << 8, {15, 0}, zsd::kRegister, 17, "x");
  d.variable(zsd::kSignedInt << 8, {16, 0}, zsd::kRegister, 4, "i");
  const uint32_t scope = d.scope(true, 0x10);
  reloc(scope + 4);
  d.named_type(uint32_t(-0x30) << 8, "node");
  d.structure(8, {{0, zsd::kSignedInt << 8, "a"}, {4, zsd::kFloat << 8 | 1, "bc"}});
  d.structure(4, {{0, zsd::kSignedInt << 8, "i"}, {0, zsd::kFloat << 8, "f"}});
  d.structure(4, {{0, zsd::kSignedInt << 8, "only"}});
  d.array(4, zsd::kLowerConstant | zsd::kUpperConstant, zsd::kSignedInt << 8, 0, 9);
  // Static upper bound 0x44 is listed as "var 68" with "?" in the bounds. The next array has no
  // constant flags, so both bounds come from FP offsets.
  d.array(1, zsd::kLowerConstant | zsd::kUpperStatic, zsd::kUnsignedChar << 8, 1, 0x44);
  d.array(2, 0, zsd::kSignedShort << 8, uint32_t(-12), uint32_t(-16));
  d.subrange(2, zsd::kSignedShort, 1, 100);
  d.set(4);
  // Consecutive members count up from the start value: red 3, green 4, blue 5.
  d.enum_consecutive(zsd::kSignedInt << 8, 3, {"red", "green", "blue"});
  d.enum_listed(zsd::kSignedInt << 8, {{1, "one"}, {0x10, "sixteen"}});
  const uint32_t scope_end = d.scope(false, 0x18);
  reloc(scope_end + 4);
  const uint32_t end = d.end_procedure({20, 1}, 0x20, 0x80, {0x18, 0x1C});
  reloc(end + zsd::kEndLimit);
  reloc(end + zsd::kEndReturns);
  // There are two return points, and each word is relocated. The second one sits 4 bytes after the
  // first.
  reloc(end + zsd::kEndReturns + 4);
  d.patch32(endproc_patch, end - sec);
  const uint32_t label = d.procedure(zsd::kVoid << 8, 0, {30, 0}, 0x20, 0x20, 0, 0x80, "exit_label");
  reloc(label + zsd::kProcStart);
  reloc(label + zsd::kProcBody);
  zsd::LineEncoder lines(order, 3);
  lines.add(8, 1);          // line 12: 8 bytes, next line 13
  lines.add_same_line(4, 6);  // line 13: 4 bytes, next statement 6 columns on
  lines.add_with_column(4, 2, 9);
  lines.add(0x100, 200);
  ZsdAreaBuilder::Fragment f1{12, 20, 0, 0x20, lines.bytes()};
  zsd::LineEncoder more(order, 3);
  more.add(4, 1);
  ZsdAreaBuilder::Fragment f2{30, 31, 0x20, 4, more.bytes()};
  const uint32_t info = d.file_info({{0x12345678, "hello.c", {f1, f2}}});
  // Relocations on the fragments' code addresses: entry at info + 4, name
  // "hello.c" takes 8 bytes, the count 4, so fragment 1 starts at info + 24.
  reloc(info + 24 + 12);
  // Fragment 2 starts after fragment 1's 20-byte header and its line bytes rounded up to a word.
  // +12 is its code address.
  reloc(info + 24 + 20 + uint32_t((lines.bytes().size() + 3) & ~std::size_t(3)) + 12);
  d.end_section();

  RichDebug r;
  AreaDef code;
  code.name = "C$$code";
  code.contents = std::vector<uint8_t>(0x40, 0);
  r.object.add_area(code);
  AreaDef debug;
  debug.name = "C$$debug";
  debug.attributes = kAreaDebug;
  debug.contents = d.bytes();
  debug.relocs = relocs;
  r.object.add_area(debug);
  r.area = d.bytes();
  return r;
}

// Left-hand numbers are six-digit hex offsets within the debug area. The last line is the zero
// entry length that ends the file info.
const char kRichListing[] =
    "\n"
    "000000 Section: length 40\n"
    "    Language: C\n"
    "    Flags: line number info, variable info\n"
    "    Debugging table version: 3\n"
    "    Code: address C$$code, size = 0x40\n"
    "    Data: address 0x0, size = 0x0\n"
    "    File info offset = 0x000224\n"
    "    Section size = 640\n"
    "    Section name: \"hello.c\"\n"
    "000028 Proc at 12,5: name main: signed int: 2 arguments\n"
    "    Start address C$$code, body 0x8+C$$code\n"
    "    Endproc 0x0001dc\n"
    "    File entry 0x000080\n"
    "000050   Var at 13: name p: *signed char: auto FP offset -8\n"
    "000068   Var at 14,3: name count: unsigned int: static at 0x20+C$$code\n"
    "000084   Var at 15: name x: double: register F1\n"
    "00009c   Var at 16: name i: signed int: register R4\n"
    "0000b4   Begin scope at 0x10+C$$code\n"
    "0000bc   Type node type {000030}\n"
    "0000cc   Struct: 2 fields, size 0x8\n"
    "0000d8       field 0 offset 0x0: name a: signed int\n"
    "0000e4       field 1 offset 0x4: name bc: *float\n"
    "0000f0   Union: 2 fields, size 0x4\n"
    "0000fc       field 0 offset 0x0: name i: signed int\n"
    "000108       field 1 offset 0x0: name f: float\n"
    "000114   Struct: 1 fields, size 0x4\n"
    "000120       field 0 offset 0x0: name only: signed int\n"
    "000130   Array: element size = 4: signed int [0..9]\n"
    "000148   Array: element size = 1: unsigned char [1..?]\n"
    "            Variable upper bound: var 68\n"
    "000160   Array: element size = 2: signed short [?..?]\n"
    "            Variable lower bound: FP offset -12\n"
    "            Variable upper bound: FP offset -16\n"
    "000178   Subrange\n"
    "    Byte size = 2\n"
    "    Type = signed short\n"
    "    Lowerbound = 1\n"
    "    Upperbound = 100\n"
    "000188   Set: size 4\n"
    "000190   EnumC: signed int 3 members\n"
    "    value 3: name red\n"
    "    value 4: name green\n"
    "    value 5: name blue\n"
    "0001b4   EnumD: signed int 2 members\n"
    "    value 0x1: name one\n"
    "    value 0x10: name sixteen\n"
    "0001d4   End scope at 0x18+C$$code\n"
    "0001dc Endproc at 20,1: limit 0x20+C$$code\n"
    "    File entry 0x000080\n"
    "    return point 0 0x18+C$$code\n"
    "                 1 0x1c+C$$code\n"
    "0001f8 Proc at 30: name exit_label: void: 0 arguments\n"
    "    Start address 0x20+C$$code, body 0x20+C$$code\n"
    "    Endproc = 0 => Label\n"
    "    File entry 0x000080\n"
    "000224 File Info: length 92\n"
    "000228 Entry length = 84: \"hello.c\" date 0x12345678 2 fragments\n"
    "00023c   Fragment 0 (size 38): lines 12 to 20\n"
    "00023c   Code address C$$code, size 0x20\n"
    "000250     0x000000 line 12       (S 0x8 1)\n"
    "000252     0x000008 line 13       (S 0x4 :6)\n"
    "000254     0x00000c line 13/2:7   (L2 0x4 2 9)\n"
    "00025c     0x000010 line 15  :9   (L 0x100 200)\n"
    "000264   Fragment 1 (size 22): lines 30 to 31\n"
    "000264   Code address 0x20+C$$code, size 0x4\n"
    "000278     0x000020 line 30       (S 0x4 1)\n"
    "00027c Entry length = 0 => end of file info\n";

TEST_F(Listings, DebugListingOfEveryItemKind) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    RichDebug rich = rich_debug(order);
    write("d.o", rich.object, order);
    auto r = run({"-g", "d.o"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing_of(r.out, "C$$debug"), kRichListing);
    // Only the debug area; no symbol or string tables.
    EXPECT_EQ(r.out.find("** Area C$$code"), std::string::npos);
    EXPECT_EQ(r.out.find("Symbol Table"), std::string::npos);
    EXPECT_EQ(r.out.find("String Table"), std::string::npos);
  }
}

// A one-section debug area built by `fill`, as an object with a code area
// for its relocations.
template <typename Fill>
ZofBuilder debug_object(Fill fill, ByteOrder order = ByteOrder::Little) {
  ZsdAreaBuilder d(order);
  std::vector<RelocDirective> relocs;
  fill(d, relocs);
  ZofBuilder b;
  AreaDef code;
  code.name = "C$$code";
  code.contents = std::vector<uint8_t>(16, 0);
  b.add_area(code);
  AreaDef debug;
  debug.name = "C$$debug";
  debug.attributes = kAreaDebug;
  debug.contents = d.bytes();
  debug.relocs = relocs;
  b.add_area(debug);
  return b;
}

// Flags 3 list as line and variable info, and the table version is 2. Code and data addresses are
// 0, and the name is "m".
void c_section(ZsdAreaBuilder& d) { d.section(zsd::kLangC, 3, 2, 0, 0, 0, 0, "m"); }

// Damaged or odd tables still exit with status 0. Each problem goes to stderr, which must match
// exactly, while stdout must contain the given part.
TEST_F(Listings, DebugListingErrorLines) {
  using Fill = void (*)(ZsdAreaBuilder&, std::vector<RelocDirective>&);
  struct Case {
    const char* what;
    Fill fill;
    const char* out_part;  // must appear on stdout
    const char* err;       // the whole of stderr
  };
  const Case cases[] = {
      {"unknown and function-type items",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         d.raw(zsd::kFunctionType, {12 << 8, 0});
         // An unrecognised item is reported and skipped, and the Set after it is still listed.
         d.raw(99, {});
         d.set(2);
         d.end_section();
       },
       "000034 Set: size 2\n", "*** ? debugging item 13\n*** ? debugging item 99\n"},
      {"zero item length ends the section",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.set(1);
         d.set(2);
         d.end_section();
         // A zero item length ends the first section. Listing resumes with the second section at
         // 0x34, which is the 36-byte header plus two 8-byte Set items.
         d.patch32(at, zsd::item_header(zsd::kSet, 0));
         c_section(d);
         d.set(3);
         d.end_section();
       },
       "000034 Section: length 36\n", "*** Item length = 0\n"},
      {"low-level section",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         d.section(zsd::kLangLowLevel, 0, 2, 0, 0, 0, 0, "");
         d.end_section();
       },
       "000000 Section: length 36\n", "*** Low level (linker generated) debugging tables in ZOF file\n"},
      {"no section at the start",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) { d.set(1); }, "\n",
       "*** Format Error: Section expected at AREA offset 0\n"},
      {"misplaced section",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t outer = 0;
         d.section(zsd::kLangC, 0, 2, 0, 0, 0, 0, "x");
         d.set(5);
         // The outer section's size is stretched over the inner one, so the inner section is
         // reported as misplaced. Listing continues inside it, with the Set at 0x48 = 36 + 36.
         d.patch32(outer + zsd::kSectionSize, d.here());
       },
       "000048 Set: size 5\n", "*** Misplaced section\n"},
      {"addresses without relocation",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         d.section(zsd::kLangAssembler, 1, 2, 0, 8, 0, 0, "a");
         // There are no directives on the code address or the scope address. Each is reported as a
         // bad relocation and printed as a plain number.
         d.scope(true, 4);
         d.end_section();
       },
       "    Code: address 0x0, size = 0x8\n", "*** bad relocation\n*** bad relocation\n"},
      {"odd values",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         d.named_type(77 << 8, "t");
         d.array(4, 3, zsd::kSignedInt << 8, 0, 1);
         d.array(4, 64, zsd::kSignedInt << 8, 0, 1);
         d.subrange(3, zsd::kSignedInt, 0, 1);
         d.variable(zsd::kSignedInt << 8, {1, 0}, zsd::kRegister, 30, "r");
         // Errors appear in item order, one per odd value. kVarArgument and kFortranCharArgument
         // are valid and produce nothing on stderr.
         d.variable(zsd::kSignedInt << 8, {1, 0}, 9, 0x40, "q");
         d.variable(zsd::kSignedInt << 8, {1, 0}, zsd::kVarArgument, 12, "v");
         d.variable(zsd::kSignedInt << 8, {1, 0}, zsd::kFortranCharArgument, 2, "s");
         d.end_section();
       },
       "    Byte size = 3\n    Type = signed int\n",
       "*** ? type (77)\n*** ? flags 0x3\n*** ? flags 0x40\n*** Format error: Illegal byte size\n"
       "*** ? register 30\n*** ? storage class 9\n"},
      {"scopes left open",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>& relocs) {
         c_section(d);
         // The scope is opened but never closed before the end procedure, which gives the
         // open-scopes error.
         relocs.push_back(word_to_area(d.scope(true, 0) + 4, 0));
         relocs.push_back(word_to_area(d.end_procedure({3, 0}, 4, 0, {}) + zsd::kEndLimit, 0));
         d.end_section();
       },
       "000024 Begin scope at C$$code\n00002c Endproc at 3: limit 0x4+C$$code\n",
       "*** scopes still open at endproc\n"},
  };
  for (const Case& c : cases) {
    write("d.o", debug_object(c.fill));
    auto r = run({"-g", "d.o"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST_F(Listings, OddValuesPrintTheirTexts) {
  write("d.o", debug_object([](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
    c_section(d);
    d.array(4, 3, zsd::kSignedInt << 8, 0, 1);
    d.variable(zsd::kSignedInt << 8, {1, 0}, zsd::kRegister, 30, "r");
    d.variable(zsd::kSignedInt << 8, {1, 0}, 9, 0x40, "q");
    d.variable(zsd::kSignedInt << 8, {1, 0}, zsd::kVarArgument, 12, "v");
    d.variable(zsd::kSignedInt << 8, {1, 0}, zsd::kFortranCharArgument, 2, "s");
    d.variable(zsd::kSignedInt << 8, {2, 0}, zsd::kFortranArgument, 3, "f");
    d.end_section();
  }));
  auto r = run({"-g", "d.o"});
  // Section size 180 is 36 for the header, 24 for the array and 5 × 24 for the variables. The
  // unknown register prints an empty name, and storage class 9 prints its raw value.
  EXPECT_EQ(listing_of(r.out, "C$$debug"),
            "\n000000 Section: length 36\n"
            "    Language: C\n"
            "    Flags: line number info, variable info\n"
            "    Debugging table version: 2\n"
            "    Code: address 0x0, size = 0x0\n"
            "    Data: address 0x0, size = 0x0\n"
            "    File info offset = 0x000000\n"
            "    Section size = 180\n"
            "    Section name: \"m\"\n"
            "000024 Array: element size = 4: signed int\n"
            "00003c Var at 1: name r: signed int: register \n"
            "000054 Var at 1: name q: signed int: Offset / address = 0x000040\n"
            "00006c Var at 1: name v: signed int: Argument by reference (Pascal VAR argument) FP offset 12\n"
            "000084 Var at 1: name s: signed int: Fortran character argument Argument list offset 2\n"
            "00009c Var at 2: name f: signed int: Fortran argument Argument list offset 3\n");
}

// Each damaged count or size must stop with one format error, in both byte orders, rather than
// reading past its bounds. The exit status stays 0.
TEST_F(Listings, HostileTablesEndCleanly) {
  using Fill = void (*)(ZsdAreaBuilder&, std::vector<RelocDirective>&);
  struct Case {
    const char* what;
    Fill fill;
    const char* err;
  };
  const Case cases[] = {
      {"section size 0",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         d.set(1);
       },
       "*** Format Error: Bad section size 0 at AREA offset 0\n"},
      {"section size past the area",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         d.set(1);
         // A section size of 0x10000 ends far beyond the area's bytes.
         d.patch32(zsd::kSectionSize, 0x10000);
       },
       "*** Format Error: Section size 65536 runs past the area at AREA offset 0\n"},
      {"item past its section",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.set(1);
         d.end_section();
         d.patch32(at, zsd::item_header(zsd::kSet, 0x100));
       },
       "*** Format Error: Item overruns section at AREA offset 36\n"},
      {"return points beyond the item",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.end_procedure({1, 0}, 0, 0, {});
         d.end_section();
         // The count is checked against the item's length rather than used to read. The
         // bad-relocation line comes first because the limit word has no directive.
         d.patch32(at + zsd::kEndReturnCount, 0x7FFFFFFF);
       },
       "*** bad relocation\n*** Format Error: Count 2147483647 exceeds item at AREA offset 36\n"},
      {"fields beyond the item",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.structure(4, {{0, zsd::kSignedInt << 8, "a"}});
         d.end_section();
         d.patch32(at + 4, 1000000);
       },
       "*** Format Error: Count 1000000 exceeds item at AREA offset 36\n"},
      {"members beyond the item",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.enum_listed(zsd::kSignedInt << 8, {{1, "a"}});
         d.end_section();
         // 0xFFFFFFFF is reported as the signed value -1.
         d.patch32(at + 8, 0xFFFFFFFF);
       },
       "*** Format Error: Count -1 exceeds item at AREA offset 36\n"},
      {"name longer than its item",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         d.named_type(zsd::kSignedInt << 8, "ab");
         d.end_section();
         d.patch32(36 + 8, 0x200062FF);  // length byte 255 at the item's end
       },
       "*** Format Error: Name overruns item at AREA offset 44\n"},
      {"file entries without an end",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.file_info({});
         d.end_section();
         d.patch32(at + 4, 8);  // an entry length where the end word was
       },
       "*** Format Error: File entry overruns file info at AREA offset 40\n"},
      {"fragments beyond the entry",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.file_info({{0, "f", {{1, 2, 0, 4, {4, 1}}}}});
         d.end_section();
         // A fragment count of 50000 in an entry that holds one fragment.
         d.patch32(at + 4 + 12, 50000);  // fragment count
       },
       "*** bad relocation\n*** Format Error: Fragment overruns file entry at AREA offset 80\n"},
      {"line items past their fragment",
       [](ZsdAreaBuilder& d, std::vector<RelocDirective>&) {
         c_section(d);
         const uint32_t at = d.file_info({{0, "f", {{1, 2, 0, 0x100, {0, 0, 1}}}}});
         d.end_section();
         (void)at;
       },
       "*** bad relocation\n*** Format Error: Line number items overrun fragment at AREA offset 56\n"},
  };
  for (const Case& c : cases) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
      write("d.o", debug_object(c.fill, order), order);
      auto r = run({"-g", "d.o"});
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.err, c.err) << c.what;
    }
  }
}

// Each fragment is 22 bytes, rounded to 24. 3000 × 24 + 20 for the entry header makes 72020, which
// is more than 16 bits can hold. The entry length is still printed in full.
TEST_F(Listings, FileInfoLongerThanSixteenBitsIsPrinted) {
  write("d.o", debug_object([](ZsdAreaBuilder& d, std::vector<RelocDirective>& relocs) {
    c_section(d);
    std::vector<ZsdAreaBuilder::Fragment> fragments;
    for (int i = 0; i < 3000; ++i) fragments.push_back({uint32_t(i + 1), uint32_t(i + 1), 0, 4, {4, 1}});
    const uint32_t at = d.file_info({{7, "big.s", fragments}});
    // 4 + 8 + 8 + 4 is the entry start, length, date, the padded name "big.s" and the count, which
    // reaches fragment 0. +12 is its code address.
    relocs.push_back(word_to_area(at + 4 + 8 + 8 + 4 + 12, 0));
    d.end_section();
  }));
  auto r = run({"-g", "d.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("000024 File Info: length 0\n000028 Entry length = 72020: \"big.s\" date 0x00000007 "
                       "3000 fragments\n00003c   Fragment 0 (size 22): lines 1 to 1\n"
                       "00003c   Code address C$$code, size 0x4\n"),
            std::string::npos)
      << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("Fragment 2999 (size 22): lines 3000 to 3000\n"), std::string::npos);
  EXPECT_NE(r.out.find("Entry length = 0 => end of file info\n"), std::string::npos);
  // Every fragment but the first has no relocation on its code address.
  EXPECT_EQ(r.err.size(), std::string("*** bad relocation\n").size() * 2999);
}

}  // namespace
}  // namespace zel
