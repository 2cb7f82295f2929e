// Finding, caching and reading source text, and "$" substitution.
#include "asm/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asm/diagnostics.h"
#include "asm/encoder.h"
#include "asm/listing.h"
#include "asm/macros.h"
#include "asm/messages.h"
#include "support/big_buffer.h"
#include "support/fname.h"
#include "support/output_file.h"

namespace zel::as {

// A regular file is read straight into the string, in one piece: the
// source is the largest thing the assembler holds, and a second copy of it
// costs as much as a good part of a pass. Anything else (a pipe, a device)
// goes through the bounded stream reader.
ReadStatus HostFiles::read(const std::string& host_name, std::string& out) {
  int fd = ::open(host_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::CannotOpen;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ReadStatus::ReadFailed;
  }
  if (S_ISREG(st.st_mode)) {
    // Room for the probe that finds the end, so that it costs no copy.
    out.clear();
    out.reserve(static_cast<std::size_t>(st.st_size) + 65536);
    advise_huge_pages(out.data(), out.capacity());
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
      if (got == out.size()) out.resize(got + 65536);  // the file grew since fstat
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        out.clear();
        return ReadStatus::ReadFailed;
      }
      if (n == 0) break;
      got += std::size_t(n);
    }
    ::close(fd);
    out.resize(got);
    return ReadStatus::Ok;
  }
  ::close(fd);
  std::vector<uint8_t> bytes;
  ReadStatus status = read_whole_file(host_name, bytes);
  if (status == ReadStatus::Ok) out.assign(bytes.begin(), bytes.end());
  return status;
}

ReadStatus FileHost::read_text(const std::string& host_name, std::shared_ptr<const SourceText>& out) {
  std::string contents;
  ReadStatus status = read(host_name, contents);
  if (status == ReadStatus::Ok) out = std::make_shared<const SourceText>(std::move(contents));
  return status;
}

