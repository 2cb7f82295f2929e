// What pass 1 learnt about each line, kept so that pass 2 need not learn it
// again: where the line ends in its file, where its comment starts, its
// label, and what it was (nothing to do, a directive, a macro call, an
// instruction with its mnemonic, or an instruction whose word was already
// finished in pass 1 because nothing in it can change between the passes).
// Pass 2 finds a line's record by the line's place in the pass and takes it
// only when the record was made at the same place of the same text (for a
// macro's line: in the expansion by the same, replayed, call) and the state
// the record relies on is the same again; otherwise the line is read as
// usual. This file holds the plain records only; source.cpp and line.cpp
// make and replay them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::as {

struct DirectiveDef;
class SourceText;

struct LineRecord {
  enum class Kind : uint8_t {
    None,         // read as usual in pass 2
    Empty,        // blank or comment only, perhaps with a label
    Directive,    // `def` with its operands
    Instruction,  // the mnemonic: cls, cond, flags and the template in `word`
    Finished,     // the finished word, and where it was made (`at`)
    MacroCall,    // a macro's name (the word after the label) with its operands
    Literal,      // a literal load: its word without the offset, and the pool
                  // entry it asks for in LineRecords::literals at `label_number`
    Skipped,      // met while skipping, and no directive obeyed then: passed
                  // over while pass 2 skips there too
  };
  // Flags: the mnemonic's forms, and the label's kind (LineLabel::Kind) in
  // the bits of kLabelKind.
  // kReloc: a Finished word with a relocation, kept in LineRecords::relocs
  // at `label_number` (such a line has no local label).
  // kKept: a directive whose first expression's value pass 1 kept (see
  // keep_value in asm/expr.cpp): the value in `word`, logical with kKeptLogical; read from
  // the variable whose symbol is in `cls` (low byte) and `cond` (high byte),
  // none when 0xFFFF, which held `label_number` then (logical with
  // kKeptFromLogical). Such a line has no local label.
  enum Flags : uint8_t {
    kStackForm = 1,
    kPrecision = 2,
    kLabelKindShift = 2,
    kLabelKind = 3 << kLabelKindShift,
    kReloc = 16,
    kKept = 32,
    kKeptLogical = 64,
    kKeptFromLogical = 128,
  };
  struct At {
    uint32_t location;  // the location before the line
    uint32_t area;      // the area it was assembled in
  };

  union {
    const DirectiveDef* def = nullptr;  // Directive
    At at;                              // Finished
  };
  uint32_t start = 0;         // the line's first byte in its text
  uint32_t word = 0;          // Instruction: the template; Finished: the word
  uint32_t label_number = 0;  // a local label's number
  uint16_t text = 0;          // LineRecords::texts index of the text read
  uint16_t raw = 0;           // bytes of text the line takes, its end included;
                              // a macro's line: places in the pass after its call
  uint8_t len = 0;            // length of the line as read
  uint8_t comment = 0;        // where the comment starts (len when none)
  uint8_t operands = 0;       // where the operands start in the working copy
  Kind kind = Kind::None;
  uint8_t label_len = 0;      // a named label's length (it starts in column 1)
  uint8_t cls = 0, cond = 14, flags = 0;

  uint8_t label_kind() const { return uint8_t((flags & kLabelKind) >> kLabelKindShift); }
};
// One for every line of pass 1: kept small.
static_assert(sizeof(LineRecord) <= 32);

// An opcode word as the line processor found it: a directive, an
// instruction's mnemonic, or neither (a macro's name or an unknown word).
// Kept by the word's text so that each word is looked up once.
struct OpcodeWordSlot {
  enum Kind : uint8_t { kEmpty, kDirective, kInstruction, kNeither };
  uint64_t key = 0;  // the word's bytes, its length and the dialect; 0 when empty
  const DirectiveDef* def = nullptr;
  uint32_t word = 0;
  uint8_t kind = kEmpty, cls = 0, cond = 0, flags = 0;
};
constexpr std::size_t kOpcodeWordSlots = 256;

// The relocation of a finished word (an imported symbol's or another
// area's), as the encoder gave it.
struct RecordedReloc {
  uint8_t kind = 0;  // Reloc::Kind
  uint32_t symbol = 0;
  uint32_t area = 0;
};

// The pool entry a literal load asks for (a LiteralRequest's fields).
struct RecordedLiteral {
  uint8_t kind = 0;  // LiteralEntry::Kind
  bool known = true;
  uint32_t value = 0, value2 = 0, symbol = 0, ref_area = 0;
};

struct LineRecords {
  bool enabled = true;              // cleared by tests to compare with the plain path
  std::vector<LineRecord> lines;    // by the line's place in pass 1
  // The texts the records point into, kept alive so that no other text can
  // take their address; pass 2 reuses one when it reads the same file again.
  std::vector<std::shared_ptr<const SourceText>> texts;
  std::vector<RecordedReloc> relocs;  // of finished words (LineRecord::kReloc)
  std::vector<RecordedLiteral> literals;  // of literal loads (Kind::Literal)
  LineRecord* note = nullptr;       // pass 1: the record of the line being processed
  // A directive line's record while its handler runs, until its first
  // expression is read: pass 1 may keep that expression's value in it, pass
  // 2 may take it from there.
  LineRecord* first_expression = nullptr;
  // Pass 1, while that expression is evaluated: what it reads.
  struct ValueLog {
    bool active = false;
    bool impure = false;  // something besides numbers, strings and variables
    int variables = 0;
    uint32_t symbol = 0, value = 0;
    bool logical = false;
  } log;
  // Records are kept for at most this many lines: a base, and one for every
  // 8 bytes of the texts recorded from, so that a run that reads far more
  // lines than its texts hold (a file that includes itself, a long loop)
  // does not keep a record for each; the lines beyond are read as usual.
  static constexpr std::size_t kBaseLimit = 65536;
  std::size_t base_limit = kBaseLimit;  // lowered by tests to reach the limit
  std::size_t limit = kBaseLimit;
  uint64_t replayed = 0;            // lines pass 2 took from their records

  // Lets go of the records and their memory (the count of replays stays).
  void release() {
    std::vector<LineRecord>().swap(lines);
    std::vector<RecordedReloc>().swap(relocs);
    std::vector<RecordedLiteral>().swap(literals);
    texts.clear();
    note = nullptr;
    first_expression = nullptr;
    limit = base_limit;
  }
  OpcodeWordSlot words[kOpcodeWordSlots];
};

}  // namespace zel::as
