// Display ranges, examine lines, memory search and file transfer.
#include "dbg/dbg_memview.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "dbg/dbg_evl2.h"
#include "dbg/dbg_value.h"

namespace zel::dbg {
namespace {

// The size of the 32-bit target space, as a 64-bit value so that an end of 2^32 can be
// represented.
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;
constexpr uint32_t kTransferBlock = 256;
constexpr uint32_t kSearchChunk = 4096;

// Output longer than 63 characters is truncated to what the buffer holds.
void appendf(std::string& out, const char* format, auto... args) {
  char b[64];
  int n = std::snprintf(b, sizeof b, format, args...);
  if (n > 0) out.append(b, size_t(n) < sizeof b ? size_t(n) : sizeof b - 1);
}

std::string_view skip_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

char printable(uint8_t b) { return b >= 32 && b < 127 ? char(b) : '.'; }

// The first address of [start, end) that cannot be read, or end. The
// break key stops a long check (interrupted is then set).
uint64_t first_unreadable(DebugCore& core, uint32_t start, uint64_t end, bool* interrupted = nullptr) {
  uint8_t block[kTransferBlock];
  for (uint64_t at = start; at < end;) {
    // The break key is checked once every 64 KiB from start, including before the first block.
    if (interrupted && ((at - start) & 0xFFFF) == 0 && core.interrupted()) {
      *interrupted = true;
      return at;
    }
    uint32_t n = uint32_t(std::min<uint64_t>(kTransferBlock, end - at));
    // A whole block is tried first. If it fails, single bytes are probed to locate the exact first
    // byte that cannot be read.
    if (core.read_memory(uint32_t(at), block, n) == kOk) {
      at += n;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i)
      if (core.read_memory(uint32_t(at + i), block, 1) != kOk) return at + i;
    at += n;  // the block failed as a whole but every byte reads
  }
  return end;
}

}  // namespace

int evaluate_leading_integer(DebugCore& core, const Context& context, std::string_view text, uint32_t& value,
                             size_t& used) {
  Expr expr;
  // compile_expression stops at the end of one expression and reports in `used` how far it read.
  // Warnings from evaluate do not fail the call.
  if (int e = compile_expression(core, context, text, 0, expr, used)) return e;
  Value v, scalar;
  int e = evaluate(core, context, expr, v);
  if (e && !is_warning(e)) return e;
  if (int e2 = value_of(core, v, scalar)) return e2;
  if (!is_integral_sort(scalar.sort)) return kErrTypeCmd;
  value = scalar.word;
  return kOk;
}

int parse_display_range(DebugCore& core, const Context& context, std::string_view text, uint32_t default_start,
                        uint32_t default_length, DisplayRange& out, std::string_view& rest) {
  text = skip_spaces(text);
  uint32_t start = default_start;
  if (!text.empty() && text.front() != ',') {
    size_t used = 0;
    if (int e = evaluate_leading_integer(core, context, text, start, used)) return e;
    text = skip_spaces(text.substr(used));
  }
  // With no second expression the range is default_length long, and its end is capped at 2^32.
  uint64_t end = std::min<uint64_t>(uint64_t(start) + default_length, kAddressSpace);
  bool second_given = false;
  if (!text.empty() && text.front() == ',') {
    second_given = true;
    std::string_view second = skip_spaces(text.substr(1));
    char sign = 0;
    if (!second.empty() && (second.front() == '+' || second.front() == '-')) {
      sign = second.front();
      second = skip_spaces(second.substr(1));
    }
    // A comma followed directly by another comma or ':' keeps the default end but still sets
    // second_given.
    if (sign || (!second.empty() && second.front() != ',' && second.front() != ':')) {
      uint32_t value = 0;
      size_t used = 0;
      if (int e = evaluate_leading_integer(core, context, second, value, used)) return e;
      // Start 0x8000 with ",+0x100" or ",0x100" gives end 0x8100; with ",0x9000" it gives end
      // 0x9000; with ",-0x100" it gives end 0x7F00, later swapped with the start.
      if (sign == '+') end = std::min<uint64_t>(uint64_t(start) + value, kAddressSpace);
      else if (sign == '-') end = value > start ? 0 : start - value;
      else end = value < start ? std::min<uint64_t>(uint64_t(start) + value, kAddressSpace) : value;
      second = skip_spaces(second.substr(used));
    }
    text = second;
  }
  // Swaps the bounds: start 0x100 with ",-0x200" gives end 0, and the range becomes [0, 0x100).
  if (end < start) {
    uint64_t low = end;
    end = start;
    start = uint32_t(low);
  }
  out.start = start;
  out.end = end;
  out.second_given = second_given;
  rest = text;
  return kOk;
}

int examine_line(DebugCore& core, uint32_t address, uint32_t bytes, std::string& out) {
  uint8_t data[16];
  // bytes is capped at 16 and rounded down to a whole word; 0 reads nothing and prints only the
  // address and blank columns.
  if (bytes > 16) bytes = 16;
  bytes &= ~3u;
  if (bytes && core.read_memory(address, data, bytes) != kOk) return kReadFailed;
  appendf(out, "0x%.7lx: ", (unsigned long)address);
  for (uint32_t i = 0; i < 16; i += 4) {
    // Words are shown in target byte order. A missing word is filled with 11 spaces, the width of
    // "0x%.8lx ", so the text column stays aligned.
    if (i < bytes) appendf(out, "0x%.8lx ", (unsigned long)load32(data + i, core.byte_order()));
    else out.append(11, ' ');
  }
  out += "  \"";
  for (uint32_t i = 0; i < bytes; ++i) out += printable(data[i]);
  out += "\"\n";
  return kOk;
}

int find_in_memory(DebugCore& core, std::string_view pattern, bool word_search, uint32_t low, uint32_t high,
                   const std::function<void(uint32_t)>& found, uint32_t& failed_at) {
  const uint32_t length = uint32_t(pattern.size());
  // An empty pattern, or a range shorter than the pattern, finds nothing and is not an error.
  if (length == 0 || high <= low || high - low < length) return kOk;
  const uint32_t step = word_search ? 4 : 1;
  std::vector<uint8_t> want(pattern.begin(), pattern.end());
  // Text search compares 7-bit characters, so the top bits of the pattern are cleared as well.
  if (!word_search)
    for (uint8_t& c : want) c &= 0x7F;
  // Room for one chunk plus the tail that a match starting at the chunk's last candidate needs.
  std::vector<uint8_t> window(kSearchChunk + length);
  // Each pass reads one chunk of candidate addresses and the bytes a match
  // starting at its last candidate would need.
  for (uint64_t chunk = low; chunk + length <= high; chunk += kSearchChunk) {
    // The interrupt is checked once per chunk.
    if (core.interrupted()) return kInterrupted;
    // With low 0, high 10000 and a 4-byte pattern, the first window is [0, 4099) and the second
    // starts at 4096.
    uint64_t window_end = std::min<uint64_t>(chunk + kSearchChunk + length - 1, high);
    uint32_t size = uint32_t(window_end - chunk);
    int status = kOk;
    // After a failed read, the window is cut at the first unreadable byte and the readable part is
    // still searched; the failure is reported after that. For a word search, failed_at is rounded
    // down to a word.
    if (core.read_memory(uint32_t(chunk), window.data(), size) != kOk) {
      window_end = first_unreadable(core, uint32_t(chunk), window_end);
      size = uint32_t(window_end - chunk);
      if (size) core.read_memory(uint32_t(chunk), window.data(), size);
      failed_at = uint32_t(window_end) & (word_search ? ~3u : ~0u);
      status = kReadFailed;
    }
    // Candidates stop at kSearchChunk so that no address is tested in two windows, and a match
    // must end inside the bytes that were read.
    for (uint32_t i = 0; i < kSearchChunk && i + length <= size; i += step) {
      bool match = true;
      for (uint32_t k = 0; k < length && match; ++k) {
        uint8_t b = window[i + k];
        match = (word_search ? b : uint8_t(b & 0x7F)) == want[k];
      }
      if (match) found(uint32_t(chunk + i));
    }
    // The search stops with the chunk in which the read failed.
    if (status) return status;
  }
  return kOk;
}

std::string find_report(DebugCore& core, const std::vector<uint32_t>& matches, int status, uint32_t failed_at) {
  std::string out;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i == 0) out += "Found at:";
    else out += ',';
    // Four addresses per line; a continuation line is indented by the width of "Found at:".
    if (i > 0 && i % 4 == 0) out += "\n         ";
    appendf(out, "   0x%.8lx", (unsigned long)matches[i]);
  }
  // After a read failure, its text and address replace "Not found".
  if (status == kReadFailed) {
    if (!matches.empty()) out += '\n';
    out += core.error_text(kReadFailed);
    appendf(out, " at 0x%lx\n", (unsigned long)failed_at);
    return out;
  }
  if (matches.empty()) out += "Not found";
  out += '\n';
  return out;
}

