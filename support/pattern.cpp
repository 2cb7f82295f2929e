// Pattern builder, matcher and the two pattern languages (see pattern.h).
#include "support/pattern.h"

#include <cstring>

namespace zel {
namespace {

constexpr uint32_t kNoIndex = 255;

// A node set over one text position: each node at most once, in the order
// added, with the start position of the path that reached it first.
struct LiveList {
  uint8_t node[256];
  long start[256];
  uint32_t count = 0;
  // One bit for each possible 8-bit node index (4 × 64 = 256). It lets a node enter the list at
  // most once per text position, which keeps closures over empty loops finite.
  uint64_t seen[4] = {0, 0, 0, 0};

  void clear() {
    count = 0;
    seen[0] = seen[1] = seen[2] = seen[3] = 0;
  }
  bool mark(uint32_t n) {  // false when already present
    // Example: node 70 is bit 6 of word 1.
    uint64_t bit = uint64_t(1) << (n & 63);
    if (seen[n >> 6] & bit) return false;
    seen[n >> 6] |= bit;
    return true;
  }
};

// Adds node n and everything reachable from it through empty and split
// nodes; only reading nodes and the match node are kept in the list.
// Returns true when the match node was reached.
bool add_closure(const ReProgram& program, LiveList& list, uint32_t n, long start) {
  uint8_t stack[512];
  uint32_t depth = 0;
  bool matched = false;
  const uint32_t size = uint32_t(program.nodes.size());
  stack[depth++] = uint8_t(n);
  while (depth) {
    const uint32_t i = stack[--depth];
    // Indices past the end, including the 255 the match node carries, are skipped. A node already
    // marked keeps the start of the path that reached it first.
    if (i >= size || !list.mark(i)) continue;
    const ReNode& node = program.nodes[i];
    switch (node.kind) {
      case RE_EMPTY:
        stack[depth++] = node.next;
        break;
      case RE_SPLIT:  // next is preferred: push it last
        stack[depth++] = node.alt;
        stack[depth++] = node.next;
        break;
      // Only reading nodes and the match node enter the list. Their order there is the order of
      // preference the matchers rely on.
      default:
        if (node.kind == RE_MATCH) matched = true;
        list.node[list.count] = uint8_t(i);
        list.start[list.count] = start;
        ++list.count;
        break;
    }
  }
  return matched;
}

bool accepts(const ReProgram& program, const ReNode& node, unsigned char c) {
  switch (node.kind) {
    case RE_CHAR: return node.operand == c;
    case RE_ANY: return true;
    case RE_SET: {
      // A set number beyond the program's sets accepts nothing.
      if (node.operand >= program.sets.size()) return false;
      const ReSet& set = program.sets[node.operand];
      // Example: character 65 is bit 1 of word 2.
      return (set[c >> 5] >> (c & 31)) & 1;
    }
    default: return false;
  }
}

bool has_match(const ReProgram& program, const LiveList& list) {
  for (uint32_t k = 0; k < list.count; ++k)
    if (program.nodes[list.node[k]].kind == RE_MATCH) return true;
  return false;
}

long match_whole(const char* text, std::size_t length, const ReProgram& program) {
  LiveList lists[2];
  LiveList* cur = &lists[0];
  LiveList* next = &lists[1];
  // Every path carries start 0 here; only the set of live nodes matters for a whole-text match.
  add_closure(program, *cur, program.start, 0);
  long last_live = 0;
  for (std::size_t pos = 0; cur->count; ++pos) {
    last_live = long(pos);
    // Example: "ab" over "ab" gives 3. "abc" over "ab" gives 2, since it is still live at the end
    // but without a match. "ab" over "ac" gives 1, since the list empties after position 1.
    if (pos >= length) return has_match(program, *cur) ? long(length) + 1 : last_live;
    next->clear();
    const auto c = static_cast<unsigned char>(text[pos]);
    for (uint32_t k = 0; k < cur->count; ++k) {
      const ReNode& node = program.nodes[cur->node[k]];
      if (accepts(program, node, c)) add_closure(program, *next, node.next, 0);
    }
    std::swap(cur, next);
  }
  return last_live;
}

// Leftmost start at or after `first`: one pass that starts a new path at each
// position, paths with earlier starts taking precedence.
long match_leftmost(const char* text, std::size_t length, const ReProgram& program, std::size_t first) {
  LiveList lists[2];
  LiveList* cur = &lists[0];
  LiveList* next = &lists[1];
  long best = -1;
  for (std::size_t pos = first;; ++pos) {
    // Start a new path here while no match is known yet.
    if (best < 0 && (pos < length || (length == 0 && pos == first))) {
      // A closure that reaches the match node at once is an empty match starting at pos.
      if (add_closure(program, *cur, program.start, long(pos))) best = long(pos);
    }
    if (cur->count == 0 || pos >= length) break;
    next->clear();
    const auto c = static_cast<unsigned char>(text[pos]);
    for (uint32_t k = 0; k < cur->count; ++k) {
      const long start = cur->start[k];
      if (best >= 0 && start >= best) continue;  // cannot improve on the match known
      const ReNode& node = program.nodes[cur->node[k]];
      // A path that consumed c and reached the match node gives a match starting at its own start;
      // the smallest such start wins.
      if (accepts(program, node, c) && add_closure(program, *next, node.next, start))
        if (best < 0 || start < best) best = start;
    }
    std::swap(cur, next);
    if (best >= 0) {  // drop paths that cannot start further left
      bool earlier = false;
      for (uint32_t k = 0; k < cur->count; ++k) earlier |= cur->start[k] < best;
      // Only paths started before best could still end in a match further left; once none remain,
      // best is final.
      if (!earlier) break;
    }
  }
  return best;
}

ReNode* node_at(ReBuilder& b, int index) {
  // Returns null for -1 or an index past the end; re_repeat takes null as malformed.
  return index >= 0 && std::size_t(index) < b.program.nodes.size() ? &b.program.nodes[std::size_t(index)] : nullptr;
}

void emit(ReBuilder& b, uint8_t kind, uint8_t operand) {
  ReNode node;
  node.kind = kind;
  node.operand = operand;
  // Each node falls through to the index after it, so items emitted one after another run in
  // sequence, and the last one reaches the match node that re_finish appends.
  node.next = uint8_t(b.program.nodes.size() + 1);
  b.program.nodes.push_back(node);
}

}  // namespace

void re_init(ReBuilder& builder) {
  builder = ReBuilder{};
  builder.pass = 1;
  builder.node_count = 1;  // the match node
}

ReStatus re_alloc(ReBuilder& builder) {
  if (builder.malformed || !builder.open_groups.empty()) return ReStatus::Malformed;
  // The limit keeps every index within 8 bits, leaving 255 for kNoIndex.
  if (builder.node_count + builder.repetition_count > kReMaxNodes) return ReStatus::TooLarge;
  builder.program = ReProgram{};
  builder.program.counted = builder.node_count + builder.repetition_count;
  builder.program.set_count = builder.set_count;
  builder.program.sets.reserve(builder.set_count);
  builder.program.nodes.reserve(builder.node_count);
  builder.pass = 2;
  // In pass 1, last_item only recorded whether an item existed, so it is reset before real indices
  // are stored.
  builder.last_item = -1;
  builder.last_item_empty = false;
  return ReStatus::Ok;
}

void re_char(ReBuilder& builder, int value) {
  builder.last_item_empty = false;
  if (builder.pass == 1) {
    ++builder.node_count;
    // In pass 1, any non-negative value tells re_repeat that an item exists; 0 serves for all.
    builder.last_item = 0;
    return;
  }
  builder.last_item = int(builder.program.nodes.size());
  if (value == kReAnyChar) emit(builder, RE_ANY, 0);
  else emit(builder, RE_CHAR, uint8_t(value));
}

void re_set(ReBuilder& builder, const ReSet& map) {
  builder.last_item_empty = false;
  if (builder.pass == 1) {
    ++builder.node_count;
    ++builder.set_count;
    builder.last_item = 0;
    return;
  }
  builder.last_item = int(builder.program.nodes.size());
  emit(builder, RE_SET, uint8_t(builder.program.sets.size()));
  builder.program.sets.push_back(map);
}

void re_open(ReBuilder& builder) {
  // Pass 1 counts from 1 because of the match node, so its group indices are one above pass 2's.
  // re_close only compares an index with the count at close time, so the offset cancels.
  const uint32_t index = builder.pass == 1 ? builder.node_count : uint32_t(builder.program.nodes.size());
  if (builder.pass == 1) ++builder.node_count;
  else emit(builder, RE_EMPTY, 0);
  builder.open_groups.push_back(index);
  builder.last_item = -1;  // a repetition right after "(" has nothing to repeat
}

void re_close(ReBuilder& builder) {
  if (builder.open_groups.empty()) {
    builder.malformed = true;
    return;
  }
  const uint32_t group = builder.open_groups.back();
  builder.open_groups.pop_back();
  const uint32_t emitted = builder.pass == 1 ? builder.node_count : uint32_t(builder.program.nodes.size());
  builder.last_item = int(group);
  // Example: a group opened at count 5 raises the count to 6. If it is still 6 at ")", nothing was
  // emitted inside, and re_repeat refuses to repeat it.
  builder.last_item_empty = emitted == group + 1;  // nothing inside
}

void re_repeat(ReBuilder& builder, char kind) {
  if (builder.last_item < 0 || builder.last_item_empty || (kind != '*' && kind != '+' && kind != '?')) {
    builder.malformed = true;
    return;
  }
  if (builder.pass == 1) {
    ++builder.node_count;
    ++builder.repetition_count;
    return;
  }
  ReNode* first = node_at(builder, builder.last_item);
  if (!first) {
    builder.malformed = true;
    return;
  }
  // a is the item's first node; x is the index the added node gets at the end of the list.
  const auto a = uint8_t(builder.last_item);
  const auto x = uint8_t(builder.program.nodes.size());
  ReNode added;
  // The item's last node already falls through to index x. A split there loops back to a
  // (preferred) or goes on to x + 1.
  if (kind == '+') {
    added.kind = RE_SPLIT;
    added.next = a;
    added.alt = uint8_t(x + 1);
  } else {
    // The item's first node moves to x and its old slot becomes a split, so jumps to the item
    // reach the split without renumbering. The split enters at first->next (x itself for a
    // one-node item) or skips to x + 1. The moved node loops back for '*' or goes on for '?'.
    added = *first;
    added.next = kind == '*' ? a : uint8_t(x + 1);
    ReNode split;
    split.kind = RE_SPLIT;
    split.next = first->next;
    split.alt = uint8_t(x + 1);
    *first = split;
  }
  builder.program.nodes.push_back(added);
}

ReStatus re_finish(ReBuilder& builder, ReProgram& program) {
  if (builder.pass != 2 || builder.malformed || !builder.open_groups.empty()) return ReStatus::Malformed;
  ReNode match;
  match.kind = RE_MATCH;
  // These successors are never followed: add_closure keeps the match node without expanding it and
  // skips indices past the end.
  match.next = uint8_t(kNoIndex);
  match.alt = uint8_t(kNoIndex);
  builder.program.nodes.push_back(match);
  if (builder.program.nodes.size() > kReMaxNodes) return ReStatus::TooLarge;
  builder.program.start = 0;
  program = std::move(builder.program);
  builder.program = ReProgram{};
  builder.pass = 0;
  return ReStatus::Ok;
}

void re_prefix(const ReProgram& program, char* buffer, std::size_t size) {
  if (size == 0) return;
  std::size_t n = 0;
  uint32_t i = program.start;
  // Only a chain of literal nodes from the start counts. Example: "ab*c" gives "a", because the
  // '*' turned the slot after 'a' into a split.
  while (n + 1 < size && i < program.nodes.size() && program.nodes[i].kind == RE_CHAR) {
    buffer[n++] = char(program.nodes[i].operand);
    i = program.nodes[i].next;
  }
  buffer[n] = '\0';
}

long re_match(const char* text, std::size_t length, const ReProgram& program, int mode) {
  if (program.nodes.empty()) return mode == 0 ? 0 : -1;
  if (mode == 0) return match_whole(text, length, program);
  return match_leftmost(text, length, program, 0);
}

// --- pattern languages

namespace {

using Emitter = bool (*)(ReBuilder&, std::string_view);

ReStatus compile(std::string_view pattern, Emitter emitter, ReProgram& program) {
  ReBuilder builder;
  re_init(builder);
  // Only the pass-1 result is checked. Pass 2 repeats the same calls over the same pattern, so its
  // result is the same.
  if (!emitter(builder, pattern)) return ReStatus::Malformed;
  ReStatus status = re_alloc(builder);
  if (status != ReStatus::Ok) return status;
  emitter(builder, pattern);
  return re_finish(builder, program);
}

bool emit_glob(ReBuilder& b, std::string_view pattern) {
  for (char c : pattern) {
    if (c == '*') {
      re_char(b, kReAnyChar);
      re_repeat(b, '*');
    } else if (c == '?') {
      re_char(b, kReAnyChar);
    } else {
      re_char(b, static_cast<unsigned char>(c));
    }
  }
  return true;
}

// Parses a set starting after its "["; returns the position after its "]",
// or npos when the set is not closed.
std::size_t parse_set(std::string_view e, std::size_t i, ReSet& set) {
  // A "]" right after "[" is a member, and "a-]" means 'a', '-' and the closing bracket. Example:
  // "[]a]" is the set of ']' and 'a'.
  set.fill(0);
  auto add = [&set](unsigned c) { set[c >> 5] |= 1u << (c & 31); };
  bool first = true;
  while (i < e.size()) {
    const auto c = static_cast<unsigned char>(e[i]);
    if (c == ']' && !first) return i + 1;
    first = false;
    if (i + 2 < e.size() && e[i + 1] == '-' && e[i + 2] != ']') {
      const auto last = static_cast<unsigned char>(e[i + 2]);
      for (unsigned k = c; k <= last; ++k) add(k);  // empty when last < c
      i += 3;
    } else {
      add(c);
      i += 1;
    }
  }
  return std::string_view::npos;
}

bool emit_search(ReBuilder& b, std::string_view e) {
  int depth = 0;
  bool produced = false;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const char c = e[i];
    switch (c) {
      case '(':
        re_open(b);
        ++depth;
        produced = true;
        break;
      case ')':
        if (depth == 0) return produced;  // the rest is ignored
        re_close(b);
        --depth;
        break;
      case '*':
      case '+':
      case '?':
        // Repetitions do not set produced, so an expression of repetitions alone is refused here
        // as well as by the builder.
        re_repeat(b, c);
        break;
      case '.':
        re_char(b, kReAnyChar);
        produced = true;
        break;
      case '[': {
        ReSet set;
        const std::size_t end = parse_set(e, i + 1, set);
        if (end == std::string_view::npos) return false;
        re_set(b, set);
        produced = true;
        // end lies past the "]"; one less because the loop adds one.
        i = end - 1;
        break;
      }
      case '\\':
        // A final backslash escapes nothing and is dropped.
        if (i + 1 >= e.size()) return produced && depth == 0;
        re_char(b, static_cast<unsigned char>(e[++i]));
        produced = true;
        break;
      default:
        re_char(b, static_cast<unsigned char>(c));
        produced = true;
        break;
    }
  }
  return produced && depth == 0;
}

}  // namespace

ReStatus re_compile_glob(std::string_view pattern, ReProgram& program) {
  return compile(pattern, emit_glob, program);
}

bool re_glob_matches(const ReProgram& program, std::string_view name) {
  // Only a whole-name match returns length + 1; any other result is a position.
  return re_match(name.data(), name.size(), program, 0) == long(name.size()) + 1;
}

ReStatus re_compile_search(std::string_view expression, ReProgram& program) {
  return compile(expression, emit_search, program);
}

long re_search(const ReProgram& program, std::string_view text) {
  char prefix[30];
  // A 30-byte buffer holds up to 29 prefix characters and the NUL.
  re_prefix(program, prefix, sizeof prefix);
  const std::size_t n = std::strlen(prefix);
  std::size_t first = 0;
  if (n) {
    // Every match begins with the prefix, so none can start before its first occurrence.
    // match_leftmost carries on from there by itself, past later occurrences too.
    const std::size_t hit = text.find(std::string_view(prefix, n));
    if (hit == std::string_view::npos) return -1;
    first = hit;
  }
  return match_leftmost(text.data(), text.size(), program, first);
}

}  // namespace zel
