// Reading the debug tables that follow an image: the walk over their
// sections, every size checked against its container, and the low-level
// symbol table of the linker's section. Source-level sections are handed to
// the scope builder.
#include <cstring>

#include "dbg/dbg_image.h"
#include "dbg/dbg_symbols.h"
#include "objfmt/zif.h"
#include "objfmt/zsd.h"

namespace zel::dbg {
namespace {

// The low-level section's symbol count is the last word of its section item.
constexpr uint32_t kSymbolCountAt = zif::kLowLevelSectionSize - 4;

int read_low_level(DebugCore& core, Section& section, const ByteView& sec) {
  uint32_t count;
  if (!sec.word(kSymbolCountAt, count)) return kTableFormat;
  const uint64_t symbols = zif::kLowLevelSectionSize;
  if (count > (sec.size - symbols) / zif::kLowLevelSymbolSize) return kTableFormat;
  const uint64_t strings = symbols + uint64_t(zif::kLowLevelSymbolSize) * count;
  const uint64_t string_size = sec.size - strings;
  const char* table = reinterpret_cast<const char*>(sec.data + strings);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = symbols + uint64_t(zif::kLowLevelSymbolSize) * i;
    uint32_t offset = sec.word_or(at, 0) & zif::kSymNameMask;
    uint32_t value = sec.word_or(at + 4, 0);
    if (offset >= string_size) return kTableFormat;
    const void* nul = std::memchr(table + offset, 0, string_size - offset);
    if (!nul) return kTableFormat;
    core.add_low_symbol(section, value, std::string(table + offset, static_cast<const char*>(nul)));
  }
  return kOk;
}

}  // namespace

int convert_debug_tables(DebugCore& core, Section& section, std::vector<uint8_t> tables) {
  section.debug = std::move(tables);
  section.language = 0;
  const ByteView all{section.debug.data(), section.debug.size(), core.byte_order()};
  uint64_t pos = 0;
  int entry_language = -1;
  bool any_source = false;
  while (all.has(pos, 8)) {
    if ((all.word_or(pos, 0) & 0xFFFF) != zsd::kSection) return kBadDebugField;
    auto header = zsd::read_section_header(all, pos);
    if (!header) return kTableFormat;
    if (header->version > zsd::kMaxVersion) return kWrongVersion;
    const uint32_t section_size = header->section_size;
    if (section_size < zsd::kSectionName || !all.has(pos, section_size)) return kTableFormat;
    if (header->language == zsd::kLangLowLevel) {
      if (section_size < zif::kLowLevelSectionSize) return kTableFormat;
      if (int e = read_low_level(core, section, all.sub(pos, section_size))) return e;
    } else {
      any_source = true;
      if (int e = convert_source_section(core, section, uint32_t(pos), section_size)) return e;
      if (section.entry >= header->code_start && section.entry - header->code_start < header->code_size)
        entry_language = header->language;
    }
    pos += section_size;
  }
  section.language = entry_language >= 0 ? entry_language : any_source ? 1 : 0;
  return kOk;
}

}  // namespace zel::dbg