int get_file(DebugCore& core, const std::string& host_name, uint32_t address) {
  // The file is closed by the unique_ptr on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(host_name.c_str(), "rb"), std::fclose);
  if (!file) return kErrCannotOpen;
  std::vector<uint8_t> data;
  uint8_t block[kTransferBlock];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, file.get());
    data.insert(data.end(), block, block + n);
    // Checked while reading, so an oversized file is refused early: at 0xFFFFFF00 only 256 bytes
    // fit.
    if (data.size() > kAddressSpace - address) return kWriteFailed;
    if (n < sizeof block) break;
  }
  if (std::ferror(file.get())) return kErrTransfer;
  // Memory that cannot be read cannot be written either: find it before
  // anything is changed.
  bool interrupted = false;
  const uint64_t end = address + uint64_t(data.size());
  if (first_unreadable(core, address, end, &interrupted) != end) return interrupted ? kInterrupted : kWriteFailed;
  // Written in 256-byte blocks. If a write fails partway, the earlier blocks stay written.
  for (size_t at = 0; at < data.size(); at += kTransferBlock) {
    uint32_t n = uint32_t(std::min<size_t>(kTransferBlock, data.size() - at));
    if (core.write_memory(address + uint32_t(at), data.data() + at, n) != kOk) return kWriteFailed;
  }
  return kOk;
}

