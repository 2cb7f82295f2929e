// A small regular-expression engine: a two-pass builder turns a pattern into
// a node program (pass 1 counts, pass 2 emits), and a matcher simulates all
// paths of the program at once, either over a whole text (mode 0) or to find
// the leftmost position where a match starts (mode 1). Two pattern languages
// sit on top: name globs (`*`, `?`) and search expressions (groups, `* + ?`,
// `.`, sets, `\`).
//
// The simulation keeps each node at most once per text position, so its live
// lists are bounded by the node count (at most 254) and closures over
// patterns that can match nothing, such as (a*)*, cannot loop. The program
// keeps such empty loops as written instead of rewriting them: rewriting
// them changes what the pattern matches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zel {

enum ReNodeKind : uint8_t { RE_EMPTY = 0, RE_CHAR = 1, RE_ANY = 4, RE_SET = 8, RE_SPLIT = 16, RE_MATCH = 32 };

struct ReNode {
  uint8_t kind = RE_EMPTY;
  uint8_t operand = 0;  // the character, or the set number
  uint8_t next = 0;
  uint8_t alt = 0;      // second successor of a split
};

// 256 bits: bit (k mod 32) of word (k div 32) is set when character k is a
// member.
using ReSet = std::array<uint32_t, 8>;

struct ReProgram {
  uint32_t counted = 0;    // nodes plus repetitions counted in pass 1
  uint32_t set_count = 0;
  uint32_t start = 0;      // start node
  std::vector<ReSet> sets;
  std::vector<ReNode> nodes;
};

inline constexpr int kReAnyChar = 512;   // re_char value for "any character"
inline constexpr uint32_t kReMaxNodes = 254;  // indices are 8-bit, 255 reserved

enum class ReStatus { Ok, TooLarge, Malformed };

// Builder state; call the same operations in the same order in both passes.
struct ReBuilder {
  int pass = 0;
  uint32_t node_count = 0;       // pass 1
  uint32_t repetition_count = 0; // pass 1
  uint32_t set_count = 0;        // pass 1
  bool malformed = false;        // a repetition with no item, an unbalanced group
  ReProgram program;             // pass 2
  int last_item = -1;            // first node of the last item, -1 when none
  bool last_item_empty = false;  // the last item is a group with nothing inside
  std::vector<uint32_t> open_groups;  // empty nodes of the groups not yet closed
};

void re_init(ReBuilder& builder);
// After pass 1: refuses a malformed pattern or one whose nodes plus
// repetitions exceed 254; otherwise starts pass 2.
ReStatus re_alloc(ReBuilder& builder);
void re_char(ReBuilder& builder, int value);  // 0-255, or kReAnyChar
void re_set(ReBuilder& builder, const ReSet& map);
void re_open(ReBuilder& builder);
void re_close(ReBuilder& builder);
void re_repeat(ReBuilder& builder, char kind);  // '*', '+' or '?'
// Adds the match node and hands over the program.
ReStatus re_finish(ReBuilder& builder, ReProgram& program);

// The characters every match begins with: at most size - 1 of them and a NUL.
void re_prefix(const ReProgram& program, char* buffer, std::size_t size);

// Mode 0: length + 1 when the program matches the whole text, otherwise the
// last position at which any node was live. Mode 1: the leftmost position at
// which a match starts, or -1.
long re_match(const char* text, std::size_t length, const ReProgram& program, int mode);

// Name globs: `*` any run, `?` any one character, everything else itself.
ReStatus re_compile_glob(std::string_view pattern, ReProgram& program);
// True when the glob program matches the whole name.
bool re_glob_matches(const ReProgram& program, std::string_view name);

// Search expressions. A `)` outside any group ends the expression; an
// unclosed group or set, a repetition with nothing before it, a repeated
// empty group and the empty expression are Malformed.
ReStatus re_compile_search(std::string_view expression, ReProgram& program);

// The leftmost match of a search program in text, or -1. Only positions
// where the text begins with the program's literal prefix (up to 29
// characters) are tried.
long re_search(const ReProgram& program, std::string_view text);

}  // namespace zel
