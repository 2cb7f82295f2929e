// The lines of each view, built from the core's shared formatting.
#include "wd/wd_views.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "dbg/dbg_display.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_lines.h"
#include "dbg/dbg_memview.h"
#include "dbg/dbg_names.h"
#include "dbg/dbg_print.h"
#include "dbg/dbg_regview.h"
#include "dbg/dbg_source.h"

namespace zel::wd {
namespace {

using dbg::DebugCore;

// Always "0x" and eight digits, e.g. 0x1234 gives "0x00001234".
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%.8lx", (unsigned long)v);
  return b;
}

// Calls take(line, last) for each line of text (the last newline ends the
// last line).
template <typename Take>
void for_each_text_line(const std::string& text, Take take) {
  // last is true when the piece's newline is the final character, or when the text runs out.
  // "a\nb\n" gives "a" (false) then "b" (true); "a\n\nb" gives "a", "" and "b". Empty text calls
  // take never.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    take(text.substr(start, end - start), end + 1 >= text.size());
    start = end + 1;
  }
}

void add_text_lines(View& view, const std::string& text) {
  for_each_text_line(text, [&](std::string piece, bool) {
    ViewLine line;
    line.left = std::move(piece);
    view.lines.push_back(std::move(line));
  });
}

// One disassembly line (with the symbol line the disassembler puts before a
// routine's first word) per address.
void add_disassembly(DebugCore& core, View& view, uint32_t address, bool first) {
  std::string text;
  // On failure one placeholder line still carries the address, so a search by address finds it.
  if (dbg::disassembly_line(core, address, first, true, text) != dbg::kOk) {
    ViewLine line;
    line.left = "     " + hex8(address) + ": ********";
    line.address = address, line.has_address = true;
    view.lines.push_back(std::move(line));
    return;
  }
  for_each_text_line(text, [&](std::string piece, bool last) {
    ViewLine line;
    line.left = std::move(piece);
    // Only the last piece gets the address, so a symbol line before it carries none and an address
    // lookup lands on the instruction itself.
    if (last) line.address = address, line.has_address = true;  // the symbol line comes first
    view.lines.push_back(std::move(line));
  });
}

