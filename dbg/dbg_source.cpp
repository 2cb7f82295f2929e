// Source file lookup, line indexing and reading.
#include "dbg/dbg_source.h"

#include <cstdio>

#include "dbg/dbg_lines.h"
#include "support/fname.h"

namespace zel::dbg {

namespace {

// Longer lines are cut to this many characters when read.
constexpr size_t kMaxShownLine = 2048;

// Tries the recorded name, then its host form. An absolute host name ends the search. Otherwise
// the name is tried after each search-path directory, skipping candidates of 256 characters or
// more.
FILE* open_source(const Section& section, const std::string& recorded, std::string& path) {
  std::string host = host_file_name(recorded);
  for (const std::string& candidate : {recorded, host}) {
    if (FILE* f = std::fopen(candidate.c_str(), "rb")) {
      path = candidate;
      return f;
    }
  }
  if (!host.empty() && host[0] == '/') return nullptr;
  for (const std::string& dir : section.search_path) {
    std::string candidate = dir + host;
    if (candidate.size() >= 256) continue;
    if (FILE* f = std::fopen(candidate.c_str(), "rb")) {
      path = candidate;
      return f;
    }
  }
  return nullptr;
}

}  // namespace

// Files are indexed once and cached by recorded name. Only one stream is kept, so a cached file is
// reopened when another file is open. A reopen that fails yields null.
SourceFile* DebugCore::source_file(const Section& section, uint32_t file) {
  std::string recorded = file_entry_name(section, file);
  if (recorded.empty()) return nullptr;
  for (auto& s : source_files_)
    if (s->recorded == recorded) {
      if (open_source_ && open_source_name_ == s->path) return s.get();
      if (open_source_) std::fclose(open_source_);
      open_source_ = std::fopen(s->path.c_str(), "rb");
      open_source_name_ = s->path;
      return open_source_ ? s.get() : nullptr;
    }
  std::string path;
  FILE* f = open_source(section, recorded, path);
  if (!f) return nullptr;
  auto index = std::make_unique<SourceFile>();
  index->recorded = recorded;
  index->path = path;
  index->line_starts.push_back(0);
  long pos = 0;
  int c;
  int last = '\n';
  while ((c = std::fgetc(f)) != EOF) {
    ++pos;
    if (c == '\n') index->line_starts.push_back(pos);
    last = c;
  }
  // For "a\nb\n" the starts are 0, 2 and 4; 4 is dropped, leaving two lines. For "a\nb" they are 0
  // and 2, also two lines.
  if (last == '\n') index->line_starts.pop_back();  // no line after the final newline
  index->length = pos;
  if (open_source_) std::fclose(open_source_);
  open_source_ = f;
  open_source_name_ = path;
  source_files_.push_back(std::move(index));
  return source_files_.back().get();
}

void DebugCore::close_source_files() {
  if (open_source_) std::fclose(open_source_);
  open_source_ = nullptr;
  source_files_.clear();
}

int source_line(DebugCore& core, const Section& section, uint32_t file, uint32_t line, std::string& text) {
  SourceFile* s = core.source_file(section, file);
  if (!s) return kFileNotFound;
  // Lines are numbered from 1 up to the count of line starts.
  if (line < 1 || line > s->line_starts.size()) return kLineNotFound;
  // The stream is the one source_file just opened or kept for this file.
  FILE* f = core.open_source_stream();
  if (std::fseek(f, s->line_starts[line - 1], SEEK_SET) != 0) return kFileReadFailure;
  text.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n')
    if (text.size() < kMaxShownLine) text += char(c);
  // Drops the carriage return of a CRLF line ending.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return kOk;
}

int source_line_count(DebugCore& core, const Section& section, uint32_t file, uint32_t& count) {
  SourceFile* s = core.source_file(section, file);
  if (!s) return kFileNotFound;
  count = uint32_t(s->line_starts.size());
  return kOk;
}

}  // namespace zel::dbg