ReadStatus HostFiles::read_text(const std::string& host_name, std::shared_ptr<const SourceText>& out) {
  int fd = ::open(host_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::CannotOpen;
  struct stat st;
  std::shared_ptr<const SourceText> mapped;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    mapped = SourceText::map_file(fd, static_cast<std::size_t>(st.st_size), host_name);
  ::close(fd);
  if (mapped) {
    out = std::move(mapped);
    return ReadStatus::Ok;
  }
  return FileHost::read_text(host_name, out);
}

std::FILE* HostFiles::create(const std::string& host_name) {
  std::FILE* f = std::fopen(host_name.c_str(), "wb");
  if (f) {
    created_[host_name] = identify_output(f);
    guard_output(host_name, created_[host_name]);
  }
  return f;
}

void HostFiles::remove(const std::string& host_name) {
  auto it = created_.find(host_name);
  if (it == created_.end()) return;
  unguard_output(host_name);
  remove_created_output(host_name.c_str(), it->second);
  created_.erase(it);
}

namespace {

bool is_absolute_name(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  std::size_t colon = name.find(':');
  std::size_t sep = name.find_first_of("/\\");
  return colon != std::string_view::npos && colon > 0 && (sep == std::string_view::npos || colon < sep);
}

std::string join_prefix(const std::string& prefix, std::string_view name) {
  std::string joined = prefix;
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined.append(name.data(), name.size());
  return joined;
}

// The directory part of a name, with its final separator ("" when none).
std::string directory_of(const std::string& name) {
  std::size_t sep = name.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : name.substr(0, sep + 1);
}

enum class Found { Yes, No, PartlyRead };

// Tries one candidate name: the cache first, then the file system.
Found try_candidate(AsmContext& ctx, const std::string& candidate, std::shared_ptr<const SourceText>& text) {
  if (candidate.size() > 255) return Found::No;
  std::string host = host_file_name(candidate);
  auto it = ctx.cache.find(host);
  if (it != ctx.cache.end()) {
    text = it->second;
    return Found::Yes;
  }
  std::shared_ptr<const SourceText> shared;
  ReadStatus st = ctx.files->read_text(host, shared);
  if (st == ReadStatus::CannotOpen) return Found::No;
  if (st == ReadStatus::ReadFailed) return Found::PartlyRead;
  // The same text as pass 1 read is that text again, so that the lines'
  // records know it.
  if (ctx.pass == 2) {
    for (const auto& t : ctx.records.texts)
      if (t->view() == shared->view()) shared = t;
  }
  if (ctx.settings.cache && ctx.cached_bytes + shared->size() <= ctx.settings.max_cache) {
    ctx.cached_bytes += shared->size();
    ctx.cache.emplace(host, shared);
  }
  text = std::move(shared);
  return Found::Yes;
}

}  // namespace

bool open_source_file(AsmContext& ctx, std::string_view name, InputFrame& frame) {
  frame = InputFrame{};
  frame.kind = InputFrame::Kind::File;
  std::shared_ptr<const SourceText> text;
  std::string opened;
  std::string prefix;
  Found found = Found::No;
  if (is_absolute_name(name)) {
    opened.assign(name.data(), name.size());
    found = try_candidate(ctx, opened, text);
    prefix = directory_of(opened);
  } else {
    // The prefixes of the files being read (innermost first), then the
    // current directory and the -I directories.
    auto attempt = [&](const std::string& pre) {
      if (found != Found::No) return;
      std::string candidate = join_prefix(pre, name);
      Found f = try_candidate(ctx, candidate, text);
      if (f != Found::No) {
        found = f;
        opened = candidate;
        prefix = pre;
      }
    };
    for (std::size_t i = ctx.include_prefixes.size(); i-- > 0 && found == Found::No;) attempt(ctx.include_prefixes[i]);
    for (const auto& dir : ctx.include_dirs) attempt(dir);
  }
  std::string shown(name);
  if (found == Found::Yes) shown = host_file_name(opened);
  frame.name = shown;
  ctx.include_prefixes.push_back(found == Found::Yes ? prefix : std::string());
  if (found != Found::Yes) {
    frame.ended = true;
    frame.text = std::make_shared<const SourceText>(std::string());
    error(ctx, found == Found::No ? msg::kFileCouldNotBeOpened : msg::kFileCouldNotAllBeLoaded, shown.c_str());
    return false;
  }
  frame.text = std::move(text);
  if (ctx.pass == 1 && ctx.depend) std::fprintf(ctx.depend, " %s", shown.c_str());
  return true;
}

void close_source_file(AsmContext& ctx) {
  if (!ctx.include_prefixes.empty()) ctx.include_prefixes.pop_back();
}

namespace {

#if defined(__SSE2__)
// Each byte's place in a 16-byte group, for marking the places after a line end.
alignas(16) constexpr int8_t kByteIndex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A group of a line as both copies hold it: tabs as blanks.
__m128i blanks_for_tabs(__m128i b) {
  const __m128i tabs = _mm_cmpeq_epi8(b, _mm_set1_epi8('\t'));
  return _mm_or_si128(_mm_andnot_si128(tabs, b), _mm_and_si128(tabs, _mm_set1_epi8(' ')));
}

// The group with the end mark at place `at` (0-16) and after it.
__m128i marked_from(__m128i b, unsigned at) {
  const __m128i after =
      _mm_cmpgt_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kByteIndex)), _mm_set1_epi8(char(at - 1)));
  return _mm_or_si128(_mm_andnot_si128(after, b), _mm_and_si128(after, _mm_set1_epi8(kEol)));
}

void store_both(char* dst, char* dst2, __m128i b) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst2), b);
}
#endif

// One physical line at `start` (`rest` bytes of text left, `readable` bytes
// that may be read): its length up to LF, CR or the end of the text. At
// most `room` bytes of it are copied to dst and to dst2 (the work copy),
// tabs made blanks, and the end marked; either may receive up to 15 bytes
// more (the line buffer's margin). `dollar` tells whether the copy has a
// "$". The copies are made whole in registers, and read for "$" there: a
// byte stored into a 16-byte group just before that group is loaded again,
// or a wider load across two stores, would make the load wait for the
// stores.
std::size_t copy_segment(const char* start, std::size_t rest, std::size_t readable, char* dst, char* dst2,
                         std::size_t room, bool& dollar) {
  std::size_t k = 0;
  unsigned dollars = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), dollar_sign = _mm_set1_epi8('$');
  // 16 bytes at a time while they may be read (the text's margin included:
  // its end counts as a line end).
  for (; k + 16 <= readable; k += 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + k));
    unsigned end = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr))));
    if (rest - k < 16) end |= 1u << (rest - k);
    b = blanks_for_tabs(b);
    const unsigned dollar_bits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, dollar_sign)));
    if (end) {
      const unsigned at = unsigned(__builtin_ctz(end));
      dollar = (dollars | (dollar_bits & ((1u << at) - 1))) != 0;
      if (k < room) store_both(dst + k, dst2 + k, marked_from(b, at));
      return k + at;
    }
    dollars |= dollar_bits;
    if (k < room) store_both(dst + k, dst2 + k, b);
  }
