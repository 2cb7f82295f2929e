// The linker's diagnostics: every message text starts with one severity
// digit (0 informational, 1 warning, 2 error, 3 fatal) that is not printed;
// the line is "ZEL Linker: " + prefix + text. Each severity has a counter.
// A fatal message does not end anything here: the caller returns
// Status::Fatal and the driver finishes the link.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace zel::link {

enum class Status { Ok, Fatal };
inline bool ok(Status s) { return s == Status::Ok; }

enum Severity { kInfo = 0, kWarning = 1, kError = 2, kFatal = 3 };

class Diag {
 public:
  std::FILE* out = stderr;
  int counts[4] = {0, 0, 0, 0};

  // format begins with its severity digit.
  void msg(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // msg, then Status::Fatal: `return ctx.diag.fatal("3...")`.
  Status fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A fixed text (no format), beginning with its severity digit.
  void text(const char* digit_text);
  // A line without the tool prefix and without counting (verbose traces).
  void plain(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int errors() const { return counts[kError] + counts[kFatal]; }
  int total() const { return counts[0] + counts[1] + counts[2] + counts[3]; }

 private:
  void msg_at(int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void emit(int severity, const char* format, va_list args);
};

}  // namespace zel::link