// The value of a name or expression as `print` shows it.
std::string value_text(DebugCore& core, const dbg::Context& context, std::string_view expression) {
  dbg::Value value;
  // A warning still prints the value; only a real error replaces it with the core's error text.
  int e = dbg::evaluate_text(core, context, expression, value);
  if (e && !dbg::is_warning(e)) return core.error_text(e);
  std::string out;
  if (int p = dbg::print_value(core, value, nullptr, out)) return core.error_text(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Execution view over a source file: every line with its number and
// markers, and with interleaving the instructions each line compiled to.
// The line tables are read once, so the view costs time linear in the file
// and the tables.
void execution_source(DebugCore& core, View& view) {
  const dbg::Section& section = *view.section;
  uint32_t count = 0;
  // If the line count cannot be read the view stays empty, and execution_view then falls back to
  // disassembly.
  if (dbg::source_line_count(core, section, view.file, count) != dbg::kOk) return;
  std::map<uint32_t, uint32_t> first_address;                  // line -> its first statement's code
  std::map<uint32_t, std::vector<uint32_t>> code_of_line;       // line -> instruction addresses
  dbg::for_each_statement(section, view.file, [&](const dbg::StatementCode& s) {
    // A line's address comes from the first statement seen for it that is numbered 0 or 1. That
    // address drives both the breakpoint marker and address lookups.
    if (s.statement <= 1 && !first_address.count(s.line)) first_address[s.line] = s.address;
    // Addresses step by 4 through each statement's code. The test a - s.address < s.size stays
    // correct even where a would wrap past the top of memory. At most 4096 addresses are kept for
    // one line.
    if (view.interleave)
      for (uint32_t a = s.address; a - s.address < s.size && code_of_line[s.line].size() < 4096; a += 4)
        code_of_line[s.line].push_back(a);
  });
  // Each source line is followed by its interleaved instructions, so the listing reads line, code,
  // line, code.
  for (uint32_t n = 1; n <= count; ++n) {
    ViewLine line;
    std::string text;
    dbg::source_line(core, section, view.file, n, text);
    char number[16];
    std::snprintf(number, sizeof number, "%5lu", (unsigned long)n);
    line.left = number;
    line.right = text;
    line.line = n;
    auto first = first_address.find(n);
    if (first != first_address.end()) {
      // '*' marks a line whose first statement address has a point, as has_point_at reports.
      line.address = first->second, line.has_address = true;
      if (core.has_point_at(first->second)) line.marker = '*';
    }
    view.lines.push_back(std::move(line));
    auto it = code_of_line.find(n);
    if (it != code_of_line.end())
      for (uint32_t a : it->second) add_disassembly(core, view, a, false);
  }
  // The current-line marker goes on the line whose statement holds the PC.
  const dbg::Context& exec = core.execution_context();
  // Only the first view line carrying the execution line's number gets '>'. This happens only when
  // the execution point is in this very section and file.
  if (exec.section == view.section && exec.file == view.file && exec.line) {
    for (ViewLine& l : view.lines)
      if (l.line == exec.line) {
        l.marker = '>';
        break;
      }
  }
}

void execution_view(DebugCore& core, const dbg::Context& context, View& view) {
  // The execution context wins. Otherwise the given context is used only when the view has no file
  // yet, so a view keeps its file while execution has no source position.
  const dbg::Context& exec = core.execution_context();
  if (exec.file && exec.section) {
    view.section = exec.section, view.file = exec.file;
  } else if (!view.file && context.file && context.section) {
    view.section = context.section, view.file = context.file;
  }
  // A section that context_valid rejects clears both the section and the file, so the view shows
  // disassembly instead.
  if (view.section && view.file && !core.context_valid(dbg::Context{view.section})) view.section = nullptr, view.file = 0;
  if (view.section && view.file) {
    execution_source(core, view);
    // A source listing with no lines falls through to the disassembly around the PC.
    if (!view.lines.empty()) return;
  }
  // No source: the instructions around the execution point.
  const uint32_t pc = exec.address;
  // The window starts 16 words before the PC, clamped at 0, and runs 64 words. A PC of 0x8040
  // gives 0x8000 to 0x80FC; a PC of 0x20 starts at 0.
  const uint32_t start = pc >= 16 * 4 ? pc - 16 * 4 : 0;
  for (uint32_t i = 0; i < 64; ++i) add_disassembly(core, view, start + i * 4, i == 0);
  // At the PC, '>' takes precedence over '*'.
  for (ViewLine& l : view.lines)
    if (l.has_address && l.address == pc) l.marker = '>';
    else if (l.has_address && core.has_point_at(l.address)) l.marker = '*';
}

// Names declared in a scope (block -1: the scope itself), in item order.
void scope_variables(DebugCore& core, const dbg::Context& context, int scope, int block, View& view) {
  const dbg::Section& section = *context.section;
  std::vector<const dbg::NameEntry*> found;
  for (const auto& bucket : section.item_names)
    for (const dbg::NameEntry& e : bucket)
      if (e.member < 0 && e.scope == scope && e.block == block) found.push_back(&e);
  std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->item < b->item; });
  for (const dbg::NameEntry* e : found) {
    dbg::TypeRef type;
    if (dbg::lookup_type_name(core, context, e->name, type)) continue;  // named types are not variables
    ViewLine line;
    line.left = e->name;
    line.right = value_text(core, context, e->name);
    view.lines.push_back(std::move(line));
  }
}

void locals_view(DebugCore& core, const dbg::Context& context, View& view) {
  // The view stays empty for no section, for scope 0 or below, for an out-of-range scope, and for
  // any scope that is not a procedure.
  if (!context.section || context.scope <= 0 || size_t(context.scope) >= context.section->scopes.size()) return;
  const dbg::Section& section = *context.section;
  if (section.scopes[size_t(context.scope)].kind != dbg::Scope::Procedure) return;
  // Names are listed from the current block outward through each parent until the parent is
  // negative. The procedure's own names (block -1) come last, so inner declarations are listed
  // first.
  for (int b = context.block; b >= 0; b = section.blocks[size_t(b)].parent)
    scope_variables(core, context, context.scope, b, view);
  scope_variables(core, context, context.scope, -1, view);
}