#endif
  for (; k < rest && start[k] != '\n' && start[k] != '\r'; ++k) {
    if (k < room) dst[k] = dst2[k] = start[k] == '\t' ? ' ' : start[k];
    dollars |= start[k] == '$';
  }
  if (k < room) dst[k] = dst2[k] = kEol;
  dollar = dollars != 0;
  return k;
}

// Puts back into the first len bytes of ctx.line the tabs of the text the
// line was read from at `start`: a byte of a line stands for a byte of its
// text, and a line end joined over (one or two bytes) for the mark there.
void restore_tabs(AsmContext& ctx, const char* text, std::size_t start, std::size_t len) {
  for (std::size_t j = 0, q = start; j < len; ++j) {
    const char c = text[q++];
    if (c == '\n' || c == '\r') {
      const char d = text[q];
      if ((d == '\r' || d == '\n') && d != c) ++q;
      continue;
    }
    if (c == '\t') ctx.line[j] = '\t';
  }
}

// Makes the first len bytes of ctx.line the current line: tabs (when it
// may have any) read as blanks, the end marked.
void set_line(AsmContext& ctx, std::size_t len, bool tabs) {
  ctx.folded_line = nullptr;
  ctx.folded_macro = false;
  if (tabs)
    for (char* t = ctx.line; (t = static_cast<char*>(std::memchr(t, '\t', std::size_t(ctx.line + len - t))));) *t = ' ';
  ctx.line_len = len;
  ctx.line[len] = kEol;
  ctx.have_line = true;
}

}  // namespace

bool read_line(AsmContext& ctx) {
  if (ctx.lst) listing_line_done(ctx);
  InputFrame& fr = ctx.input;
  ctx.have_line = false;
  if (fr.ended || !fr.text || fr.pos >= fr.text->size()) return false;
  const char* text = fr.text->data();
  const std::size_t size = fr.text->size();
  std::size_t pos = fr.pos;
  fr.line_start = pos;
  fr.line_before = fr.line;
  std::size_t len = 0;
  bool too_long = false, joined = false, dollar = false;
  for (;;) {
    // One physical line: up to CR or LF (or the end of the text).
    std::size_t room = kMaxLine - len;
    bool seg_dollar;
    std::size_t seg = copy_segment(text + pos, size - pos, fr.text->readable() - pos, ctx.line + len, ctx.work + len,
                                   room, seg_dollar);
    dollar = dollar || seg_dollar;
    // Read from the text, not from the copy whose stores are still on their way.
    const bool backslash = seg > 0 && text[pos + seg - 1] == '\\';
    if (seg > room) {
      len = kMaxLine;
      pos += seg;
      too_long = true;
    } else {
      len += seg;
      pos += seg;
    }
    // The line end: CR, LF, CR LF or LF CR count as one.
    bool at_end = pos >= size;
    if (!at_end) {
      char c = text[pos++];
      if (pos < size && (text[pos] == '\r' || text[pos] == '\n') && text[pos] != c) ++pos;
    }
    ++fr.line;
    if (too_long || !backslash || at_end || len == 0) break;
    // Continuation, unless it would split a string.
    unsigned quotes = 0;
    for (std::size_t i = 0; i < len; ++i) quotes += ctx.line[i] == '"';
    if (quotes & 1) {
      fr.pos = pos;
      ctx.line_len = len;
      ctx.line[len] = kEol;
      ctx.have_line = true;
      // This message shows the line with its tabs, as read so far.
      restore_tabs(ctx, text, fr.line_start, len);
      error(ctx, msg::kNoSplitStrings);
      for (char* t = ctx.line; (t = static_cast<char*>(std::memchr(t, '\t', std::size_t(ctx.line + len - t))));)
        *t = ' ';
      break;
    }
    ctx.line[len - 1] = ' ';
    if (len >= kMaxLine) {
      too_long = true;
      break;
    }
    ctx.line[len++] = kJoin;
    joined = true;
  }
  fr.pos = pos;
  if (joined || too_long) {
    set_line(ctx, len, false);
  } else {
    // One physical line: both copies are made and marked.
    ctx.folded_line = nullptr;
    ctx.folded_macro = false;
    ctx.line_len = len;
    ctx.have_line = true;
  }
  ctx.line_dollar = dollar;
  if (ctx.lst) listing_line_read(ctx);
  if (too_long) {
    error(ctx, msg::kLineTooLong);
    fr.ended = true;
    return false;
  }
  if (joined) copy_line_to_work(ctx);
  return true;
}

