// The line processor: tells the two source dialects apart, splits a line
// into label, opcode and operands, defines labels, and hands the line to a
// directive, the instruction encoder or a macro call. While conditional
// assembly is skipping, only the structure directives are looked at.
#pragma once

#include <cstdint>
#include <string_view>

#include "asm/context.h"

namespace zel::as {

struct LineLabel {
  enum class Kind : uint8_t { None, Name, Local };
  Kind kind = Kind::None;
  std::string_view name;
  uint32_t number = 0;
  bool present() const { return kind != Kind::None; }
};

void process_line(AsmContext& ctx);

// Pass 2: processes the line just taken from its pass-1 record (see
// recorded_line), as process_line would have processed it.
void replay_line(AsmContext& ctx, const LineRecord& record);

// The quickest replays: a line with nothing to do, or one finished word,
// taken without copying the line. False (nothing done) when the record
// needs replay_line.
bool replay_quickly(AsmContext& ctx, const LineRecord& record);

// Defines the line's label at the current location (pass 1), or checks it
// against its pass-1 value and enters kept labels in the object (pass 2).
// Returns the symbol (kNoSymbol for local labels or on error). False only
// when the label could not be defined; the error has been reported.
bool define_label_here(AsmContext& ctx, const LineLabel& label, SymbolId* id = nullptr);

// After the operands: only blanks may remain, else "Unexpected characters at
// end of line".
bool check_line_end(AsmContext& ctx, const char* p);

// Blanks then a comma; "Missing comma" otherwise.
bool expect_comma(AsmContext& ctx, const char*& p);

}  // namespace zel::as