void globals_view(DebugCore& core, const dbg::Context& context, View& view) {
  if (!context.section || context.scope < 0 || size_t(context.scope) >= context.section->scopes.size()) return;
  const dbg::Section& section = *context.section;
  // A scope without a module index is treated as the module itself, and its top-level names are
  // listed.
  int module = section.scopes[size_t(context.scope)].module;
  if (module < 0) module = context.scope;
  scope_variables(core, context, module, -1, view);
}

void backtrace_view(DebugCore& core, View& view) {
  dbg::Context c = core.execution_context();
  // The walk stops at 256 frames, at a zero frame pointer, or when caller_of fails, so a looping
  // frame chain still ends.
  for (int depth = 0; depth < 256; ++depth) {
    std::string text;
    dbg::show_location(core, c, dbg::kShowLine, text);
    add_text_lines(view, text);
    if (c.frame_pointer == 0) break;
    dbg::Context next;
    if (core.caller_of(c, next) != dbg::kOk) break;
    c = next;
  }
}

void memory_view(DebugCore& core, View& view) {
  for (uint32_t i = 0; i < 32; ++i) {
    // 32 rows of 16 bytes, i.e. 512 bytes starting at view.address.
    const uint32_t a = view.address + i * 16;
    std::string text;
    if (dbg::examine_line(core, a, 16, text) != dbg::kOk) text = hex8(a) + ": ********";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    ViewLine line;
    line.left = text;
    line.address = a, line.has_address = true;
    view.lines.push_back(std::move(line));
    // The row at 0xFFFFFFF0 is the last one, so the next address never wraps to 0.
    if (a > 0xFFFFFFFFu - 16) break;
  }
}

void registers_view(DebugCore& core, View& view) {
  const uint32_t mode = RegisterViewMode(view.param, core.mode32());
  // The SPSR is read only for mode numbers with bit 4 set, other than 16. Mode 16 is the User
  // view's mode and has none.
  const bool spsr = (mode & 0x10) && mode != 16;
  // Mask 0x7FFF selects r0 to r14. The values array is then filled r0–r14, pc, cpsr, spsr, which
  // the naming loop below relies on.
  const uint32_t mask = 0x7FFFu | RDIReg_PC | RDIReg_CPSR | (spsr ? RDIReg_SPSR : 0u);
  uint32_t values[18] = {};
  if (core.rdi(core.target().RDI_CPUread(mode, mask, values)) != 0) {
    ViewLine line;
    line.left = core.error_text(dbg::kRdiError);
    view.lines.push_back(std::move(line));
    return;
  }
  // 17 rows, or 18 when the SPSR was read. Rows 15 to 17 are named pc, cpsr and spsr.
  for (int n = 0; n < (spsr ? 18 : 17); ++n) {
    ViewLine line;
    char name[8];
    std::snprintf(name, sizeof name, "r%d", n);
    line.left = n < 15 ? name : n == 15 ? "pc" : n == 16 ? "cpsr" : "spsr";
    line.right = hex8(values[n]);
    view.lines.push_back(std::move(line));
  }
}

void coproc_view(DebugCore& core, View& view, bool raw) {
  std::string text;
  if (view.param == 1) {
    // Floating point: a register a row, its name and its value.
    const uint32_t* words = nullptr;
    // A nonzero return is an error code, shown as one line that is then split like the others.
    if (int e = core.fp_stored_words(words)) {
      text = core.error_text(e) + "\n";
    } else {
      std::vector<std::pair<std::string, std::string>> rows;
      dbg::fp_register_rows(words, raw, true, rows);
      for (auto& [name, value] : rows) {
        ViewLine line;
        line.left = name;
        // The narrow window shows the digits, not the field's padding.
        line.right = value.substr(std::min(value.find_first_not_of(' '), value.size()));
        view.lines.push_back(std::move(line));
      }
      return;
    }
  } else if (int e = dbg::coproc_registers_view(core, uint32_t(view.param), text)) {
    text = core.error_text(e) + "\n";
  }
  // "c<n> = <items>" lines: the register's name, then its items.
  add_text_lines(view, text);
  // Each line is split at its first " = ". Lines without one keep their whole text on the left.
  for (ViewLine& line : view.lines) {
    const size_t eq = line.left.find(" = ");
    if (eq == std::string::npos) continue;
    line.right = line.left.substr(eq + 3);
    line.left.resize(eq);
  }
}