namespace {

// Pass 1: fills the latest record for the line just read (and perhaps
// substituted), and makes it the note the line processor completes.
void fill_record(AsmContext& ctx) {
  const InputFrame& fr = ctx.input;
  LineRecords& records = ctx.records;
  LineRecord& r = records.lines.back();
  // A file's line met while skipping is recorded too (see Kind::Skipped).
  if (fr.line != fr.line_before + 1 || (!ctx.assembling && fr.kind != InputFrame::Kind::File) ||
      ctx.dialect != Dialect::Native || fr.line_start > 0xFFFFFFFFu)
    return;
  // A macro's line keeps how far it is from its call instead: pass 2 finds
  // it only in the expansion by the same call.
  const uint64_t raw =
      fr.kind == InputFrame::Kind::Macro ? records.lines.size() - 1 - fr.call_line : fr.pos - fr.line_start;
  if (raw > 0xFFFF) return;
  const SourceText* text = fr.text.get();
  std::size_t index = records.texts.size();
  if (index && records.texts.back().get() == text) {
    --index;
  } else {
    for (std::size_t i = 0; i < records.texts.size(); ++i)
      if (records.texts[i].get() == text) index = i;
    if (index == records.texts.size()) {
      if (index > 0xFFFF) return;
      records.texts.push_back(fr.text);
      records.limit += text->size() / 8;
    }
  }
  r.text = uint16_t(index);
  r.start = uint32_t(fr.line_start);
  r.raw = uint16_t(raw);
  r.len = uint8_t(ctx.line_len);
  records.note = &r;
}

bool usable_now(const AsmContext& ctx, const LineRecord& r) {
  if (r.kind == LineRecord::Kind::Skipped) return !ctx.assembling && ctx.dialect == Dialect::Native;
  if (r.kind == LineRecord::Kind::None || !ctx.assembling || ctx.dialect != Dialect::Native) return false;
  switch (r.kind) {
    case LineRecord::Kind::Instruction:
    case LineRecord::Kind::Finished:
      // Recognising the mnemonic again would refuse it now.
      if (ctx.fp_banned && r.cls >= kClsFpTransfer && r.cls <= kClsFpMonadic2) return false;
      // Finished words hold only where they were made.
      return r.kind != LineRecord::Kind::Finished || (r.at.area == ctx.area && r.at.location == ctx.location);
    case LineRecord::Kind::MacroCall:
      // Recorded only while no mnemonic was refused for floating point.
      return !ctx.fp_banned;
    default: return true;
  }
}

}  // namespace

void start_line_record(AsmContext& ctx, bool dollar) {
  ctx.records.note = nullptr;
  // Every line read gets a place, so that pass 2 finds records by position
  // (up to the limit: the lines after it have none).
  if (ctx.records.lines.size() >= ctx.records.limit) return;
  ctx.records.lines.emplace_back();
  if (ctx.input.kind == InputFrame::Kind::File && !dollar) fill_record(ctx);
}

void note_macro_line(AsmContext& ctx) {
  // Only where the line got a place.
  if (ctx.records.lines.size() == ctx.lines_this_pass) fill_record(ctx);
}

