// toolcfg's command-line forms, run as a user would: fixture executables in
// a directory, exact output, exit status and the bytes written. Then the real
// tools: a copy of each, configured by toolcfg, behaves differently.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testlib/run_tool.h"
#include "toolcfg/tests/fixtures.h"

namespace zel::toolcfg {
namespace {

using test::executable_with_block;
using test::shipped_block;
using zel::test::RunOptions;
using zel::test::RunResult;
using zel::test::ScratchDir;

// Every fixture executable is 6000 bytes with its marker placed at offset 3000, so its block bytes
// sit at fixed offsets.
constexpr std::size_t kSize = 6000, kAt = 3000;  // fixture size and marker offset

// Runs the built toolcfg with the scratch directory as its working directory, where the tools are
// placed under their own names.
RunResult toolcfg(const ScratchDir& dir, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = dir.path();
  return zel::test::run_tool(ZEL_TOOL_TOOLCFG, args, o);
}

// A directory with the assembler, debugger and linker fixtures as shipped.
struct ToolDir {
  ScratchDir dir;
  ToolDir() {
    dir.write("zelasm", executable_with_block(kSize, kAt, shipped_block(kToolZelasm)));
    dir.write("zelsd", executable_with_block(kSize, kAt, shipped_block(kToolZelsd)));
    dir.write("zellink", executable_with_block(kSize, kAt, shipped_block(kToolZellink)));
  }
  std::vector<uint8_t> block(const std::string& name) const {
    std::vector<uint8_t> bytes = dir.read_bytes(name);
    // Returns the eight bytes from kAt + 8, the part the cases compare as length, id and options.
    return std::vector<uint8_t>(bytes.begin() + long(kAt) + 8, bytes.begin() + long(kAt) + 16);
  }
};

TEST(CommandLine, ListsEnabledOptions) {
  ToolDir t;
  RunResult r = toolcfg(t.dir, {"zelasm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Bytesex\n    bytesex=host\n\nProgram Counter\n    pc=32bit\n\n"
            "Stack limit check\n    stacklimitcheck=yes\n\nWidth of page\n    width=default\n\n"
            "Lines\n    lines=default\n\nCPU\n    cpu=zel6\n\n");
  EXPECT_EQ(r.err, "");

  r = toolcfg(t.dir, {"zellink"});
  EXPECT_EQ(r.out,
            "Match  _sym to sym\n    _s-to-s=no\n\n sym to _sym\n    s-to-_s=no\n\n"
            " Mod_Sym to Mod.Sym\n    m_s-to-m.s=no\n\n sym__type to sym\n    s__t-to-s=no\n\n"
            "PC-rel. relocn. => code\n    pcrelimpliescode=yes\n\n");

  r = toolcfg(t.dir, {"zelsd"});
  EXPECT_EQ(r.out,
            "Bytesex\n    bytesex=dontcare\n\nLinespeed\n    linespeed=9600\n\n"
            "Default tool option\n    defaulttool=zelul\n\n");
}

TEST(CommandLine, ChangesExactlyTheNamedBytes) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::vector<uint8_t> block;  // length, id, options afterwards
  } cases[] = {
      {"zelasm", {"cpu=zel7", "width=80"}, {16, 2, 0x00, 0x01, 0x01, 80, 0xFF, 7}},
      {"zelasm", {"bytes=big"}, {16, 2, 0x02, 0x01, 0x01, 0xFF, 0xFF, 6}},       // prefix of the name
      {"zelasm", {"CPU", "ZEL7M"}, {16, 2, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x87}},  // value as next argument
      {"zelasm", {"width=300"}, {16, 2, 0x00, 0x01, 0x01, 44, 0xFF, 6}},          // low 8 bits
      {"zelasm", {"lines=d"}, {16, 2, 0x00, 0x01, 0x01, 0xFF, 0xFF, 6}},          // default
      {"zelasm", {"pc=26", "pc=32"}, {16, 2, 0x00, 0x01, 0x01, 0xFF, 0xFF, 6}},   // last one wins
      {"zellink", {"_s-to-s", "yes"}, {11, 4, 0x11}},
      {"zellink", {"pcrel=no", "s-to-_s=y"}, {11, 4, 0x02}},
      {"zelsd", {"linespeed=384", "bytesex=l"}, {14, 3, 0, 3, 0, 1}},
      {"zelsd", {"defaulttool=serial"}, {14, 3, 2, 0, 1, 1}},
  };
  // Each case gets a fresh directory, so it starts from the shipped bytes. width=300 expects 44,
  // the low byte of 300 (300 - 256).
  for (const Case& c : cases) {
    ToolDir t;
    std::vector<std::string> args = {c.tool};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = toolcfg(t.dir, args);
    // A successful change prints nothing; the case's first argument labels any failure.
    EXPECT_EQ(r.status, 0) << c.args[0] << r.out;
    EXPECT_EQ(r.out, "") << c.args[0];
    std::vector<uint8_t> got = t.block(c.tool);
    // Only the block's own length is compared, e.g. three bytes for zellink, so the rest of the
    // window is ignored.
    got.resize(c.block.size());
    EXPECT_EQ(got, c.block) << c.args[0];
  }
}

TEST(CommandLine, ErrorsChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    int status;
  } cases[] = {
      {{"zelfoo"}, "\n\nzelfoo - Invalid tool name\n\n", 2},
      {{"zelasm", "nosuch=1"}, "Option 'nosuch' is invalid\n", 2},
      {{"zelasm", "cpu=zel7", "nosuch=1"}, "Option 'nosuch' is invalid\n", 2},  // first change not made either
      {{"zelasm", "=big"}, "Option '' is invalid\n", 2},
      {{"zelasm", "cpu="}, "Option 'cpu': Value '' is invalid\n", 2},
      {{"zelasm", "cpu"}, "Option 'cpu': Value '' is invalid\n", 2},  // no value follows
      {{"zelasm", "cpu=zel8"}, "Option 'cpu': Value 'zel8' is invalid\n", 2},
      {{"zelasm", "width=255"}, "Option 'width': Value '255' is invalid\n", 2},
      {{"zelasm", "width=510"}, "Option 'width': Value '510' is invalid\n", 2},
      {{"zelasm", "width=256"}, "Option 'width': Value '256' is invalid\n", 2},  // would store 0
      {{"zelasm", "width=511"}, "Option 'width': Value '511' is invalid\n", 2},  // would store 255
      {{"zelasm", "width=-1"}, "Option 'width': Value '-1' is invalid\n", 2},
      {{"zelasm", "width=8x"}, "Option 'width': Value '8x' is invalid\n", 2},
      {{"zelasm", "width=99999999999999999999"}, "Option 'width': Value '99999999999999999999' is invalid\n", 2},
      {{"zelsd", "defaulttool=serial"}, "Option 'defaulttool' cannot be reconfigured\n", 2},
  };
  // The width cases follow parse_change. 255 and 511 would store 255, and 256 would store 0. 510
  // is a multiple of 255, and the twenty-digit value is over nine digits.
  for (const Case& c : cases) {
    ToolDir t;
    if (c.args[0] == "zelsd") {  // byte 13 cleared: defaulttool is not changeable
      std::vector<uint8_t> bytes = t.dir.read_bytes("zelsd");
      bytes[kAt + 13] = 0;
      t.dir.write("zelsd", bytes);
    }
    // zelfoo has no file, so its before is empty and the comparison is skipped. Every other case
    // must leave its file byte for byte as it was.
    const std::vector<uint8_t> before = c.args[0] == "zelfoo" ? std::vector<uint8_t>() : t.dir.read_bytes(c.args[0]);
    RunResult r = toolcfg(t.dir, c.args);
    // The last argument labels the failing case.
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.status, c.status) << c.args.back();
    if (!before.empty()) {
      EXPECT_EQ(t.dir.read_bytes(c.args[0]), before) << c.args.back();
    }
  }
}

