// The debugger core below the command line: checked formats, PSR text,
// error texts, expression arithmetic at its edges, the stack walker over a
// damaged frame chain and stop statuses from a scripted target.
#include <gtest/gtest.h>

#include <cstring>

#include "dbg/dbg_core.h"
#include "dbg/dbg_errors.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_print.h"
#include "dbg/dbg_value.h"
#include "dbg/standin_target.h"

namespace zel::dbg {
namespace {

// Gathers every piece of text the core writes, appended in order.
class Capture : public CoreClient {
 public:
  void write(std::string_view text) override { out += text; }
  std::string out;
};

// A target whose runs end as a script says.
class ScriptedTarget : public StandinTarget {
 public:
  // The results of successive runs, taken from the front. Once the list is empty, each run returns
  // 0.
  std::vector<int32_t> execute_results;
  // Reported for RDI_Info_Step. The tests leave it 0.
  uint32_t step_caps = 0;
  uint32_t cycles[12] = {};  // RDI_Info_Cycles: a high and a low word per counter; a reset clears them
  // Clearing the counters on open means a reopened target starts its statistics from zero.
  int32_t RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) override {
    std::memset(cycles, 0, sizeof cycles);
    return StandinTarget::RDI_open(type, config, host);
  }
  // Removes one scripted result per call. The test at 357 relies on an empty or 0 result ending
  // the program.
  int32_t RDI_execute(uint32_t*) override {
    int32_t r = execute_results.empty() ? 0 : execute_results.front();
    if (!execute_results.empty()) execute_results.erase(execute_results.begin());
    return r;
  }
  // Only the step and cycle queries are answered here. Every other code goes to StandinTarget.
  int32_t RDI_info(uint32_t code, void* first, void* second) override {
    if (code == RDI_Info_Step) {
      *static_cast<uint32_t*>(first) = step_caps;
      return 0;
    }
    if (code == RDI_Info_Cycles) {
      // All twelve words are copied, so the caller's buffer must hold 48 bytes.
      std::memcpy(first, cycles, sizeof cycles);
      return 0;
    }
    return StandinTarget::RDI_info(code, first, second);
  }
};

// Each test gets a new core with default options and no image, over a fresh ScriptedTarget.
struct CoreFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(DebugCore::create(CoreOptions{}, nullptr, &target, &client, core), 0); }
  // Evaluates the text in the current execution context and prints the value. Any error, or a
  // failed print, comes back as its error text, so the expected strings can mix values and
  // messages. A warning status still lets the value print.
  std::string print(const std::string& text) {
    Value v;
    int e = evaluate_text(*core, core->execution_context(), text, v);
    if (e && !is_warning(e)) return core->error_text(e);
    std::string out;
    if (int pe = print_value(*core, v, nullptr, out)) return core->error_text(pe);
    return out;
  }
  ScriptedTarget target;
  Capture client;
  std::unique_ptr<DebugCore> core;
};

// A field width of 500, a '*' width or precision, %n, %p, "lll", and a '%' with no conversion
// letter are refused. "ll" is accepted.
TEST(Formats, OnlySafeConversionsAreAccepted) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"%ld", true},      {"%08lx", true},  {"%-5.2f", true}, {"x=%d y=%x", true}, {"%%", true},
      {"%n", false},      {"%*d", false},   {"%.*f", false},  {"%500d", false},    {"%p", false},
      {"%lld", true},     {"%llld", false}, {"%", false},     {"%-", false},       {"%5", false},
  };
  for (const auto& c : cases) {
    UserFormat f;
    EXPECT_EQ(parse_user_format(c.text, f), c.ok) << c.text;
  }
}

// The same bad text gives kErrSyntax for a print format but kErrBadFormat for a variable's format.
// "h" and "HEX" both become "%lx".
TEST(Formats, WordsLettersAndErrors) {
  struct {
    const char* text;
    FormatSource source;
    int status;
    const char* canonical;
  } cases[] = {
      {"x", FormatSource::Print, 0, "%x"},       {"h", FormatSource::Print, 0, "%lx"},
      {"HEX", FormatSource::Print, 0, "%lx"},    {"a", FormatSource::Print, 0, "%c"},
      {"s", FormatSource::Print, 0, "%s"},       {"p", FormatSource::Print, 0, "PSR"},
      {"xx", FormatSource::Print, kErrSyntax, ""}, {"xx", FormatSource::Variable, kErrBadFormat, ""},
      {"q", FormatSource::Print, kErrSyntax, ""},  {"%n", FormatSource::Print, kErrSyntax, ""},
      {"%n", FormatSource::Variable, kErrBadFormat, ""},
  };
  for (const auto& c : cases) {
    std::string canonical;
    EXPECT_EQ(resolve_format(c.text, c.source, canonical), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(canonical, c.canonical) << c.text;
    }
  }
}

