// Intel hex text in its Intellec form: header comment lines, then records of
// up to 8 words addressed in words from the segment start, each word
// printed as a number whatever the byte order. Lines end in LF. The date
// line uses SOURCE_DATE_EPOCH when set, so builds can be reproduced.
#include <cstdlib>
#include <ctime>
#include <string>

#include "link/output.h"

namespace zel::link {
namespace {

constexpr std::size_t kMaxSegmentWords = 0x10000;  // four hex digits of word address

std::string date_text() {
  std::time_t now = std::time(nullptr);
  bool fixed = false;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end;
    long long v = std::strtoll(epoch, &end, 10);
    if (*epoch && !*end) now = std::time_t(v), fixed = true;
  }
  std::tm tm;
  char buffer[64];
  bool got = fixed ? gmtime_r(&now, &tm) != nullptr : localtime_r(&now, &tm) != nullptr;
  if (!got || !std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y\n", &tm)) return "\n";
  return buffer;
}

Status hex_segment(LinkContext& ctx, const std::vector<uint8_t>& data, const char* label, uint32_t base,
                   std::string& text) {
  char line[128];
  std::snprintf(line, sizeof line, "# Created by %s [%s]\n", kLinkerVersion, kLinkerDate);
  text += line;
  text += "#         on " + date_text();
  std::snprintf(line, sizeof line, "# %s segment based at 0x%x\n\n", label, unsigned(base));
  text += line;
  std::size_t words = data.size() / 4;
  if (data.size() % 4)
    return ctx.diag.fatal("3%u bytes of part-word lost after word 0x%.x of IHF output.\n", unsigned(data.size() % 4),
                          unsigned(words));
  if (words > kMaxSegmentWords)
    return ctx.diag.fatal("3%s segment too large for Intel hex output (more than 0x10000 words).", label);
  for (std::size_t at = 0; at < words; at += 8) {
    std::size_t count = words - at < 8 ? words - at : 8;
    unsigned sum = unsigned(count) + unsigned(at >> 8 & 0xFF) + unsigned(at & 0xFF);
    std::snprintf(line, sizeof line, ":%.2X %.4X 00 ", unsigned(count), unsigned(at));
    text += line;
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t w = load32(data.data() + 4 * (at + i), ctx.order);
      sum += (w & 0xFF) + (w >> 8 & 0xFF) + (w >> 16 & 0xFF) + (w >> 24);
      std::snprintf(line, sizeof line, "%08X", unsigned(w));
      text += line;
    }
    std::snprintf(line, sizeof line, " %.2X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  // Every file ends with the end record, the read-only file of -SPLIT too.
  text += ":00 0000 01 FF\n\n";
  return Status::Ok;
}

}  // namespace

Status build_hex(LinkContext& ctx, const ImageParts& parts) {
  const Segment& root = ctx.segments.front();
  std::vector<uint8_t> ro = parts.ro;
  std::vector<uint8_t> rw = parts.rw;
  rw.resize(rw.size() + root.zi_size, 0);
  bool split = ctx.settings.split && !rw.empty();
  if (!split) ro.insert(ro.end(), rw.begin(), rw.end());
  std::string text;
  Status st = hex_segment(ctx, ro, "RO", root.base, text);
  if (!ok(st)) return st;
  ctx.outputs.push_back({ctx.settings.split ? split_name(ctx, false) : *ctx.settings.output, {text.begin(), text.end()}});
  if (!split) return Status::Ok;
  text.clear();
  st = hex_segment(ctx, rw, "RW", root.rw_start, text);
  if (!ok(st)) return st;
  ctx.outputs.push_back({split_name(ctx, true), {text.begin(), text.end()}});
  return Status::Ok;
}

}  // namespace zel::link
