// Address and source position mapping over the file information items.
#include "dbg/dbg_lines.h"

#include <functional>

#include "dbg/dbg_symbols.h"
#include "objfmt/zsd.h"

namespace zel::dbg {
namespace {

// One fragment of a file entry: the lines first_line..last_line, whose code lies at [code_start,
// code_start + code_size), with `items` holding the encoded line items that zsd::LineDecoder reads
// using the module's table version.
struct Fragment {
  uint32_t file = 0;  // offset of the file entry
  uint32_t first_line = 0, last_line = 0, code_start = 0, code_size = 0;
  ByteView items;
  uint8_t version = 0;
};

// Calls fn(entry, file) for every file entry of a module, `file` being the
// entry's offset in the debug data; fn returns true to stop.
template <typename Fn>
bool for_each_file_entry(const Section& section, const Module& module, Fn&& fn) {
  // A module without file information has no entries, and the walk reports that nothing stopped
  // it.
  if (!module.file_info) return false;
  // The view is limited to the module's own bytes, so no entry can be read past the module's end.
  ByteView sec = debug_view(section).sub(module.offset, module.size);
  // file_info is an offset in the whole debug data; it becomes relative to the module view, and
  // the 4-byte word in front of the first entry is skipped.
  uint64_t pos = uint64_t(module.file_info - module.offset) + 4;
  for (;;) {
    uint32_t entry_length;
    // Each entry starts with its length. A zero length would never advance, and a length that
    // overruns the module cannot be trusted, so either one ends the walk as if every entry had
    // been seen.
    if (!sec.word(pos, entry_length) || entry_length == 0 || !sec.has(pos, entry_length)) return false;
    // The entry's offset in the whole debug data is the `file` value that position_address,
    // for_each_statement and file_entry_name take.
    if (fn(sec.sub(pos, entry_length), module.offset + uint32_t(pos))) return true;
    pos += entry_length;
  }
}

// Calls fn for every fragment of every file entry of a module (or of one
// entry when `only` is non-zero); fn returns true to stop.
bool for_each_fragment(const Section& section, const Module& module, uint32_t only,
                       const std::function<bool(const Fragment&)>& fn) {
  return for_each_file_entry(section, module, [&](const ByteView& entry, uint32_t file) {
    if (!only || only == file) {
      // The entry's name starts at byte 8; its padded size locates the fragment count that follows
      // it.
      auto name = zsd::read_name(entry, 8);
      uint64_t at = 8 + zsd::padded_name_size(name ? uint32_t(name->size()) : 0);
      uint32_t count = entry.word_or(at, 0);
      at += 4;
      for (uint32_t f = 0; f < count; ++f) {
        uint32_t size = entry.word_or(at, 0);
        // Every fragment begins with 20 bytes: its size, first line, last line, code start and
        // code size. A shorter or overrunning fragment ends this entry's fragments, but later
        // entries are still visited.
        if (size < 20 || !entry.has(at, size)) break;
        Fragment frag;
        frag.file = file;
        frag.first_line = entry.word_or(at + 4, 0);
        frag.last_line = entry.word_or(at + 8, 0);
        frag.code_start = entry.word_or(at + 12, 0);
        frag.code_size = entry.word_or(at + 16, 0);
        frag.items = entry.sub(at + 20, size - 20);
        frag.version = module.version;
        if (fn(frag)) return true;
        // Fragments are word-aligned: a size of 22 advances by 24.
        at += (uint64_t(size) + 3) & ~uint64_t(3);
      }
    }
    return false;
  });
}

// Linear scan over half-open code ranges; the first module that contains the address wins.
const Module* module_for_address(const Section& section, uint32_t address) {
  for (const Module& m : section.modules)
    if (address >= m.code_start && address < m.code_end) return &m;
  return nullptr;
}

}  // namespace

int source_position(const Section& section, uint32_t address, Context& context, uint32_t* statement_start,
                    uint32_t* statement_end) {
  const Module* module = module_for_address(section, address);
  if (!module) return kUnknownLocation;
  if (!module->file_info) return kIncompleteDebug;
  bool found = false;
  // First pass: find the fragment whose code holds the address, then decode its items until one
  // item's [address, address + increment) covers it.
  for_each_fragment(section, *module, 0, [&](const Fragment& f) {
    // Subtracting keeps the test correct even when code_start + code_size would overflow 32 bits.
    if (address < f.code_start || address - f.code_start >= f.code_size) return false;
    zsd::LineDecoder decoder(f.items, f.version, f.code_start, f.code_size, f.first_line);
    zsd::LineItem item;
    while (decoder.next(item) == zsd::LineStatus::Ok) {
      if (address >= item.at.address && address - item.at.address < item.address_increment) {
        context.file = f.file;
        context.line = item.at.line;
        context.statement = item.at.statement;
        context.column = item.at.column;
        if (statement_start) *statement_start = item.at.address;
        if (statement_end) *statement_end = item.at.address + item.address_increment;
        found = true;
        return true;
      }
    }
    return false;
  });
  if (found) return kOk;
  // Between fragments: the nearest one tells the line.
  const Fragment* above = nullptr;
  // The fragments are copied because the reference passed to the callback is only valid during
  // that call.
  Fragment above_copy, below_copy;
  bool have_below = false;
  for_each_fragment(section, *module, 0, [&](const Fragment& f) {
    // Keeps the fragment with the lowest start above the address.
    if (f.code_start > address && (!above || f.code_start < above_copy.code_start)) {
      above_copy = f;
      above = &above_copy;
    }
    // Keeps the fragment with the highest start at or below the address; with `>=`, the later of
    // two equal starts wins.
    if (f.code_start <= address && (!have_below || f.code_start >= below_copy.code_start)) {
      below_copy = f;
      have_below = true;
    }
    return false;
  });
  if (above) {
    context.file = above->file;
    context.line = above->first_line ? above->first_line - 1 : 0;
  } else if (have_below) {
    context.file = below_copy.file;
    context.line = below_copy.last_line + 1;
  } else {
    return kUnknownLocation;
  }
  // A gap has no statement record, so statement 1 and column 0 are reported with a 4-byte range
  // that starts at the address itself.
  context.statement = 1;
  context.column = 0;
  if (statement_start) *statement_start = address;
  if (statement_end) *statement_end = address + 4;
  return kOk;
}

int position_address(const Section& section, uint32_t file, uint32_t line, uint32_t statement, uint32_t column,
                     uint32_t& address) {
  // The module whose debug bytes contain the file entry's offset; when several match, the last one
  // is used.
  const Module* module = nullptr;
  for (const Module& m : section.modules)
    if (file >= m.offset && file < m.offset + m.size) module = &m;
  if (!module) return kNoCodeForLine;
  // Choosing a statement by column needs version 3 or later tables.
  if (statement == 0 && column != 0 && module->version < 3) return kWrongTableFormat;
  if (statement == 0 && column == 0) statement = 1;
  bool found = false;
  for_each_fragment(section, *module, file, [&](const Fragment& f) {
    // Only fragments whose line range includes the line are decoded; others are passed over.
    if (line < f.first_line || line > f.last_line) return false;
    zsd::LineDecoder decoder(f.items, f.version, f.code_start, f.code_size, f.first_line);
    zsd::LineItem item;
    std::vector<zsd::LineState> statements;
    // Collects every statement recorded at the line, in table order.
    while (decoder.next(item) == zsd::LineStatus::Ok)
      if (item.at.line == line) statements.push_back(item.at);
    if (statements.empty()) return false;
    if (statement > 0) {
      // A statement number is matched against the number recorded in the table, not against its
      // index in the list.
      for (const auto& s : statements)
        if (s.statement == statement) {
          address = s.address;
          found = true;
          return true;
        }
      return false;
    }
    // Each statement covers the columns from its own column up to the next statement's column; the
    // last one covers every column above. With columns 1, 8 and 15, column 10 selects the second.
    // A column below the first leaves this fragment and goes on to the next.
    for (size_t i = 0; i < statements.size(); ++i) {
      bool last = i + 1 == statements.size();
      uint32_t from = statements[i].column;
      if (column >= from && (last || column < statements[i + 1].column)) {
        address = statements[i].address;
        found = true;
        return true;
      }
    }
    return false;
  });
  return found ? kOk : kNoCodeForLine;
}

void for_each_statement(const Section& section, uint32_t file, const std::function<void(const StatementCode&)>& fn) {
  for (const Module& m : section.modules) {
    // Only the first module that holds the entry is walked; the return below ends the search
    // there.
    if (file < m.offset || file >= m.offset + m.size) continue;
    for_each_fragment(section, m, file, [&](const Fragment& f) {
      zsd::LineDecoder decoder(f.items, f.version, f.code_start, f.code_size, f.first_line);
      zsd::LineItem item;
      while (decoder.next(item) == zsd::LineStatus::Ok)
        fn(StatementCode{item.at.line, item.at.statement, item.at.address, item.address_increment});
      return false;
    });
    return;
  }
}

int find_file_entry(const Section& section, std::string_view name, uint32_t& file) {
  // `found` is used only as a flag; `file` keeps the offset of the first match.
  int found = 0;
  int found_module = -1;
  bool ambiguous = false;
  for (const Module& m : section.modules) {
    for_each_file_entry(section, m, [&](const ByteView& entry, uint32_t at) {
      auto entry_name = zsd::read_name(entry, 8);
      if (!entry_name || *entry_name != name) return false;
      // The assignment sets the flag and also returns true, which stops the walk of this module. A
      // second entry with the same name in the same scope is accepted and ignored.
      if (found && found_module != m.scope) return ambiguous = true;
      if (!found) file = at;
      found = 1;
      found_module = m.scope;
      return false;
    });
    if (ambiguous) return kAmbiguous;
  }
  return found ? kOk : kFileNotInDebug;
}

std::string file_entry_name(const Section& section, uint32_t file) {
  ByteView v = debug_view(section);
  // `file` is an offset in the whole debug data, and the name sits 8 bytes into the entry, as
  // for_each_fragment reads it. An unreadable name gives an empty string.
  auto name = zsd::read_name(v, uint64_t(file) + 8);
  return name ? std::string(*name) : std::string();
}

bool is_statement_start(const Section& section, uint32_t address) {
  Context c;
  uint32_t start = 0;
  if (source_position(section, address, c, &start) != kOk) return false;
  // In a gap between fragments source_position reports the address itself as the start, so such an
  // address also counts.
  return start == address;
}

}  // namespace zel::dbg