// Flag letters are upper-case when set, and a mode with no name shows as Ill_ plus its low five
// bits in hex. For example, 0x1F gives "Ill_1f".
TEST(Psr, TextBothWays) {
  EXPECT_EQ(psr_text(0xD3), "%nzcvIF_SVC32");
  EXPECT_EQ(psr_text(0xA0000004), "%NzCvif_Ill_04");
  EXPECT_EQ(psr_text(0x1F), "%nzcvif_Ill_1f");
  uint32_t psr = 0xD3;
  // The text replaces the flags as well as the mode: 0xD3 becomes 0xA0000093, which loses the F
  // bit that 0xD3 had.
  EXPECT_EQ(parse_psr_text("%NzCvIf_SVC32", psr), 0);
  EXPECT_EQ(psr, 0xA0000093u);
  EXPECT_EQ(parse_psr_text("%_user26", psr), 0);
  EXPECT_EQ(psr & 0x1F, 0u);
  EXPECT_EQ(parse_psr_text("%x", psr), kSyntax);
  EXPECT_EQ(parse_psr_text("%_Bogus", psr), kSyntax);
  EXPECT_EQ(vector_catch_text(0x13b), "%RUsPDAifE");
}

// A code with no text reports its number. Code 72 inserts the name it is given, while code 73
// ignores it.
TEST(Errors, Texts) {
  EXPECT_EQ(error_text(-16), "Unknown error code -16");
  EXPECT_EQ(error_text(46), "Unknown error code 46");
  EXPECT_EQ(error_text(88), "Unknown error code 88");
  EXPECT_EQ(error_text(72, "", "x"), "Unknown name: x");
  EXPECT_EQ(error_text(73, "", "x"), "Assignment operators not permitted");
  EXPECT_EQ(error_text(17, "Stepped"), "Stepped");
  EXPECT_EQ(error_text(87), "Debugger internal error");
  EXPECT_EQ(stop_status_text(19), "Unknown status 19");
  struct {
    int32_t rdi;
    bool step;
    int status;
  } stops[] = {{0, true, 3}, {0, false, 5}, {2, false, 8},     {3, false, 9},   {4, false, 10},
               {5, false, 11}, {6, false, 12}, {7, false, 13}, {8, false, 14},  {10, false, 7},
               {143, false, 1}, {144, false, 2}, {147, false, 4}, {9, false, 15}, {254, false, 15}};
  // The step flag matters only for result 0, giving 3 when stepping and 5 otherwise. Results 9 and
  // 254 both fall to status 15.
  for (const auto& s : stops) EXPECT_EQ(stop_status_from_rdi(s.rdi, s.step), s.status) << s.rdi;
}

// Integer arithmetic is 32-bit and wraps: INT_MIN/-1 gives INT_MIN, 4294967295+1 gives 0, and
// (char)300 gives 300-256 = 44. The shift count acts modulo 32, so 1<<33 is 1<<1. A negative value
// shifts right arithmetically, and 0x80000000 shifts as unsigned. The right side of && is only
// checked for type when it is evaluated, so 0 && 0.5 is 0.
TEST_F(CoreFixture, ArithmeticAtTheEdges) {
  struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"(-2147483647-1)/-1", "-2147483648"},
      {"(-2147483647-1)%-1", "0"},
      {"1<<33", "2"},
      {"-8>>1", "-4"},
      {"0x80000000>>1", "1073741824"},
      {"5%0", "Division by zero"},
      {"5.5%2", "Type error"},
      {"1e400", "Overflow"},
      {"4294967295+1", "0"},
      {"(char)300", "44"},
      {"(signed char)200", "-56"},
      {"(int)1e20", "Overflow"},
      {"!2", "0"},
      {"~0", "-1"},
      {"1 && 0.5", "Type error"},
      {"0 && 0.5", "0"},
      {"2.5*2", "5"},
      {"'", "Bad character constant: '"},
      {"'ab'", "Bad character constant: 'a"},
      {"\"abc", "Missing string quote: \"abc"},
      {"((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))"
       "))))))))))))))))))))))))))))))))))))))",
       "Workspace full: expression too complicated"},
      {"", "Empty expression"},
      {"1 2", "Expression incorrectly terminated"},
      {"a[1", "Mismatched array brackets"},
      {"(1", "Mismatched parantheses"},
      {"1)", "Mismatched parantheses"},
      {"f(1 2)", "Function name expected"},  // no image: f is no procedure
      {"r0.x", "Type error"},
      {"r0->", "Field selector expected"},
  };
  for (const auto& c : cases) EXPECT_EQ(print(c.text), c.out) << c.text;
}

