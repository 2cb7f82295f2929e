// Tool identity and diagnostics: every tool prefixes its plain messages with
// its tool name and ends fatal errors with status 255. No message text here is
// ever used as a format: callers pass user and file text through "%s".
#pragma once

#include <cstddef>

namespace zel {

constexpr int kFatalExitStatus = 255;

// Copies at most 31 characters of text into the tool name.
void set_tool_name(const char* text);
const char* tool_name();

// "<tool>: <text>\n" on stderr. Standard output is flushed first so that a
// report and its diagnostics keep their order when both go to one stream.
void tool_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As tool_message, then exit(255). Exit handlers registered by the tool
// (terminal restore, partial output removal) run.
[[noreturn]] void tool_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's own name from argv[0]: ".exe"/".EXE" dropped, directory and
// dotted prefixes dropped, case kept, at most size-1 characters. A null or
// empty argv0 yields fallback. With no buffer or size < 1 argv0 is returned.
const char* program_name(const char* argv0, char* buffer, std::size_t size,
                         const char* fallback = "utility");

}  // namespace zel