TEST(CommandLine, HiddenOptionIsNotListed) {
  ToolDir t;
  std::vector<uint8_t> bytes = t.dir.read_bytes("zelsd");
  // The same byte is cleared as in ErrorsChangeNothing, so the listing drops defaulttool and keeps
  // the other two options.
  bytes[kAt + 13] = 0;
  t.dir.write("zelsd", bytes);
  RunResult r = toolcfg(t.dir, {"zelsd"});
  EXPECT_EQ(r.out, "Bytesex\n    bytesex=dontcare\n\nLinespeed\n    linespeed=9600\n\n");
}

TEST(CommandLine, ToolsThatCannotBeRead) {
  ScratchDir dir;
  // A real block, but one for another tool, so the check for the wrong tool fires.
  dir.write("zelasm", executable_with_block(kSize, kAt, shipped_block(kToolZelsd)));
  // All zero bytes, so no marker can be found.
  dir.write("zellink", std::vector<uint8_t>(kSize, 0));
  // A zelsd block with these bytes is read as corrupt, the only case here with status 1.
  dir.write("zelsd", executable_with_block(kSize, kAt, {14, 3, 2, 1, 0, 1}));
  // Written with the alternate marker (last argument true), starting three bytes before offset
  // 4096.
  dir.write("zelwd", executable_with_block(kSize, 4096 - 3, shipped_block(kToolZelwd), true));
  struct Case {
    const char* tool;
    const char* out;
    int status;
  } cases[] = {
      {"zelasm", "zelasm is not ZEL's Assembler\n", 2},
      {"zellink", " zellink - Can't find configuration block\n", 2},
      {"zelsd", "ReadTool() : Corrupted file\n", 1},
      {"zelcc", "zelcc - File not found/writable\n", 2},
      {"zelwd", "Bytesex\n    bytesex=dontcare\n\nLinespeed\n    linespeed=9600\n\n"
                "Default tool option\n    defaulttool=zelul\n\n", 0},  // the alternate marker, across pieces
  };
  for (const Case& c : cases) {
    // Readable tools are only listed. The others are given a change, which must fail with the load
    // message.
    RunResult r = toolcfg(dir, c.status == 0 ? std::vector<std::string>{c.tool}
                                              : std::vector<std::string>{c.tool, "bytesex=big"});
    // zelwd's shipped block lists the same options and settings as zelsd's.
    EXPECT_EQ(r.out, c.out) << c.tool;
    EXPECT_EQ(r.status, c.status) << c.tool;
  }
}

