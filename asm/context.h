// The state of one assembly run, passed explicitly to every pass and helper:
// settings, diagnostics, the input (files, macro expansions and the shared
// structure stack), the symbol table, areas with their contents, literal
// pools, local labels and the listing options. Plain records only; the
// behaviour lives in the files that own each piece.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asm/lexer.h"
#include "asm/line_records.h"
#include "asm/options.h"
#include "asm/source_text.h"
#include "asm/symbols.h"
#include "objfmt/zsd.h"
#include "support/file_io.h"
#include "support/output_file.h"

namespace zel::as {

// ---- Host file access ------------------------------------------------------
// Reading sources and creating the object go through this table of
// operations so that tests and the fuzz target can run on an in-memory file
// system.
class FileHost {
 public:
  virtual ~FileHost() = default;
  virtual ReadStatus read(const std::string& host_name, std::string& out) = 0;
  // A source's text: by default read(), held as read.
  virtual ReadStatus read_text(const std::string& host_name, std::shared_ptr<const SourceText>& out);
  virtual std::FILE* create(const std::string& host_name) = 0;
  virtual void remove(const std::string& host_name) = 0;
};

// The real file system. Removal takes only the regular file this run
// created or truncated (never a device, FIFO, directory or link named as
// the object).
class HostFiles : public FileHost {
 public:
  ReadStatus read(const std::string& host_name, std::string& out) override;
  // A regular file is mapped (see SourceText); anything else is read.
  ReadStatus read_text(const std::string& host_name, std::shared_ptr<const SourceText>& out) override;
  std::FILE* create(const std::string& host_name) override;
  void remove(const std::string& host_name) override;

