// Fuzz target: arbitrary bytes as a makefile, read, timed and planned for
// its default target with -n (nothing is ever run).
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "make/make_context.h"
#include "make/make_exec.h"
#include "make/make_plan.h"
#include "make/make_reader.h"
#include "make/make_timestamps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zel::make;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  MakeContext ctx;
  ctx.out = sink;
  ctx.options.no_execute = true;
  ctx.options.keep_going = size % 2 == 0;
  define_command_line_macros(ctx);
  if (!read_makefile(ctx, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  if (!time_stamp_pass(ctx) || ctx.default_target == kNoNode) return 0;
  check_cycles(ctx, ctx.default_target);
  TargetPlan target;
  if (!plan_target(ctx, ctx.default_target, target)) return 0;
  ExecState state;
  run_plan(ctx, state, target.plan);
  return 0;
}
