// The passes of a zelmake run.
#include "make/make.h"

#include <cstdio>
#include <string>
#include <vector>

#include "make/make_exec.h"
#include "make/make_plan.h"
#include "make/make_reader.h"
#include "make/make_tables.h"
#include "make/make_timestamps.h"
#include "support/file_io.h"
#include "support/tool_name.h"

namespace zel::make {
namespace {

// Command-line macros are defined only after the makefile was read from disk and before its text
// is parsed. A missing file is reported with the name as the user gave it.
bool load_makefile(MakeContext& ctx) {
  std::vector<uint8_t> bytes;
  std::string path = host_name(ctx.options.makefile);
  if (read_whole_file(path, bytes) != ReadStatus::Ok) {
    ctx.fatal_message = "can't find " + ctx.options.makefile;
    return false;
  }
  define_command_line_macros(ctx);
  return read_makefile(ctx, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Closes the command file; false (fatal) when writing or closing failed.
bool close_command_file(MakeContext& ctx, ExecState& state) {
  if (!state.command_file) return true;
  // An earlier stream error or a failing fclose both count; fclose flushes buffered lines, so a
  // full disk may show only there.
  bool bad = std::ferror(state.command_file) != 0;
  if (std::fclose(state.command_file) != 0) bad = true;
  state.command_file = nullptr;
  if (bad) {
    ctx.fatal_message = "error writing or closing command file '" + ctx.options.command_file + "'";
    return false;
  }
  // The reminder is printed only when at least one command line was written.
  if (state.wrote_commands) tool_message("Don't forget to execute command file '%s'", ctx.options.command_file.c_str());
  return true;
}

// Closes the command file unchecked and returns kExitFatal; fatal_message is set by the caller or
// an earlier pass.
int fatal(MakeContext&, ExecState& state) {
  if (state.command_file) std::fclose(state.command_file);
  state.command_file = nullptr;
  return kExitFatal;
}

}  // namespace

int run_make(MakeContext& ctx) {
  Options& o = ctx.options;
  ExecState state;

  // Read the makefile and build the tables.
  if (!load_makefile(ctx)) return kExitFatal;

  // Read every file's time; unreadable ones end the run before anything is made.
  if (!time_stamp_pass(ctx)) return kExitFatal;
  // A command file is produced only with -o and without -n.
  bool command_file_wanted = !o.command_file.empty() && !o.no_execute;
  // Unreadable time stamps end the run before anything is made. This is fatal when a command file
  // was wanted, and kExitFailed otherwise.
  if (ctx.time_stamp_failures) {
    if (command_file_wanted) {
      ctx.fatal_message = "'" + o.command_file + "' not written because of errors";
      return kExitFatal;
    }
    return kExitFailed;
  }

  // Open the command file (-o).
  if (command_file_wanted) {
    state.command_file = std::fopen(host_name(o.command_file).c_str(), "w");
    if (!state.command_file) {
      tool_message("can't create command file '%s'", o.command_file.c_str());
      ctx.fatal_message = "(disk full? directory full? bad file name?)";
      return kExitFatal;
    }
  }

  // Make each requested target in turn.
  std::vector<NodeId> requested;
  std::vector<std::string> names = o.targets;
  // With no targets given, the default target's lookup_name is used. With no default either,
  // nothing is made and the run exits with kExitOk.
  if (names.empty() && ctx.default_target != kNoNode) names.push_back(ctx.nodes[ctx.default_target].lookup_name);
  bool any_failed = false, any_out_of_date = false;
  for (const auto& name : names) {
    NodeId id = find_node(ctx, name);
    if (id == kNoNode || ctx.nodes[id].visited) {
      // A name made already (named twice, or made for an earlier target) is
      // only reported; a name no rule mentions is a failure.
      std::fprintf(ctx.out, "Don't know how to make target '%s'\n", name.c_str());
      if (id == kNoNode) any_failed = true;
      continue;
    }
    // For each target the cycles are checked, then it is planned and run. The plan is forgotten
    // before the run's result is checked, so it is released even on a fatal end.
    check_cycles(ctx, id);
    TargetPlan target;
    if (!plan_target(ctx, id, target)) return fatal(ctx, state);
    bool ran = run_plan(ctx, state, target.plan);
    forget_plan(ctx, target.plan);
    if (!ran) return fatal(ctx, state);
    // Without -k a failed target ends the run fatally with this text as the message. With -k it is
    // reported and the next target is tried.
    if (ctx.nodes[id].failed) {
      any_failed = true;
      std::string text = "*** '" + ctx.nodes[id].name + "' not re-made because of errors ***";
      if (!o.keep_going) {
        ctx.fatal_message = text;
        return fatal(ctx, state);
      }
      tool_message("%s", text.c_str());
      continue;
    }
    if (target.up_to_date) {
      // -q suppresses the up-to-date line; only the exit status reports.
      if (!o.query) std::fprintf(ctx.out, "'%s' is up to date\n", ctx.nodes[id].name.c_str());
    } else {
      any_out_of_date = true;
    }
  }
  if (ctx.cycles_found) {
    tool_message("*** There are cyclic dependencies in 'makefile' ***");
    tool_message("***    which have been broken arbitrarily.      ***");
  }
  if (!close_command_file(ctx, state)) return kExitFatal;
  std::fflush(ctx.out);
  // Failures outrank -q's out-of-date status: with -q, one failed target and one out of date give
  // kExitFailed.
  if (any_failed) return kExitFailed;
  if (o.query && any_out_of_date) return kExitOutOfDate;
  return kExitOk;
}

}  // namespace zel::make
