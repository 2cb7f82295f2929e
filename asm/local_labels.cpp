// The numeric local label list and its search.
#include "asm/local_labels.h"

#include <algorithm>

#include "asm/diagnostics.h"
#include "asm/messages.h"

namespace zel::as {

void add_local_record(AsmContext& ctx, LocalLabelRecord::Type type, uint32_t number) {
  if (ctx.pass == 1) {
    ctx.local_labels.push_back({type, number, ctx.location, ctx.area, ctx.macro_level});
    if (type == LocalLabelRecord::Type::Label)
      ctx.local_by_number[number].push_back(uint32_t(ctx.local_labels.size() - 1));
    ctx.local_cursor = ctx.local_labels.size();
  } else if (ctx.local_cursor < ctx.local_labels.size()) {
    ++ctx.local_cursor;
  }
}

// Walking the list from the cursor, every macro entry or exit marker passed
// changes the nesting by one, so the level a walk sees for a label is the
// label's recorded nesting less the present one: the records of one number
// are enough, found by position.
const LocalLabelRecord* find_local_label(const AsmContext& ctx, uint32_t number, LocalDirection direction,
                                         LocalLevel level) {
  auto it = ctx.local_by_number.find(number);
  if (it == ctx.local_by_number.end()) return nullptr;
  const std::vector<uint32_t>& at = it->second;
  auto matches = [&](const LocalLabelRecord& r) {
    switch (level) {
      case LocalLevel::Any: return true;
      case LocalLevel::ThisOnly: return r.depth == ctx.macro_level;
      case LocalLevel::ThisOrOuter: return r.depth <= ctx.macro_level;
    }
    return false;
  };
  std::size_t first_ahead =
      std::size_t(std::lower_bound(at.begin(), at.end(), uint32_t(ctx.local_cursor)) - at.begin());
  if (direction != LocalDirection::Forward) {
    for (std::size_t i = first_ahead; i-- > 0;)
      if (matches(ctx.local_labels[at[i]])) return &ctx.local_labels[at[i]];
  }
  if (direction != LocalDirection::Backward) {
    for (std::size_t i = first_ahead; i < at.size(); ++i)
      if (matches(ctx.local_labels[at[i]])) return &ctx.local_labels[at[i]];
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