void functions_view(DebugCore& core, View& view) {
  dbg::Section* image = core.image();
  if (!image) return;
  // Procedures, and the code labels an assembler's tables give instead.
  for (const dbg::Scope& s : image->scopes) {
    // Only procedure and label scopes are listed, in the image's scope order, each carrying its
    // start address.
    if (s.kind != dbg::Scope::Procedure && s.kind != dbg::Scope::Label) continue;
    ViewLine line;
    line.left = s.name;
    line.address = s.start, line.has_address = true;
    view.lines.push_back(std::move(line));
  }
  // Low-level symbols are used only when the scopes gave no procedure or label at all.
  if (!view.lines.empty()) return;
  // Tables without procedures: the low-level symbols of the code.
  core.list_symbols("", [&](const dbg::LowSymbol& s) {
    // Only class-0 symbols whose names contain no '$' are kept.
    if (s.cls != 0 || s.name.find('$') != std::string::npos) return 0;
    ViewLine line;
    line.left = s.name;
    line.address = s.value, line.has_address = true;
    view.lines.push_back(std::move(line));
    return 0;
  });
}

void source_files_view(DebugCore& core, View& view) {
  dbg::Section* image = core.image();
  if (!image) return;
  std::vector<uint32_t> seen;
  for (const dbg::Scope& s : image->scopes) {
    // Scopes with file 0 are skipped. Files are listed once, in the order they first appear.
    if (!s.file || std::find(seen.begin(), seen.end(), s.file) != seen.end()) continue;
    seen.push_back(s.file);
    ViewLine line;
    line.left = dbg::file_entry_name(*image, s.file);
    view.lines.push_back(std::move(line));
  }
}

void low_symbols_view(DebugCore& core, View& view) {
  core.list_symbols("", [&](const dbg::LowSymbol& s) {
    ViewLine line;
    line.left = s.name;
    line.right = hex8(s.value);
    line.address = s.value, line.has_address = true;
    view.lines.push_back(std::move(line));
    return 0;
  });
}

void breakpoints_view(DebugCore& core, View& view) {
  for (const dbg::Breakpoint& b : core.breakpoints()) {
    ViewLine line;
    line.left = "#" + std::to_string(b.number);
    line.right = core.breakpoint_location_text(b);
    // The countdown is shown only for counts above 1, e.g. "count 2 (of 5)". A condition follows
    // as "if <text>".
    if (b.count > 1) line.right += " count " + std::to_string(b.countdown) + " (of " + std::to_string(b.count) + ")";
    if (!b.condition_text.empty()) line.right += " if " + b.condition_text;
    // The line's address is that of the breakpoint's first address, when it has any.
    if (!b.addresses.empty()) line.address = b.addresses[0], line.has_address = true;
    view.lines.push_back(std::move(line));
  }
}

void watchpoints_view(DebugCore& core, View& view) {
  for (const dbg::Watchpoint& w : core.watchpoints()) {
    ViewLine line;
    line.left = "#" + std::to_string(w.number) + " " + w.text;
    view.lines.push_back(std::move(line));
  }
}

void search_paths_view(DebugCore& core, View& view) {
  dbg::Section* image = core.image();
  if (!image) return;
  for (const std::string& p : image->search_path) {
    ViewLine line;
    line.left = p;
    view.lines.push_back(std::move(line));
  }
}

}  // namespace

const char* const kRegisterViewTitles[6] = {"User Regs", "Fiq Regs",   "Irq Regs",
                                            "Svc Regs",  "Abort Regs", "Undef Regs"};

// An index outside 0..5 becomes 0. Without 32-bit mode, indexes 0 to 3 return themselves as the
// mode number, while indexes 4 and 5 return their 32-bit numbers either way.
uint32_t RegisterViewMode(int index, bool mode32) {
  static constexpr uint32_t kModes32[6] = {16, 17, 18, 19, 23, 27};
  if (index < 0 || index > 5) index = 0;
  if (!mode32 && index < 4) return uint32_t(index);
  return kModes32[index];
}