 private:
  std::map<std::string, CreatedOutput> created_;
};

// ---- Diagnostics -----------------------------------------------------------
enum class Severity : uint8_t { Plain, Warning, Error, Fatal };

struct Diagnostics {
  std::FILE* err = stderr;
  bool show_warnings = true;
  unsigned long errors = 0;
  unsigned long warnings = 0;
  bool terminated = false;  // fatal error, too many errors, or storage exhausted
  int terminate_status = 8;
  bool quiet = false;       // while a predefinition runs: its failure is reported as a whole
  bool quiet_failed = false;
  bool quiet_reported = false;  // anything at all was reported while quiet
  std::vector<std::string> listing_notes;  // "***** " copies for the listing
  bool keep_notes = false;
  // A second place the next message is about (a construct left open),
  // printed on its own line after the location; cleared by that message.
  std::string aside;
};

// ---- Input -----------------------------------------------------------------
enum class Dialect : uint8_t { Undecided, Native, Aout };
enum class OutputStyle : uint8_t { Undecided, Zof, Aout };

struct InputFrame {
  enum class Kind : uint8_t { None, File, Macro };
  Kind kind = Kind::None;
  std::shared_ptr<const SourceText> text;
  std::size_t pos = 0;
  uint32_t line = 0;             // physical lines read so far
  std::size_t line_start = 0;    // where the current logical line began
  uint32_t line_before = 0;      // the counter before the current line
  bool ended = false;            // END, or a fault that ends the file
  bool is_main = false;          // the main source file (END there ends the pass)
  std::string name;              // file name as opened, or the macro's name
  uint32_t expansion = 0;        // macro expansions: index into AsmContext::expansions
  // Macro expansions: the place in the pass of the line that called it, and
  // whether that line was replayed from its pass-1 record (so that the
  // arguments, and the lines they make, are pass 1's).
  uint64_t call_line = 0;
  bool args_as_recorded = false;
};

enum class StructType : uint8_t { Cond = 0, While = 1, Get = 2, Macro = 3 };

struct StructEntry {
  StructType type = StructType::Cond;
  bool was_assembling = true;
  bool else_seen = false;
  uint32_t listing_opts = 0;
  std::size_t while_pos = 0;
  uint32_t while_line = 0;
  uint32_t iterations = 0;
  InputFrame saved;  // GET and macro entries: the frame to resume
  // The line a conditional or loop was opened on, for "Unmatched
  // conditional or macro".
  uint32_t open_line = 0;
};

constexpr std::size_t kStructStackSize = 256;

// ---- Local (numeric) labels --------------------------------------------------
struct LocalLabelRecord {
  enum class Type : uint8_t { Label, Routine, MacroEntry, MacroExit };
  Type type;
  uint32_t number = 0;
  uint32_t location = 0;
  uint32_t area = 0;
  int depth = 0;  // macro nesting where it was met
};

// ---- Areas, relocations, literal pools ---------------------------------------
enum AreaAttr : uint32_t {
  kAreaAbs = 0x100,
  kAreaCode = 0x200,
  kAreaComDef = 0x400,
  kAreaCommon = 0x800,
  kAreaNoInit = 0x1000,
  kAreaReadOnly = 0x2000,
  kAreaPic = 0x4000,
  kAreaDebug = 0x8000,
  kArea32Bit = 0x10000,
  kAreaReentrant = 0x20000,
  kAreaFp3 = 0x40000,
  kAreaNoSwStackCheck = 0x80000,
  kAreaBased = 0x100000,
};

// What a relocation refers to; the object writer turns it into the word.
struct Reloc {
  enum class Kind : uint8_t {
    PcRelSymbol,   // B/BL, LDR and the like to an imported symbol
    PcRelArea,     // the same to a label of another area (or the own area)
    BasedArea,     // a label of a BASED area
    WordArea,      // a word holding an address of an area
    WordSymbol,    // a word holding an imported symbol
  };
  Kind kind;
  uint32_t offset;       // in the area's contents
  SymbolId symbol = kNoSymbol;
  uint32_t area = 0;     // 1-based
};

struct Area {
  std::string name;
  uint32_t attrs = 0;       // attribute bits; alignment kept apart
  uint32_t alignment = 2;   // as a power of two
  uint8_t base_reg = 0;     // BASED areas
  bool absolute = false;    // ABS or ORG
  uint32_t origin = 0;      // location of the first byte (ORG base)
  uint32_t size = 0;        // fixed at the end of pass 1
  bool code_emitted = false;
  uint32_t resume_location = 0;  // a.out sections: where to go on when re-entered
  bool pass2_started = false;
  bool outgrown = false;       // pass 2 went past the size fixed in pass 1 (reported)
  std::vector<uint8_t> bytes;  // pass 2 contents
  std::vector<Reloc> relocs;   // pass 2
  // Banked-register check: the previous instruction word emitted here.
  bool have_previous = false;
  uint32_t previous_word = 0;
  uint32_t previous_class = 0;
  bool is_code() const { return attrs & kAreaCode; }
  bool is_noinit() const { return attrs & kAreaNoInit; }
  bool is_based() const { return attrs & kAreaBased; }
};

struct LiteralEntry {
  enum class Kind : uint8_t { Constant, Address, Single, Double, Symbol };
  Kind kind = Kind::Constant;
  uint32_t value = 0;       // constant, offset, single bits, double high word
  uint32_t value2 = 0;      // double low word
  SymbolId symbol = kNoSymbol;  // Symbol kind: import, or (with area) a label's area
  uint32_t ref_area = 0;    // Symbol kind: area of a label of another area
  uint32_t area = 0;        // area of the instruction that asked
  bool shareable = false;   // pass 1
  bool used = false;        // pass 2
  bool placed = false;
  uint32_t address = 0;
  uint32_t refs = 0;        // a shareable entry: its value's record in the LiteralIndex
  uint32_t size() const { return kind == Kind::Double ? 8 : 4; }
};

struct LiteralPool {
  uint32_t area = 0;
  bool placed = false;
  uint32_t address = 0;
  std::vector<LiteralEntry> entries;
  std::size_t claim_cursor = 0;  // pass 2: entries before it need no look
};

// Entries holding a value, found by that value: the kind, the words, the
// symbol or area referred to, and the asking area.
struct LiteralKey {
  uint8_t kind;
  uint32_t value, value2, symbol, ref_area, area;
  bool operator==(const LiteralKey&) const = default;
};
// The (pool, entry) places of one value's entries, in that order, each
// with the entry's place in its area as far as it is known (so that a
// look-up need not visit the entries, which lie all over the pools). Most
// values have one entry: it is kept in place, the others beside it.
struct LiteralRef {
  uint32_t pool = 0, entry = 0;
  uint32_t address = 0;
  bool placed = false;
  bool operator<(const LiteralRef& o) const { return pool != o.pool ? pool < o.pool : entry < o.entry; }
};
struct LiteralRefs {
  using Ref = LiteralRef;
  Ref first{};
  std::vector<Ref> more;
  uint32_t count = 0;
  std::size_t front = 0;  // refs before it are out of reach for good

