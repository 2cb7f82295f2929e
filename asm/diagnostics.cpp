// Formatting and counting of assembler diagnostics.
#include "asm/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asm/messages.h"
#include "asm/source.h"

namespace zel::as {
namespace {

// The location trailer: macro levels innermost first, the file, then the
// GET/INCLUDE levels, then the source line itself.
void write_location(AsmContext& ctx, std::FILE* f) {
  // Holds the current input first, then the saved frame of each GET or macro level from the
  // innermost outwards, so the trailer reads from the line being assembled back to the top-level
  // file.
  const InputFrame* frames[kStructStackSize + 1];
  std::size_t n = 0;
  frames[n++] = &ctx.input;
  for (std::size_t i = ctx.structs.size(); i-- > 0;) {
    const StructEntry& e = ctx.structs[i];
    if (e.type == StructType::Get || e.type == StructType::Macro) frames[n++] = &e.saved;
  }
  // The first file frame met is printed as the file holding the line, and every later file frame
  // as an includer. Frames of any other kind print nothing.
  bool file_seen = false;
  for (std::size_t i = 0; i < n; ++i) {
    const InputFrame& fr = *frames[i];
    if (fr.kind == InputFrame::Kind::Macro) {
      // The macro name is passed as a length and a data pointer rather than with c_str, so it is
      // not taken as a terminated string.
      std::fprintf(f, msg::kAtLineInMacro, static_cast<unsigned long>(fr.line), int(fr.name.size()),
                   fr.name.data());
    } else if (fr.kind == InputFrame::Kind::File) {
      if (!file_seen) {
        std::fprintf(f, msg::kAtLineInFile, static_cast<unsigned long>(fr.line), fr.name.c_str());
        file_seen = true;
      } else {
        std::fprintf(f, msg::kIncludedBy, static_cast<unsigned long>(fr.line));
        std::fprintf(f, "\"%s\"\n", fr.name.c_str());
      }
    }
  }
  // Closes with the current line number, the location cut to 32 bits, and the line text itself.
  std::fprintf(f, msg::kSourceLineFormat, static_cast<unsigned long>(ctx.input.line),
               static_cast<unsigned long>(uint32_t(ctx.location)));
  // kJoin bytes are printed as spaces, so a joined line reads as one line.
  for (std::size_t i = 0; i < ctx.line_len; ++i) std::fputc(ctx.line[i] == kJoin ? ' ' : ctx.line[i], f);
  std::fputc('\n', f);
}

// ZEL_DIAGNOSTICS=editor asks for one line per diagnostic in the form
// editors and IDEs recognise, "file:line: error: text", in place of the
// multi-line report: the file and line are those of the source file line
// being assembled (a macro's call site, not its body).
bool editor_form() {
  // The variable is read again on every report.
  const char* v = std::getenv("ZEL_DIAGNOSTICS");
  return v && std::strcmp(v, "editor") == 0;
}

bool write_editor_line(AsmContext& ctx, Severity severity, const char* text, std::FILE* f) {
  // Looks for the nearest file line: the current input if it is a file, otherwise the innermost
  // saved GET or macro frame that came from a file. When none is found, or no line is current, it
  // returns false and the caller falls back to the multi-line report.
  const InputFrame* file = ctx.input.kind == InputFrame::Kind::File ? &ctx.input : nullptr;
  for (std::size_t i = ctx.structs.size(); !file && i-- > 0;) {
    const StructEntry& e = ctx.structs[i];
    if ((e.type == StructType::Get || e.type == StructType::Macro) && e.saved.kind == InputFrame::Kind::File)
      file = &e.saved;
  }
  if (!file || !ctx.have_line) return false;
  // Plain never arrives here because the caller excludes it.
  const char* word = severity == Severity::Warning ? "warning" : severity == Severity::Fatal ? "fatal error" : "error";
  std::fprintf(f, "%s:%lu: %s: %s\n", file->name.c_str(), static_cast<unsigned long>(file->line), word, text);
  return true;
}

const char* class_prefix(Severity severity) {
  switch (severity) {
    case Severity::Warning: return msg::kWarningPrefix;
    case Severity::Error: return msg::kErrorPrefix;
    case Severity::Fatal: return msg::kFatalPrefix;
    case Severity::Plain: break;
  }
  return "";
}

// The counters are bumped first. In quiet mode they are undone, and only the facts that something
// was reported and whether it was an error are kept; run_predefine reads these. The aside is
// cleared so it cannot attach to a later message.
void vreport(AsmContext& ctx, Severity severity, const char* format, va_list args) {
  Diagnostics& d = ctx.diag;
  if (severity == Severity::Warning) ++d.warnings;
  if (severity == Severity::Error || severity == Severity::Fatal) ++d.errors;
  if (d.quiet) {
    d.quiet_reported = true;
    if (severity == Severity::Error || severity == Severity::Fatal) d.quiet_failed = true;
    if (severity == Severity::Error || severity == Severity::Fatal) --d.errors;
    if (severity == Severity::Warning) --d.warnings;
    d.aside.clear();
    return;
  }
  // A folded line is unfolded before it is quoted in the trailer.
  if (ctx.folded_line && ctx.have_line) unfold_line(ctx);
  char text[1024];
  // Text longer than the buffer is cut to 1023 characters.
  std::vsnprintf(text, sizeof text, format, args);
  if (d.keep_notes) d.listing_notes.push_back(std::string(msg::kListingNotePrefix) + class_prefix(severity) + text);
  // Hidden warnings are still counted and still go to the listing notes above.
  bool show = severity != Severity::Warning || d.show_warnings;
  if (show) {
    std::FILE* f = d.err;
    // Flushing the normal output first keeps it in order with the diagnostic when both reach the
    // same terminal.
    std::fflush(ctx.out);
    bool one_line = severity != Severity::Plain && editor_form() && write_editor_line(ctx, severity, text, f);
    if (!one_line) {
      std::fputs(class_prefix(severity), f);
      std::fputs(text, f);
      // The location trailer is added only when a line is being assembled and there is an input
      // frame; otherwise the text is ended with a newline.
      if (severity != Severity::Plain && ctx.have_line && ctx.input.kind != InputFrame::Kind::None)
        write_location(ctx, f);
      else
        std::fputc('\n', f);
    }
    // An aside set by error_not_closed follows either form.
    if (!d.aside.empty()) std::fprintf(f, "%s\n", d.aside.c_str());
    std::fflush(f);
  }
  d.aside.clear();
  // Quiet errors were subtracted above, so they never count toward the limit. With kMaxErrors at
  // 50, the 51st counted error marks the run terminated with status 8.
  if (severity == Severity::Fatal || (severity == Severity::Error && d.errors > kMaxErrors)) {
    d.terminated = true;
    d.terminate_status = 8;
  }
}

}  // namespace

void report(AsmContext& ctx, Severity severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreport(ctx, severity, format, args);
  va_end(args);
}

// Each generated reporter matches report with its severity fixed.
#define ZEL_AS_REPORTER(name, severity)              \
  void name(AsmContext& ctx, const char* format, ...) { \
    va_list args;                                    \
    va_start(args, format);                          \
    vreport(ctx, severity, format, args);            \
    va_end(args);                                    \
  }
ZEL_AS_REPORTER(error, Severity::Error)
ZEL_AS_REPORTER(warning, Severity::Warning)
ZEL_AS_REPORTER(fatal, Severity::Fatal)
ZEL_AS_REPORTER(plain, Severity::Plain)
#undef ZEL_AS_REPORTER

void error_not_closed(AsmContext& ctx, const char* text, const char* what, uint32_t line, const std::string& where) {
  // The aside is stored before the error, so vreport prints it after the location and then clears
  // it.
  char aside[512];
  std::snprintf(aside, sizeof aside, msg::kNotClosedFormat, what, static_cast<unsigned long>(line), where.c_str());
  ctx.diag.aside = aside;
  error(ctx, "%s", text);
}

// Writes the text with no class prefix, and no counter is changed.
void terminate_run(AsmContext& ctx, int status, const char* text) {
  std::fprintf(ctx.diag.err, "%s\n", text);
  std::fflush(ctx.diag.err);
  ctx.diag.terminated = true;
  ctx.diag.terminate_status = status;
}

void print_summary(AsmContext& ctx) {
  const Diagnostics& d = ctx.diag;
  // A run with no errors and no warnings prints no summary.
  if (d.errors == 0 && d.warnings == 0) return;
  // The suppressed note appears only when warnings were hidden and at least one was counted.
  std::fprintf(d.err, msg::kSummaryFormat, d.errors, d.errors == 1 ? "Error" : "Errors", d.warnings,
               d.warnings == 1 ? "Warning" : "Warnings",
               (!d.show_warnings && d.warnings) ? msg::kSuppressedByNoWarn : "");
  std::fputc('\n', d.err);
  std::fflush(d.err);
}

}  // namespace zel::as
