// Black-box tests of relocation: branches in both directive forms, the
// instruction sequences, tail calls, byte order of halfwords, runtime marks
// and directives kept open by a partial link.
#include "link/tests/link_fixtures.h"

namespace zel::test {
namespace {

class Relocation : public LinkTest {
 protected:
  void write_callee(const char* name = "ext", uint32_t attributes = kSymGlobal,
                    ByteOrder order = ByteOrder::Little) {
    ZofBuilder b;
    b.add_area(code_area("C", {0xE1A0F00E}, order));
    b.add_symbol({name, attributes, 0, "C"});
    write("b.o", b, order);
  }
};

TEST_F(Relocation, BranchInBothDirectiveForms) {
  write_callee();
  ZofBuilder a = code_object({0xEF000011, 0xEBFFFFFD});
  a.area(0).relocs.push_back(reloc(4, 0x8F000000));
  a.add_symbol({"ext", kSymExternal, 0, ""});
  write("a.o", a);
  auto r = run({"-o", "i", "a.o", "b.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(word_at(bytes("i"), 132), 0xEBFFFFFFu);

  ZofBuilder old = code_object({0xEF000011, 0xEB000000});
  old.version = 200;
  old.area(0).relocs.push_back(reloc(4, 0x000C0000));  // old form: R (A and FT implied), symbol 0
  old.add_symbol({"ext", kSymExternal, 0, ""});
  write("a.o", old);
  r = run({"-o", "j", "a.o", "b.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(word_at(bytes("j"), 132), 0xEBFFFFFFu);
}

TEST_F(Relocation, BranchReachIn32BitCode) {
  // BL at 0x8080 to an absolute symbol: the offset is target - 0x8088 and
  // must fit 26 signed bits in 32-bit code; 26-bit code wraps legitimately.
  struct Case {
    uint32_t target;
    bool code32;
    bool fits;
  } cases[] = {
      {0x8088u + 0x1FFFFFCu, true, true},  {0x8088u + 0x2000000u, true, false},
      {0x8088u - 0x2000000u, true, true},  {0x8088u - 0x2000004u, true, false},
      {0x8088u + 0x2000000u, false, true},
  };
  for (const Case& c : cases) {
    ZofBuilder a;
    a.add_area(code_area("C", {0xEBFFFFFE}, ByteOrder::Little, c.code32 ? kCodeRO : kCodeRO & ~kArea32Bit));
    a.entry_area = 1;
    a.area(0).relocs.push_back(reloc(0, 0x8F000000));
    a.add_symbol({"far", kSymGlobal | kSymAbsolute, c.target, ""});
    write("a.o", a);
    auto r = run({"a.o"});
    EXPECT_EQ(r.status, c.fits ? 0 : 1) << std::hex << c.target << r.err;
    if (c.fits) {
      EXPECT_EQ(word_at(bytes("zif"), 128), 0xEB000000u | ((c.target - 0x8088u) >> 2 & 0xFFFFFF));
    } else {
      char at[128];
      std::snprintf(at, sizeof at, "ZEL Linker: (at 0x0 in a.o(C): offset/value = 0x%x bytes)\n", c.target - 0x8088u);
      std::string expected = "ZEL Linker: (Error) Relocated value too big for instruction sequence.\n";
      EXPECT_EQ(r.err.rfind(expected + at, 0), 0u) << r.err;
      EXPECT_FALSE(dir.exists("zif"));
    }
  }
}

TEST_F(Relocation, AddSequenceAgainstAnAbsoluteSymbol) {
  // ADD r0, pc, #0 / ADD r0, r0, #0 / LDR r1, [r0, #off] with FT 3, II 0.
  struct Case {
    uint32_t ldr;
    uint32_t symbol;
    uint32_t expected[3];
  } cases[] = {
      // 0x12345: the ADDs take 0x12000 and 0x344, the LDR the 1 left over.
      {0xE5901000, 0x12345, {0xE28F0B48, 0xE2800FD1, 0xE5901001}},
      // 0x1000 + the LDR's own 4: the ADDs carry 0x1000 and the LDR keeps 4.
      {0xE5901004, 0x1000, {0xE28F0D40, 0xE2800000, 0xE5901004}},
  };
  for (const Case& c : cases) {
    ZofBuilder a = code_object({0xE28F0000, 0xE2800000, c.ldr});
    a.area(0).relocs.push_back(reloc(0, 0x8B000000));
    a.add_symbol({"k", kSymGlobal | kSymAbsolute, c.symbol, ""});
    write("a.o", a);
    auto r = run({"a.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto image = bytes("zif");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(word_at(image, 128 + 4 * i), c.expected[i]) << std::hex << c.symbol << " " << i;
    }
  }
}

TEST_F(Relocation, ValueTooBigLeavesNoOutput) {
  ZofBuilder a = code_object({0xE28F0000});
  a.area(0).relocs.push_back(reloc(0, 0x8B000000));
  a.add_symbol({"k", kSymGlobal | kSymAbsolute, 0x101, ""});
  write("a.o", a);
  auto r = run({"a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZEL Linker: (Error) Relocated value too big for instruction sequence.\n"
            "ZEL Linker: (at 0x0 in a.o(C): offset/value = 0x1 bytes)\n"
            "ZEL Linker: finished,  1 informational, 0 warning and 1 error messages.\n"
            "ZEL Linker: garbage output file zif removed\n");
  EXPECT_FALSE(dir.exists("zif"));
}

TEST_F(Relocation, TailCallsEnterAfterTheFirstInstructionOfNonLeafFunctions) {
  // The callee sits in the caller's own area or in another code area D that
  // follows it; either way the branch is PC-relative and B only marks the
  // tail call.
  struct Case {
    bool leaf;
    bool other_area;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    ZofBuilder a = code_object({0xEAFFFFFE, 0xE1A0F00E});
    a.area(0).relocs.push_back(reloc(0, 0x9F000000));  // R, B, A, FT 3: tail call
    if (c.other_area) a.add_area(code_area("D", {0xE1A0F00E, 0xE1A0F00E}));
    a.add_symbol({"callee", kSymGlobal | (c.leaf ? uint32_t(kSymLeaf) : 0u), c.other_area ? 0u : 4u,
                  c.other_area ? "D" : "C"});
    write("a.o", a);
    auto r = run({"a.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The callee starts at 0x8084 (C+4) or 0x8088 (D); the branch is at 0x8080.
    uint32_t target = (c.other_area ? 0x8088u : 0x8084u) + (c.leaf ? 0u : 4u);
    EXPECT_EQ(word_at(bytes("zif"), 128), 0xEA000000u | (((target - 0x8088) >> 2) & 0xFFFFFF))
        << c.leaf << c.other_area;
  }
}

TEST_F(Relocation, HalfwordAndByteFieldsUseTheLinkByteOrder) {
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    ZofBuilder a = code_object({0xEF000011, 0x00100000}, true, order);
    // Halfword at offset 4 (holds 0x0010 in the big-endian object, 0x0000 in
    // the little one) and byte at offset 7, against absolute 0x1234.
    a.area(0).relocs = {reloc(4, 0x89000000), reloc(7, 0x88000000)};
    a.add_symbol({"k", kSymGlobal | kSymAbsolute, 0x1234, ""});
    write("a.o", a, order);
    auto r = run({"-o", "i", "a.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto image = bytes("i");
    std::vector<uint8_t> field(image.begin() + 132, image.begin() + 136);
    if (order == ByteOrder::Big) {
      EXPECT_EQ(load16(field.data(), order), 0x1244u);
      EXPECT_EQ(field[3], 0x34u);
    } else {
      EXPECT_EQ(load16(field.data(), order), 0x1234u);
      EXPECT_EQ(field[3], 0x34u);
    }
  }
}

TEST_F(Relocation, RelocatableImageListsMovingWords) {
  write_callee();
  ZofBuilder a = code_object({0xEF000011, 0, 0xEB000000 | 0xFFFFFC});
  a.area(0).relocs = {reloc(4, 0x8A000000), reloc(8, 0x8F000000)};
  a.add_symbol({"ext", kSymExternal, 0, ""});
  write("a.o", a);
  auto r = run({"-relocatable", "a.o", "b.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto image = bytes("zif");
  // Header, 16 bytes of code, self-relocation code, list {0x84}, -1.
  uint32_t code_at = 128 + 16;
  EXPECT_EQ(word_at(image, 4), 0xEB000000u | ((code_at - 12) / 4));
  EXPECT_EQ(word_at(image, code_at), 0xE1A00000u);
  EXPECT_EQ(word_at(image, code_at + 0xB4), 0xEAFFFFF8u);
  EXPECT_EQ(word_at(image, code_at + 184), 0x84u);
  EXPECT_EQ(word_at(image, code_at + 188), 0xFFFFFFFFu);
  EXPECT_EQ(image.size(), code_at + 192u);

  // An instruction that is not PC-relative cannot be moved by the loader.
  ZofBuilder bad = code_object({0xE28F0000});
  bad.area(0).relocs.push_back(reloc(0, 0x83000000));  // FT 3 against area 0
  write("bad.o", bad);
  r = run({"-relocatable", "-b", "0", "bad.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) can't relocate instr [e28f0080] at offset 0x0 in bad.o(C).\n", 0), 0u)
      << r.err;
}

TEST_F(Relocation, SymbolOfADroppedDebugAreaIsLost) {
  ZofBuilder a = code_object({0xEF000011, 0});
  a.area(0).relocs.push_back(reloc(4, 0x8A000000));
  AreaDef d = data_area("Dbg", 8, kAreaDebug | kAreaReadOnly);
  a.add_area(d);
  a.add_symbol({"table", kSymLocal, 4, "Dbg"});
  write("a.o", a);
  auto r = run({"-bin", "a.o"});  // binary output drops debug areas
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) Relocation w.r.t. undefined table lost at offset 4 in a.o(C).\n", 0), 0u)
      << r.err;
  EXPECT_FALSE(dir.exists("zif"));
  r = run({"a.o"});  // a ZIF image keeps them
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST_F(Relocation, UnrelocatableInstruction) {
  ZofBuilder a = code_object({0xE3A00000});
  a.area(0).relocs.push_back(reloc(0, 0x83000000));
  write("a.o", a);
  auto r = run({"a.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZEL Linker: (Error) can't relocate instr [e3a00000] at offset 0x0 in a.o(C).\n", 0), 0u);
}

TEST_F(Relocation, PartialLinkKeepsExternalBranchAsSymbolDirective) {
  ZofBuilder a = code_object({0xEF000011, 0xEBFFFFFD});
  a.area(0).relocs.push_back(reloc(4, 0x8F000000));
  a.add_symbol({"ext", kSymExternal, 0, ""});
  write("a.o", a);
  auto r = run({"-zof", "-o", "p.o", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto d = run_tool(ZEL_TOOL_DECZOF, {"-r", dir.file("p.o")});
  EXPECT_EQ(d.status, 0);
  EXPECT_NE(d.out.find("At 000004: Instr[ebfffffd] PC-relative to symbol ext\n"), std::string::npos) << d.out;
  ZofView v;
  auto p = bytes("p.o");
  ASSERT_EQ(ZofView::open(p, v), ZofView::Status::Ok);
  ASSERT_EQ(v.areas().size(), 1u);
  ASSERT_EQ(v.areas()[0].reloc_count(), 1u);
  RelocDirective out = v.areas()[0].reloc(0);
  EXPECT_EQ(out.offset, 4u);
  EXPECT_TRUE(out.symbol && out.pc_relative);
  EXPECT_EQ(out.ft, 3u);
  EXPECT_EQ(word_at(p, v.chunks().entries()[2].offset + 4), 0xEBFFFFFDu);
}

TEST_F(Relocation, PartialLinkThenFinalLinkMatchesADirectLink) {
  write_callee();
  // A tail call into another output area, to a non-Leaf function.
  ZofBuilder t;
  t.add_area(code_area("T", {0xE1A00000, 0xE1A0F00E}));
  t.add_symbol({"tail", kSymGlobal, 0, "T"});
  write("t.o", t);
  ZofBuilder a = code_object({0xEF000011, 0xEBFFFFFD, 0, 0xEAFFFFFB});
  a.area(0).relocs = {reloc(4, 0x8F000000), reloc(8, 0x8A000000), reloc(12, 0x9F000001)};
  a.add_symbol({"ext", kSymExternal, 0, ""});
  a.add_symbol({"tail", kSymExternal, 0, ""});
  ZofBuilder d;
  d.add_area(data_area("D", 8));
  d.area(0).relocs.push_back(reloc(4, 0x82000000));  // own address
  a.add_area(d.area(0));
  write("a.o", a);
  ASSERT_EQ(run({"-zof", "-o", "p.o", "b.o", "a.o", "t.o"}).status, 0);
  auto r = run({"-o", "via_partial", "-nounused", "p.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"-o", "direct", "-nounused", "b.o", "a.o", "t.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bytes("via_partial"), bytes("direct"));
  // C holds b.o's 4 bytes, then a.o's 16 from 0x8084; T follows at 0x8094.
  // The tail call at 0x8090 enters tail + 4 = 0x8098, its own pc + 8.
  EXPECT_EQ(word_at(bytes("direct"), 128 + 16), 0xEA000000u);
}

TEST_F(Relocation, BranchToAnAbsoluteAddressNamesItsOwnArea) {
  // B 0x9000 at offset 4 of a relocatable area: the assembler leaves
  // 0x9000 - (4 + 8) in the field and a PC-relative directive against the
  // area itself. A second input area in front moves this one to 0x8084.
  write_callee();
  ZofBuilder a = code_object({0xEF000011, 0xEA000000u | ((0x9000u - 12) >> 2)});
  a.area(0).relocs.push_back(reloc(4, 0x87000000));
  write("a.o", a);
  auto r = run({"-o", "direct", "-nounused", "b.o", "a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The branch sits at 0x8088 and must reach 0x9000.
  EXPECT_EQ(word_at(bytes("direct"), 128 + 8), 0xEA000000u | ((0x9000u - 0x8090u) >> 2));

  ASSERT_EQ(run({"-zof", "-o", "p.o", "b.o", "a.o"}).status, 0);
  r = run({"-o", "via_partial", "-nounused", "p.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bytes("via_partial"), bytes("direct"));
}

}  // namespace
}  // namespace zel::test