  std::size_t size() const { return count; }
  Ref operator[](std::size_t i) const { return i == 0 ? first : more[i - 1]; }
  Ref& at(std::size_t i) { return i == 0 ? first : more[i - 1]; }
  void push_back(Ref r) {
    if (count++ == 0) first = r;
    else more.push_back(r);
  }
  // Added where it belongs in (pool, entry) order.
  void insert_in_order(Ref r) {
    if (count++ == 0) {
      first = r;
    } else if (r < first) {
      more.insert(more.begin(), first);
      first = r;
    } else {
      more.insert(std::upper_bound(more.begin(), more.end(), r), r);
    }
  }
};

// The references of each value, by key: the records in one vector, found
// through an open-addressing index holding the key's hash (high half) and
// the record's position + 1 (low half; 0 is empty). A look-up settles most
// mismatches in the index and touches one record.
class LiteralIndex {
 public:
  LiteralIndex() : slots_(256, 0) {}
  // The key's references, made empty when the key is new, and their
  // record's number. The reference holds until the next call of this
  // function.
  LiteralRefs& operator[](const LiteralKey& key) {
    uint32_t record;
    return refs(key, record);
  }
  LiteralRefs& refs(const LiteralKey& key, uint32_t& record) {
    const uint32_t h = hash(key);
    std::size_t i = find_slot(key, h);
    if (slots_[i]) {
      record = uint32_t(slots_[i]) - 1;
      return records_[record].second;
    }
    records_.push_back({key, LiteralRefs{}});
    slots_[i] = uint64_t(h) << 32 | uint32_t(records_.size());
    if (records_.size() * 2 > slots_.size()) grow();
    record = uint32_t(records_.size() - 1);
    return records_.back().second;
  }
  LiteralRefs& record(uint32_t number) { return records_[number].second; }
  // Null when the key has no references.
  LiteralRefs* find(const LiteralKey& key) {
    std::size_t i = find_slot(key, hash(key));
    return slots_[i] ? &records_[uint32_t(slots_[i]) - 1].second : nullptr;
  }
  // Every value's references become searchable from their first again.
  void rewind() {
    for (auto& record : records_) record.second.front = 0;
  }

 private:
  static uint32_t hash(const LiteralKey& k) {
    uint64_t h = k.kind;
    for (uint32_t v : {k.value, k.value2, k.symbol, k.ref_area, k.area}) {
      h = (h ^ v) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 32;
    }
    return uint32_t(h);
  }
  std::size_t find_slot(const LiteralKey& key, uint32_t h) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      uint64_t s = slots_[i];
      if (!s || (uint32_t(s >> 32) == h && records_[uint32_t(s) - 1].first == key)) return i;
    }
  }
  void grow() {
    std::vector<uint64_t> bigger(slots_.size() * 2, 0);
    const std::size_t mask = bigger.size() - 1;
    for (uint64_t s : slots_) {
      if (!s) continue;
      std::size_t i = uint32_t(s >> 32) & mask;
      while (bigger[i]) i = (i + 1) & mask;
      bigger[i] = s;
    }
    slots_.swap(bigger);
  }
  std::vector<std::pair<LiteralKey, LiteralRefs>> records_;
  std::vector<uint64_t> slots_;
};

