// The link as a list of passes, and the finishing steps.
#include "link/link.h"

#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "link/inputs.h"
#include "link/layout.h"
#include "link/options.h"
#include "link/output.h"
#include "link/overlays.h"
#include "link/resolve.h"
#include "link/shared_library.h"
#include "support/fname.h"
#include "support/tool_name.h"

namespace zel::link {

namespace {

void report_memory_usage(LinkContext& ctx) {
  std::size_t cache = 0;
  for (const InputFile& f : ctx.files) cache += f.bytes.size();
  std::size_t heap = ctx.symbols.all.size() * sizeof(Symbol) + ctx.areas.size() * sizeof(InputArea) +
                     ctx.objects.size() * sizeof(LoadedObject);
  std::size_t temp = 0;
  for (const OutputFile& f : ctx.outputs) temp += f.bytes.size();
  ctx.diag.msg("0Memory usage: heap=%d, temp=%d, cache=%d.", int(heap), int(temp), int(cache));
}

}  // namespace

Status link(LinkContext& ctx) {
  Status s;
  // Read every named file and decide whether it is an object or a library.
  if (!ok(s = identify_files(ctx))) return s;
  if (overlaid(ctx)) add_overlay_references(ctx);
  if (shared_library(ctx)) add_shared_library_symbols(ctx);
  // Objects first, in command-line order.
  if (!ok(s = load_objects(ctx))) return s;
  // A ZIF image with debug areas carries debugging data.
  if (ctx.settings.zif_image() && ctx.debug_areas_seen) ctx.settings.debug = true;
  // Libraries, each scanned until it resolves nothing more.
  if (!ok(s = scan_libraries(ctx))) return s;
  // -FIRST, -LAST and -Entry n+obj(area).
  apply_area_options(ctx);
  // Last-gasp matching and common blocks.
  match_and_commons(ctx);
  // -Unresolved, before the graph so that what it reaches is kept.
  apply_unresolved(ctx);
  // The overlay description: segments, described areas, entries.
  if (overlaid(ctx) && !ok(s = read_overlay_description(ctx))) return s;
  // The shared-library description: EFT, shared data, the veneer object.
  if (shared_library(ctx) && !ok(s = read_shared_library_description(ctx))) return s;
  // Reference graph, -Xref, unused-area removal.
  if (!ok(s = remove_unused_areas(ctx))) return s;
  // The root segment; group, order and place its areas; linker symbols.
  if (overlaid(ctx)) distribute_overlay_areas(ctx);
  else if (shared_library(ctx)) assign_shared_library_areas(ctx);
  else build_root_segment(ctx);
  if (!ok(s = lay_out(ctx))) return s;
  if (shared_library(ctx)) define_shared_library_symbols(ctx);
  final_values(ctx);
  report_undefined(ctx);
  // -Symbols listing.
  if (!ok(s = write_symbol_listing(ctx))) return s;
  if (ctx.diag.errors() > 0) {
    ctx.diag.msg("0Errors in link, no output generated.");
  } else {
    if (ctx.settings.map) print_area_map(ctx);
    if (ctx.settings.verbosity >= 1) ctx.diag.msg("0Opening output file %s.", ctx.settings.output->c_str());
    // Build the output whole in memory, then write it unless that found errors.
    if (!ok(s = produce_outputs(ctx))) return s;
    bool write = ctx.diag.errors() == 0 && !ctx.outputs_in_memory_only;
    // The output directory of an overlaid image; it may exist already.
    if (write && overlaid(ctx)) {
      check_overlay_outputs(ctx);
      write = ctx.diag.errors() == 0;
      // Nothing was written, and a name in use is an input: remove nothing.
      if (!write) ctx.output_started = false;
      if (write) (void)mkdir(host_file_name(*ctx.settings.output).c_str(), 0777);
    }
    if (write && shared_library(ctx)) {
      check_shared_library_outputs(ctx);
      write = ctx.diag.errors() == 0;
      if (!write) ctx.output_started = false;
    }
    if (write && !ok(s = write_outputs(ctx))) return s;
  }
  if (ctx.settings.verbosity >= 1) report_memory_usage(ctx);
  return Status::Ok;
}

int finish_link(LinkContext& ctx, Status status) {
  Diag& d = ctx.diag;
  if (ok(status) && d.total() > 0)
    std::fprintf(d.out, "%s: finished,  %d informational, %d warning and %d error messages.\n", kLinkerName,
                 d.counts[kInfo], d.counts[kWarning], d.counts[kError]);
  if (ctx.output_started && d.errors() > 0) {
    // Every piece of the output goes: the one being written, those written
    // before it (each only while it is still the regular file this run
    // opened), and a regular file left at a piece's name by an earlier run,
    // which would pass for this run's output. Never a device, FIFO,
    // directory or link.
    for (const std::string& name : ctx.output_names) {
      std::string host = host_file_name(name);
      bool opened = false, removed = false;
      for (const auto& [created, id] : ctx.created_outputs) {
        if (created != host) continue;
        opened = true;
        removed = remove_created_output(host.c_str(), id) || removed;
      }
      if (!opened) removed = remove_created_output(host.c_str(), identify_output_path(host.c_str()));
      if (removed || name == ctx.open_output)
        std::fprintf(d.out, "%s: garbage output file %s removed\n", kLinkerName, name.c_str());
    }
    ctx.output_started = false;
  }
  std::fflush(d.out);
  if (ctx.listing) std::fflush(ctx.listing);
  return d.errors() > 0 ? 1 : 0;
}

int zellink_main(int argc, char** argv, const ConfigBlock& config, void (*on_file_created)(const char*)) {
  char program[32];
  program_name(argc > 0 ? argv[0] : nullptr, program, sizeof program, "zellink");
  if (argc < 2) {
    print_usage(stdout, program);
    return 0;
  }
  LinkContext ctx;
  ctx.program = program;
  ctx.on_file_created = on_file_created;
  ctx.settings.match = config.option(0);
  std::vector<std::string> args(argv + 1, argv + argc);
  int exit_status = 1;
  ArgsResult args_result = ArgsResult::Fatal;
  Status s = Status::Fatal;
  try {
    args_result = parse_arguments(ctx, args);
    if (args_result == ArgsResult::Ok) {
      s = finish_settings(ctx);
      if (ok(s)) s = link(ctx);
    }
  } catch (const std::bad_alloc&) {
    // Whole files, tables and the output are held in memory.
    args_result = ArgsResult::Ok;
    s = ctx.diag.fatal("3Out of memory.");
  }
  if (args_result == ArgsResult::Help) {
    print_usage(stdout, program);
    exit_status = 0;
  } else {
    exit_status = finish_link(ctx, args_result == ArgsResult::Ok ? s : Status::Fatal);
  }
  if (ctx.diag.out != stderr) std::fclose(ctx.diag.out);
  if (ctx.listing && ctx.listing != stdout) std::fclose(ctx.listing);
  std::fflush(stdout);
  return exit_status;
}

}  // namespace zel::link
