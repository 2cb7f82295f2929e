// Recording line numbers in pass 1 and laying out the DEBUG_AREA.
#include "asm/debug_tables.h"

#include <algorithm>

#include "support/byte_order.h"
#include "support/fname.h"

namespace zel::as {
namespace {

constexpr uint8_t kTableVersion = 2;
constexpr uint32_t kMaxItemBytes = 0xFFFF;  // a long item's halfword
constexpr int32_t kMaxLineStep = 32767;     // a long item's signed halfword
constexpr int32_t kMinLineStep = -32768;

ByteOrder order_of(const AsmContext& ctx) { return ctx.settings.big_endian ? ByteOrder::Big : ByteOrder::Little; }

// The file line that a line of the current input counts as: inside macro
// expansions, the line of the outermost call in a file.
const InputFrame* file_frame(const AsmContext& ctx) {
  if (ctx.input.kind == InputFrame::Kind::File) return &ctx.input;
  for (std::size_t i = ctx.structs.size(); i-- > 0;) {
    const InputFrame& saved = ctx.structs[i].saved;
    if (saved.kind == InputFrame::Kind::File) return &saved;
  }
  return nullptr;
}

DebugSection* open_section(AsmContext& ctx) {
  if (!ctx.debug.open || ctx.debug.sections.empty()) return nullptr;
  DebugSection& s = ctx.debug.sections.back();
  return s.area == ctx.area ? &s : nullptr;
}

// Each entry holds one fragment: a file read again after another one (the
// includer after its GET file) starts a new entry of the same name.
std::size_t start_entry(DebugSection& s, const std::string& file) {
  s.entries.push_back(DebugEntry{file, {}});
  return s.entries.size() - 1;
}

// One item: `bytes` of code for the pending line, then a move of `step`
// lines. Amounts beyond the long form's halfwords take several items (more
// bytes on the same line first, then line moves of no bytes).
void put_item(DebugFragment& f, uint32_t bytes, int64_t step) {
  f.code_size += bytes;
  while (bytes > kMaxItemBytes) {
    f.items.add(kMaxItemBytes, 0);
    bytes -= kMaxItemBytes;
  }
  for (;;) {
    int64_t part = std::clamp<int64_t>(step, kMinLineStep, kMaxLineStep);
    f.items.add(bytes, int32_t(part));
    bytes = 0;
    step -= part;
    if (step == 0) return;
  }
}

// Completes the pending item of the section's open fragment.
void close_fragment(DebugSection& s) {
  if (!s.fragment_open) return;
  DebugFragment& f = s.entries[s.current].fragments.back();
  put_item(f, f.end - f.pending_start, 0);
  s.fragment_open = false;
}

void close_section(AsmContext& ctx) {
  if (!ctx.debug.open) return;
  close_fragment(ctx.debug.sections.back());
  ctx.debug.open = false;
}

// A length-prefixed name padded with zeros to a multiple of 4.
void put_name(std::vector<uint8_t>& out, std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), 255);
  out.push_back(uint8_t(n));
  out.insert(out.end(), name.begin(), name.begin() + long(n));
  while (out.size() % 4) out.push_back(0);
}

void patch32(std::vector<uint8_t>& out, std::size_t at, uint32_t v, ByteOrder order) {
  store32(out.data() + at, v, order);
}

}  // namespace

void debug_area_started(AsmContext& ctx, uint32_t area) {
  if (!ctx.settings.debug || ctx.pass != 1) return;
  close_section(ctx);
  if (!ctx.areas[area].is_code()) return;
  DebugSection s;
  s.area = area;
  if (const InputFrame* fr = file_frame(ctx)) s.current = start_entry(s, fr->name);
  ctx.debug.sections.push_back(std::move(s));
  ctx.debug.open = true;
}

