// The ZLF library format, defined once for the linker (which reads it) and
// the librarian (which reads and writes it): a chunk file holding LIB_DIRY
// (the member directory), LIB_TIME, LIB_VRSN (current format), OFL_SYMT (the
// index of the global symbols the members define), OFL_TIME, and one chunk
// per member, each a whole ZOF object. Directory and index entries share
// one layout: {word index, word entry length, word data length, NUL-
// terminated name, zero padding to a word}. Every walk is bounds-checked.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objfmt/chunk_file.h"

namespace zel {

constexpr std::string_view kLibDirectory = "LIB_DIRY";
constexpr std::string_view kLibTime = "LIB_TIME";
constexpr std::string_view kLibVersion = "LIB_VRSN";
constexpr std::string_view kLibSymbols = "OFL_SYMT";
constexpr std::string_view kLibSymbolsTime = "OFL_TIME";
constexpr std::string_view kLibMember = "LIB_MEMB";
constexpr std::size_t kLibEntryHeader = 12;

// Walks LIB_DIRY or OFL_SYMT. `fn(index, name)` is called for every used
// entry (index 0 marks an unused one) and may stop the walk by returning
// false. `positions`, when given, receives every entry's index in order,
// unused ones included. False when an entry does not fit its chunk, is
// shorter than its header, or its name has no NUL inside it, or fn said so.
bool walk_library_entries(ByteView chunk, const std::function<bool(uint32_t, std::string_view)>& fn,
                          std::vector<uint32_t>* positions = nullptr);

// A 48-bit time stamp as two words: the low 32 bits, then the high 16.
uint64_t library_stamp(ByteView chunk);

// Appends one directory or index entry.
void append_library_entry(std::vector<uint8_t>& out, uint32_t index, std::string_view name, uint32_t data_length,
                          ByteOrder order);

struct LibraryMember {
  std::string name;
  std::vector<uint8_t> bytes;  // a whole ZOF object
};

// The names of the global symbols an object defines (attributes bits 1-0 =
// 3), in its symbol table's order; false when it is not a readable ZOF
// object in `order`.
bool object_global_definitions(std::span<const uint8_t> object, ByteOrder order, std::vector<std::string>& names);

// A current-format library of the members in order, with its symbol index
// built from their global definitions, both time stamps `stamp`. False when
// a member is not a readable object in `order` (its index in `bad`).
bool build_library(const std::vector<LibraryMember>& members, ByteOrder order, uint64_t stamp,
                   std::vector<uint8_t>& out, std::size_t* bad = nullptr);

enum class LibraryStatus { Ok, NotChunkFile, NotLibrary, Corrupt };

// Reads a library's members in directory order (used entries only).
LibraryStatus read_library(std::span<const uint8_t> file, ByteOrder& order, std::vector<LibraryMember>& members);

// The symbol index as (member name, symbol) pairs in index order. For an
// old library (no LIB_VRSN) member numbers are LIB_DIRY positions.
LibraryStatus read_library_index(std::span<const uint8_t> file, std::vector<std::pair<std::string, std::string>>& index,
                                 bool& has_index);

}  // namespace zel
