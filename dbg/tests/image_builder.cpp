// ZIF images and debug tables for the debugger's tests.
#include "dbg/tests/image_builder.h"

#include <cstring>

namespace zel::test {

// Section item layout: item word, four bytes (language, 3, 0, version), code start, data start,
// code size, data size, then the two words finish patches at byte offsets 24 and 28, then the
// padded name.
ZsdSection::ZsdSection(ByteOrder order, uint8_t language, uint8_t version, const std::string& name,
                       uint32_t code_start, uint32_t code_size, uint32_t data_start, uint32_t data_size)
    : order_(order), version_(version) {
  uint32_t start = begin_item(zsd::kSection);
  bytes_.push_back(language);
  bytes_.push_back(3);  // line and variable information
  bytes_.push_back(0);
  bytes_.push_back(version);
  put32(code_start);
  put32(data_start);
  put32(code_size);
  put32(data_size);
  put32(0);  // file information offset, patched
  put32(0);  // section size, patched
  put_name(name, true);
  end_item(start);
}

void ZsdSection::put32(uint32_t v) {
  uint8_t b[4];
  store32(b, v, order_);
  bytes_.insert(bytes_.end(), b, b + 4);
}

// The length goes in a single byte ahead of the characters. Padding aligns the buffer as a whole
// to four bytes, so the next word written stays aligned.
void ZsdSection::put_name(const std::string& name, bool pad) {
  bytes_.push_back(uint8_t(name.size()));
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  if (pad)
    while (bytes_.size() % 4) bytes_.push_back(0);
}

// Returns the item's offset, which callers keep as its handle. The code sits in the low 16 bits
// until end_item adds the length.
uint32_t ZsdSection::begin_item(uint16_t code) {
  uint32_t start = uint32_t(bytes_.size());
  put32(code);
  return start;
}

// The length counts the item word and the padding and goes in the top 16 bits. For example, a
// scope item (one word plus its address) becomes code | 8 << 16.
void ZsdSection::end_item(uint32_t start) {
  while (bytes_.size() % 4) bytes_.push_back(0);
  uint32_t length = uint32_t(bytes_.size()) - start;
  uint32_t code = load32(&bytes_[start], order_) & 0xFFFF;
  store32(&bytes_[start], code | (length << 16), order_);
}

// Fields follow the item word in this order: result type, argument count, position, start, body,
// end-procedure link, file, name.
uint32_t ZsdSection::procedure(const std::string& name, uint32_t result_type, uint32_t arguments, uint32_t line,
                               uint32_t start, uint32_t body, int file, bool label) {
  uint32_t at = begin_item(zsd::kProcedure);
  put32(result_type);
  put32(arguments);
  put32(position(line));
  put32(start);
  put32(body);
  // Placeholder that end_procedure overwrites with its own item's offset.
  put32(label ? 0 : 0xFFFFFFFF);  // patched by end_procedure
  // The file word stays 0 until finish replaces it with the offset of file entry `file`, counted
  // from 1.
  file_patches_.push_back({uint32_t(bytes_.size()), file});
  put32(0);
  put_name(name, true);
  end_item(at);
  return at;
}

uint32_t ZsdSection::end_procedure(uint32_t procedure, uint32_t line, uint32_t limit,
                                   const std::vector<uint32_t>& returns, int file) {
  // `procedure` must be the offset procedure returned, since the link is stored at that item plus
  // kProcEndProc.
  uint32_t at = begin_item(zsd::kEndProc);
  put32(position(line));
  put32(limit);
  file_patches_.push_back({uint32_t(bytes_.size()), file});
  put32(0);
  // Return addresses follow as a count and then one word each.
  put32(uint32_t(returns.size()));
  for (uint32_t r : returns) put32(r);
  end_item(at);
  store32(&bytes_[procedure + zsd::kProcEndProc], at, order_);
  return at;
}

uint32_t ZsdSection::variable(const std::string& name, uint32_t type, uint32_t storage_class, uint32_t location,
                              uint32_t line) {
  uint32_t at = begin_item(zsd::kVariable);
  put32(type);
  put32(position(line));
  put32(storage_class);
  put32(location);
  put_name(name, true);
  end_item(at);
  return at;
}

uint32_t ZsdSection::named_type(const std::string& name, uint32_t type) {
  uint32_t at = begin_item(zsd::kNamedType);
  put32(type);
  put_name(name, true);
  end_item(at);
  return at;
}

uint32_t ZsdSection::structure(const std::vector<Field>& fields, uint32_t size) {
  uint32_t at = begin_item(zsd::kStruct);
  // Field count and total size come first, then each field as offset, type word and padded name.
  put32(uint32_t(fields.size()));
  put32(size);
  for (const Field& f : fields) {
    put32(f.offset);
    put32(f.type);
    put_name(f.name, true);
  }
  end_item(at);
  return at;
}

// Bounds are stored as two's complement words, so a lower bound of -1 becomes 0xFFFFFFFF.
uint32_t ZsdSection::array(uint32_t element_size, uint32_t flags, uint32_t element_type, int32_t lower,
                           int32_t upper) {
  return raw_item(zsd::kArray, {element_size, flags, element_type, uint32_t(lower), uint32_t(upper)});
}

uint32_t ZsdSection::enumeration(uint32_t value_type, int32_t first, const std::vector<std::string>& names) {
  uint32_t at = begin_item(zsd::kEnumConsecutive);
  put32(value_type);
  put32(uint32_t(names.size()));
  // Only the first value is stored, not one value per name.
  put32(uint32_t(first));
  for (const auto& n : names) put_name(n, true);
  end_item(at);
  return at;
}

uint32_t ZsdSection::begin_scope(uint32_t address) { return raw_item(zsd::kBeginScope, {address}); }
uint32_t ZsdSection::end_scope(uint32_t address) { return raw_item(zsd::kEndScope, {address}); }

uint32_t ZsdSection::raw_item(uint16_t code, const std::vector<uint32_t>& words) {
  uint32_t at = begin_item(code);
  for (uint32_t w : words) put32(w);
  end_item(at);
  return at;
}

// Returns the 1-based index that procedure and end_procedure take as `file`, so a file may be
// declared after the items that name it.
int ZsdSection::file(const std::string& name, std::vector<FragmentDef> fragments) {
  files_.push_back({name, std::move(fragments)});
  return int(files_.size());
}

std::vector<uint8_t> ZsdSection::finish() {
  std::vector<uint32_t> file_offsets;
  uint32_t info = uint32_t(bytes_.size());
  // With no files, the info offset at byte 24 stays 0 and every file word stays 0.
  if (!files_.empty()) {
    uint32_t at = begin_item(zsd::kFileInfo);
    for (const FileDef& f : files_) {
      uint32_t entry = uint32_t(bytes_.size());
      file_offsets.push_back(entry);
      put32(0);  // entry length, patched
      put32(0x12345678);
      put_name(f.name, true);
      put32(uint32_t(f.fragments.size()));
      for (const FragmentDef& frag : f.fragments) {
        // A fragment's size counts its five header words (20 bytes) and its items, but not the
        // padding that follows.
        uint32_t size = 20 + uint32_t(frag.items.size());
        put32(size);
        put32(frag.first_line);
        put32(frag.last_line);
        put32(frag.code_start);
        put32(frag.code_size);
        bytes_.insert(bytes_.end(), frag.items.begin(), frag.items.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
      }
      // Unlike the fragment sizes, the entry length includes padding, so it is the distance to the
      // next entry.
      store32(&bytes_[entry], uint32_t(bytes_.size()) - entry, order_);
    }
    // A zero word ends the list of entries.
    put32(0);
    end_item(at);
    store32(&bytes_[24], info, order_);
  }
  for (const FilePatch& p : file_patches_)
    if (p.file > 0 && size_t(p.file) <= file_offsets.size()) store32(&bytes_[p.at], file_offsets[size_t(p.file) - 1], order_);
  // The total size at byte 28 is written last, after the file info item has been appended.
  store32(&bytes_[28], uint32_t(bytes_.size()), order_);
  return bytes_;
}

std::vector<uint8_t> line_items(ByteOrder order, uint8_t version,
                                const std::vector<std::pair<uint32_t, int32_t>>& statements) {
  zsd::LineEncoder encoder(order, version);
  for (const auto& [increment, step] : statements) encoder.add(increment, step);
  return encoder.bytes();
}

std::vector<uint8_t> build_zif(const ZifLayout& desc) {
  static const uint32_t kZeroInit[16] = {0xE1A00000, 0xE04EC00F, 0xE08FC00C, 0xE99C000F, 0xE24CC010, 0xE59C2030,
                                         0xE3120C01, 0x159CC034, 0x008CC000, 0xE08CC001, 0xE3A00000, 0xE3530000,
                                         0xD1A0F00E, 0xE48C0004, 0xE2533004, 0xEAFFFFFB};
  // The debug area is every section in order, then the low-level symbol section.
  std::vector<uint8_t> debug;
  for (const auto& s : desc.sections) debug.insert(debug.end(), s.begin(), s.end());
  if (!desc.symbols.empty()) {
    std::vector<uint8_t> strings;
    // A 36-byte header, then for each symbol the offset of its name in the string block and its
    // value; the names follow, null-terminated and padded to a word. Six symbols give 36 + 48
    // bytes before the strings.
    std::vector<uint8_t> low(36 + 8 * desc.symbols.size());
    for (size_t i = 0; i < desc.symbols.size(); ++i) {
      store32(&low[36 + 8 * i], uint32_t(strings.size()), desc.order);
      store32(&low[40 + 8 * i], desc.symbols[i].second, desc.order);
      strings.insert(strings.end(), desc.symbols[i].first.begin(), desc.symbols[i].first.end());
      strings.push_back(0);
    }
    while (strings.size() % 4) strings.push_back(0);
    low.insert(low.end(), strings.begin(), strings.end());
    store32(&low[0], 1 | (36u << 16), desc.order);
    low[4] = 0;
    low[7] = 2;
    store32(&low[8], desc.base, desc.order);
    // This is the same sum as an executable's read-only size, header included.
    store32(&low[16], uint32_t(128 + 4 * desc.code.size()), desc.order);
    store32(&low[28], uint32_t(low.size()), desc.order);
    store32(&low[32], uint32_t(desc.symbols.size()), desc.order);
    debug.insert(debug.end(), low.begin(), low.end());
  }
  uint32_t header[32] = {};
  // For an executable image, the read-only size counts the 128-byte header, so header words 5 and
  // 6 together give the file offset of the debug area. For c_program that is 180 + 120 = 300.
  uint32_t ro = uint32_t(4 * desc.code.size()) + (desc.executable ? 128 : 0);
  header[0] = 0xE1A00000;
  header[1] = 0xE1A00000;
  // A BL at byte 8 with offset 12 reaches 8 + 8 + 48 = 64, where the zero-init words are placed as
  // header words 16 to 31.
  header[2] = desc.executable ? 0xEB00000C : 0xE1A00000;
  // A BL at byte 12 targets its own address + 8 + 4 × offset, hence the 20. Entry 0x80 gives
  // offset 27, and 12 + 8 + 108 = 128.
  header[3] = desc.executable ? (0xEB000000 | (((desc.entry_offset - 20) / 4) & 0xFFFFFF)) : desc.entry_offset;
  header[4] = 0xEF000011;
  header[5] = ro;
  header[6] = uint32_t(4 * desc.data.size());
  header[7] = uint32_t(debug.size());
  header[8] = desc.zero_init;
  // Bit 0 marks the symbol section and bit 1 the source-level sections.
  header[9] = (desc.symbols.empty() ? 0 : 1) | (desc.sections.empty() ? 0 : 2);
  header[10] = desc.base;
  header[12] = (desc.mode32 ? 32 : 26) | (desc.data_base ? 256 : 0);
  header[13] = desc.data_base;
  for (int i = 0; i < 16; ++i) header[16 + i] = kZeroInit[i];
  std::vector<uint8_t> out(128);
  for (int i = 0; i < 32; ++i) store32(&out[size_t(i) * 4], header[i], desc.order);
  auto put = [&](uint32_t w) {
    uint8_t b[4];
    store32(b, w, desc.order);
    out.insert(out.end(), b, b + 4);
  };
  for (uint32_t w : desc.code) put(w);
  for (uint32_t w : desc.data) put(w);
  // File order is header, code, data, then the debug area, matching the sizes in header words 5 to
  // 7.
  out.insert(out.end(), debug.begin(), debug.end());
  return out;
}

}  // namespace zel::test
