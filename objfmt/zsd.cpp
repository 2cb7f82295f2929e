// ZSD model: base type names, names, the item iterator, section headers and
// the line-number item decoder and encoder (see zsd.h).
#include "objfmt/zsd.h"

namespace zel::zsd {

// Negative codes (item references) and any unlisted code give null.
const char* base_type_name(int32_t code) {
  switch (code) {
    case kVoid: return "void";
    case kSignedChar: return "signed char";
    case kSignedShort: return "signed short";
    case kSignedInt: return "signed int";
    case kUnsignedChar: return "unsigned char";
    case kUnsignedShort: return "unsigned short";
    case kUnsignedInt: return "unsigned int";
    case kFloat: return "float";
    case kDouble: return "double";
    case kLongDouble: return "long double";
    case kSingleComplex: return "single complex";
    case kDoubleComplex: return "double complex";
    case kFunction: return "function";
    default: return nullptr;
  }
}

// One length byte, so a name has at most 255 characters; it has no NUL, and nullopt comes back
// when the byte or the text lies outside the view.
std::optional<std::string_view> read_name(const ByteView& view, uint64_t offset) {
  if (!view.has(offset, 1)) return std::nullopt;
  const uint32_t n = view.data[offset];
  if (!view.has(offset + 1, n)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(view.data + offset + 1), n);
}

// Only end is clamped; a begin at or past end makes the first next() return End.
ItemIterator::ItemIterator(const ByteView& view, uint64_t begin, uint64_t end)
    : view_(view), pos_(begin), end_(end < view.size ? end : view.size) {}

ItemStatus ItemIterator::next(Item& item) {
  if (pos_ >= end_) return ItemStatus::End;
  item = Item{};
  item.offset = pos_;
  uint32_t header = 0;
  // Fewer than 4 bytes left: the remainder is returned as an Overrun, and pos_ does not advance.
  if (end_ - pos_ < 4 || !view_.word(pos_, header)) {
    item.bytes = view_.sub(pos_, end_ - pos_);
    return ItemStatus::Overrun;
  }
  item.code = uint16_t(header & 0xFFFF);
  item.length = header >> 16;
  uint64_t length = item.length;
  if (length == 0) {
    // Only a file-information item may store length 0; any other such header stops the walk.
    if (item.code != kFileInfo) return ItemStatus::ZeroLength;
    length = end_ - pos_;  // the last item of its section
  }
  // A length under 4 would not cover its own header and could stall the walk, so it counts as an
  // overrun.
  if (length < 4 || length > end_ - pos_) {
    item.bytes = view_.sub(pos_, end_ - pos_);
    return ItemStatus::Overrun;
  }
  item.bytes = view_.sub(pos_, length);
  pos_ += length;
  return ItemStatus::Ok;
}

std::optional<SectionHeader> read_section_header(const ByteView& view, uint64_t offset) {
  uint32_t header = 0;
  // The item must reach offset 32 so that every fixed field read below lies inside the view.
  if (!view.word(offset, header) || (header & 0xFFFF) != kSection || !view.has(offset, kSectionName))
    return std::nullopt;
  const uint8_t* p = view.data + offset;
  SectionHeader s;
  s.item_length = header >> 16;
  // Language, flags and version are single bytes at 4, 5 and 7; byte 6 is not read.
  s.language = p[kSectionLanguage];
  s.flags = p[kSectionFlags];
  s.version = p[kSectionVersion];
  s.code_start = view.word_or(offset + kSectionCodeStart, 0);
  s.data_start = view.word_or(offset + kSectionDataStart, 0);
  s.code_size = view.word_or(offset + kSectionCodeSize, 0);
  s.data_size = view.word_or(offset + kSectionDataSize, 0);
  s.file_info_offset = view.word_or(offset + kSectionFileInfo, 0);
  s.section_size = view.word_or(offset + kSectionSize, 0);
  return s;
}

// --- line-number items

LineDecoder::LineDecoder(const ByteView& items, uint8_t version, uint32_t code_start, uint32_t code_size,
                         uint32_t first_line)
    : items_(items), version_(version), code_size_(code_size) {
  state_.address = code_start;
  state_.line = first_line;
  state_.statement = 1;
  state_.column = 0;
}

LineStatus LineDecoder::next(LineItem& item) {
  // The end test counts the bytes described from 0 rather than comparing addresses, so a fragment
  // ending at the top of the address space still stops.
  if (pos_ >= items_.size || covered_ >= code_size_) return LineStatus::End;
  if (!items_.has(pos_, 2)) return LineStatus::Truncated;
  const uint8_t a = items_.data[pos_], b = items_.data[pos_ + 1];
  const bool v3 = version_ >= 3;
  item = LineItem{};
  item.offset = pos_;
  item.at = state_;
  uint32_t next_line = state_.line, next_column = state_.column;
  // A two-byte item is any pair that is not (0,0), except that in version 3 the pair (0,64)
  // introduces the long column form.
  if (a != 0 || (b != 0 && !(v3 && b == 64))) {
    item.size = 2;
    item.address_increment = a;
    // Version 3 takes b of 64 and above as a column step. Example: a 4, b 70 moves the address 4
    // and the column 6, with the line unchanged.
    if (v3 && b >= 64) {
      item.form = LineForm::ShortColumn;
      item.column_step = b - 64u;
      next_column += item.column_step;
    } else {
      item.form = LineForm::Short;
      item.line_increment = b;
      next_line += b;
      if (v3) next_column = 1;
    }
  } else {
    // Reached for (0,0) in any version, or (0,64) in version 3.
    const bool with_column = b == 64;  // only reached from version 3
    item.size = with_column ? 8 : 6;
    if (!items_.has(pos_, item.size)) return LineStatus::Truncated;
    const uint8_t* p = items_.data + pos_;
    // The line step is signed and the address step unsigned. Example: little-endian bytes 00 00 FF
    // FF 10 00 give line -1 and address +16.
    item.line_increment = int16_t(load16(p + 2, items_.order));
    item.address_increment = load16(p + 4, items_.order);
    next_line += uint32_t(item.line_increment);
    if (with_column) {
      item.form = LineForm::LongColumn;
      item.column = load16(p + 6, items_.order);
      next_column = item.column;
    } else {
      item.form = LineForm::Long;
      if (v3) next_column = 1;
    }
  }
  pos_ += item.size;
  // The statement number restarts at 1 on a new line and otherwise counts up; item.at already
  // holds the state from before this item.
  state_.statement = next_line != state_.line ? 1 : state_.statement + 1;
  state_.line = next_line;
  state_.column = next_column;
  state_.address += item.address_increment;
  covered_ += item.address_increment;
  return LineStatus::Ok;
}

void LineEncoder::put16(uint32_t v) {
  uint8_t two[2];
  store16(two, uint16_t(v), order_);
  bytes_.push_back(two[0]);
  bytes_.push_back(two[1]);
}

void LineEncoder::add(uint32_t address_increment, int32_t line_increment) {
  // In version 3, second bytes from 64 upward mean column steps, so a short line step can be at
  // most 63.
  const int32_t short_limit = version_ >= 3 ? 63 : 255;
  if (address_increment <= 255 && line_increment >= 0 && line_increment <= short_limit &&
      (address_increment | uint32_t(line_increment)) != 0) {
    bytes_.push_back(uint8_t(address_increment));
    bytes_.push_back(uint8_t(line_increment));
  } else {
    bytes_.push_back(0);
    bytes_.push_back(0);
    put16(uint32_t(line_increment));
    put16(address_increment);
  }
  // Mirrors the decoder, which puts version 3 at column 1 after a Short or Long item.
  if (version_ >= 3) column_ = 1;
}

void LineEncoder::add_same_line(uint32_t address_increment, uint32_t column_step) {
  // A step up to 191 keeps 64+step within a byte, and (0,64) is left out because it marks the long
  // column form.
  if (address_increment <= 255 && column_step <= 191 && !(address_increment == 0 && column_step == 0)) {
    bytes_.push_back(uint8_t(address_increment));
    bytes_.push_back(uint8_t(64 + column_step));
    column_ += column_step;
    return;
  }
  // Anything too large for two bytes is given an explicit column, computed from the tracked
  // column.
  add_with_column(address_increment, 0, column_ + column_step);
}

void LineEncoder::add_with_column(uint32_t address_increment, int32_t line_increment, uint32_t column) {
  bytes_.push_back(0);
  bytes_.push_back(64);
  // put16 keeps only the low 16 bits of the line step, which the decoder reads back as signed.
  put16(uint32_t(line_increment));
  put16(address_increment);
  put16(column);
  column_ = column;
}

}  // namespace zel::zsd
