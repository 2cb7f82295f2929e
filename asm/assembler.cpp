// The order of an assembly: set-up, pass 1, the work between the passes,
// pass 2 and the object; and the exits with their clean-up.
#include "asm/assembler.h"

#include <cstring>

#include "asm/areas.h"
#include "asm/debug_tables.h"
#include "asm/diagnostics.h"
#include "asm/directives.h"
#include "asm/encoder.h"
#include "asm/line.h"
#include "asm/listing.h"
#include "asm/macros.h"
#include "asm/messages.h"
#include "asm/object_writer.h"
#include "asm/options.h"
#include "asm/source.h"
#include "asm/structure.h"
#include "support/big_buffer.h"
#include "support/fname.h"
#include "support/tool_name.h"

namespace zel::as {
namespace {

constexpr uint32_t kPass1ListingOptions = 0x7E;  // all but "listing on"
constexpr uint32_t kPass2ListingOptions = 0x1F;  // the five low bits

// Clears the per-pass state so that both passes begin alike; areas keep their size, origin and
// attributes from pass 1, and only their resume point goes back to the origin. Clearing
// pass2_started lets enter_section reset an area's bytes and relocations the first time pass 2
// enters it.
void reset_pass_state(AsmContext& ctx, int pass) {
  ctx.pass = pass;
  ctx.area = 0;
  // In pass 2, start_area finds each area by incrementing this count, so it must start at zero to
  // match pass 1's numbering from 1.
  ctx.area_count_pass2 = 0;
  ctx.location = 0;
  ctx.origin_pending = false;
  ctx.structs.clear();
  ctx.include_prefixes.clear();
  ctx.assembling = true;
  ctx.end_seen = false;
  ctx.local_cursor = 0;
  ctx.macro_level = 0;
  ctx.routine_name.clear();
  ctx.expansions.clear();
  ctx.map_location = 0;
  ctx.map_based = false;
  ctx.map_reg = 0;
  // place_literal_pool increments the pool number at every placement in both passes, so restarting
  // from zero lets pass 2 find each pool under the number pass 1 gave it.
  ctx.current_pool = 0;
  ctx.literal_index.rewind();
  ctx.fp_used = false;
  ctx.fp_banned = false;
  ctx.keep_all = false;
  ctx.while_carry_valid = false;
  ctx.lines_this_pass = 0;
  // Picks one of the two option masks above for this pass.
  ctx.listing_opts = pass == 1 ? kPass1ListingOptions : kPass2ListingOptions;
  for (Area& a : ctx.areas) {
    a.resume_location = a.origin;
    a.pass2_started = false;
  }
}

// Runs the predefinitions; in pass 2 they restore the values they gave, so
// that both passes start alike.
void run_predefines(AsmContext& ctx) {
  // In pass 2 the predefinitions run quietly, and the error count is put back, so their messages
  // and errors count only once, from pass 1.
  for (const std::string& line : ctx.settings.predefines) {
    if (ctx.pass == 1) {
      run_predefine(ctx, line);
    } else {
      unsigned long errors = ctx.diag.errors;
      bool saved = ctx.diag.quiet;
      ctx.diag.quiet = true;
      run_predefine(ctx, line);
      ctx.diag.quiet = saved;
      ctx.diag.errors = errors;
    }
  }
}

void run_pass(AsmContext& ctx, int pass) {
  reset_pass_state(ctx, pass);
  if (ctx.lst) listing_pass_start(ctx);
  if (pass == 1) {
    // The counts are reset only here. Pass 2 starts with zero errors, since assemble stops after a
    // pass 1 with errors, and its warnings add to those of pass 1.
    ctx.diag.errors = 0;
    ctx.diag.warnings = 0;
    // Starts the dependency line with the object name; assemble ends it with a newline after pass
    // 1.
    if (ctx.depend) std::fprintf(ctx.depend, "%s:", ctx.settings.object_file.c_str());
  }
  run_predefines(ctx);
  if (ctx.diag.terminated) return;
  ctx.input = InputFrame{};
  InputFrame main_file;
  open_source_file(ctx, ctx.settings.source_file, main_file);
  ctx.input = std::move(main_file);
  ctx.input.is_main = true;
  // Pass 1 records its lines for pass 2 to replay; never with a listing,
  // which wants every line read and shown as ever.
  const bool records = ctx.records.enabled && !ctx.lst;
  // Pass 1 drops any earlier records and resets the replay count before recording afresh.
  if (pass == 1 && records) {
    ctx.records.release();
    ctx.records.replayed = 0;
    // About one record for every 16 bytes of the main file.
    if (ctx.input.text) {
      const std::size_t size = ctx.input.text->size();
      // For a 32000-byte source this reserves 32000/16 + 64 = 2064 records.
      ctx.records.lines.reserve(size / 16 + 64);
      advise_huge_pages(ctx.records.lines.data(), ctx.records.lines.capacity() * sizeof(LineRecord));
      // Room for what a source of this size usually holds, so that the
      // tables need not be copied as they grow (each copy is fresh memory).
      ctx.symbols.reserve(ctx.symbols.size() + size / 512);
      ctx.local_labels.reserve(size / 256);
      ctx.records.literals.reserve(size / 256);
      ctx.records.relocs.reserve(size / 256);
    }
  }
  while (!ctx.diag.terminated) {
    const LineRecord* recorded = pass == 2 && records ? recorded_line(ctx) : nullptr;
    // A macro's line may be replayed before it is read; else it is read and
    // substituted, and then looked up.
    const LineRecord* ahead = recorded || pass == 1 || !records ? recorded : recorded_macro_line_ahead(ctx);
    // The quick replay still counts toward the per-pass line limit. At the limit, the line takes
    // the slower path, and the check further down reports it.
    if (ahead && ctx.lines_this_pass < ctx.max_lines_per_pass && replay_quickly(ctx, *ahead)) {
      ++ctx.lines_this_pass;
      ++ctx.records.replayed;
      continue;
    }
    if (recorded) {
      take_recorded_line(ctx, *recorded);
      ++ctx.records.replayed;
    } else if (!read_line(ctx)) {
      // Warns of a missing END only when all of these hold: pass 1, native dialect, the main file
      // itself, no open structure, something already read, and the file not ended by the source.
      if (ctx.input.is_main && ctx.input.kind == InputFrame::Kind::File && pass == 1 && !ctx.end_seen &&
          ctx.dialect == Dialect::Native && ctx.structs.empty() && !ctx.diag.terminated && ctx.input.pos > 0 &&
          !ctx.input.ended) {
        ctx.have_line = false;
        warning(ctx, "%s", msg::kMissingEnd);
      }
      // False once the outermost input is finished; otherwise reading goes on in the enclosing
      // frame.
      if (!end_frame(ctx)) break;
      continue;
    }
    if (++ctx.lines_this_pass > ctx.max_lines_per_pass) {
      fatal(ctx, "%s", msg::kTooManyLines);
      break;
    }
    // The line's starting area and location are taken before it runs, so debug_line_done sees
    // where the line began. A line that changes area is not passed on.
    const uint32_t area = ctx.area, location = ctx.location;
    if (recorded) {
      replay_line(ctx, *recorded);
    } else {
      const bool macro = ctx.input.kind == InputFrame::Kind::Macro;
      // Variables are substituted only where a "$" stands (in a macro's
      // line: where one stays after its parameters are in).
      bool variables = macro || ctx.line_dollar;
      if (pass == 1 && records) start_line_record(ctx, variables);
      // A failed substitution drops the line; its error has already been reported.
      if (macro && !substitute_macro_parameters(ctx, variables)) continue;
      // A macro's line is recorded, and replayed, once its arguments are in.
      if (macro && records && !variables) {
        if (pass == 1) note_macro_line(ctx);
        else recorded = recorded_macro_line(ctx);
      }
      if (recorded) {
        ++ctx.records.replayed;
        replay_line(ctx, *recorded);
      } else {
        if (ctx.assembling && variables && !substitute_variables(ctx)) continue;
        process_line(ctx);
        ctx.records.note = nullptr;
      }
    }
    if (ctx.area == area && area) debug_line_done(ctx, location);
  }
  ctx.have_line = false;
  ctx.folded_line = nullptr;
  ctx.records.note = nullptr;
  if (pass == 2) ctx.records.release();  // pass 2 was the records' last reader
  // Closes the last area, which places its pending literal pool and fixes (pass 1) or checks (pass
  // 2) its size.
  if (!ctx.diag.terminated) end_area(ctx);
  if (ctx.lst) listing_pass_end(ctx);
  // When nothing in pass 1 fixed the dialect, the a.out dialect is chosen, and the a.out output
  // unless output is already decided. Marking a.out syntax as used lets assemble reject a clash
  // with ZOF output.
  if (pass == 1 && ctx.dialect == Dialect::Undecided) {
    ctx.dialect = Dialect::Aout;
    ctx.aout_syntax_used = true;
    if (ctx.output == OutputStyle::Undecided) ctx.output = OutputStyle::Aout;
  }
}

void terminated_exit(AsmContext& ctx) {
  std::fputs(msg::kAssemblyTerminated, ctx.diag.err);
  std::fputc('\n', ctx.diag.err);
  print_summary(ctx);
}

bool check_tables(AsmContext& ctx) {
  const char* a = nullptr;
  const char* b = nullptr;
  // The check functions fill a and b with the two names found out of order, for the message.
  if (!directive_tables_sorted(&a, &b) || !opcode_table_sorted(&a, &b)) {
    fatal(ctx, "%s %s %s", msg::kOpcodeTableOrder, a, b);
    return false;
  }
  return true;
}

}  // namespace

// Does nothing when no object is open, so the destructor and out_of_memory can call it after the
// object was already closed.
void discard_object(AsmContext& ctx) {
  if (!ctx.object) return;
  std::fclose(ctx.object);
  ctx.object = nullptr;
  ctx.files->remove(ctx.object_host_name);
}

// Returns 0 on success, 1 after errors, and 8 (or the status given at termination) when the run
// was terminated.
int assemble(AsmContext& ctx) {
  AsmSettings& s = ctx.settings;
  // The object name, and the source.
  if (s.object_file.empty()) {
    // The object name is made from the source name only for a source-class file; otherwise the run
    // stops without a summary.
    if (!s.source_file.empty() && is_source_class(s.source_file)) {
      s.object_file = object_name_for(s.source_file);
    } else {
      plain(ctx, "%s", msg::kOutputFileMissing);
      return 1;
    }
  }
  if (s.source_file.empty()) {
    fatal(ctx, "%s", msg::kNoInputFile);
    terminated_exit(ctx);
    return 8;
  }
  ctx.diag.show_warnings = s.warnings;
  ctx.include_dirs.clear();
  ctx.include_dirs.push_back("");
  for (const auto& d : s.include_dirs) ctx.include_dirs.push_back(d);

  ctx.symbols.clear();
  if (!check_tables(ctx)) {
    terminated_exit(ctx);
    return 8;
  }
  define_predefined_registers(ctx.symbols, s);
  listing_begin(ctx);

  // Pass 1.
  run_pass(ctx, 1);
  if (ctx.depend) {
    std::fputc('\n', ctx.depend);
    std::fflush(ctx.depend);
  }
  if (ctx.diag.terminated) {
    // A termination with a status other than 8 returns without the terminated message and summary.
    if (ctx.diag.terminate_status == 8) terminated_exit(ctx);
    return ctx.diag.terminate_status;
  }
  if (ctx.diag.errors) {
    terminated_exit(ctx);
    return 1;
  }

  // Between the passes.
  uint64_t object_bytes = 0;
  // Sums the sizes of the areas that carry bytes, in 64 bits so that the total cannot wrap, and
  // checks the limit before any output file is created.
  for (const Area& a : ctx.areas)
    if (!a.is_noinit()) object_bytes += a.size;
  if (object_bytes > ctx.max_object_size) {
    error(ctx, "%s", msg::kObjectTooLarge);
    terminated_exit(ctx);
    return 1;
  }
  resolve_pending_equs(ctx);
  // Output still undecided after pass 1 defaults to ZOF; source that used a.out syntax then cannot
  // be assembled.
  if (ctx.output == OutputStyle::Undecided) ctx.output = OutputStyle::Zof;
  if (ctx.aout_syntax_used && ctx.output != OutputStyle::Aout) {
    fatal(ctx, "%s", msg::kIncompatibleStyles);
    terminated_exit(ctx);
    return 8;
  }
  if (s.debug && ctx.output == OutputStyle::Zof) build_debug_area(ctx);

  // Pass 2, with the object file open.
  ctx.object_host_name = host_file_name(s.object_file);
  // Created before pass 2, so that a failure to open it stops the run before the second pass. From
  // here on, every error path removes the file.
  ctx.object = ctx.files->create(ctx.object_host_name);
  if (!ctx.object) {
    error(ctx, "%s", msg::kUnableToOpenOutput);
    terminated_exit(ctx);
    return 1;
  }
  run_pass(ctx, 2);
  if (ctx.lst && !ctx.diag.terminated && !ctx.diag.errors) listing_after_pass2(ctx);
  if (ctx.diag.terminated) {
    discard_object(ctx);
    if (ctx.diag.terminate_status == 8) terminated_exit(ctx);
    return ctx.diag.terminate_status;
  }
  if (ctx.diag.errors) {
    discard_object(ctx);
    terminated_exit(ctx);
    return 1;
  }

  // The object.
  std::vector<uint8_t> bytes;
  if (ctx.output == OutputStyle::Aout) bytes = build_aout(ctx);
  else bytes = build_zof(ctx);
  // Each test calls the function before looking at ok, so fflush and fclose still run after a
  // failed write, and any failure removes the file. Errors reported by the object builders also
  // count as failure, and then no second message is added.
  bool ok = ctx.diag.errors == 0 && std::fwrite(bytes.data(), 1, bytes.size(), ctx.object) == bytes.size();
  ok = std::fflush(ctx.object) == 0 && ok;
  ok = std::fclose(ctx.object) == 0 && ok;
  ctx.object = nullptr;
  if (!ok) {
    ctx.files->remove(ctx.object_host_name);
    if (ctx.diag.errors == 0) error(ctx, "%s", msg::kErrorOnCodeFile);
    terminated_exit(ctx);
    return 1;
  }
  print_summary(ctx);
  return 0;
}

// Points the context at the host's files and at the given output and error streams.
AssemblerRun::AssemblerRun(const ConfigBlock& block, FileHost& files, std::FILE* out, std::FILE* err)
    : ctx_(std::make_unique<AsmContext>()), block_(block), out_(out), err_(err) {
  ctx_->files = &files;
  ctx_->out = out;
  ctx_->diag.err = err;
}

// Removes an object still open when the run is dropped, then closes the files from the command
// line.
AssemblerRun::~AssemblerRun() {
  discard_object(*ctx_);
  files_.close_all();
}

int AssemblerRun::run(const std::vector<std::string>& args, const char* argv0) {
  AsmContext& ctx = *ctx_;
  print_banner(out_);
  apply_config_block(block_, ctx.settings);
  char program[64];
  const char* name = program_name(argv0, program, sizeof program, "zelasm");
  CommandLineResult r = parse_command_line(args, name, ctx.settings, files_, out_, err_);
  if (r == CommandLineResult::HelpShown) return 0;
  // An error file named on the command line receives the diagnostics from here on, including those
  // of a rejected command line.
  if (files_.errors) ctx.diag.err = files_.errors;
  if (r == CommandLineResult::Rejected) return 1;
  ctx.depend = files_.depend;
  ctx.listing = files_.listing;
  int status = assemble(ctx);
  if (ctx.lst) listing_close(ctx);
  std::fflush(out_);
  std::fflush(ctx.diag.err);
  return status;
}

// Removes any partly written object and returns 2, a status distinct from those of assemble.
int AssemblerRun::out_of_memory() {
  discard_object(*ctx_);
  std::fprintf(err_, "%s\n", msg::kOutOfMemory);
  std::fflush(err_);
  return 2;
}

}  // namespace zel::as
