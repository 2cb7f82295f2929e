// The object decoder: option letters, the per-file report and the program's
// run. The report goes to one stream, diagnostics through tool_message.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "objfmt/zof.h"

namespace zel {

enum DeczofSelection : unsigned {
  kSelDeclarations = 1,
  kSelContents = 2,
  kSelSymbols = 4,
  kSelStrings = 8,
  kSelDebug = 16,
  kSelBrief = 32,
  kSelRelocations = 64,
  kSelDisassembly = 128,
};

struct DeczofOptions {
  unsigned selection = 0;
  bool help = false;
  std::vector<std::string> files;
};

// Reads the arguments after the program name. Option messages are issued
// here; the caller prints the usage text and stops for help.
DeczofOptions parse_deczof_options(int argc, char** argv);

void print_deczof_usage(std::FILE* out, const char* program);

// What the listings of one area receive.
struct AreaListing {
  const ZofView* object;
  uint32_t index;          // 0-based area index
  const AreaView* area;
  uint32_t display_address;
  std::FILE* err = stderr;  // error lines of the debug listing
};

struct DeczofReport {
  std::FILE* out;
  unsigned selection;
  std::FILE* err = stderr;  // error lines of the debug listing
};

enum class DecodeResult { Ok, Failed };

// Prints the report for one file already read into memory.
DecodeResult decode_object(const DeczofReport& report, const std::string& name, std::span<const uint8_t> file);

// Reads and prints one file (open, read and recognition failures reported).
DecodeResult decode_file(const DeczofReport& report, const std::string& name);

// Prints a name from the string table with the report's escapes; returns
// the number of characters written.
std::size_t print_string(std::FILE* out, const StringTable& strings, uint32_t offset);

// The code listing (disassembly) and the debug listing of one area.
void print_code_listing(std::FILE* out, const AreaListing& listing);
void print_debug_listing(std::FILE* out, const AreaListing& listing);

// The whole program; returns the exit status.
int deczof_main(int argc, char** argv);

}  // namespace zel
