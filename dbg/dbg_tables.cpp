// Reading the debug tables that follow an image: the walk over their
// sections, every size checked against its container, and the low-level
// symbol table of the linker's section. Source-level sections are handed to
// the scope builder.
#include <cstring>

#include "dbg/dbg_image.h"
#include "dbg/dbg_symbols.h"
#include "support/byte_order.h"

namespace zel::dbg {
namespace {

constexpr uint32_t kSectionItemCode = 1;
constexpr uint32_t kSectionFixedSize = 32;
constexpr uint8_t kMaxTableVersion = 3;

int read_low_level(DebugCore& core, Section& section, const uint8_t* p, uint32_t size, ByteOrder order) {
  if (size < 36) return kTableFormat;
  uint32_t count = load32(p + 32, order);
  if (count > (size - 36) / 8) return kTableFormat;
  uint32_t strings = 36 + 8 * count;
  uint32_t string_size = size - strings;
  const char* table = reinterpret_cast<const char*>(p + strings);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = load32(p + 36 + 8 * i, order) & 0xFFFFFF;
    uint32_t value = load32(p + 40 + 8 * i, order);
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
  ByteOrder order = core.byte_order();
  const uint8_t* data = section.debug.data();
  uint64_t total = section.debug.size();
  uint64_t pos = 0;
  int entry_language = -1;
  bool any_source = false;
  while (pos + 8 <= total) {
    const uint8_t* p = data + pos;
    uint32_t header = load32(p, order);
    if ((header & 0xFFFF) != kSectionItemCode) return kBadDebugField;
    if (pos + kSectionFixedSize > total) return kTableFormat;
    uint8_t language = p[4];
    uint8_t version = p[7];
    if (version > kMaxTableVersion) return kWrongVersion;
    uint32_t code_start = load32(p + 8, order);
    uint32_t code_size = load32(p + 16, order);
    uint32_t section_size = load32(p + 28, order);
    if (section_size < kSectionFixedSize || pos + section_size > total) return kTableFormat;
    if (language == 0) {
      if (int e = read_low_level(core, section, p, section_size, order)) return e;
    } else {
      any_source = true;
      if (int e = convert_source_section(core, section, uint32_t(pos), section_size)) return e;
      if (section.entry >= code_start && section.entry - code_start < code_size) entry_language = language;
    }
    pos += section_size;
  }
  section.language = entry_language >= 0 ? entry_language : any_source ? 1 : 0;
  return kOk;
}

}  // namespace zel::dbg
