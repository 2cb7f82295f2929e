// The error-text tables of the command layer and of the core, and the stop
// statuses with their descriptions.
#include "dbg/dbg_errors.h"

#include <cstdio>

namespace zel::dbg {
namespace {

// Pairs a negative command-layer code with its text. The codes have gaps (-16 and -19 have no
// entry), so they are searched and not indexed.
struct CodeText {
  int code;
  const char* text;
};

// Command-layer errors are negative, so they never collide with the core codes, which index
// kCoreTexts directly.
constexpr CodeText kCommandTexts[] = {
    {-1, "Can't be done after program has terminated"},
    {-2, "Can't be done before program starts"},
    {-3, "Syntax error"},
    {-4, "Expression incorrectly terminated"},
    {-5, "No log file"},
    {-6, "Already logging, use 'LOG' with no arguments to close"},
    {-7, "Cannot open file"},
    {-8, "File transfer failure"},
    {-9, "No file"},
    {-10, "Type error"},
    {-11, "Bad format string, no '%'"},
    {-12, "Debug data not available"},
    {-13, "Missing brace"},
    {-14, "Multiple breakpoints, please specify breakpoint to remove"},
    {-15, "No breakpoints set"},
    {-17, "Multiple watchpoints, please specify watchpoint to remove"},
    {-18, "No watchpoints set"},
    {-20, "Incomplete breakpoint specification"},
    {-21, "No image loaded"},
    {-22, "Unknown coprocessor"},
    {-23, "Overlarge coprocessor register number"},
    {-24, "Split code and data probably error for executable ZIF image"},
};

// Index = code; null for codes without a text.
constexpr const char* kCoreTexts[] = {
    nullptr,
    "Interrupted",
    "Overflow",
    "File not found",
    "Function activation does not exist",
    "Debugger workspace full",
    "Compound type",
    "Buffer full",
    "Already at base of stack",
    "Already at top of stack (execution level)",
    "Invalid debug table field",
    "Not a variable",
    "Breakpoint not found",
    "Watchpoint not found",
    "Line not found",
    "Wrong ZSD table format for operation",
    "No such path",
    nullptr,  // 17: the stop description
    "Too many breakpoints",
    "Failed to read from target memory",
    "Failed to write to target memory",
    "RDI error in processing coprocessor description",
    "Unknown coprocessor",
    "coprocessor register not writeable",
    "Failed to write to coprocessor",
    "Failed to read from coprocessor",
    "Floating point not available",
    "Possible infinite loop",
    "Bad PC update instruction",
    "PC not set",
    "Can't go",
    "Image probably in wrong byte sex",
    "RDI Error",
    "Format error in image file",
    "Too many lines in source file",
    "Image shorter than implied by header (has it been squeezed?)",
    "File read failure",
    "ZSD table format error",
    "Program compiled for wrong ZSD version",
    "Debugger feature not yet implemented",
    "Symbol table not found",
    "Name not found",
    "Ambiguous reference",
    "No code compiled for source line",
    "No code in non-procedure",
    "File name not found in debug data",
    nullptr,  // 46
    "Unknown location",
    "Syntax error",
    "Activation level meaningless here",
    "Debug data for section is incomplete",
    "Debugger internal error",
    "Type error",
    "Type violation",
    "Division by zero",
    "Unknown structure field name",
    "Field selector expected",
    "Array bounds violation",
    "Can't take address of register",
    "Identifier not a variable",
    "No known value for upper bound",
    "No known value for lower bound",
    "Aggregate type has fewer elements",
    "Invalid count for breakpoint",
    "Unexpected end of expression",
    "Empty expression",
    "Workspace full: expression too complicated",
    "Bad string escape",
    "Bad character constant",
    "Missing string quote",
    "Integral type expected",
    "Unexpected symbol",
    "Unknown name",
    "Assignment operators not permitted",
    "Mismatched parantheses",
    "Not an Lvalue",
    "Mismatched array brackets",
    "Expected ','",
    "Type expected",
    "Function name expected",
    "Toolbox can't handle functions returning aggregates",
    "Expression incorrectly terminated",
    "Bad value sort",
    "Stack corrupt",
    "Function has no return",
    "Program arguments too long for the target",
    "Invalid mode value",
    "Debugger internal error",
};

// Indexed by stop status, so the order of the entries must match the status constants in
// dbg_errors.h.
constexpr const char* kStopTexts[] = {
    "(not started)",
    "Breakpoint",
    "Watchpoint",
    "Stepped",
    "Interrupted",
    "Program terminated normally",
    "Watchpoint(s) discarded on exit from procedure",
    "Program stopped: branch through zero",
    "Program stopped: undefined instruction",
    "Program stopped: SWI",
    "Program stopped: instruction fetch failed",
    "Program aborted",
    "Program stopped: illegal address",
    "Program stopped: IRQ",
    "Program stopped: FIQ",
    "Program stopped: ",
    "Call failed",
    "Call returned",
    "Unknown breakpoint",
};

// Maps an RDI run result to a stop status; any result not listed becomes kStopTargetError.
struct RdiStop {
  int32_t rdi;
  int status;
};
constexpr RdiStop kRdiStops[] = {
    {2, kStopUndefined}, {3, kStopSwi},      {4, kStopPrefetch},     {5, kStopAborted},
    {6, kStopAddress},   {7, kStopIrq},      {8, kStopFiq},          {10, kStopBranchZero},
    {143, kStopBreakpoint}, {144, kStopWatchpoint}, {147, kStopInterrupted},
};

}  // namespace

// A negative code is looked up in the command table, and an unlisted one gives "Unknown error code
// -16". The 48-byte buffer holds that text for any int.
std::string error_text(int code, std::string_view stop_text, std::string_view detail) {
  char buffer[48];
  if (code < 0) {
    for (const CodeText& entry : kCommandTexts)
      if (entry.code == code) return entry.text;
    std::snprintf(buffer, sizeof buffer, "Unknown error code %d", code);
    return buffer;
  }
  // The stop-report code takes its text from the caller, since the description depends on the
  // current stop.
  if (code == kStopReport) return std::string(stop_text);
  constexpr int kCount = int(sizeof kCoreTexts / sizeof kCoreTexts[0]);
  // Codes past the table, or with a null entry such as 46, get the generic unknown text and not a
  // crash.
  if (code >= kCount || kCoreTexts[code] == nullptr) {
    std::snprintf(buffer, sizeof buffer, "Unknown error code %d", code);
    return buffer;
  }
  std::string text = kCoreTexts[code];
  // For 66-72, the remembered detail follows a colon. Code 72 with detail "foo" gives "Unknown
  // name: foo". An empty detail leaves the plain text.
  if (code >= 66 && code <= 72 && !detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

std::string stop_status_text(int status) {
  constexpr int kCount = int(sizeof kStopTexts / sizeof kStopTexts[0]);
  // Statuses outside the table, negative ones included, get "Unknown status N" and are never used
  // as an index.
  if (status < 0 || status >= kCount) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "Unknown status %d", status);
    return buffer;
  }
  return kStopTexts[status];
}

int stop_status_from_rdi(int32_t result, bool single_step) {
  // A zero result means the run ended without a stop reason. It counts as a completed step when
  // single-stepping and as normal termination otherwise.
  if (result == 0) return single_step ? kStopStepped : kStopTerminated;
  // Example: result 143 gives kStopBreakpoint, while 9 is not listed and gives kStopTargetError.
  for (const RdiStop& entry : kRdiStops)
    if (entry.rdi == result) return entry.status;
  return kStopTargetError;
}

}  // namespace zel::dbg
