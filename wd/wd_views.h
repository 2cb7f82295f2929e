// The views of zelwd: one per kind of information, each a list of lines
// produced from the debugger core on demand. Every line's text comes from the
// core's own formatting (the location, disassembly, examine, register and
// value printers that zelsd prints), laid out in one or two columns.
//
// Nothing here knows about windows: wd_frontend puts a view's lines into a
// window and regenerates them after each stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbg/dbg_core.h"

namespace zel::wd {

enum ViewType : int {
  kViewExecution = 0,
  kViewLocals = 2,
  kViewGlobals = 3,
  kViewBacktrace = 6,
  kViewMemory = 7,
  kViewRegisters = 8,
  kViewCoproc = 9,
  kViewRawCoproc = 10,
  kViewSourceFiles = 11,
  kViewFunctions = 12,
  kViewLowSymbols = 13,
  kViewBreakpoints = 14,
  kViewWatchpoints = 15,
  kViewDisassembly = 16,
  kViewExpressions = 17,
  kViewInternals = 18,
  kViewSearchPaths = 19,
};

struct ViewLine {
  std::string left;   // the whole line in a one-pane view; the name or line number in a two-pane one
  std::string right;  // two-pane views: the value or the source text
  uint32_t address = 0;
  bool has_address = false;  // a code or data address belongs to the line
  uint32_t line = 0;         // execution view: the source line (0 for a disassembly line)
  char marker = 0;           // '>' the execution point, '*' a breakpoint
};

// Where a view's window goes: the fixed geometry of its type (and for
// register views, of its mode or coprocessor), its title and pane split.
struct ViewGeometry {
  bool two_pane = false;
  int x = 0, y = 0, width = 0;
  int left_width = 0;  // two-pane windows
  std::string title;
};

struct View {
  int type = kViewExecution;
  int param = 0;          // register views: mode index 0-5, coprocessor number
  uint32_t address = 0;   // memory and disassembly views
  std::vector<ViewLine> lines;
  // Execution view: the file shown and whether disassembly is interleaved.
  dbg::Section* section = nullptr;
  uint32_t file = 0;
  bool interleave = false;
};

// 0, or 1 when the type has no generator (its lines are kept).
constexpr int kViewUnimplemented = 1;

// Fills the view's lines from the core: `context` is the current context
// (locals, globals and the execution view's fallback), `expressions` the
// watched expressions.
int GenerateView(dbg::DebugCore& core, const dbg::Context& context, const std::vector<std::string>& expressions,
                 View& view);

ViewGeometry GeometryOf(const View& view);

// The register modes of views 0-5: user, FIQ, IRQ, SVC, abort, undefined.
uint32_t RegisterViewMode(int index, bool mode32);
extern const char* const kRegisterViewTitles[6];

// The line of the execution view holding the address, or -1.
int FindViewLine(const View& view, uint32_t address);

}  // namespace zel::wd
