// zelmake's job as a list of passes over one context: read the makefile,
// read the file times, then plan and run each requested target in turn.
#pragma once

#include "make/make_context.h"

namespace zel::make {

enum ExitStatus : int {
  kExitOk = 0,
  kExitOutOfDate = 1,  // -q: a requested target was not up to date
  kExitFailed = 2,     // time stamps unreadable, or targets that could not be made
  kExitFatal = 255,
};

// Runs a whole make with ctx.options already parsed. A fatal end returns
// kExitFatal with ctx.fatal_message set; main prints it.
int run_make(MakeContext& ctx);

}  // namespace zel::make