// ---- Line-number records for -g (pass 1) --------------------------------------
struct DebugFragment {
  explicit DebugFragment(ByteOrder order) : items(order, 2) {}
  uint32_t first_line = 0, last_line = 0;
  uint32_t code_start = 0;     // offset in the code area of its first byte
  uint32_t code_size = 0;      // bytes of the completed items
  uint32_t pending_line = 0;   // the latest line: its item is completed by the next
  uint32_t pending_start = 0;  // where that line's bytes began (location)
  uint32_t end = 0;            // the location after the latest line
  zsd::LineEncoder items;
};

struct DebugEntry {
  std::string file;  // as opened
  std::vector<DebugFragment> fragments;
};

struct DebugSection {
  uint32_t area = 0;
  std::vector<DebugEntry> entries;
  std::size_t current = 0;     // entry of the latest line
  bool fragment_open = false;  // its last fragment takes the next line of that file
};

struct DebugRecords {
  std::vector<DebugSection> sections;
  bool open = false;  // the last section's area is the current area
};

// ---- Macros ------------------------------------------------------------------
// A body line split once where the macro's parameters stand, so that an
// expansion puts the line together from pieces instead of searching it.
struct MacroPiece {
  static constexpr int16_t kText = -1, kLabel = -2;
  uint16_t from = 0, len = 0;  // kText: that much of the line as written
  int16_t param = kText;       // else kLabel or the parameter's index
};
struct MacroLine {
  uint32_t start = 0, len = 0;    // the line in the body
  uint32_t first = 0, count = 0;  // its pieces in MacroDef::pieces
  bool dollar = false;            // a '$' in it (else nothing is substituted)
  bool variables = false;         // a '$' stays for variable substitution
};

struct MacroDef {
  std::string name;
  uint32_t line = 0;              // line number of the MACRO line
  std::string label_param;        // without "$"; empty when none
  std::vector<std::string> params;
  std::vector<std::string> defaults;
  std::shared_ptr<const SourceText> body;  // up to and including MEND
  std::vector<MacroLine> lines;   // the body's lines, by their start
  std::vector<MacroPiece> pieces;
};

struct MacroExpansion {
  uint32_t macro = 0;
  std::string label_arg;
  std::vector<std::string> args;
  std::vector<Symbol> locals;  // LCLx variables of this expansion
};

// ---- The run -----------------------------------------------------------------
struct AsmContext;
struct Listing;
// ctx.line (with its end mark) into ctx.work.
void copy_line_to_work(AsmContext& ctx);

struct AsmContext {
  AsmSettings settings;
  FileHost* files = nullptr;
  std::FILE* out = stdout;       // banner, help, "!" messages in pass 2 go to diagnostics
  std::FILE* depend = nullptr;
  std::FILE* listing = nullptr;
  Diagnostics diag;

  int pass = 1;
  Dialect dialect = Dialect::Undecided;
  OutputStyle output = OutputStyle::Undecided;
  bool aout_syntax_used = false;

  // Input.
  InputFrame input;
  std::vector<StructEntry> structs;
  std::vector<std::string> include_prefixes;  // front (back of vector) is searched first
  std::vector<std::string> include_dirs;      // "" then the -I directories
  std::unordered_map<std::string, std::shared_ptr<const SourceText>> cache;
  uint64_t cached_bytes = 0;
  bool end_seen = false;  // END met in the main file this pass
  bool assembling = true;
  // A WEND going back to its WHILE line hands over the iteration count.
  bool while_carry_valid = false;
  std::size_t while_carry_pos = 0;
  uint32_t while_carry = 0;

  // The current line: text as read (for diagnostics and listing) and a
  // working copy cut at the comment.
  // Both have room beyond the longest line for copies in 16-byte steps.
  char line[kMaxLine + 32] = {kEol};
  std::size_t line_len = 0;
  bool line_dollar = false;  // a line read from a file: whether it has a "$"
  char work[kMaxLine + 32] = {kEol};
  bool have_line = false;
  // A replayed line taken without copying it: its text, copied into `line`
  // only when a message needs it (unfold_line).
  const char* folded_line = nullptr;
  uint32_t folded_len = 0;
  std::size_t folded_room = 0;  // bytes of its text readable from folded_line
  bool folded_macro = false;  // a macro's line as written: unfolded, it is substituted

