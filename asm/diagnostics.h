// Assembler diagnostics: the four classes, the location trailer that names
// the macro levels, the file and the GET/INCLUDE levels and repeats the
// offending line, the error limit and the summary line. Reporting never
// exits: a fatal error or the error limit marks the run terminated, and the
// passes stop at the next line.
#pragma once

#include "asm/context.h"

namespace zel::as {

constexpr unsigned long kMaxErrors = 50;

void report(AsmContext& ctx, Severity severity, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define ZEL_AS_FORMAT __attribute__((format(printf, 2, 3)))
void error(AsmContext& ctx, const char* format, ...) ZEL_AS_FORMAT;
void warning(AsmContext& ctx, const char* format, ...) ZEL_AS_FORMAT;
void fatal(AsmContext& ctx, const char* format, ...) ZEL_AS_FORMAT;
void plain(AsmContext& ctx, const char* format, ...) ZEL_AS_FORMAT;
#undef ZEL_AS_FORMAT

// An error whose location is followed by the line "    (WHAT at line N in
// WHERE is not closed)": the construct the error is about.
void error_not_closed(AsmContext& ctx, const char* text, const char* what, uint32_t line, const std::string& where);

// Ends the run with a plain message and the given exit status (used when the
// expression workspace runs out).
void terminate_run(AsmContext& ctx, int status, const char* text);

// "N Errors, M Warnings[ suppressed by -NOWarn]" when there was anything.
void print_summary(AsmContext& ctx);

}  // namespace zel::as
