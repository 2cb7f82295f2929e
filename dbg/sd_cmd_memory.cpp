// Commands that show target memory and source text, search memory and copy
// it to and from host files: examine, list, type, find, putfile, getfile.
// They keep the memory and line dots of the core, so that a command without
// a start carries on where the last display ended.
#include <algorithm>
#include <vector>

#include "dbg/dbg_display.h"
#include "dbg/dbg_lines.h"
#include "dbg/dbg_memview.h"
#include "dbg/dbg_source.h"
#include "dbg/sd_commands.h"
#include "support/byte_order.h"
#include "support/fname.h"

namespace zel::dbg {
namespace {

// Long listings reach the terminal in pieces of about this size.
constexpr size_t kFlushSize = 16 * 1024;

// Hands the collected text to the shell once it reaches kFlushSize and then empties it, so a long
// listing is not held whole in memory. Shorter text stays put for the caller's final output call.
void flush_if_full(Shell& shell, std::string& text) {
  if (text.size() < kFlushSize) return;
  shell.output(text);
  text.clear();
}

// The start used when a memory command gives none: the memory dot, moved
// back by half a listing when a location was just shown.
uint32_t memory_default_start(DebugCore& core, uint32_t back) {
  // The dot is where the last memory display stopped. For example, examine with 8 lines passes
  // back = 64, so a dot of 0x8080 after a location display gives a start of 0x8040.
  uint32_t start = core.memory_dot;
  if (core.location_just_shown) start -= back;
  // Clearing the flag means only the first command after a location display steps back; later ones
  // carry on from the dot.
  core.location_just_shown = false;
  return start;
}

// The file name that leads a command's arguments; the rest follows it.
std::string_view take_file_name(std::string_view& args) {
  // The name ends at the first space or tab. With no such separator the remaining args become
  // empty, which both file commands reject as a syntax error.
  args = trim(args);
  size_t end = args.find_first_of(" \t");
  std::string_view name = args.substr(0, end);
  args = end == std::string_view::npos ? std::string_view() : trim(args.substr(end));
  return name;
}

}  // namespace

int cmd_examine(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  // Each examine line covers 16 bytes, so half a listing is lines * 8 bytes and a full one is
  // lines * 16. With the default of 8 lines, that is 64 and 128 bytes.
  const uint32_t lines = core.variable_word("examine_lines", 8);
  uint32_t start_default = memory_default_start(core, lines * 8);
  DisplayRange range;
  std::string_view rest;
  // parse_display_range fills in the start and length that args leave out from the two defaults,
  // and leaves any trailing text in rest.
  if (int e = parse_display_range(core, shell.current_context(), args, start_default, lines * 16, range, rest))
    return e;
  if (!rest.empty()) return kErrBadTermination;
  // Both ends are rounded down to a word. A range of 0x1002 to 0x1013 shows the words from 0x1000
  // up to 0x1010, which is one full line.
  const uint64_t end = range.end & ~uint64_t(3);
  std::string text;
  uint64_t at = range.start & ~3u;
  int status = kOk;
  for (; at < end; at += 16) {
    if (shell.interrupted()) {
      status = kInterrupted;
      break;
    }
    // The last line may be short: with end - at = 8, only 8 bytes are shown.
    if ((status = examine_line(core, uint32_t(at), uint32_t(std::min<uint64_t>(16, end - at)), text))) break;
    flush_if_full(shell, text);
  }
  shell.output(text);
  // at can pass end by up to 12 because of the 16-byte steps, so it is clamped. After an interrupt
  // or error, the dot is the line that was not shown.
  core.memory_dot = uint32_t(std::min(at, end));
  return status;
}

int cmd_list(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  // Each listed line is one 4-byte instruction, so lines * 4 bytes make a listing and lines * 2
  // bytes make half of one. With 16 lines that is 64 and 32 bytes.
  const uint32_t lines = core.variable_word("list_lines", 16);
  uint32_t start_default = memory_default_start(core, lines * 2);
  DisplayRange range;
  std::string_view rest;
  if (int e = parse_display_range(core, shell.current_context(), args, start_default, lines * 4, range, rest))
    return e;
  if (!rest.empty()) return kErrBadTermination;
  std::string text;
  uint64_t at = range.start & ~3u;
  int status = kOk;
  // first is true only for the first instruction of the listing.
  for (bool first = true; at < range.end; at += 4, first = false) {
    if (shell.interrupted()) {
      status = kInterrupted;
      break;
    }
    if ((status = disassembly_line(core, uint32_t(at), first, true, text))) break;
    flush_if_full(shell, text);
  }
  shell.output(text);
  core.memory_dot = uint32_t(at);
  return status;
}

int cmd_type(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  const Context& context = shell.current_context();
  const uint32_t lines = core.variable_word("type_lines", 10);
  uint32_t start_default = core.line_dot;
  // Lines count from 1, so the step back stops at 1. With the default of 10 lines, a line dot of
  // 20 gives 15 and a line dot of 3 gives 1.
  if (core.line_just_shown) start_default = start_default > lines / 2 ? start_default - lines / 2 : 1;
  core.line_just_shown = false;
  DisplayRange range;
  std::string_view rest;
  if (int e = parse_display_range(core, context, args, std::max<uint32_t>(start_default, 1), lines, range, rest))
    return e;
  // Without a section in the context, lines come from the core's image.
  Section* section = context.section ? context.section : core.image();
  uint32_t file = context.file;
  // A trailing ",name" or ":name" chooses the file by name within the section instead of the
  // context's file.
  if (!rest.empty()) {
    if (rest.front() != ',' && rest.front() != ':') return kErrSyntax;
    std::string_view name = trim(rest.substr(1));
    if (name.empty()) return kErrSyntax;
    if (!section) return kErrNoFile;
    if (int e = find_file_entry(*section, name, file)) return e;
  }
  if (!section || !file) return kErrNoFile;
  const uint32_t first = std::max<uint32_t>(range.start, 1);
  std::string text, line;
  uint64_t n = first;
  int status = kOk;
  for (; n <= range.end; ++n) {
    if (shell.interrupted()) {
      status = kInterrupted;
      break;
    }
    int e = source_line(core, *section, file, uint32_t(n), line);
    if (e == kLineNotFound) break;  // the end of the file ends the listing
    if (e) {
      status = e;
      break;
    }
    char number[16];
    // The line number is right-aligned in five columns, then one space.
    std::snprintf(number, sizeof number, "%5ld ", long(n));
    text += number + line + "\n";
    flush_if_full(shell, text);
  }
  shell.output(text);
  // The next type continues from n: the line after the last one shown, or the first line not
  // found.
  core.line_dot = uint32_t(std::max<uint64_t>(n, 1));
  return status;
}

int cmd_find(Shell& shell, std::string_view args) {
  DebugCore& core = shell.core();
  const Context& context = shell.current_context();
  args = trim(args);
  std::string pattern;
  bool word_search = false;
  // A quoted pattern is searched byte for byte. An empty pattern ("") or a missing closing quote
  // is a syntax error.
  if (!args.empty() && args.front() == '"') {
    size_t close = args.find('"', 1);
    if (close == std::string_view::npos || close == 1) return kErrSyntax;
    pattern = std::string(args.substr(1, close - 1));
    args.remove_prefix(close + 1);
  } else {
    uint32_t value = 0;
    size_t used = 0;
    // Anything else is an expression. Its value becomes 4 bytes in the target's byte order and is
    // searched for as a word.
    if (int e = evaluate_leading_integer(core, context, args, value, used)) return e;
    uint8_t bytes[4];
    store32(bytes, value, core.byte_order());
    pattern.assign(reinterpret_cast<const char*>(bytes), 4);
    word_search = true;
    args.remove_prefix(used);
  }
  const Section* image = core.image();
  // With no image, both bounds default to 0.
  uint32_t low = image ? image->code_start : 0, high = image ? image->data_end : 0;
  args = trim(args);
  // Either bound may be left out: ", ,0x9000" keeps the default low bound and sets only the high
  // one.
  if (!args.empty() && args.front() == ',') {
    args = trim(args.substr(1));
    size_t used = 0;
    if (!args.empty() && args.front() != ',') {
      if (int e = evaluate_leading_integer(core, context, args, low, used)) return e;
      args = trim(args.substr(used));
    }
    if (!args.empty() && args.front() == ',') {
      args = trim(args.substr(1));
      if (int e = evaluate_leading_integer(core, context, args, high, used)) return e;
      args = trim(args.substr(used));
    }
  }
  if (!args.empty()) return kErrBadTermination;
  // Both bounds are rounded down to a word, like the searched addresses.
  low &= ~3u;
  high &= ~3u;
  std::vector<uint32_t> matches;
  uint32_t failed_at = 0;
  // Each match address is collected into matches. failed_at is filled by find_in_memory and
  // passed, with the status, to find_report.
  int status = find_in_memory(core, pattern, word_search, low, high, [&](uint32_t a) { matches.push_back(a); },
                              failed_at);
  // After an interrupt, the matches found so far are reported as a normal result and the interrupt
  // is returned. Any other status is handed to find_report, and the command returns kOk.
  if (status == kInterrupted) {
    if (!matches.empty()) shell.output(find_report(core, matches, kOk, 0));
    return status;
  }
  shell.output(find_report(core, matches, status, failed_at));
  return kOk;
}

int cmd_getfile(Shell& shell, std::string_view args) {
  std::string_view name = take_file_name(args);
  if (name.empty() || args.empty()) return kErrSyntax;
  uint32_t address = 0;
  size_t used = 0;
  if (int e = evaluate_leading_integer(shell.core(), shell.current_context(), args, address, used)) return e;
  if (!trim(args.substr(used)).empty()) return kErrBadTermination;
  // getfile takes exactly a file name and one address expression. Anything after the address is
  // rejected.
  return get_file(shell.core(), host_file_name(name), address);
}

int cmd_putfile(Shell& shell, std::string_view args) {
  std::string_view name = take_file_name(args);
  if (name.empty() || args.empty()) return kErrSyntax;
  DebugCore& core = shell.core();
  DisplayRange range;
  std::string_view rest;
  // The start defaults to the memory dot and the default length is 0. The second_given test that
  // follows requires the range's second part to be written out.
  if (int e = parse_display_range(core, shell.current_context(), args, core.memory_dot, 0, range, rest)) return e;
  if (!range.second_given) return kErrSyntax;
  if (!rest.empty()) return kErrBadTermination;
  return put_file(core, host_file_name(name), range.start, range.end);
}

}  // namespace zel::dbg