// At fp-12 each frame holds the caller's fp. 0x9000 leads to 0x9100, which leads back to 0x9000,
// so the second step reports kStackCorrupt instead of looping. A frame pointer of 0 marks the
// base.
TEST_F(CoreFixture, StackWalkEndsOnADamagedChain) {
  // Two frames whose saved fps point at each other.
  uint8_t words[4];
  auto poke = [&](uint32_t a, uint32_t w) {
    store32(words, w, ByteOrder::Little);
    core->write_memory(a, words, 4);
  };
  poke(0x9000 - 12, 0x9100);
  poke(0x9000 - 4, 0x8000);
  poke(0x9100 - 12, 0x9000);
  poke(0x9100 - 4, 0x8000);
  core->write_register(11, 0x9000);
  core->refresh_execution_context();
  Context first, second;
  ASSERT_EQ(core->caller_of(core->execution_context(), first), 0);
  EXPECT_EQ(first.frame_pointer, 0x9100u);
  EXPECT_EQ(core->caller_of(first, second), kStackCorrupt);
  Context outermost;
  outermost.frame_pointer = 0;
  EXPECT_EQ(core->caller_of(outermost, second), kBaseOfStack);
}

// With step_caps 0, the step is made as a run. The scripted 0 means the program ended, so a later
// go is refused with kCantGo.
TEST_F(CoreFixture, ARunThatEndsWhileSteppingIsTermination) {
  // A target that cannot step: each step is a run to a temporary
  // breakpoint, and a run that returns 0 ended the program.
  core->set_stop_state(kStopStepped);
  core->write_register(kRegPc, 0x8000);
  target.execute_results = {0};
  ASSERT_EQ(core->step(1, 1), 0);
  EXPECT_EQ(core->stop_state(), kStopTerminated);
  EXPECT_EQ(core->go(), kCantGo);
}

// Each case resets the state to stepped so that go is allowed. Here result 143 gives status 18,
// "Unknown breakpoint", where stop_status_from_rdi alone gives 1.
TEST_F(CoreFixture, StopsMapFromTheTarget) {
  struct {
    int32_t result;
    int status;
    const char* text;
  } cases[] = {{2, 8, "Program stopped: undefined instruction"},
               {147, 4, "Interrupted"},
               {143, 18, "Unknown breakpoint"},
               {10, 7, "Program stopped: branch through zero"}};
  for (const auto& c : cases) {
    core->set_stop_state(kStopStepped);
    target.execute_results = {c.result};
    ASSERT_EQ(core->go(), 0);
    EXPECT_EQ(core->stop_state(), c.status);
    EXPECT_EQ(core->stop_description(), c.text);
  }
}

// $statistics_inc counts from the previous read, across a wrap of the
// 32-bit counters and from zero again after the target was reset for a
// fresh program.
TEST_F(CoreFixture, StatisticsIncrementsWrapAndRestartWithTheProgram) {
  // The first read counts from zero, so 0xFFFFFFF0 prints as 4294967280. Next, 0x10 - 0xFFFFFFF0
  // wraps to 32 and 9 - 7 gives 2, while $statistics shows the raw 16. After after_image_load, the
  // old reading no longer counts: 5 counts from zero, and reading again at once gives 0.
  target.cycles[1] = 0xFFFFFFF0;  // Instructions
  target.cycles[11] = 7;          // F_Cycles
  EXPECT_EQ(print("$statistics_inc.Instructions"), "4294967280");
  target.cycles[1] = 0x10;
  target.cycles[11] = 9;
  EXPECT_EQ(print("$statistics_inc"),
            "struct {Instructions = 32, S_Cycles = 0, N_Cycles = 0, I_Cycles = 0, C_Cycles = 0, F_Cycles = 2}");
  EXPECT_EQ(print("$statistics.Instructions"), "16");
  ASSERT_EQ(core->after_image_load(0x8000, 0xD3), 0);
  target.cycles[1] = 5;
  EXPECT_EQ(print("$statistics_inc.Instructions"), "5");
  EXPECT_EQ(print("$statistics_inc.Instructions"), "0");
}

}  // namespace
}  // namespace zel::dbg