  // Macros.
  std::vector<MacroDef> macros;
  std::unordered_map<std::string, uint32_t> macro_index;
  std::vector<MacroExpansion> expansions;  // innermost last
  MacroExpansion spare_expansion;          // an ended one, whose storage the next reuses
  std::vector<MacroPiece> macro_pieces;    // a line split as it is substituted

  // Symbols and locals.
  SymbolTable symbols;
  std::vector<LocalLabelRecord> local_labels;
  // Label records by number (indices into local_labels, in order).
  std::unordered_map<uint32_t, std::vector<uint32_t>> local_by_number;
  std::size_t local_cursor = 0;   // pass 2: records consumed so far
  int macro_level = 0;
  std::string routine_name;       // of the latest ROUT

  // Areas and location.
  std::vector<Area> areas;   // areas[0] unused; areas are numbered from 1
  uint32_t area = 0;         // current area, 0 before the first AREA
  uint32_t area_count_pass2 = 0;
  uint32_t location = 0;
  bool origin_pending = false;   // ORG before the first AREA
  uint32_t pending_origin = 0;

  // Storage map (^ and #).
  uint32_t map_location = 0;
  bool map_based = false;
  uint8_t map_reg = 0;

  // Literal pools.
  std::vector<LiteralPool> pools;
  std::size_t current_pool = 0;
  LiteralIndex literal_index;

  // Entry point.
  uint32_t entry_area = 0;
  uint32_t entry_offset = 0;

  // Floating point.
  bool fp_used = false;
  bool fp_banned = false;

  // Line numbers for -g.
  DebugRecords debug;

  // Keep labels in the object (KEEP with no operand).
  bool keep_all = false;

  // The object's symbol table, in order: symbols, or area names (is_area).
  struct ObjectSymbol {
    bool is_area;
    uint32_t id;  // SymbolId, or area number
  };
  std::vector<ObjectSymbol> object_symbols;

  // Listing options (bit 0 listing on, 1 conditionals, 2 SET directives,
  // 3 macro expansions, 4 macro calls, 5 MEND/MEXIT, 6 OPT lines).
  uint32_t listing_opts = 0;
  std::string title, subtitle;
  bool listing_new_page = false;
  std::shared_ptr<Listing> lst;  // with -list or -Xref (asm/listing.h)

  // Expression string workspace (per expression).
  char expr_ws[1024];
  std::size_t expr_ws_used = 0;

  // Forward-referencing EQUs of pass 1, resolved once pass 1 has ended.
  struct PendingEqu {
    SymbolId symbol;
    std::string operands;
    uint32_t location;
    uint32_t area;
  };
  std::vector<PendingEqu> pending_equs;

  bool in_predefine = false;

  // Pass-1 line records that pass 2 replays (asm/line_records.h).
  LineRecords records;
  // A trial in pass 1 of an instruction's pass-2 encoding: readers that
  // meet anything whose value may differ in pass 2 (a symbol, the
  // location, a literal, a local label) note it and give up.
  bool trial_encoding = false;
  bool trial_depends = false;

  // Guards against input that would run for ever or exhaust memory:
  // iterations of one WHILE loop; lines processed in one pass (loops and
  // macro expansions included); bytes of one initialised area (pass 2 holds
  // them in memory; zero-initialised areas are limited only by the 32-bit
  // location) and of all initialised areas together.
  uint32_t max_while_iterations = 1000000;
  uint64_t max_lines_per_pass = 10000000;
  uint32_t max_area_size = 64u << 20;
  uint64_t max_object_size = 256u << 20;
  uint64_t lines_this_pass = 0;

  // Object file.
  std::string object_host_name;
  std::FILE* object = nullptr;

  bool relocatable_area() const {
    return area != 0 && !areas[area].absolute;
  }
  Area* current_area() { return area ? &areas[area] : nullptr; }
};

// Called where a reader meets something whose value may differ between the
// passes. During a trial encoding it notes that and returns true, and the
// reader gives up at once (the trial is then thrown away); otherwise false.
inline bool trial_gives_up(AsmContext& ctx) {
  if (!ctx.trial_encoding) return false;
  ctx.trial_depends = true;
  return true;
}

}  // namespace zel::as
