// Location and disassembly lines.
#include "dbg/dbg_display.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbg/dbg_lines.h"
#include "dbg/dbg_source.h"
#include "support/byte_order.h"
#include "support/disasm.h"

namespace zel::dbg {
namespace {

// Formats into a 160-byte stack buffer and appends the result. snprintf returns the full length it
// wanted, so longer output is clipped to 159 characters. A negative result (an encoding error)
// appends nothing.
void appendf(std::string& out, const char* format, auto... args) {
  char b[160];
  int n = std::snprintf(b, sizeof b, format, args...);
  if (n > 0) out.append(b, size_t(n) < sizeof b ? size_t(n) : sizeof b - 1);
}

// The debugger's annotations for the disassembler.
char* symbol_callback(int kind, int32_t value, uint32_t address, int size, void* arg, char* out, char* end) {
  // arg is the DebugCore that disassembly_line hands to the disassembler. The callback returns the
  // end of what it copied into [out, end). Returning out unchanged leaves the disassembler's own
  // text in place.
  auto& core = *static_cast<DebugCore*>(arg);
  std::string text, name;
  uint32_t offset = 0;
  switch (kind) {
    case DK_BRANCH:
      // Branch targets are annotated only when a symbol covers them. At the symbol's start the
      // name alone is shown; otherwise the address is followed by "(name + offset)". Without a
      // symbol the text is left empty.
      if (core.symbol_for_address(address, name, offset)) {
        if (offset == 0) text = name;
        else appendf(text, "0x%lx  ; (%s + 0x%lx)", (unsigned long)address, name.c_str(), (unsigned long)offset);
      }
      break;
    case DK_PCLOAD:
    case DK_PCSTORE: {
      // A PC-relative transfer shows the name only when the address is exactly a symbol's start,
      // and hex otherwise. A word load (size 4) also reads the loaded word and annotates it the
      // same way. A failed read just drops that annotation.
      if (core.symbol_for_address(address, name, offset) && offset == 0) text = name;
      else appendf(text, "0x%.8lx", (unsigned long)address);
      uint32_t loaded;
      if (kind == DK_PCLOAD && size == 4 && core.read_word(address, loaded) == kOk) {
        if (core.symbol_for_address(loaded, name, offset) && offset == 0) text += " ; = #" + name;
        else appendf(text, " ; = #0x%.8lx", (unsigned long)loaded);
      }
      break;
    }
    case DK_SWI:
      // The client may have filled text partly before returning false, so it is cleared to keep
      // the disassembler's text.
      if (!core.swi_text(uint32_t(value), text)) text.clear();
      break;
    default: break;
  }
  if (text.empty()) return out;
  // The copy is clipped to the room left, and no terminator is written.
  size_t room = size_t(end - out);
  size_t n = text.size() < room ? text.size() : room;
  std::memcpy(out, text.data(), n);
  return out + n;
}

}  // namespace

int disassembly_line(DebugCore& core, uint32_t address, bool first, bool mark, std::string& out) {
  uint8_t bytes[4];
  // The four bytes are assembled into a word in the target's byte order, so the raw bytes shown
  // below stay in memory order.
  if (core.read_memory(address, bytes, 4) != kOk) return kReadFailed;
  uint32_t word = load32(bytes, core.byte_order());
  std::string name;
  uint32_t offset = 0;
  bool has_symbol = core.symbol_for_address(address, name, offset);
  // The symbol header line appears on the first line of a listing, or where a symbol starts.
  // Example: at 0x8010, inside a symbol at 0x8000 with first false, there is no header and the
  // column reads "+0010"; without a symbol it is five spaces.
  if (has_symbol && (first || offset == 0)) {
    out += name;
    if (offset) appendf(out, " + 0x%lx", (unsigned long)offset);
    out += '\n';
  }
  if (has_symbol) appendf(out, "+%.4lx", (unsigned long)offset);
  else out += "     ";
  appendf(out, " 0x%.8lx: 0x%.8lx ", (unsigned long)address, (unsigned long)word);
  for (uint8_t b : bytes) out += (b >= 32 && b < 127) ? char(b) : '.';
  char text[256];
  DisasmText info = disasm_word_mode(word, address, text, sizeof text, &core, symbol_callback, core.mode32());
  // Only the text before symbol_start is lower-cased, so the symbol names the callback inserted
  // keep their case.
  for (size_t i = 0; i < info.symbol_start && i < info.length; ++i)
    text[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
  // '>' marks the execution point (only when mark is set), and '*' marks an address holding a
  // breakpoint point.
  bool here = mark && address == core.execution_context().address;
  appendf(out, " : %c", here ? '>' : ' ');
  out += core.has_point_at(address) ? '*' : ' ';
  out += ' ';
  out.append(text, info.length);
  out += '\n';
  return kOk;
}

// The source form: "#module:proc, line n of file" and the line itself.
// False when the context has no source-level scope (the caller then shows
// the low-level form).
static bool show_source_location(DebugCore& core, const Context& context, unsigned flags, std::string& out, bool& ended) {
  ended = false;
  // The root scope (0) and no scope (-1) have no source form, and neither does language 0. The
  // caller then falls back to the PC form.
  if (core.language() == 0 || !context.section || context.scope <= 0 ||
      size_t(context.scope) >= context.section->scopes.size())
    return false;
  const Section& section = *context.section;
  std::vector<int> chain;
  // The parent chain is collected up to the root, which is excluded, and printed outermost first.
  // A procedure under a module therefore gives "#mod:proc".
  for (int s = context.scope; s > 0; s = section.scopes[size_t(s)].parent) chain.push_back(s);
  out += '#';
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) out += ':';
    out += section.scopes[size_t(*it)].name;
  }
  // With no file entry only the path is shown, and ended stays false, so show_location may add a
  // disassembly line.
  if (!context.file) {
    out += '\n';
    return true;
  }
  // The line dot follows any shown context with a line, even when kShowLine is off.
  if (context.line) {
    core.line_dot = context.line;
    core.line_just_shown = true;
  }
  if ((flags & kShowLine) && context.line) {
    appendf(out, ", line %lu", (unsigned long)context.line);
    if (context.statement > 1) appendf(out, ":%d", int(context.statement));
    if (context.column > 1) appendf(out, "/%d", int(context.column));
    out += " of ";
  } else {
    out += ' ';
  }
  out += file_entry_name(section, context.file) + "\n";
  ended = true;
  if ((flags & kShowLine) && (flags & kShowSource) && context.line) {
    std::string text;
    if (source_line(core, section, context.file, context.line, text) == kOk) {
      appendf(out, "%5lu ", (unsigned long)context.line);
      out += text + "\n";
      // The source line carries a 6-character "%5lu " prefix. Column 3 therefore gives 2 spaces
      // and six dashes, which puts '^' under the third source character.
      if (context.column > 1) out += std::string(context.column - 1, ' ') + "------^\n";
    }
  }
  return true;
}

void show_location(DebugCore& core, const Context& context, unsigned flags, std::string& out) {
  // The memory dot is recorded first, whichever form gets shown.
  core.note_location_shown(context.address);
  bool ended = false;
  if (show_source_location(core, context, flags, out, ended)) {
    // The source form had no file line, so the disassembly stands in for the source text; a failed
    // read shows "********".
    if (!ended && (flags & kShowSource) && disassembly_line(core, context.address, false, false, out) != kOk)
      out += "********\n";
    return;
  }
  if (flags & kShowLine) {
    // When a call's return address is reached, the stop shows as a dashed rule instead of a PC.
    if (core.call_in_progress() && context.address == core.call_return_address()) {
      out += std::string(36, '-') + "\n";
    } else {
      appendf(out, "PC = 0x%.8lx", (unsigned long)context.address);
      std::string name;
      uint32_t offset;
      if (core.symbol_for_address(context.address, name, offset))
        appendf(out, " (%s + %#lx)", name.c_str(), (unsigned long)offset);
      out += '\n';
    }
  }
  if (flags & kShowSource) {
    if (disassembly_line(core, context.address, false, false, out) != kOk) out += "********\n";
  }
}

}  // namespace zel::dbg
