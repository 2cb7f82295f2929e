// A source's text as the line reader sees it: bytes read into memory, or a
// regular file mapped straight from the page cache (no copy and no fresh
// memory for the largest thing the assembler holds). A mapped file that
// another program cuts short while it is mapped would fault on the pages it
// lost; such a fault ends the run with "File ... could not all be loaded"
// and status 8, after removing the outputs the run created, instead of
// crashing (guarded in source_text.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/output_file.h"

namespace zel::as {

class SourceText {
 public:
  explicit SourceText(std::string text);
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;
  ~SourceText();

  // The regular file open at `fd`, `size` bytes (more than 0), mapped; null
  // when it cannot be (the caller reads it instead). `name` is the name the
  // messages give it.
  static std::shared_ptr<const SourceText> map_file(int fd, std::size_t size, const std::string& name);

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Bytes that may be read from data() (the text and a margin after it, for
  // reading in 16-byte groups): at least size().
  std::size_t readable() const { return readable_; }
  std::string_view view() const { return {data_, size_}; }
  bool mapped() const { return mapping_ != nullptr; }

 private:
  SourceText() = default;
  std::string owned_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t readable_ = 0;
  void* mapping_ = nullptr;
  int guard_slot_ = -1;
};

// Outputs a fault on a mapped source removes before the run ends (each only
// while it names the regular file the run created).
void guard_output(const std::string& host_name, const CreatedOutput& created);
void unguard_output(const std::string& host_name);

}  // namespace zel::as
