// The listing's page writer: page headings, wrapping at the page width and
// buffered output. It knows nothing of source lines.
#include <algorithm>
#include <cstdio>

#include "asm/listing.h"

namespace zel::as {
namespace {

// emit() flushes once the buffer reaches this many bytes (65536). open() reserves 1024 bytes more,
// so the row that crosses the mark rarely has to grow the buffer.
constexpr std::size_t kFlushAt = 1u << 16;
constexpr const char* kHeading = "ZEL Macro Assembler    Page ";

}  // namespace

// The title and subtitle are kept as pointers, not copies, so their strings must outlive the
// writing. A null one is left out of the heading.
void PageWriter::open(std::FILE* file, unsigned width, unsigned length, const std::string* title,
                      const std::string* subtitle) {
  file_ = file;
  width_ = width;
  length_ = length;
  title_ = title;
  subtitle_ = subtitle;
  buffer_.reserve(kFlushAt + 1024);
}

void PageWriter::header() {
  ++page_;
  buffer_ += "\f\n\n\n";
  buffer_ += kHeading;
  buffer_ += std::to_string(page_);
  if (title_) buffer_ += *title_;
  buffer_ += '\n';
  if (subtitle_) buffer_ += *subtitle_;
  buffer_ += "\n\n";
  rows_ = kHeaderRows;
  need_header_ = false;
}

void PageWriter::emit(std::string_view text) {
  if (need_header_) header();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  buffer_.append(text);
  buffer_ += '\n';
  ++rows_;
  // A length not above kHeaderRows turns paging off. Otherwise a full page only marks that a
  // heading is due, and the next emit() writes it, so the listing never ends on an empty page.
  if (length_ > kHeaderRows && rows_ >= length_) need_header_ = true;
  if (buffer_.size() >= kFlushAt) flush();
}

void PageWriter::row(std::string_view text, bool wrap) {
  if (!file_) return;
  if (!wrap || width_ <= kTextColumn || text.size() <= width_) {
    emit(text);
    return;
  }
  emit(text.substr(0, width_));
  // Each continuation row starts with kTextColumn blanks and carries at most room characters, so
  // no row is wider than width_.
  const std::size_t room = width_ - kTextColumn;
  std::string piece;
  for (std::size_t pos = width_; pos < text.size(); pos += room) {
    piece.assign(kTextColumn, ' ');
    piece.append(text.substr(pos, std::min(room, text.size() - pos)));
    emit(piece);
  }
}

bool PageWriter::flush() {
  if (!file_) return !failed_;
  if (!buffer_.empty()) {
    // A short write, or a failed flush below, sets failed_ for good. The buffer is dropped either
    // way, so nothing is retried.
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
  if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
  return !failed_;
}

}  // namespace zel::as