void debug_line_done(AsmContext& ctx, uint32_t location_before) {
  if (!ctx.settings.debug || ctx.pass != 1 || ctx.location <= location_before) return;
  DebugSection* s = open_section(ctx);
  const InputFrame* fr = file_frame(ctx);
  if (!s || !fr) return;
  const uint32_t line = fr->line;
  if (s->entries.empty() || s->entries[s->current].file != fr->name ||
      (!s->fragment_open && !s->entries[s->current].fragments.empty())) {
    close_fragment(*s);
    s->current = start_entry(*s, fr->name);
  }
  DebugEntry& e = s->entries[s->current];
  if (!s->fragment_open) {
    DebugFragment f(order_of(ctx));
    f.first_line = f.last_line = line;
    f.code_start = location_before - ctx.areas[s->area].origin;
    f.pending_line = line;
    f.pending_start = location_before;
    f.end = ctx.location;
    e.fragments.push_back(std::move(f));
    s->fragment_open = true;
    return;
  }
  DebugFragment& f = e.fragments.back();
  if (line != f.pending_line) {
    // The pending line's bytes run up to this line's first byte.
    put_item(f, location_before - f.pending_start, int64_t(line) - int64_t(f.pending_line));
    f.pending_line = line;
    f.pending_start = location_before;
    f.last_line = std::max(f.last_line, line);
  }
  f.end = ctx.location;
}

void debug_file_entered(AsmContext& ctx) {
  if (!ctx.settings.debug || ctx.pass != 1 || ctx.input.kind != InputFrame::Kind::File) return;
  DebugSection* s = open_section(ctx);
  if (!s) return;
  close_fragment(*s);
  s->current = start_entry(*s, ctx.input.name);
}

void debug_area_ended(AsmContext& ctx) {
  if (!ctx.settings.debug || ctx.pass != 1) return;
  if (open_section(ctx)) close_section(ctx);
}

void build_debug_area(AsmContext& ctx) {
  close_section(ctx);
  const ByteOrder order = order_of(ctx);
  parsed_name parsed;
  fname_parse(ctx.settings.source_file.c_str(), &parsed);
  const std::string_view module = parsed.root_view();

  Area debug;
  debug.name = "DEBUG_AREA";
  debug.attrs = kAreaDebug | kAreaReadOnly;
  debug.alignment = 2;
  std::vector<uint8_t>& out = debug.bytes;
  auto word_reloc = [&](std::size_t at, uint32_t area) {
    Reloc r;
    r.kind = Reloc::Kind::WordArea;
    r.offset = uint32_t(at);
    r.area = area;
    debug.relocs.push_back(r);
  };

  for (const DebugSection& s : ctx.debug.sections) {
    const std::size_t section = out.size();
    const uint32_t n = uint32_t(std::min<std::size_t>(module.size(), 255));
    const uint32_t item_length = (n + 36) & ~3u;
    append32(out, zsd::item_header(zsd::kSection, item_length), order);
    out.push_back(zsd::kLangAssembler);
    out.push_back(zsd::kHasLineInfo);
    out.push_back(0);
    out.push_back(kTableVersion);
    word_reloc(out.size(), s.area);
    append32(out, 0, order);                   // code start
    append32(out, 0, order);                   // data start
    append32(out, ctx.areas[s.area].size, order);
    append32(out, 0, order);                   // data size
    append32(out, item_length, order);         // file information follows at once
    const std::size_t size_at = out.size();
    append32(out, 0, order);                   // section size, below
    put_name(out, module);

    const std::size_t info = out.size();
    append32(out, 0, order);  // header, below
    for (const DebugEntry& e : s.entries) {
      const std::size_t entry = out.size();
      append32(out, 0, order);  // entry length, below
      append32(out, 0, order);  // date stamp
      put_name(out, e.file);
      append32(out, uint32_t(e.fragments.size()), order);
      for (const DebugFragment& f : e.fragments) {
        const std::vector<uint8_t>& items = f.items.bytes();
        append32(out, uint32_t(20 + items.size()), order);
        append32(out, f.first_line, order);
        append32(out, f.last_line, order);
        word_reloc(out.size(), s.area);
        append32(out, f.code_start, order);
        append32(out, f.code_size, order);
        out.insert(out.end(), items.begin(), items.end());
        while (out.size() % 4) out.push_back(0);
      }
      patch32(out, entry, uint32_t(out.size() - entry), order);
    }
    append32(out, 0, order);  // end of the file entries
    const std::size_t info_length = out.size() - info;
    patch32(out, info, zsd::item_header(zsd::kFileInfo, info_length > 0xFFFF ? 0 : uint32_t(info_length)), order);
    patch32(out, size_at, uint32_t(out.size() - section), order);
  }
  debug.size = uint32_t(out.size());
  if (ctx.areas.empty()) ctx.areas.emplace_back();  // areas are numbered from 1
  ctx.areas.push_back(std::move(debug));
}

}  // namespace zel::as