const LineRecord* recorded_macro_line(const AsmContext& ctx) {
  const std::vector<LineRecord>& lines = ctx.records.lines;
  const InputFrame& fr = ctx.input;
  if (ctx.lines_this_pass == 0 || ctx.lines_this_pass > lines.size() || !fr.args_as_recorded) return nullptr;
  const LineRecord& r = lines[ctx.lines_this_pass - 1];
  if (r.kind == LineRecord::Kind::None || ctx.records.texts[r.text].get() != fr.text.get() || r.start != fr.line_start ||
      r.raw != ctx.lines_this_pass - 1 - fr.call_line || r.len != ctx.line_len || !usable_now(ctx, r))
    return nullptr;
  return &r;
}

constexpr std::size_t kRecordsAhead = 8;

const LineRecord* recorded_line(const AsmContext& ctx) {
  const std::vector<LineRecord>& lines = ctx.records.lines;
  if (ctx.lines_this_pass >= lines.size()) return nullptr;
  const LineRecord& r = lines[ctx.lines_this_pass];
  // Records are taken one after another, each after a line's work that
  // pushes them out of the cache: ask for those a few lines on.
  if (ctx.lines_this_pass + kRecordsAhead < lines.size()) __builtin_prefetch(&r + kRecordsAhead);
  const InputFrame& fr = ctx.input;
  if (r.kind == LineRecord::Kind::None || ctx.records.texts[r.text].get() != fr.text.get() || r.start != fr.pos ||
      fr.ended || fr.kind != InputFrame::Kind::File || !usable_now(ctx, r))
    return nullptr;
  return &r;
}

void pass_recorded_line(AsmContext& ctx, const LineRecord& r) {
  InputFrame& fr = ctx.input;
  fr.line_start = fr.pos;
  fr.line_before = fr.line;
  ctx.folded_line = fr.text->data() + r.start;
  ctx.folded_len = r.len;
  ctx.folded_room = fr.text->readable() - r.start;
  ctx.folded_macro = false;
  ctx.have_line = true;
  fr.pos = r.start + std::size_t(r.raw);
  ++fr.line;
}

const LineRecord* recorded_macro_line_ahead(const AsmContext& ctx) {
  const std::vector<LineRecord>& lines = ctx.records.lines;
  const InputFrame& fr = ctx.input;
  if (fr.kind != InputFrame::Kind::Macro || !fr.args_as_recorded || fr.ended || ctx.lines_this_pass >= lines.size())
    return nullptr;
  const LineRecord& r = lines[ctx.lines_this_pass];
  if (r.kind == LineRecord::Kind::None || ctx.records.texts[r.text].get() != fr.text.get() || r.start != fr.pos ||
      r.raw != ctx.lines_this_pass - fr.call_line || !usable_now(ctx, r))
    return nullptr;
  return &r;
}

void pass_recorded_macro_line(AsmContext& ctx, const LineRecord& r) {
  InputFrame& fr = ctx.input;
  const char* text = fr.text->data();
  const std::size_t size = fr.text->size();
  // A recorded line of a body is one line of it, up to its LF.
  const char* end = static_cast<const char*>(std::memchr(text + r.start, '\n', size - r.start));
  const std::size_t len = end ? std::size_t(end - text) - r.start : size - r.start;
  fr.line_start = fr.pos;
  fr.line_before = fr.line;
  ctx.folded_line = text + r.start;
  ctx.folded_len = uint32_t(len);
  ctx.folded_room = fr.text->readable() - r.start;
  ctx.folded_macro = true;
  ctx.have_line = true;
  fr.pos = end ? std::size_t(end - text) + 1 : size;
  ++fr.line;
}

void unfold_line(AsmContext& ctx) {
  const bool macro = ctx.folded_macro;
#if defined(__SSE2__)
  // Both copies made in 16-byte groups built in registers (see
  // copy_segment): tabs as blanks, the end marked at the line's length.
  const char* src = ctx.folded_line;
  const std::size_t len = ctx.folded_len, room = ctx.folded_room;
  for (std::size_t k = 0; k <= len; k += 16) {
    __m128i b;
    if (k + 16 <= room) {
      b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    } else {
      char tail[16] = {};
      std::memcpy(tail, src + k, room - k < 16 ? room - k : 16);
      b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
    }
    b = blanks_for_tabs(b);
    if (k + 16 > len) b = marked_from(b, unsigned(len - k));
    store_both(ctx.line + k, ctx.work + k, b);
  }
  ctx.folded_line = nullptr;
  ctx.folded_macro = false;
  ctx.line_len = len;
  ctx.have_line = true;
#else
  std::memcpy(ctx.line, ctx.folded_line, ctx.folded_len);
  set_line(ctx, ctx.folded_len, true);
  copy_line_to_work(ctx);
#endif
  bool variables;
  if (macro) substitute_macro_parameters(ctx, variables);
}

