// Programs built by the toolkit's own tools, debugged by zelsd: the image
// header, the linker's low-level symbol section and the entry sequence as
// zellink writes them, and the line tables zelasm -g writes (source lines,
// line breakpoints, statement steps over and into calls, the stack).
#include <gtest/gtest.h>

#include <algorithm>

#include "dbg/tests/zelsd_runner.h"
#include "objfmt/zof_builder.h"
#include "support/byte_order.h"

namespace zel::test {
namespace {

TEST(LinkedImage, LoadsRunsAndKnowsItsSymbols) {
  ScratchDir dir;
  ZofBuilder object;
  AreaDef code;
  code.name = "code";
  for (uint32_t w : {0xE3A00000u, 0xE2800001u, 0xE350000Au, 0x1AFFFFFCu, 0xEF000011u}) {
    uint8_t b[4];
    store32(b, w, ByteOrder::Little);
    code.contents.insert(code.contents.end(), b, b + 4);
  }
  object.add_area(code);
  object.add_symbol({"main", kSymGlobal, 0, "code"});
  object.add_symbol({"loop", kSymGlobal, 4, "code"});
  object.entry_area = 1;
  object.entry_offset = 0;
  dir.write("loop.o", object.build(ByteOrder::Little));
  RunOptions options;
  options.cwd = dir.path();
  RunResult link = run_tool(ZEL_TOOL_ZELLINK, {"-Debug", "-o", "loop.zif", "loop.o"}, options);
  ASSERT_EQ(link.status, 0) << link.out << link.err;

  SdRun r = run_zelsd("lsym\nbreak @loop 3\ngo\nprint r0\nprint pc == @main + 4\nunbreak\ngo\n", {"loop.zif"}, &dir);
  EXPECT_NE(r.out.find("loop                 = 0x00008084\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main                 = 0x00008080\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Breakpoint #1 at PC = 0x00008084 (loop + 0)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2\n1\nProgram terminated normally at PC = 0x00008090 (loop + 0xc)\n"), std::string::npos) << r.out;
}

#ifdef ZEL_TOOL_ZELASM
// A call from a loop. zelasm -g describes lines only (no procedures), so a
// line is named through the module, and every location is in it.
const char* const kProgSource =
    "; prog.s: a call and a loop, for the debugger\n"  // 1
    "        AREA    |prog|, CODE, READONLY\n"
    "        EXPORT  main\n"
    "        EXPORT  twice\n"
    "        ENTRY\n"  // 5
    "\n"
    "main    MOV     r0, #3\n"
    "        MOV     r4, #0\n"
    "again   BL      twice\n"  // 9
    "        ADD     r4, r4, #1\n"
    "        CMP     r4, #2\n"
    "        BLT     again\n"
    "        SWI     0x11\n"  // 13
    "\n"
    "twice   ADD     r0, r0, r0\n"  // 15
    "        MOV     pc, lr\n"
    "\n"
    "        END\n";

class AssembledImage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("prog.s", kProgSource);
    RunOptions options;
    options.cwd = dir.path();
    RunResult as = run_tool(ZEL_TOOL_ZELASM, {"-g", "-o", "prog.o", "prog.s"}, options);
    ASSERT_EQ(as.status, 0) << as.out << as.err;
    RunResult link = run_tool(ZEL_TOOL_ZELLINK, {"-d", "-o", "prog", "prog.o"}, options);
    ASSERT_EQ(link.status, 0) << link.out << link.err;
  }
  // What zelsd writes after "Object program file prog".
  std::string session(const std::string& commands) {
    SdRun r = run_zelsd(commands, {"prog"}, &dir);
    EXPECT_EQ(r.status, 0);
    const std::string head = "Object program file prog\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    return r.out.substr(std::min(head.size(), r.out.size()));
  }
  ScratchDir dir;
};

TEST_F(AssembledImage, LineBreakpointsStepsAndTheStack) {
  EXPECT_EQ(session("lsym t*\nbreak #prog:9\nbreak #prog:16\nbreak\ngo\nwhere\n"
                    // Over the call, which meets the breakpoint inside it.
                    "step\nbacktrace\nprint r0\nstep\nunbreak #prog:16\nstep 2\n"
                    // Into the call.
                    "step in\nstep in\nwhere\nbacktrace\nstep\nstep\nunbreak #1\ngo\nbreak\n"),
            "twice                = 0x0000809c\n"
            "#1 break prog:9\n#2 break prog:16\n"
            "Breakpoint #1 at #prog, line 9 of prog.s\n    9 again   BL      twice\n"
            "#prog, line 9 of prog.s\n    9 again   BL      twice\n"
            "Breakpoint #2 at #prog, line 16 of prog.s\n   16         MOV     pc, lr\n"
            "#prog, line 16 of prog.s\n"
            "6\n"
            "Stepped at #prog, line 10 of prog.s\n   10         ADD     r4, r4, #1\n"
            "Stepped at #prog, line 12 of prog.s\n   12         BLT     again\n"
            "Breakpoint #1 at #prog, line 9 of prog.s\n    9 again   BL      twice\n"
            "Stepped at #prog, line 15 of prog.s\n   15 twice   ADD     r0, r0, r0\n"
            "#prog, line 15 of prog.s\n   15 twice   ADD     r0, r0, r0\n"
            "#prog, line 15 of prog.s\n"
            "Stepped at #prog, line 16 of prog.s\n   16         MOV     pc, lr\n"
            "Stepped at #prog, line 10 of prog.s\n   10         ADD     r4, r4, #1\n"
            "Program terminated normally at #prog, line 13 of prog.s\n   13         SWI     0x11\n");
}

TEST_F(AssembledImage, LinesAndContextsThatDoNotResolve) {
  // Before the program runs there is no current module for a bare line.
  EXPECT_EQ(session("break 9\nbreak #prog:1\nbreak #prog:99\nbreak #nosuch:9\nunbreak #prog:9\n"
                    "break @main\ngo\nbreak 9\nbreak 10(prog.s)\nbreak\nwhere #prog:15\nprint @twice - @main\n"),
            "** Error: Incomplete breakpoint specification\n"
            "** Error: No code compiled for source line\n"
            "** Error: No code compiled for source line\n"
            "** Error: Name not found\n"
            "** Error: Breakpoint not found\n"
            "Breakpoint #1 at #prog, line 7 of prog.s\n    7 main    MOV     r0, #3\n"
            "#1 break @main\n#2 break prog:9\n#3 break prog:10\n"
            "#prog, line 15 of prog.s\n   15 twice   ADD     r0, r0, r0\n"
            "28\n");
}
#endif

}  // namespace
}  // namespace zel::test
