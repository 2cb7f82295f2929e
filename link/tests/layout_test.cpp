// Black-box tests of symbol resolution and layout: commons, matching,
// grouping and order, alignment, linker symbols, unused areas.
#include "link/tests/link_fixtures.h"

namespace zel::test {
namespace {

// Layout cases build small objects and read placed addresses back from the zif or the map listing.
class Layout : public LinkTest {
 protected:
  // Entry object: one code word plus a word relocated against `sym`.
  void entry_referring_to(const char* sym, const char* file = "a.o", uint32_t attributes = kSymExternal) {
    // The zif puts area C right after its 128-byte header at 0x8080, so the relocated word at
    // offset 4 is read back at file offset 132.
    ZofBuilder b = code_object({0xEF000011, 0});
    b.area(0).relocs.push_back(reloc(4, 0x8A000000));
    b.add_symbol({sym, attributes, 0, ""});
    write(file, b);
  }
};

TEST_F(Layout, ImageRoBaseAndSymbolListing) {
  entry_referring_to("Image$$RO$$Base");
  auto r = run({"-symbols", "-", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  // C is 8 bytes from 0x8080, so the RO base is 0x8080 and C$$Limit is 0x8088.
  EXPECT_EQ(word_at(bytes("zif"), 132), 0x8080u);
  EXPECT_EQ(r.out.rfind("\nSymbol Table\n\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nImage$$RO$$Base          008080\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("C$$Base                  008080\nC$$Limit                 008088\n"), std::string::npos);
}

TEST_F(Layout, AreaBaseAndLimitOfAreasLoadedLater) {
  // a.o names D$$Base and D$$Limit before b.o brings area D; neither the
  // matching rules nor -Unresolved may take them over.
  ZofBuilder a = code_object({0xEF000011, 0, 0});
  a.area(0).relocs = {reloc(4, 0x8A000000), reloc(8, 0x8A000001)};
  a.add_symbol({"D$$Base", kSymExternal, 0, ""});
  a.add_symbol({"D$$Limit", kSymExternal, 0, ""});
  write("a.o", a);
  ZofBuilder b;
  b.add_area(data_area("D", 8));
  b.add_area(code_area("H", {0xE1A0F00E}));
  b.add_symbol({"handler", kSymGlobal, 0, "H"});
  write("b.o", b);
  // The second run adds -u and -match 15; D$$Base and D$$Limit must still resolve to area D.
  for (auto args : {std::vector<std::string>{"-nounused", "a.o", "b.o"},
                    {"-nounused", "-u", "handler", "-match", "15", "a.o", "b.o"}}) {
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // C (12 bytes) and H (4) are code; D follows at 0x8090.
    EXPECT_EQ(word_at(bytes("zif"), 132), 0x8090u);
    EXPECT_EQ(word_at(bytes("zif"), 136), 0x8098u);
  }
}

TEST_F(Layout, LinkerSymbolsOverrideAndOldNamesWarn) {
  entry_referring_to("Image$$CodeLimit");
  auto r = run({"a.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) Symbol Image$$CodeLimit referenced, Image$$RO$$Limit used.\n", 0), 0u);
  // The old name is taken as Image$$RO$$Limit with a warning; the 8-byte C ends at 0x8088.
  EXPECT_EQ(word_at(bytes("zif"), 132), 0x8088u);
}

TEST_F(Layout, CommonDefinitionsMergeOrStayApart) {
  for (const char* name : {"a.o", "b.o", "c.o"}) {
    // Only a.o gets the entry. c.o's X differs from a.o's in its first byte, while b.o's is
    // identical.
    ZofBuilder b = code_object({0xEF000011}, name[0] == 'a');
    AreaDef x = data_area("X", 8, kAreaCommonDef);
    x.contents[0] = name[0] == 'c' ? 1 : 0;
    b.add_area(x);
    write(name, b);
  }
  auto r = run({"a.o", "b.o", "-map", "-nounused"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Identical common definitions merge into a.o's copy without any message.
  EXPECT_EQ(r.out.find("X from object file b.o"), std::string::npos);
  EXPECT_NE(r.out.find("8        DATA     X from object file a.o\n"), std::string::npos) << r.out;
  r = run({"a.o", "c.o", "-map", "-nounused"});
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) AREA X differs between object a.o and object c.o.\n", 0), 0u) << r.err;
  // Differing definitions warn, and the map shows X under a.o with size 10 (hex), where the merged
  // case showed 8.
  EXPECT_NE(r.out.find("10       DATA     X from object file a.o\n"), std::string::npos) << r.out;
}

TEST_F(Layout, CommonReferenceLargerThanDefinition) {
  ZofBuilder a = code_object({0xEF000011});
  // The reference is 8 bytes and zero-initialised; the definition in b.o has only 4.
  a.add_area(zero_area("X", 8, kAreaCommonRef | kAreaZeroInit));
  write("a.o", a);
  ZofBuilder b;
  b.add_area(data_area("X", 4, kAreaCommonDef));
  write("b.o", b);
  auto r = run({"a.o", "b.o", "-map", "-nounused"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Warning) COMMON a.o(X) is larger than its definition b.o(X).\n", 0), 0u);
  // The definition is used, at the larger size.
  EXPECT_NE(r.out.find("8        DATA     X from object file b.o\n"), std::string::npos) << r.out;
}

TEST_F(Layout, CommonSymbolWithoutAreaGetsOne) {
  ZofBuilder a = code_object({0xEF000011, 0});
  a.area(0).relocs.push_back(reloc(4, 0x8A000000));
  a.add_symbol({"blk", kSymExternal | kSymCommon, 12, ""});
  write("a.o", a);
  auto r = run({"a.o", "-map"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no area of its own, the 12-byte common gets a zero-init one placed after the 8-byte C at
  // 0x8088, and the relocated word holds that address.
  EXPECT_NE(r.out.find("8088     c        ZERO     blk\n"), std::string::npos) << r.out;
  EXPECT_EQ(word_at(bytes("zif"), 132), 0x8088u);
  EXPECT_EQ(word_at(bytes("zif"), 0x20), 12u);
}

TEST_F(Layout, LastGaspMatching) {
  ZofBuilder a = code_object({0, 0});
  a.area(0).relocs = {reloc(0, 0x8A000000), reloc(4, 0x8A000001)};
  a.add_symbol({"_printf", kSymExternal, 0, ""});
  a.add_symbol({"main", kSymExternal, 0, ""});
  write("a.o", a);
  ZofBuilder b;
  b.add_area(code_area("D", {0, 0}));
  b.add_symbol({"printf", kSymGlobal, 0, "D"});
  b.add_symbol({"_main", kSymGlobal, 4, "D"});
  write("b.o", b);
  // -match 3 allows a leading underscore to be added or dropped, each match with a warning. D
  // follows the 8-byte C at 0x8088, so printf is at 0x8088 and _main at 0x808C.
  auto r = run({"-match", "3", "a.o", "b.o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "ZEL Linker: (Warning) Reference to symbol _printf matched to definition of printf.\n"
            "ZEL Linker: (Warning) Reference to symbol main matched to definition of _main.\n"
            "ZEL Linker: finished,  0 informational, 2 warning and 0 error messages.\n");
  EXPECT_EQ(word_at(bytes("zif"), 128), 0x8088u);
  EXPECT_EQ(word_at(bytes("zif"), 132), 0x808Cu);
  // With matching off, both references stay undefined and no output is made.
  r = run({"-match", "0", "a.o", "b.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZEL Linker: (Error) Undefined symbol(s).\n"
            "ZEL Linker:     _printf, referred to from a.o.\n"
            "ZEL Linker:     main, referred to from a.o.\n"
            "ZEL Linker: Errors in link, no output generated.\n"
            "ZEL Linker: finished,  3 informational, 0 warning and 1 error messages.\n");
  // The other rules: Mod_Sym -> Mod.Sym, sym__type -> sym.
  a = ZofBuilder(code_object({0, 0}));
  a.area(0).relocs = {reloc(0, 0x8A000000), reloc(4, 0x8A000001)};
  a.add_symbol({"Mod_Sym", kSymExternal, 0, ""});
  a.add_symbol({"fn__i", kSymExternal, 0, ""});
  write("a.o", a);
  b = ZofBuilder();
  b.add_area(code_area("D", {0, 0}));
  b.add_symbol({"Mod.Sym", kSymGlobal, 0, "D"});
  b.add_symbol({"fn", kSymGlobal, 4, "D"});
  write("b.o", b);
  // -match 12 sets neither bit of 3, so only the other rules can join these names.
  r = run({"-match", "12", "a.o", "b.o"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Layout, AlignmentGroupingAndOrder) {
  ZofBuilder a = code_object({0xEF000011});
  AreaDef z = zero_area("Z", 4);
  a.add_area(z);
  AreaDef x_data = data_area("X", 4);
  x_data.align_power = 0;
  a.add_area(x_data);
  AreaDef x_code = code_area("X", {0});
  x_code.align_power = 1;
  a.add_area(x_code);
  AreaDef e = data_area("E", 4);
  e.align_power = 3;
  a.add_area(e);
  write("a.o", a);
  auto r = run({"a.o", "-map", "-nounused"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Code comes first, then data, then zero-init, each class by name. The two X areas are therefore
  // placed apart despite their shared name.
  EXPECT_EQ(r.out,
            "\nAREA map of zif:\nBase     Size     Type     Name\n"
            "8080     4        CODE     C from object file a.o\n"
            "8084     4        CODE     X from object file a.o\n"
            "8088     4        DATA     E from object file a.o\n"
            "808c     4        DATA     X from object file a.o\n"
            "8090     4        ZERO     Z from object file a.o\n");
  // Field 3 aligns to 8: move E behind a 4-byte area.
  a = ZofBuilder(code_object({0xEF000011}));
  a.add_area(data_area("D", 8));
  a.add_area(e);
  write("a.o", a);
  r = run({"a.o", "-map", "-nounused"});
  // D fills 0x8084 to 0x808B, so E's 8-byte alignment moves it from 0x808C to 0x8090.
  EXPECT_NE(r.out.find("8084     8        DATA     D"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("8090     4        DATA     E"), std::string::npos) << r.out;
}

TEST_F(Layout, FirstLastAndEntryOptions) {
  ZofBuilder a = code_object({0xEF000011});
  a.add_area(code_area("area0", {0}));
  a.add_area(code_area("B", {0}));
  write("a.o", a);
  // A.O(c) names a.o's area C in other letter case. -first puts area0 at 0x8080 and -last puts C
  // after B.
  auto r = run({"-first", "a.o(area0)", "-last", "A.O(c)", "-map", "-nounused", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("8080     4        CODE     area0 from object file a.o\n"
                       "8084     4        CODE     B from object file a.o\n"
                       "8088     4        CODE     C from object file a.o\n"),
            std::string::npos)
      << r.out;
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"-first", "nosuch(C)"}, "ZEL Linker: (Error) (-First) object nosuch not found.\n"},
      {{"-last", "a.o(Q)"}, "ZEL Linker: (Error) (-Last) AREA Q not found in object a.o.\n"},
      {{"-first", "a.o(C"}, "ZEL Linker: (Error) (-First) bad object(area) name a.o(C) ignored.\n"},
      {{"-first", "a.o"}, "ZEL Linker: (Error) (-First) object a.o contains more than one AREA.\n"},
      {{"-entry", "4+a.o(B)"}, "ZEL Linker: (Warning) Implicit entry point in a.o(C) redefined to 4+a.o(B).\n"},
  };
  // Each option runs against a.o alone; only the first line of stderr is compared.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.o");
    r = run(args);
    EXPECT_EQ(r.err.substr(0, c.first_line.size()), c.first_line) << r.err;
  }
}

TEST_F(Layout, AbsoluteAreasAndDataBase) {
  ZofBuilder a = code_object({0xEF000011});
  AreaDef x = code_area("X", {0}, ByteOrder::Little, kCodeRO | kAreaAbsolute);
  x.base = 0x9000;
  a.add_area(x);
  write("abs.o", a);
  auto r = run({"-nounused", "abs.o"});
  EXPECT_EQ(r.status, 1);
  // An absolute area that does not land on its own base is fatal, and the message gives both
  // addresses.
  EXPECT_EQ(r.err, "ZEL Linker: (Fatal) Absolute AREA X based at 9000 has been placed at 9084.\n");
  write("a.o", code_object({0xEF000011}));
  // -DATA at 0x8000, the code base, makes the data overlap the code.
  r = run({"-DATA", "0x8000", "a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) Data based at 8000 overlaps code based at 8000.\n", 0), 0u) << r.err;
}

TEST_F(Layout, UnresolvedKeepsTheAreaItRedirectsTo) {
  entry_referring_to("missing");
  ZofBuilder b;
  b.add_area(code_area("Handler", {0xE1A0F00E}));
  b.add_symbol({"handler", kSymGlobal, 0, "Handler"});
  write("b.o", b);
  // -u handler sends the unresolved reference to handler, so Handler is kept after the 8-byte C at
  // 0x8088 and the word refers there.
  auto r = run({"-u", "handler", "-map", "a.o", "b.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("8088     4        CODE     Handler from object file b.o\n"), std::string::npos) << r.out;
  EXPECT_EQ(word_at(bytes("zif"), 132), 0x8088u);
}

TEST_F(Layout, UnusedAreasAndCrossReferences) {
  entry_referring_to("used");
  ZofBuilder b;
  b.add_area(code_area("Used", {0}));
  b.add_area(code_area("Spare", {0}));
  b.add_symbol({"used", kSymGlobal, 0, "Used"});
  write("b.o", b);
  // Without -nounused, Spare, which nothing refers to, is omitted with a note on stderr. Used is
  // kept through a.o's reference, which -xref lists.
  auto r = run({"-xref", "a.o", "b.o", "-map"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\nInter-AREA References\n\na.o(C) refers to b.o(Used)\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err.rfind("ZEL Linker: Unreferenced AREA b.o(Spare) (file b.o) omitted from output.\n", 0), 0u);
  EXPECT_EQ(r.out.find("Spare"), std::string::npos);
}

TEST_F(Layout, OutputIsTheSameRunToRun) {
  entry_referring_to("f");
  ZofBuilder b;
  // The three areas are added out of name order; two links of the same inputs must still give
  // byte-identical images.
  for (const char* n : {"Q", "A", "M"}) b.add_area(code_area(n, {1, 2}));
  b.add_symbol({"f", kSymGlobal, 4, "M"});
  write("b.o", b);
  ASSERT_EQ(run({"-o", "one", "-nounused", "a.o", "b.o"}).status, 0);
  ASSERT_EQ(run({"-o", "two", "-nounused", "a.o", "b.o"}).status, 0);
  EXPECT_EQ(bytes("one"), bytes("two"));
}

}  // namespace
}  // namespace zel::test
