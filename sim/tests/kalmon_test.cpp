// The monitor environment: console and file SWIs, environment and exit, the
// handler table, the exception glue with vector catching, raised errors, the
// emulator loader.
#include "sim/kalmon.h"
#include "sim/sim_memory.h"
#include "sim/tests/encode.h"
#include "sim/tests/sim_fixture.h"
#include "testlib/run_tool.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::test {
namespace {

class KalmonTest : public SimTest {
 public:
  // Runs code at 0x8000 to its end (a KSWI_EXIT is appended).
  int32_t run(std::vector<uint32_t> code) {
    code.push_back(swi(KSWI_EXIT));
    poke(0x8000, code);
    set_pc(0x8000);
    return execute();
  }
  void catch_vectors(uint32_t mask) { ASSERT_EQ(target().RDI_info(RDIVector_Catch, &mask, nullptr), 0); }
  // Calls a SWI with r0-r2 set; returns r0.
  uint32_t call(uint32_t number, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r2 = 0) {
    set_reg(0, r0);
    set_reg(1, r1);
    set_reg(2, r2);
    EXPECT_EQ(run({swi(number)}), 0);
    return reg(0);
  }
};

TEST_F(KalmonTest, ConsoleOutputAndInput) {
  poke_string(0x9000, "hello\n");
  call(KSWI_PUTSTRING, 0x9000);
  call(KSWI_PUTCHAR, '!');
  EXPECT_EQ(host_.console, "hello\n!");
  host_.chars = {'x'};
  EXPECT_EQ(call(KSWI_GETCHAR), uint32_t('x'));
  EXPECT_EQ(call(KSWI_GETCHAR), 0xFFFFFFFFu) << "end of input";
}

TEST_F(KalmonTest, ExitStopsAtTheSwiWithStatusZero) {
  EXPECT_EQ(run({mov_imm(0, 1)}), 0);
  EXPECT_EQ(pc(), 0x8004u);
  EXPECT_EQ(last_handle(), 0xFFFFFFFFu);
}

TEST_F(KalmonTest, EnvironmentGivesTheCommandLineAndMemoryTop) {
  const char* line = "prog arg1 arg2";
  ASSERT_EQ(target().RDI_info(RDI_Set_Cmdline, const_cast<char*>(line), nullptr), 0);
  EXPECT_EQ(call(KSWI_ENVIRONMENT), kKalmonCommandLine);
  EXPECT_EQ(reg(1), 0x80000000u);
  EXPECT_EQ(peek_string(0xF00, 15), std::string(line) + '\0');
  // A line longer than the space below the emulator is refused, never cut:
  // the program keeps the line it had. The longest that fits is taken.
  uint32_t guard = 0x12345678;
  poke(0x1400, {guard});
  for (size_t length : {size_t(1280), size_t(3000)}) {
    std::string long_line(length, 'a');
    EXPECT_EQ(target().RDI_info(RDI_Set_Cmdline, long_line.data(), nullptr), RDI_Err_CommandLineTooLong);
  }
  call(KSWI_ENVIRONMENT);
  EXPECT_EQ(peek_string(0xF00, 15), std::string(line) + '\0');
  std::string longest(1279, 'b');
  ASSERT_EQ(target().RDI_info(RDI_Set_Cmdline, longest.data(), nullptr), 0);
  call(KSWI_ENVIRONMENT);
  EXPECT_EQ(peek(0x1400), guard);
  EXPECT_EQ(peek_string(0xF00 + 1278, 2), std::string("b") + '\0');
  // Without a command line the area holds an empty string.
  open(0, 0x80000);
  EXPECT_EQ(call(KSWI_ENVIRONMENT), 0xF00u);
  EXPECT_EQ(reg(1), 0x80000u);
  EXPECT_EQ(peek_string(0xF00, 1), std::string(1, '\0'));
}

TEST_F(KalmonTest, SupervisorKeepsFlagsAndWidth) {
  set_cpsr(0x60000010);
  call(KSWI_SUPERVISOR);
  EXPECT_EQ(cpsr(), 0x60000013u);
  open();
  set_cpsr(0x80000000);
  call(KSWI_SUPERVISOR);
  EXPECT_EQ(cpsr(), 0x80000003u);
}

TEST_F(KalmonTest, ClockAndTime) {
  uint32_t now = uint32_t(std::time(nullptr));
  uint32_t t = call(KSWI_TIME);
  EXPECT_GE(t, now);
  EXPECT_LE(t, now + 5);
  EXPECT_LT(call(KSWI_CLOCK), 100u * 3600);
}

TEST_F(KalmonTest, FilesRoundTrip) {
  ScratchDir dir;
  std::string name = dir.file("out.txt");
  poke_string(0x9000, name);
  poke_string(0x9100, "hello");
  uint32_t h = call(KSWI_OPEN, 0x9000, 5);  // "wb"
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(call(KSWI_WRITE, h, 0x9100, 5), 0u);
  EXPECT_EQ(call(KSWI_ISATTY, h), 0u);
  EXPECT_EQ(call(KSWI_LENGTH, h), 5u);
  EXPECT_EQ(call(KSWI_CLOSE, h), 0u);
  EXPECT_EQ(dir.read("out.txt"), "hello");

  h = call(KSWI_OPEN, 0x9000, 1);  // "rb"
  EXPECT_EQ(h, 1u) << "the lowest free handle";
  EXPECT_EQ(call(KSWI_SEEK, h, 1), 0u);
  EXPECT_EQ(call(KSWI_READ, h, 0x9200, 10), 6u) << "four of ten bytes were there";
  EXPECT_EQ(peek_string(0x9200, 4), "ello");
  EXPECT_EQ(call(KSWI_CLOSE, h), 0u);

  // Reads and writes alternate on an update stream.
  h = call(KSWI_OPEN, 0x9000, 3);  // "r+b"
  EXPECT_EQ(call(KSWI_READ, h, 0x9200, 2), 0u);
  EXPECT_EQ(call(KSWI_WRITE, h, 0x9100, 2), 0u);
  EXPECT_EQ(call(KSWI_LENGTH, h), 5u);
  EXPECT_EQ(call(KSWI_READ, h, 0x9200, 1), 0u);
  EXPECT_EQ(peek_string(0x9200, 1), "o");
  call(KSWI_CLOSE, h);
  EXPECT_EQ(dir.read("out.txt"), "heheo");

  poke_string(0x9300, dir.file("moved.txt"));
  EXPECT_EQ(call(KSWI_RENAME, 0x9000, 0x9300), 0u);
  EXPECT_FALSE(dir.exists("out.txt"));
  EXPECT_EQ(call(KSWI_REMOVE, 0x9300), 0u);
  EXPECT_FALSE(dir.exists("moved.txt"));
  EXPECT_NE(call(KSWI_REMOVE, 0x9300), 0u);
  EXPECT_EQ(call(KSWI_OPEN, 0x9300, 0), 0u) << "a missing file";
  EXPECT_NE(call(KSWI_ERRNO), 0u);
}

TEST_F(KalmonTest, HandleLimitsAndBadHandles) {
  ScratchDir dir;
  poke_string(0x9000, dir.file("f"));
  for (uint32_t i = 1; i <= 18; ++i) EXPECT_EQ(call(KSWI_OPEN, 0x9000, 4), i);
  EXPECT_EQ(call(KSWI_OPEN, 0x9000, 4), 0u) << "the nineteenth";
  EXPECT_EQ(call(KSWI_ERRNO), kKalmonNoHandle);
  for (uint32_t bad : {0u, 19u, 0xFFFFFFFFu}) {
    EXPECT_EQ(call(KSWI_WRITE, bad, 0x9000, 1), 0xFFFFFFFFu);
    EXPECT_EQ(call(KSWI_ERRNO), kKalmonBadHandle);
  }
  EXPECT_EQ(call(KSWI_CLOSE, 3), 0u);
  EXPECT_EQ(call(KSWI_CLOSE, 3), 0xFFFFFFFFu) << "a freed entry";
  EXPECT_EQ(call(KSWI_SEEK, 3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(call(KSWI_OPEN, 0x9000, 4), 3u) << "the freed handle is reused";
}

TEST_F(KalmonTest, EveryHandleServiceRefusesBadHandles) {
  ScratchDir dir;
  poke_string(0x9000, dir.file("f"));
  ASSERT_EQ(call(KSWI_OPEN, 0x9000, 4), 1u);
  ASSERT_EQ(call(KSWI_CLOSE, 1), 0u);  // handle 1 is now free
  const uint32_t services[] = {KSWI_CLOSE, KSWI_WRITE, KSWI_READ, KSWI_SEEK, KSWI_LENGTH, KSWI_ISATTY};
  for (uint32_t service : services) {
    for (uint32_t bad : {0u, 1u, 19u, 0x80000001u}) {
      SCOPED_TRACE("SWI " + std::to_string(service) + " handle " + std::to_string(bad));
      EXPECT_EQ(call(service, bad, 0x9100, 1), 0xFFFFFFFFu);
      EXPECT_EQ(call(KSWI_ERRNO), kKalmonBadHandle);
    }
  }
}

TEST_F(KalmonTest, ReadsStopAtTheProgramsCount) {
  // Guards around the buffer: a read of 4 bytes writes exactly 4, from a
  // file and from a terminal whose line is longer than the request.
  ScratchDir dir;
  dir.write("in.txt", "abcdefgh");
  SimTargetOptions options;
  options.console.is_terminal = [](std::FILE* f) { return f == stdin; };
  open(0, 0, std::move(options));
  poke_string(0x9000, dir.file("in.txt"));
  poke_string(0x9100, ":tt");
  host_.lines = {"12345678\n"};
  for (uint32_t name : {0x9000u, 0x9100u}) {
    SCOPED_TRACE(name == 0x9000 ? "file" : "terminal");
    poke(0x9200, {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC});
    uint32_t h = call(KSWI_OPEN, name, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(call(KSWI_READ, h, 0x9204, 4), 0u);
    EXPECT_EQ(peek(0x9200), 0xAAAAAAAAu);
    EXPECT_EQ(peek(0x9208), 0xCCCCCCCCu);
    EXPECT_EQ(peek_string(0x9204, 4), name == 0x9000 ? "abcd" : "1234");
    call(KSWI_CLOSE, h);
  }
}

TEST_F(KalmonTest, NamesLongerThanTheLimitFailInsteadOfOverrunning) {
  std::string name(kKalmonNameLimit + 10, 'n');
  poke_string(0x10000, name);
  EXPECT_EQ(call(KSWI_OPEN, 0x10000, 4), 0u);
  EXPECT_EQ(call(KSWI_REMOVE, 0x10000), 0xFFFFFFFFu);
  EXPECT_EQ(call(KSWI_SYSTEM, 0x10000), 0xFFFFFFFFu);
  poke_string(0x9000, "short");
  EXPECT_EQ(call(KSWI_RENAME, 0x9000, 0x10000), 0xFFFFFFFFu);
  EXPECT_EQ(call(KSWI_RENAME, 0x10000, 0x9000), 0xFFFFFFFFu);
}

TEST_F(KalmonTest, SandboxTouchesNoHostFile) {
  ScratchDir dir;
  SimTargetOptions options;
  options.console.sandbox = true;
  open(0, 0, std::move(options));
  poke_string(0x9000, dir.file("f.txt"));
  poke_string(0x9100, "data");
  uint32_t h = call(KSWI_OPEN, 0x9000, 5);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(call(KSWI_WRITE, h, 0x9100, 4), 0u);
  EXPECT_EQ(call(KSWI_SEEK, h, 0), 0u);
  EXPECT_EQ(call(KSWI_READ, h, 0x9200, 4), 0u);
  EXPECT_EQ(peek_string(0x9200, 4), "data");
  uint32_t left = call(KSWI_WRITE, h, 0x9100, 8000);  // a memory stream holds 4 KB
  EXPECT_GE(left, 8000u - 4092u);
  EXPECT_LT(left, 8000u);
  EXPECT_EQ(call(KSWI_CLOSE, h), 0u);
  EXPECT_FALSE(dir.exists("f.txt"));
  dir.write("g.txt", "keep");
  poke_string(0x9300, dir.file("g.txt"));
  EXPECT_EQ(call(KSWI_REMOVE, 0x9300), 0xFFFFFFFFu);
  EXPECT_EQ(call(KSWI_ERRNO), uint32_t(EPERM));
  EXPECT_EQ(call(KSWI_RENAME, 0x9300, 0x9000), 0xFFFFFFFFu);
  EXPECT_EQ(call(KSWI_SYSTEM, 0x9100), 0xFFFFFFFFu);
  EXPECT_EQ(dir.read("g.txt"), "keep");
}

TEST_F(KalmonTest, ConsoleHandles) {
  poke_string(0x9000, ":tt");
  poke_string(0x9100, "12345");
  uint32_t h = call(KSWI_OPEN, 0x9000, 4);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(call(KSWI_WRITE, h, 0x9100, 5), 0u);
  EXPECT_EQ(host_.console, "12345");
  EXPECT_EQ(call(KSWI_CLOSE, h), 0u);
  call(KSWI_PUTCHAR, '.');
  EXPECT_EQ(host_.console, "12345.");
}

TEST_F(KalmonTest, TerminalReadReturnsAfterOneLine) {
  SimTargetOptions options;
  options.console.is_terminal = [](std::FILE*) { return true; };
  open(0, 0, std::move(options));
  poke_string(0x9000, ":tt");
  uint32_t h = call(KSWI_OPEN, 0x9000, 0);
  EXPECT_EQ(call(KSWI_ISATTY, h), 1u);
  host_.lines = {"abc\n"};
  EXPECT_EQ(call(KSWI_READ, h, 0x9100, 100), 96u);
  EXPECT_EQ(peek_string(0x9100, 4), "abc\n");
  EXPECT_EQ(call(KSWI_READ, h, 0x9100, 100), 100u) << "end of input";
}

// Runs a test body in a scratch directory, so that the files the monitor
// claims there are the test's own.
class InScratchDir {
 public:
  InScratchDir() {
    char* here = getcwd(nullptr, 0);
    old_ = here ? here : ".";
    std::free(here);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
  }
  ~InScratchDir() { EXPECT_EQ(chdir(old_.c_str()), 0); }
  ScratchDir dir;

 private:
  std::string old_;
};

TEST_F(KalmonTest, TemporaryNames) {
  InScratchDir here;
  EXPECT_EQ(call(KSWI_TMPNAME, 0x9000, 7, 4), 0u) << "does not fit";
  EXPECT_EQ(call(KSWI_TMPNAME, 0x9000, 7, 200), 0x9000u);
  std::string first = peek_string(0x9000, 200).c_str();
  // A short name in the current directory, fitting the program's 13 bytes,
  // claimed at once (empty, private to the user).
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(first.find_first_of("/\\"), std::string::npos);
  struct stat info;
  ASSERT_EQ(lstat(here.dir.file(first).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(call(KSWI_TMPNAME, 0x9400, 0x107, 200), 0x9400u) << "low 8 bits";
  EXPECT_EQ(std::string(peek_string(0x9400, 200).c_str()), first);
  call(KSWI_TMPNAME, 0x9800, 8, 200);
  std::string second = peek_string(0x9800, 200).c_str();
  EXPECT_NE(second, first);
  // The name with its zero must fit exactly: 13 bytes.
  EXPECT_EQ(call(KSWI_TMPNAME, 0x9C00, 7, 12), 0u);
  EXPECT_EQ(call(KSWI_TMPNAME, 0x9C00, 7, 13), 0x9C00u);
  // A file the program wrote under its name stays; an unused claim goes
  // when the monitor ends.
  poke_string(0x9100, "data");
  uint32_t h = call(KSWI_OPEN, 0x9800, 4);
  call(KSWI_WRITE, h, 0x9100, 4);
  call(KSWI_CLOSE, h);
  ASSERT_EQ(target().RDI_close(), 0);
  EXPECT_FALSE(here.dir.exists(first));
  EXPECT_EQ(here.dir.read(second), "data");
}

// Positions are 32-bit target values: the program cannot seek to 2 GB or
// beyond, and a length it cannot hold is -1, not the low 32 bits.
TEST_F(KalmonTest, FilePositionsStayWithinTheProgramsRange) {
  ScratchDir dir;
  std::string name = dir.file("big");
  for (auto [size, length] : {std::pair<off_t, uint32_t>{0x7FFFFFFF, 0x7FFFFFFFu},
                              {off_t(0x80000000), 0xFFFFFFFFu},
                              {off_t(0x100000000), 0xFFFFFFFFu},
                              {off_t(0x100000005), 0xFFFFFFFFu}}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no disk space used
    ::close(fd);
    poke_string(0x9000, name);
    uint32_t h = call(KSWI_OPEN, 0x9000, 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(call(KSWI_SEEK, h, 3), 0u);
    EXPECT_EQ(call(KSWI_LENGTH, h), length);
    EXPECT_EQ(call(KSWI_SEEK, h, 0x7FFFFFFF), 0u);
    EXPECT_EQ(call(KSWI_SEEK, h, 0x80000000u), 0xFFFFFFFFu);
    EXPECT_EQ(call(KSWI_SEEK, h, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_NE(call(KSWI_ERRNO), 0u);
    EXPECT_EQ(ftell(st().os_data->services.stream(h)), 0x7FFFFFFF) << "a refused seek leaves the position";
    EXPECT_EQ(call(KSWI_CLOSE, h), 0u);
  }
}

TEST_F(KalmonTest, SystemRunsAHostCommand) {
  poke_string(0x9000, "exit 3");
  EXPECT_EQ(call(KSWI_SYSTEM, 0x9000), 3u);
}

TEST_F(KalmonTest, HandlerTable) {
  call(KSWI_SETHANDLER, 1, 0x111, 0x9000);
  EXPECT_EQ(reg(2), 0xC10u);
  call(KSWI_SETHANDLER, 1, 0x222, 0x9100);
  EXPECT_EQ(reg(1), 0x111u);
  EXPECT_EQ(reg(2), 0x9000u);
  EXPECT_EQ(call(KSWI_SETHANDLER, 9, 1, 2), 0xFFFFFFFFu) << "no vector 9";
  EXPECT_EQ(peek(0xAD0 + 72 + 4), 0u);
}

struct VectorCase {
  const char* what;
  std::vector<uint32_t> code;  // at 0x8000
  uint32_t psr;
  uint32_t status;
  uint32_t stop_pc;
};

TEST_F(KalmonTest, ExceptionsStopAtTheInstructionConcernedCaughtOrNot) {
  const VectorCase cases[] = {
      {"undefined", {kNop, kNop, kNop, kNop, 0xE6000010}, 0x10, RDI_Err_Undefined, 0x8010},
      {"unserved SWI", {swi(0x123)}, 0x10, RDI_Err_SWI, 0x8000},
      {"branch through zero", {mov_imm(15, 0)}, 0x13, RDI_Err_BranchThroughZero, 0x0},
      {"data abort in 26-bit code", {mov_imm(1, 0x10), str(0, 1)}, 0x00, RDI_Err_DataAbort, 0x8004},
      {"IRQ", {mov_imm(0, 1), mcr(5, 0, 1), cdp(5, 2, 0, 0, 1), kNop, kNop}, 0x13, RDI_Err_IRQ, 0x800C},
      {"FIQ", {mov_imm(0, 1), mcr(5, 0, 1), cdp(5, 1, 0, 0, 1), kNop, kNop}, 0x13, RDI_Err_FIQ, 0x800C},
  };
  for (const auto& c : cases) {
    for (bool caught : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (caught ? " caught" : " through the default handler"));
      open();
      catch_vectors(caught ? 0x1FF : 0);
      set_cpsr(c.psr);
      poke(0x8000, c.code);
      set_pc(0x8000);
      EXPECT_EQ(execute(), int32_t(c.status));
      EXPECT_EQ(pc(), c.stop_pc);
      EXPECT_EQ(cpsr() & 0x1F, c.status == RDI_Err_BranchThroughZero ? kModeSVC32 : c.psr & 0x1F);
    }
  }
}

TEST_F(KalmonTest, TwentySixBitConfigurationReturnsToTheInterruptedMode) {
  // With 26-bit exceptions only, an undefined instruction inside an IRQ26
  // handler enters SVC26; the stop must leave the program in IRQ26 with its
  // flags, not in whatever IRQ26's own SPSR held from an earlier entry.
  for (bool caught : {true, false}) {
    SCOPED_TRACE(caught ? "caught" : "through the default handler");
    open();
    uint32_t control = 0x20;  // data32 only: code32 clear
    ASSERT_EQ(target().RDI_CPwrite(15, 1u << 1, &control), 0);
    catch_vectors(caught ? 1u << 1 : 0);
    set_cpsr(0x00);
    set_cpsr(0x600000C2);  // IRQ26, Z and C, I and F set
    set_reg(18, 0x80000000);  // IRQ26's SPSR: a User26 program with N
    set_reg(13, 0x3000, kModeSVC26);
    poke(0x8000, {kNop, kNop, kNop, kNop, 0xE6000010});
    set_pc(0x8000);
    EXPECT_EQ(execute(), RDI_Err_Undefined);
    EXPECT_EQ(pc(), 0x8010u);
    EXPECT_EQ(cpsr(), 0x600000C2u);
  }
}

TEST_F(KalmonTest, AbortedBlockTransferHasItsWritebackUndone) {
  catch_vectors(1u << 4);
  set_cpsr(0x00);  // User26 on a 32-bit configured processor
  set_reg(1, 0x10);
  EXPECT_EQ(run({stmia(1, regs({2, 3}), true)}), RDI_Err_DataAbort);
  EXPECT_EQ(pc(), 0x8000u);
  EXPECT_EQ(reg(1), 0x10u);
}

TEST_F(KalmonTest, AddressExceptionCaught) {
  catch_vectors(1u << 5);
  uint32_t control = 0x10;
  ASSERT_EQ(target().RDI_CPwrite(15, 1u << 1, &control), 0);
  set_cpsr(0x03);
  set_reg(1, 0x4000000);
  EXPECT_EQ(run({kNop, ldr(0, 1)}), RDI_Err_AddressException);
  EXPECT_EQ(pc(), 0x8004u);
}

TEST_F(KalmonTest, InstalledHandlerResumesTheProgram) {
  // The handler of the undefined-instruction vector skips the instruction:
  // it restores the glue's saved registers and returns past it.
  poke(0x9000, {ldmfd(13, regs({10, 11, 12, 14})), dp_imm(ADD, false, 14, 14, 4), dp_reg(MOV, true, 15, 0, 14)});
  call(KSWI_SETHANDLER, 1, 0x4321, 0x9000);
  set_reg(10, 10);
  set_reg(11, 11);
  set_reg(12, 12);
  set_reg(5, 0);
  EXPECT_EQ(run({0xE6000010, mov_imm(5, 1)}), 0);
  EXPECT_EQ(reg(5), 1u);
  EXPECT_EQ(reg(11), 11u);
  EXPECT_EQ(reg(13, kModeUndef32), 0x700u);
}

TEST_F(KalmonTest, RaisedErrors) {
  // Error block {0x123, "Oops"} and a register dump of a User32 program
  // stopped at 0x8100.
  poke(0x9000, {0x123});
  poke_string(0x9004, "Oops");
  std::vector<uint32_t> dump;
  for (uint32_t i = 0; i < 15; ++i) dump.push_back(0x1000 + i);
  dump.push_back(0x8100);
  dump.push_back(0x10);
  poke(0x9100, dump);
  for (bool caught : {true, false}) {
    SCOPED_TRACE(caught ? "caught" : "default handler");
    catch_vectors(caught ? 1u << 8 : 0);
    set_reg(0, 0x9000);
    set_reg(1, 0x9100);
    poke(0x8000, {swi(KSWI_RAISEERROR)});
    set_pc(0x8000);
    EXPECT_EQ(execute(), RDI_Err_Error);
    EXPECT_EQ(pc(), 0x8100u);
    EXPECT_EQ(cpsr() & 0x1F, kModeUser32);
    EXPECT_EQ(reg(3), 0x1003u);
    uint32_t block = 0;
    ASSERT_EQ(target().RDI_info(RDIErrorP, &block, nullptr), 0);
    EXPECT_EQ(block, 0x9000u);
  }
}

TEST_F(KalmonTest, EmulatorImageLoadsAndStarts) {
  // Code (exit at once), then the trailer read backwards: an error number,
  // a text word, the marker, the workspace, the format, one range, the end.
  std::vector<uint32_t> image = {
      0xEF000011,               // 0x1400 SWI exit
      0xFFFFFFFF,               // end of the range list
      0x1418,                   // range start
      0x141C,                   // range end
      2,                        // format
      0x7000,                   // workspace
      0xFFFFFFFF,               // marker
      0x73706F4F,               // "Oops" as a little-endian word
      0x80000001,               // error number
  };
  for (uint32_t big : {0u, 1u}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    SimTargetOptions options;
    options.fpe_image = image;
    open(big, 0, std::move(options));
    EXPECT_NE(banner_.find(", Kalmon 1.2, FPE, "), std::string::npos) << banner_;
    EXPECT_EQ(st().fpe_workspace, 0x7000u);
    EXPECT_EQ(st().fpe_format, 2u);
    EXPECT_EQ(peek_string(0x141C, 4), "Oops") << "texts read correctly byte by byte";
    uint32_t values[4];
    EXPECT_EQ(target().RDI_CPread(1, 1, values), 0);
  }
  // An emulator whose start-up does not end cleanly is not used.
  image[0] = 0xE6000010;
  SimTargetOptions options;
  options.fpe_image = image;
  open(0, 0, std::move(options));
  EXPECT_NE(banner_.find(", FPE initialisation failed"), std::string::npos) << banner_;
  EXPECT_EQ(st().fpe_workspace, 0u);
}

TEST_F(KalmonTest, AbortInsideTheEmulatorIsReportedAtTheEmulatedInstruction) {
  // As if the emulator, running in Undef32 for a program's floating-point
  // instruction at 0x8100, had a data abort at 0x1500: its frame holds the
  // program's registers and the return address 0x8104.
  st().fpe_workspace = 0x7000;
  st().fpe_format = 0;
  std::vector<uint32_t> frame;
  for (uint32_t i = 0; i < 15; ++i) frame.push_back(0x2000 + i);
  frame.push_back(0x8104);
  poke(0x6000, frame);
  poke(0x1500, {kNop});
  set_cpsr(0x1B);
  set_reg(13, 0x6000);
  set_reg(18, 0x10);  // Undef32's SPSR: the program was in User32
  set_cpsr(0x97);     // Abort32
  set_reg(18, 0x1B);  // aborted mode
  set_reg(14, 0x1508);
  catch_vectors(1u << 4);
  poke(0x8000, {branch(0x8000, 0xB80 + 16 * 4)});
  set_pc(0x8000);
  EXPECT_EQ(execute(), RDI_Err_DataAbort);
  EXPECT_EQ(pc(), 0x8100u);
  EXPECT_EQ(cpsr() & 0x1F, kModeUser32);
  EXPECT_EQ(reg(0), 0x2000u);
  EXPECT_EQ(reg(13), 0x200Du);
  EXPECT_EQ(reg(13, kModeUndef32), 0x6040u);
}

TEST_F(KalmonTest, CloseReleasesFilesLeftOpen) {
  ScratchDir dir;
  poke_string(0x9000, dir.file("left.txt"));
  poke_string(0x9100, "kept");
  uint32_t h = call(KSWI_OPEN, 0x9000, 4);
  call(KSWI_WRITE, h, 0x9100, 4);
  ASSERT_EQ(target().RDI_close(), 0);
  EXPECT_EQ(dir.read("left.txt"), "kept");
}

}  // namespace
}  // namespace zel::test
