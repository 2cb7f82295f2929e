// Printing and counting the linker's messages.
#include "link/diag.h"

#include <cstdlib>
#include <cstring>

#include "link/link_context.h"

namespace zel::link {
namespace {

// Consumes a leading digit 0 to 3 by advancing the caller's pointer, so the digit is never
// printed; any other first character leaves text alone and means informational. Example:
// "2Entry..." gives 2 and text "Entry...".
int severity_of(const char*& text) {
  if (text[0] >= '0' && text[0] <= '3') return *text++ - '0';
  return kInfo;
}

// ZEL_DIAGNOSTICS=editor: "zellink: error: text", the form editors read for
// messages that belong to no source line, in place of the severity words.
bool editor_form() {
  // Read on every message, so the variable's value at the time of each emit decides the form.
  const char* v = std::getenv("ZEL_DIAGNOSTICS");
  return v && std::strcmp(v, "editor") == 0;
}

}  // namespace

void Diag::emit(int severity, const char* format, va_list args) {
  static const char* const kPrefix[4] = {"", "(Warning) ", "(Error) ", "(Fatal) "};
  static const char* const kEditorPrefix[4] = {"", "warning: ", "error: ", "fatal error: "};
  ++counts[severity];
  // stdout is flushed first so output written there earlier keeps its place before the message
  // when both reach the same terminal.
  std::fflush(stdout);
  if (editor_form())
    std::fprintf(out, "zellink: %s", kEditorPrefix[severity]);
  else
    std::fprintf(out, "%s: %s", kLinkerName, kPrefix[severity]);
  std::vfprintf(out, format, args);
  std::fputc('\n', out);
  std::fflush(out);
}

// The text goes through "%s", so a percent sign in it is printed as is rather than read as a
// format.
void Diag::text(const char* digit_text) {
  int severity = severity_of(digit_text);
  msg_at(severity, "%s", digit_text);
}

void Diag::msg_at(int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(severity, format, args);
  va_end(args);
}

void Diag::msg(const char* format, ...) {
  int severity = severity_of(format);
  va_list args;
  va_start(args, format);
  emit(severity, format, args);
  va_end(args);
}

Status Diag::fatal(const char* format, ...) {
  int severity = severity_of(format);
  va_list args;
  va_start(args, format);
  emit(severity, format, args);
  va_end(args);
  return Status::Fatal;
}

void Diag::plain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}

}  // namespace zel::link