void take_recorded_line(AsmContext& ctx, const LineRecord& r) {
  pass_recorded_line(ctx, r);
  unfold_line(ctx);
}

void copy_line_to_work(AsmContext& ctx) {
  // In 16-byte steps of fixed size: much quicker for lines of a few dozen
  // characters than a copy of variable length.
  for (std::size_t i = 0; i <= ctx.line_len; i += 16) std::memcpy(ctx.work + i, ctx.line + i, 16);
}

Symbol* find_any_symbol(AsmContext& ctx, std::string_view name) {
  if (!ctx.expansions.empty()) {
    for (Symbol& s : ctx.expansions.back().locals)
      if (s.name == name) return &s;
  }
  SymbolId id = ctx.symbols.find(name);
  return id == kNoSymbol ? nullptr : &ctx.symbols[id];
}

Symbol* find_variable(AsmContext& ctx, std::string_view name) {
  Symbol* s = find_any_symbol(ctx, name);
  return s && s->kind == SymKind::Variable ? s : nullptr;
}

void format_hex8(uint32_t value, char out[9]) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = digits[value & 15];
  out[8] = '\0';
}

bool substitute_variables(AsmContext& ctx) {
  if (ctx.line[0] == '*') return true;
  if (!std::memchr(ctx.line, '$', ctx.line_len)) return true;
  char out[kMaxLine + 8];
  std::size_t n = 0;
  bool overflow = false;
  auto put = [&](const char* s, std::size_t len) {
    if (n + len > kMaxLine) {
      overflow = true;
      return;
    }
    std::memcpy(out + n, s, len);
    n += len;
  };
  const char* p = ctx.line;
  const char* end = ctx.line + ctx.line_len;
  char comment = ctx.dialect == Dialect::Aout ? '@' : ';';
  while (p < end && !overflow) {
    char c = *p;
    if (c == comment) {
      put(p, std::size_t(end - p));
      break;
    }
    if (c == '"' || c == '\'') {
      const char* q = p + 1;
      while (q < end && *q != c) ++q;
      if (q < end) ++q;
      put(p, std::size_t(q - p));
      p = q;
      continue;
    }
    if (c == '|') {
      const char* q = p + 1;
      while (q < end && *q != '|') ++q;
      if (q < end) {
        put(p, std::size_t(q + 1 - p));
        p = q + 1;
        continue;
      }
      put(p, 1);
      ++p;
      continue;
    }
    if (c != '$') {
      put(p, 1);
      ++p;
      continue;
    }
    if (p + 1 < end && p[1] == '$') {
      put("$", 1);
      p += 2;
      continue;
    }
    const char* name_start = p + 1;
    const char* q = name_start;
    std::string_view name;
    if (!lex_plain_name(q, name)) {
      put(p, 1);
      ++p;
      continue;
    }
    Symbol* var = find_variable(ctx, name);
    if (!var) {
      put(p, std::size_t(q - p));
      p = q;
      continue;
    }
    if (ctx.pass == 2 && !var->declared_pass2) {
      error(ctx, msg::kNoPreDeclaration);
      return false;
    }
    switch (var->vtype) {
      case VarType::String: put(var->text.data(), var->text.size()); break;
      case VarType::Logical: put(var->value ? "T" : "F", 1); break;
      case VarType::Arith: {
        char hex[9];
        format_hex8(var->value, hex);
        put(hex, 8);
        break;
      }
    }
    p = q;
    if (p < end && *p == '.') ++p;
  }
  if (overflow) {
    error(ctx, msg::kSubstitutedLineTooLong);
    ctx.input.ended = true;
    return false;
  }
  std::memcpy(ctx.line, out, n);
  ctx.line_len = n;
  ctx.line[n] = kEol;
  std::memcpy(ctx.work, ctx.line, n + 1);
  return true;
}

}  // namespace zel::as
