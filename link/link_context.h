// The linker's one context per run: the settings from the command line, the
// diagnostics, the input files, the loaded objects, the input and output
// areas, the symbol table, the segments and the outputs being produced. Every
// pass takes it as its first parameter; nothing here is global.
//
// Records are plain structs in vectors, referred to by index. This file only
// declares them; the passes that fill them live in their own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "link/diag.h"
#include "link/symbols.h"
#include "objfmt/chunk_file.h"
#include "objfmt/zof.h"
#include "support/output_file.h"

namespace zel::link {

inline constexpr const char kLinkerName[] = "ZEL Linker";
inline constexpr const char kLinkerVersion[] = " Version 4.46 (Z.E.L.)";
inline constexpr const char kLinkerDate[] = "Dec 16 1993";

enum class OutputKind { None, Zif, Zof, Aout, Bin, Ihf, Rmf, Shl, Dbug };

// Which option spelled a base, for the -SPLIT file-name suffixes.
enum class BaseSpelling { None, RoBase, Base, RwBase, Data };

struct LinkSettings {
  OutputKind kind = OutputKind::None;
  bool bin_with_header = false;  // -BIN with -ZIF
  bool relocatable = false;
  std::optional<uint32_t> workspace;
  uint32_t image_base = 0x8000;
  bool base_given = false;
  BaseSpelling ro_spelling = BaseSpelling::None;
  std::optional<uint32_t> data_base;
  BaseSpelling rw_spelling = BaseSpelling::None;
  bool split = false;
  std::optional<uint32_t> entry;  // -Entry n (address, or offset with entry_area_name)
  std::string entry_area_name;    // obj(area) of -Entry n+obj(area)
  std::string entry_text;         // the -Entry argument as given
  bool debug = false;
  std::string first_area_name, last_area_name;  // -First and -Last obj(area)
  bool keep_unused = false;
  uint32_t match = 0x10;
  bool ignore_case = false;
  std::optional<std::string> unresolved;
  bool dupok = false;
  int verbosity = 0;
  bool map = false, xref = false;
  std::optional<std::string> symbols_file;
  std::optional<std::string> output;
  std::optional<std::string> overlay_file, shl_file;
  bool reentrant = false;
  bool dde = false;
  uint32_t q = 0;
  std::optional<std::string> errors_file, list_file;
  bool edit_given = false;

  // Derived once the arguments are read.
  bool zif_layout() const { return kind == OutputKind::Zif || kind == OutputKind::Rmf || kind == OutputKind::Dbug; }
  bool binary() const { return kind == OutputKind::Bin || kind == OutputKind::Ihf; }
  bool plain_binary() const { return kind == OutputKind::Ihf || (kind == OutputKind::Bin && !bin_with_header); }
  bool partial() const { return kind == OutputKind::Zof || kind == OutputKind::Shl; }
  bool module() const { return kind == OutputKind::Rmf; }
  // A ZIF image proper: its root starts with the 128-byte header.
  bool zif_image() const { return kind == OutputKind::Zif; }
  bool has_header() const { return zif_image() || (kind == OutputKind::Bin && bin_with_header); }
};

enum class Qualifier { None, All, Scan };  // file/a, file/l
enum class FileKind { Unknown, Object, Library };

struct InputFile {
  std::string name;      // as given (qualifier removed)
  Qualifier qualifier = Qualifier::None;
  bool library_mode = false;  // named after -L
  FileKind kind = FileKind::Unknown;
  std::vector<uint8_t> bytes;  // the whole file
};

// An object taking part in the link (a file, or a library member).
struct LoadedObject {
  std::string name;           // file name after its directory, or the member name
  int32_t file = -1;          // input file it came from
  bool member = false;        // a library member
  uint32_t version = kZofVersion;
  std::vector<int32_t> areas;    // per object area: input area, or -1 (dropped)
  std::vector<SymbolId> symbols; // per object symbol
};

enum AreaMark : uint32_t {
  kMarkFirst = 16,
  kMarkLast = 32,
  kMarkOmitted = 64,
  kMarkReached = 128,
  kMarkOldRules = 256,
  kMarkSharedData = 512,  // selected by a `+` line of a shared-library description
};

struct InputArea {
  std::string name;
  int32_t object = -1;        // -1: made by the linker
  ByteView contents;          // initialised contents (file bytes)
  std::vector<uint8_t> owned; // contents of linker-made areas (used when contents is empty)
  ByteView relocs;            // 8-byte directives
  uint32_t attributes = 0;    // attribute bits | alignment
  uint32_t size = 0;
  uint32_t index_in_object = 0;
  uint32_t seq = 0;           // creation order, from 1
  uint32_t base = 0;          // from the object (absolute areas)
  uint32_t marks = 0;         // AreaMark bits
  int32_t out_area = -1;
  uint32_t address = 0;
  uint32_t padding = 0;
  std::vector<int32_t> refs;  // areas its directives refer to
  int32_t segment = 0;        // overlaid image: the segment it is placed in
  int32_t overlay_assigned = -1;  // segment the overlay description gave it
  std::string out_name;       // the output area it joins, when not its own name

