// Test-side writer of ZSD debug areas in either byte order: sections and
// every item kind, file information with fragments of line-number items.
// Each call returns the item's offset in the area so that tests can put
// relocation directives on its address fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objfmt/zsd.h"

namespace zel::test {

// The bytes are only ever appended to, apart from patches. section_ holds the offset of the last
// section item, so that end_section and file_info can patch it. item_start_ holds the offset of
// the item now open, so items don't nest: each begin_item needs its end_item before the next one
// starts.
class ZsdAreaBuilder {
 public:
  explicit ZsdAreaBuilder(ByteOrder order) : order_(order) {}

  // After the four single bytes come six words in the order code start, data start, code size,
  // data size, 0, 0. This order differs from the parameter order. The size and file-information
  // fields are left for end_section and file_info to patch.
  uint32_t section(uint8_t language, uint8_t flags, uint8_t version, uint32_t code_start, uint32_t code_size,
                   uint32_t data_start, uint32_t data_size, std::string_view name) {
    section_ = here();
    begin_item();
    // These are single bytes, so they come out the same in either byte order.
    const uint8_t fixed[4] = {language, flags, 0, version};  // bytes, whatever the order
    bytes_.insert(bytes_.end(), fixed, fixed + 4);
    for (uint32_t w : {code_start, data_start, code_size, data_size, 0u, 0u}) put32(w);
    put_name(name);
    end_item(zsd::kSection);
    return section_;
  }

  // Patches the section size (to here) of the current section.
  void end_section() { patch32(section_ + zsd::kSectionSize, here() - section_); }

  // The source position is packed into one word with SourcePos::encode.
  uint32_t procedure(uint32_t type, uint32_t args, zsd::SourcePos pos, uint32_t start, uint32_t body,
                     uint32_t endproc, uint32_t file_entry, std::string_view name) {
    return named_item(zsd::kProcedure, {type, args, pos.encode(), start, body, endproc, file_entry}, name);
  }
  // The return addresses follow their count, one word each.
  uint32_t end_procedure(zsd::SourcePos pos, uint32_t limit, uint32_t file_entry, std::vector<uint32_t> returns) {
    std::vector<uint32_t> w = {pos.encode(), limit, file_entry, uint32_t(returns.size())};
    w.insert(w.end(), returns.begin(), returns.end());
    return item(zsd::kEndProc, w);
  }
  uint32_t variable(uint32_t type, zsd::SourcePos pos, uint32_t storage, uint32_t location, std::string_view name) {
    return named_item(zsd::kVariable, {type, pos.encode(), storage, location}, name);
  }
  uint32_t named_type(uint32_t type, std::string_view name) { return named_item(zsd::kNamedType, {type}, name); }

  struct FieldDef {
    uint32_t offset, type;
    std::string name;
  };
  // The field count comes first and the size second. Each field then takes an offset word, a type
  // word and a padded name.
  uint32_t structure(uint32_t size, const std::vector<FieldDef>& fields) {
    const uint32_t at = here();
    begin_item();
    put32(uint32_t(fields.size()));
    put32(size);
    for (const FieldDef& f : fields) {
      put32(f.offset);
      put32(f.type);
      put_name(f.name);
    }
    end_item(zsd::kStruct);
    return at;
  }
  uint32_t array(uint32_t element_size, uint32_t flags, uint32_t type, uint32_t lower, uint32_t upper) {
    return item(zsd::kArray, {element_size, flags, type, lower, upper});
  }
  uint32_t subrange(uint32_t byte_size, uint32_t base, uint32_t lower, uint32_t upper) {
    // The byte size takes the low 16 bits and the base the high 16. For example, a byte size of 4
    // with base 2 gives 0x00020004.
    return item(zsd::kSubrange, {byte_size | base << 16, lower, upper});
  }
  uint32_t set(uint32_t size) { return item(zsd::kSet, {size}); }
  uint32_t enum_consecutive(uint32_t type, uint32_t first, const std::vector<std::string>& names) {
    const uint32_t at = here();
    begin_item();
    put32(type);
    put32(uint32_t(names.size()));
    put32(first);
    for (const auto& n : names) put_name(n);
    end_item(zsd::kEnumConsecutive);
    return at;
  }
  uint32_t enum_listed(uint32_t type, const std::vector<std::pair<uint32_t, std::string>>& members) {
    const uint32_t at = here();
    begin_item();
    put32(type);
    put32(uint32_t(members.size()));
    for (const auto& [value, n] : members) {
      put32(value);
      put_name(n);
    }
    end_item(zsd::kEnumListed);
    return at;
  }
  uint32_t scope(bool begin, uint32_t address) {
    return item(begin ? zsd::kBeginScope : zsd::kEndScope, {address});
  }
  // Any item from its words (after the header).
  uint32_t raw(uint16_t code, const std::vector<uint32_t>& words) { return item(code, words); }