TEST(CommandLine, UsageAndToolNameCase) {
  ToolDir t;
  RunResult r = toolcfg(t.dir, {"-help"});
  EXPECT_EQ(r.status, 0);
  // rfind at 0 checks that the output begins with the usage line, named after the executable.
  EXPECT_EQ(r.out.rfind("Usage: toolcfg ", 0), 0u) << r.out;
  // The upper-case tool name is still found, and "_s" picks _s-to-s, the first option it prefixes.
  r = toolcfg(t.dir, {"ZELLINK", "_s=yes"});
  EXPECT_EQ(r.status, 0) << r.out;
  // 0x11 is the same byte the _s-to-s yes case expects in ChangesExactlyTheNamedBytes.
  EXPECT_EQ(t.block("zellink")[2], 0x11);
}

// A copy of a built tool, configured by toolcfg in a scratch directory.
struct RealTool {
  ScratchDir dir;
  std::string path;
  // Copied under the name toolcfg looks for, so configuring changes only this copy's block.
  RealTool(const char* built, const char* name) : path(dir.file(name)) {
    std::filesystem::copy_file(built, path);
  }
  RunResult configure(const std::vector<std::string>& args) const { return toolcfg(dir, args); }
  // Runs the copy in its scratch directory, with input on standard input.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    RunOptions o;
    o.cwd = dir.path();
    o.input = input;
    return zel::test::run_tool(path, args, o);
  }
};

TEST(RealTools, AssemblerByteOrderAndListingWidth) {
  RealTool as(ZEL_TOOL_ZELASM, "zelasm");
  as.dir.write("t.s", "        AREA |c|, DATA\n        DCD 1\n        END\n");
  ASSERT_EQ(as.run({"t.s"}).status, 0);
  EXPECT_EQ(uint8_t(as.dir.read("t.o")[0]), 0xC5);  // little-endian chunk file
  RunResult r = as.configure({"zelasm", "bytesex=big"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The listing opens with "Bytesex\n    ", 12 characters, so a match at offset 12 shows the first
  // option now reads big.
  EXPECT_EQ(as.configure({"zelasm"}).out.find("bytesex=big"), 12u);
  r = as.run({"t.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(uint8_t(as.dir.read("t.o")[0]), 0xC3);  // now big-endian
  struct stat st;
  // Rewriting the file kept it executable by its owner.
  ASSERT_EQ(stat(as.path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(RealTools, LinkerMatchDefault) {
  RealTool link(ZEL_TOOL_ZELLINK, "zellink");
  // "pcrelimpliescode=yes\n\n" is 22 characters, so this checks that it ends the shipped listing.
  ASSERT_EQ(link.configure({"zellink"}).out.find("pcrelimpliescode=yes"), link.configure({"zellink"}).out.size() - 22);
  RunResult r = link.configure({"zellink", "pcrel=no", "_s-to-s=yes"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> exe = link.dir.read_bytes("zellink");
  // The rewritten linker still holds exactly one block.
  std::vector<std::size_t> blocks = find_config_blocks(exe.data(), exe.size(), false);
  ASSERT_EQ(blocks.size(), 1u);
  // The byte ten past the found block's offset carries the result of both changes.
  EXPECT_EQ(exe[blocks[0] + 10], 0x01);
  // The configured linker still runs.
  r = link.run({});
  // Run with no arguments, the linker's banner shows that it still starts.
  EXPECT_NE(r.out.find("ZEL Linker"), std::string::npos) << r.out << r.err;
}

TEST(RealTools, DebuggerDefaultTarget) {
  RealTool sd(ZEL_TOOL_ZELSD, "zelsd");
  // A port that names no device: the serial target says so at once instead
  // of waiting for a board, which shows which target the block chose.
  const std::vector<std::string> no_board = {"-port", "/nonexistent/serial-line"};
  const std::string serial = "cannot open serial line /nonexistent/serial-line";
  // quit on standard input ends the session; before any configuring, the serial message must not
  // appear.
  RunResult before = sd.run(no_board, "quit\n");
  EXPECT_EQ((before.out + before.err).find(serial), std::string::npos) << before.out << before.err;
  // Both settings are changed in one call and written together.
  RunResult r = sd.configure({"zelsd", "defaulttool=serial", "linespeed=19200"});
  ASSERT_EQ(r.status, 0) << r.out;
  RunResult after = sd.run(no_board, "quit\n");
  EXPECT_NE((after.out + after.err).find(serial), std::string::npos) << after.out << after.err;
  // The command line still overrides the block.
  std::vector<std::string> zelul = no_board;
  zelul.push_back("-zelul");
  // -zelul picks that target on the command line, so the serial message must be absent again.
  RunResult simulator = sd.run(zelul, "quit\n");
  EXPECT_EQ((simulator.out + simulator.err).find(serial), std::string::npos) << simulator.out << simulator.err;
}

}  // namespace
}  // namespace zel::toolcfg