  uint32_t attrs() const { return attributes & ~kAreaAlignMask; }
  bool is(uint32_t bit) const { return (attributes & bit) != 0; }
  bool omitted() const { return marks & kMarkOmitted; }
  uint32_t reloc_count() const { return uint32_t(relocs.size / kRelocSize); }
  const uint8_t* data() const { return contents.data ? contents.data : owned.data(); }
  std::size_t data_size() const { return contents.data ? contents.size : owned.size(); }
};

struct OutputArea {
  std::string name;
  int32_t segment = 0;
  uint32_t attributes = 0;    // of its first input area (alignment: the largest)
  uint32_t address = 0;
  uint32_t size = 0;
  uint32_t number = 0;
  bool conflict_reported = false;
  std::vector<int32_t> inputs;  // in layout order
  uint32_t reloc_count = 0;     // partial link: output directives
  bool is(uint32_t bit) const { return (attributes & bit) != 0; }
};

struct Segment {
  std::string file_name;
  std::vector<int32_t> areas;        // input areas, sorted
  std::vector<int32_t> out_areas;    // output areas, sorted
  std::unordered_map<std::string, int32_t> out_by_key;
  uint32_t base = 0;
  uint32_t ro_start = 0, ro_size = 0, rw_start = 0, rw_size = 0;
  uint32_t zi_start = 0, zi_size = 0, dbg_start = 0, dbg_size = 0;
  // Overlaid images. Root: extra_rw holds the overlay tables. Overlay
  // segments: their name, partition, number of table entries, table address
  // in the root and limit (the end of their areas, before the branch table).
  uint32_t extra_rw = 0;
  std::string name;
  int32_t partition = -1;
  uint32_t entries = 0, table_address = 0, limit = 0;
};

// Overlay segments sharing one address range, in order of creation.
struct Partition {
  std::vector<int32_t> segments;
  uint32_t start = 0, size = 0;
};

// A shared-library link: the library's name and image file, its EFT with
// the parameter block, and what the linker made for the stub. Segment 0 is
// the stub, segment 1 the library.
struct EftEntry {
  SymbolId symbol = kNoSymbol;
  uint32_t size_class = 8;  // 16 for an entry named in the object-qualified form
};
// Named in the EFT at all; in the object-qualified form; in the plain form.
enum EftMark : uint8_t { kEftNamed = 1, kEftQualified = 2, kEftPlain = 4 };

struct SharedLibrary {
  std::string library, image_file;
  std::vector<uint8_t> params;
  bool data_words = false;          // a `+` line was given: the SHL$$data words
  std::vector<EftEntry> eft;
  std::vector<int32_t> eft_index;   // per symbol, -1 when none
  std::vector<uint8_t> eft_marks;   // per symbol, EftMark bits
  int32_t veneer_object = -1;
  int32_t veneer_code = -1, veneer_data = -1;  // input areas of "<anon>"
  SymbolId limit_symbol = kNoSymbol;           // sb$$interLUdata$$Limit
  int32_t first_zero = -1, first_copy = -1;    // the first split pair
  // Per area: for another library's stub data (not placed here), the
  // name$$Base reference that stands for it.
  std::vector<SymbolId> stub_data_base;
  uint32_t split_size = 0;
};

// Templates a special first object may replace.
struct Templates {
  std::vector<uint8_t> zif_header;   // 128 bytes, in file order of its object
  std::vector<uint8_t> zif_reloc;
  std::vector<uint8_t> module_reloc;
};

// A file the output step produces, built whole in memory.
struct OutputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct LinkContext {
  LinkSettings settings;
  Diag diag;
  std::string program = "zellink";
  std::FILE* listing = stdout;  // map, cross-reference, "-" symbol listing

  std::vector<InputFile> files;
  bool order_fixed = false;
  uint32_t first_word = 0;      // the first chunk file's first word as read
  ByteOrder order = ByteOrder::Little;

  std::vector<LoadedObject> objects;
  std::vector<InputArea> areas;
  std::unordered_map<std::string, int32_t> common_areas;  // by name
  SymbolTable symbols;
  // Globals whose library-search mark was set again after they were created
  // (a weak reference met a strong one), for library scans that look at
  // each symbol only once.
  std::vector<SymbolId> search_renewed;
  std::vector<OutputArea> out_areas;
  std::vector<Segment> segments;
  Templates templates;
  // Overlaid images: partitions, and per symbol its index in its segment's
  // overlay table (-1: none); empty when not overlaid.
  std::vector<Partition> partitions;
  std::vector<int32_t> overlay_entry;
  uint32_t overlay_tables_address = 0;
  uint32_t partitions_size = 0;
  SharedLibrary shl;  // -SHL links only

  bool special_seen = false;
  bool absolute_base_seen = false;     // the first object file has been examined
  bool debug_areas_seen = false;
  bool source_debug = false;     // debug areas present in the output
  int32_t entry_area = -1;
  uint32_t entry_offset = 0;
  int32_t entry_object = -1;
  bool entry_from_option = false;  // -Entry n+obj(area) chose the entry area

  // Output step: the files produced; every name the output takes (all
  // pieces of a -SPLIT output), and the one being produced, for the removal
  // of garbage output after an error.
  std::vector<OutputFile> outputs;
  std::vector<std::string> output_names;
  std::string open_output;
  bool output_started = false;
  // Host names and identities of the files this run opened for writing:
  // only these are ever removed.
  std::vector<std::pair<std::string, CreatedOutput>> created_outputs;
  std::vector<uint32_t> runtime_relocs;  // offsets of marked fields
  std::vector<int32_t> output_symbol;    // partial link: output number per symbol, or -1
  uint32_t module_code_address = 0;

  // Fuzzing and benchmarks: build the outputs but write no file.
  bool outputs_in_memory_only = false;
  // Files actually created on disk (main removes them on a fault).
  void (*on_file_created)(const char* name) = nullptr;
};

}  // namespace zel::link