  struct Fragment {
    uint32_t first_line, last_line, code_start, code_size;
    std::vector<uint8_t> items;  // line-number items (see zsd::LineEncoder)
  };
  struct FileEntry {
    uint32_t date;
    std::string name;
    std::vector<Fragment> fragments;
  };
  // The file-information item; records its offset in the section item. Its
  // length is written as 0 when it does not fit in 16 bits.
  uint32_t file_info(const std::vector<FileEntry>& entries) {
    // The file-information field of the current section gets this item's offset from the section's
    // start, so a section must be written first.
    const uint32_t at = here();
    patch32(section_ + zsd::kSectionFileInfo, at - section_);
    begin_item();
    for (const FileEntry& e : entries) {
      const uint32_t entry = here();
      // Each entry starts with a length word. It is patched after the entry's fragments to the
      // entry's whole size, padding included.
      put32(0);  // length, patched
      put32(e.date);
      put_name(e.name);
      put32(uint32_t(e.fragments.size()));
      for (const Fragment& f : e.fragments) {
        // The length covers the five header words (20 bytes) and the item bytes, but not the
        // alignment padding. For example, 6 item bytes give a length of 26, followed by 2 pad
        // bytes.
        put32(uint32_t(20 + f.items.size()));
        put32(f.first_line);
        put32(f.last_line);
        put32(f.code_start);
        put32(f.code_size);
        bytes_.insert(bytes_.end(), f.items.begin(), f.items.end());
        align4();
      }
      patch32(entry, here() - entry);
    }
    // A zero word where the next entry's length would be ends the list.
    put32(0);
    end_item(zsd::kFileInfo);
    return at;
  }

  // The value is written in the builder's byte order. This is public so tests can damage items
  // after writing them.
  void patch32(uint32_t at, uint32_t value) { store32(bytes_.data() + at, value, order_); }
  uint32_t here() const { return uint32_t(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  ByteOrder order() const { return order_; }

 private:
  uint32_t item(uint16_t code, const std::vector<uint32_t>& words) {
    const uint32_t at = here();
    begin_item();
    for (uint32_t w : words) put32(w);
    end_item(code);
    return at;
  }
  uint32_t named_item(uint16_t code, const std::vector<uint32_t>& words, std::string_view name) {
    const uint32_t at = here();
    begin_item();
    for (uint32_t w : words) put32(w);
    put_name(name);
    end_item(code);
    return at;
  }
  void begin_item() {
    item_start_ = here();
    put32(0);
  }
  // The length includes the header word. For example, set(4) gives 8. A length above 0xFFFF is
  // written as 0.
  void end_item(uint16_t code) {
    const uint32_t length = here() - item_start_;
    patch32(item_start_, zsd::item_header(code, length > 0xFFFF ? 0 : length));
  }
  void put32(uint32_t v) {
    uint8_t b[4];
    store32(b, v, order_);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  // One length byte is followed by the characters, then zeros up to a word boundary. For example,
  // "m" takes 1 + 1 bytes plus 2 pad bytes.
  void put_name(std::string_view name) {
    bytes_.push_back(uint8_t(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    align4();
  }
  void align4() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }

  // This order is used both for every appended word and for every patch.
  ByteOrder order_;
  std::vector<uint8_t> bytes_;
  uint32_t section_ = 0;
  uint32_t item_start_ = 0;
};

}  // namespace zel::test
