// Tool name, plain and fatal diagnostics, and the program name from argv[0].
#include "support/tool_name.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {
namespace {

// Holds 31 characters plus the NUL and reads "utility" until set_tool_name runs; every message
// line starts with it.
char g_tool_name[32] = "utility";

void write_message(const char* format, va_list args) {
  std::fflush(stdout);
  std::fputs(g_tool_name, stderr);
  std::fputs(": ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// '.' is a separator too, so everything up to the last dot goes: "tool.Exe" yields "Exe".
bool is_name_separator(char c) { return c == '\\' || c == '/' || c == ':' || c == '.'; }

}  // namespace

void set_tool_name(const char* text) {
  std::size_t n = text ? std::strlen(text) : 0;
  // Longer text is cut, never refused, and a null or empty text leaves the name empty.
  if (n > sizeof g_tool_name - 1) n = sizeof g_tool_name - 1;
  if (n) std::memcpy(g_tool_name, text, n);
  g_tool_name[n] = '\0';
}

const char* tool_name() { return g_tool_name; }

void tool_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
}

void tool_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_message(format, args);
  va_end(args);
  std::exit(kFatalExitStatus);
}

const char* program_name(const char* argv0, char* buffer, std::size_t size, const char* fallback) {
  // With no buffer there is nowhere to write, so argv0 comes back as it is, even when null.
  if (!buffer || size < 1) return argv0;
  if (!argv0 || !*argv0) argv0 = fallback ? fallback : "";
  std::size_t n = std::strlen(argv0);
  // n > 4 keeps ".exe" itself whole, so it then yields "exe". Only the exact lower or upper case
  // suffix counts. For "C:\BIN\ZELLINK.EXE" n drops from 18 to 14, and the scan below stops at the
  // second backslash, leaving "ZELLINK".
  if (n > 4 && (std::strcmp(argv0 + n - 4, ".exe") == 0 || std::strcmp(argv0 + n - 4, ".EXE") == 0))
    n -= 4;
  std::size_t start = 0;
  // From the second-to-last character backwards: a trailing separator is kept.
  for (std::size_t i = n >= 2 ? n - 1 : 0; i-- > 0;) {
    if (is_name_separator(argv0[i])) {
      start = i + 1;
      break;
    }
  }
  std::size_t len = n - start;
  // size is at least 1 here, so size - 1 cannot wrap, and there is always room for the terminator.
  if (len > size - 1) len = size - 1;
  std::memcpy(buffer, argv0 + start, len);
  buffer[len] = '\0';
  return buffer;
}

}  // namespace zel
