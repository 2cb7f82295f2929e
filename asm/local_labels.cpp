// The numeric local label list and its search.
#include "asm/local_labels.h"

#include "asm/diagnostics.h"
#include "asm/messages.h"

namespace zel::as {

void add_local_record(AsmContext& ctx, LocalLabelRecord::Type type, uint32_t number) {
  if (ctx.pass == 1) {
    ctx.local_labels.push_back({type, number, ctx.location, ctx.area});
    ctx.local_cursor = ctx.local_labels.size();
  } else if (ctx.local_cursor < ctx.local_labels.size()) {
    ++ctx.local_cursor;
  }
}

const LocalLabelRecord* find_local_label(const AsmContext& ctx, uint32_t number, LocalDirection direction,
                                         LocalLevel level) {
  const auto& list = ctx.local_labels;
  auto matches = [&](const LocalLabelRecord& r, int depth) {
    if (r.type != LocalLabelRecord::Type::Label || r.number != number) return false;
    switch (level) {
      case LocalLevel::Any: return true;
      case LocalLevel::ThisOnly: return depth == 0;
      case LocalLevel::ThisOrOuter: return depth <= 0;
    }
    return false;
  };
  if (direction != LocalDirection::Forward) {
    // Walking backward, a macro exit marker leads into a finished (deeper)
    // expansion and an entry marker out to the calling level.
    int depth = 0;
    for (std::size_t i = ctx.local_cursor; i-- > 0;) {
      const LocalLabelRecord& r = list[i];
      if (r.type == LocalLabelRecord::Type::MacroExit) ++depth;
      else if (r.type == LocalLabelRecord::Type::MacroEntry) --depth;
      else if (matches(r, depth)) return &r;
    }
  }
  if (direction != LocalDirection::Backward) {
    int depth = 0;
    for (std::size_t i = ctx.local_cursor; i < list.size(); ++i) {
      const LocalLabelRecord& r = list[i];
      if (r.type == LocalLabelRecord::Type::MacroEntry) ++depth;
      else if (r.type == LocalLabelRecord::Type::MacroExit) --depth;
      else if (matches(r, depth)) return &r;
    }
  }
  return nullptr;
}

bool parse_local_reference(AsmContext& ctx, const char*& p, uint32_t& number, LocalDirection& direction,
                           LocalLevel& level) {
  direction = LocalDirection::Both;
  level = LocalLevel::ThisOrOuter;
  if (*p == 'F' || *p == 'f') direction = LocalDirection::Forward, ++p;
  else if (*p == 'B' || *p == 'b') direction = LocalDirection::Backward, ++p;
  if (*p == 'A' || *p == 'a') level = LocalLevel::Any, ++p;
  else if (*p == 'T' || *p == 't') level = LocalLevel::ThisOnly, ++p;
  if (!is_digit(*p)) {
    error(ctx, msg::kBadLocalLabelNumber);
    return false;
  }
  if (lex_number(p, number) != NumStatus::Ok) {
    error(ctx, msg::kBadLocalLabelNumber);
    return false;
  }
  std::string_view routine;
  const char* q = p;
  if (lex_plain_name(q, routine)) {
    if (routine != ctx.routine_name) {
      error(ctx, msg::kIncorrectRoutineName);
      return false;
    }
    p = q;
  }
  return true;
}

}  // namespace zel::as
