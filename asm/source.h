// Source input: finding files on the include path, caching their text for
// the second pass and for repeated GETs, reading logical lines (line ends,
// tabs, continuation, the length limit) from files and macro bodies, and "$"
// variable substitution. What a line means is the line processor's business.
#pragma once

#include <string_view>

#include "asm/context.h"

namespace zel::as {

// Finds a source file (main source or GET/INCLUDE) on the include path and
// fills `frame` for it; the caller makes it the current frame. A failure is
// reported in the context of the line that asked (the frame is then an
// ended, empty file).
bool open_source_file(AsmContext& ctx, std::string_view name, InputFrame& frame);

// Called when a file frame ends: forgets the include prefix it pushed.
void close_source_file(AsmContext& ctx);

// Reads the next logical line of the current frame into ctx.line (and a copy
// into ctx.work). False at the end of the frame.
bool read_line(AsmContext& ctx);

// Pass 1, after read_line: the record of the line, to be completed by the
// line processor (ctx.records.note), or none when the line cannot be
// replayed (not from a file, several physical lines, "$" substitution,
// skipped, not native, or records are off).
void start_line_record(AsmContext& ctx, bool dollar);

// Pass 2, in place of read_line: the pass-1 record of the line at the
// current frame's position, when it can stand for the line now; null
// otherwise (read the line as usual).
const LineRecord* recorded_line(const AsmContext& ctx);

// The same for a macro's line once its arguments are substituted: pass 1
// notes its record, pass 2 finds it (when the expansion's arguments are
// pass 1's).
void note_macro_line(AsmContext& ctx);
const LineRecord* recorded_macro_line(const AsmContext& ctx);

// Takes the recorded line into ctx.line and ctx.work as read_line would.
void take_recorded_line(AsmContext& ctx, const LineRecord& record);

// Passes over the recorded line as take_recorded_line would, leaving its
// text where it is until a message asks for it (unfold_line).
void pass_recorded_line(AsmContext& ctx, const LineRecord& record);
// Pass 2, before a macro's line is read: its record, when the expansion's
// arguments are pass 1's (so that the line they make is pass 1's too).
const LineRecord* recorded_macro_line_ahead(const AsmContext& ctx);
// Passes over that line as pass_recorded_line does; unfolded, the line is
// read and substituted then.
void pass_recorded_macro_line(AsmContext& ctx, const LineRecord& record);
void unfold_line(AsmContext& ctx);

// A variable visible here: the current macro expansion's locals first, then
// the symbol table. Null when the name is not a variable.
Symbol* find_variable(AsmContext& ctx, std::string_view name);
// Any symbol of that name: a local variable, or a symbol table entry (null
// when absent; never created).
Symbol* find_any_symbol(AsmContext& ctx, std::string_view name);

// "$" substitution of ctx.line (in place). False when the result was too long
// (the error has been reported and the file ended).
bool substitute_variables(AsmContext& ctx);

// Formats an arithmetic variable the way substitution and :STR: show it.
void format_hex8(uint32_t value, char out[9]);

}  // namespace zel::as
