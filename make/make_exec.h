// Running a plan: echoing, writing the command file (-o), showing (-n) or
// running each step's command lines, one step at a time or up to -j steps
// at once. A failed step fails every step that waits for it; without -k a
// failure stops new starts and the steps already running are waited for.
#pragma once

#include <cstdio>

#include "make/make_context.h"
#include "make/make_plan.h"

namespace zel::make {

struct ExecState {
  std::FILE* command_file = nullptr;  // -o without -n
  bool wrote_commands = false;
};

// False on a fatal error (ctx.fatal_message set). Failed nodes are marked in
// ctx.nodes; steps not run because of a stop leave their nodes failed.
bool run_plan(MakeContext& ctx, ExecState& state, Plan& plan);

}  // namespace zel::make