// end is 64-bit so that the range can reach 2^32.
int put_file(DebugCore& core, const std::string& host_name, uint32_t start, uint64_t end) {
  if (end <= start) return kErrSyntax;
  bool interrupted = false;
  if (first_unreadable(core, start, end, &interrupted) != end) return interrupted ? kInterrupted : kReadFailed;
  FILE* file = std::fopen(host_name.c_str(), "wb");
  if (!file) return kErrCannotOpen;
  uint8_t block[kTransferBlock];
  int status = kOk;
  for (uint64_t at = start; at < end && status == kOk; at += kTransferBlock) {
    uint32_t n = uint32_t(std::min<uint64_t>(kTransferBlock, end - at));
    // The interrupt is checked every 64 KiB, as in first_unreadable.
    if (((at - start) & 0xFFFF) == 0 && core.interrupted()) status = kInterrupted;
    else if (int e = core.read_memory(uint32_t(at), block, n)) status = e;
    else if (std::fwrite(block, 1, n, file) != n) status = kErrTransfer;
  }
  // A failed close also counts as a transfer error. On any failure the partial file is removed.
  if (std::fclose(file) != 0 && status == kOk) status = kErrTransfer;
  if (status != kOk) std::remove(host_name.c_str());
  return status;
}

}  // namespace zel::dbg