int GenerateView(DebugCore& core, const dbg::Context& context, const std::vector<std::string>& expressions,
                 View& view) {
  // The lines are cleared first, so each call rebuilds the view. A type with no case returns
  // kViewUnimplemented and leaves the view empty.
  view.lines.clear();
  switch (view.type) {
    case kViewExecution: execution_view(core, context, view); break;
    case kViewLocals: locals_view(core, context, view); break;
    case kViewGlobals: globals_view(core, context, view); break;
    case kViewBacktrace: backtrace_view(core, view); break;
    case kViewMemory: memory_view(core, view); break;
    case kViewRegisters: registers_view(core, view); break;
    case kViewCoproc: coproc_view(core, view, false); break;
    case kViewRawCoproc: coproc_view(core, view, true); break;
    case kViewSourceFiles: source_files_view(core, view); break;
    case kViewFunctions: functions_view(core, view); break;
    case kViewLowSymbols: low_symbols_view(core, view); break;
    case kViewBreakpoints: breakpoints_view(core, view); break;
    case kViewWatchpoints: watchpoints_view(core, view); break;
    case kViewDisassembly:
      // 64 words from view.address; only the first word asks for a symbol line.
      for (uint32_t i = 0; i < 64; ++i) add_disassembly(core, view, view.address + i * 4, i == 0);
      break;
    case kViewExpressions:
      for (const std::string& e : expressions) {
        ViewLine line;
        line.left = e;
        line.right = value_text(core, context, e);
        view.lines.push_back(std::move(line));
      }
      break;
    case kViewSearchPaths: search_paths_view(core, view); break;
    default: return kViewUnimplemented;
  }
  return 0;
}

ViewGeometry GeometryOf(const View& view) {
  // A type with no case gets the default-constructed geometry.
  ViewGeometry g;
  switch (view.type) {
    case kViewExecution: return {true, 0, 1, 59, 7, "Execution Window"};
    case kViewLocals: return {true, 49, 14, 31, 12, "Locals"};
    case kViewGlobals: return {true, 49, 4, 31, 12, "Globals"};
    case kViewBacktrace: return {false, 55, 32, 25, 0, "Backtrace"};
    case kViewMemory: return {false, 0, 24, 80, 0, "Memory Window"};
    case kViewRegisters: {
      // An out-of-range param falls back to index 0, matching RegisterViewMode. Each mode's window
      // sits two rows below the previous one, e.g. index 3 is at row 11.
      int index = view.param >= 0 && view.param <= 5 ? view.param : 0;
      return {true, 59, 5 + 2 * index, 21, 6, kRegisterViewTitles[index]};
    }
    case kViewCoproc:
      if (view.param == 1) return {true, 61, 29, 19, 6, "FP Registers"};
      return {true, 16, 32, 16, 6, "CP15 Regs"};
    case kViewRawCoproc:
      if (view.param == 1) return {true, 42, 29, 38, 6, "Raw FP Regs"};
      return {true, 16, 32, 16, 6, "Raw CP15 Regs"};
    case kViewSourceFiles: return {false, 16, 24, 16, 0, "Source Files"};
    case kViewFunctions: return {false, 0, 24, 16, 0, "Function Names"};
    case kViewLowSymbols: return {true, 0, 24, 32, 18, "Low Level Symbols"};
    case kViewBreakpoints: return {true, 55, 24, 25, 5, "Break Points"};
    case kViewWatchpoints: return {false, 55, 37, 25, 0, "Watch Points"};
    case kViewDisassembly: return {false, 0, 24, 80, 0, "Disassembly Window"};
    case kViewExpressions: return {true, 0, 32, 49, 20, "Expressions"};
    case kViewInternals: return {true, 0, 29, 32, 16, "Debugger Internals"};
    case kViewSearchPaths: return {false, 49, 19, 31, 0, "Search Paths"};
    default: return g;
  }
}

// This is a linear scan that returns the first line with this address and a zero line number.
// Source lines carry their first statement's address, so they are skipped in favour of the
// instruction line. It returns -1 when nothing matches.
int FindViewLine(const View& view, uint32_t address) {
  for (size_t i = 0; i < view.lines.size(); ++i)
    if (view.lines[i].has_address && view.lines[i].address == address && !view.lines[i].line) return int(i);
  return -1;
}

}  // namespace zel::wd
