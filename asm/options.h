// Run settings of the assembler and the reading of them: defaults, the
// configuration block, the command line with its -VIA files, and the help
// text. Nothing here assembles; files named on the command line that must be
// opened while the line is read (dependency, listing, errors) are opened here
// and handed over in `CommandLine`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/config_block.h"

namespace zel::as {

enum class Cpu : uint8_t { Zel6 = 6, Zel7 = 7, Zel7m = 135 };

struct AsmSettings {
  bool big_endian = false;
  bool pc32 = true;          // ZPCS /32bit
  bool swst = true;          // ZPCS /swst
  bool reentrant = false;    // ZPCS /reent
  bool zpcs_names = true;    // a1..sp defined
  Cpu cpu = Cpu::Zel6;
  unsigned page_width = 79;
  unsigned page_length = 66;
  bool listing = false;
  std::string listing_file;  // empty: standard output
  bool terse = true;
  bool xref = false;
  bool cache = true;
  uint32_t max_cache = 8388608;
  bool escapes = true;
  bool warnings = true;
  bool debug = false;
  std::vector<std::string> include_dirs;
  std::vector<std::string> predefines;  // directive lines, in command-line order
  bool depend = false;
  std::string depend_file;  // "-" is standard output
  std::string errors_file;
  std::string source_file;
  std::string object_file;
};

// Files opened while the command line is read. The owner closes them.
struct CommandLineFiles {
  std::FILE* depend = nullptr;   // stdout when "-"
  std::FILE* listing = nullptr;  // stdout when no file was named
  std::FILE* errors = nullptr;
  std::FILE* shared_out = nullptr;  // the caller's standard output: used for "-", never closed here
  void close_all();
};

enum class CommandLineResult { Ok, Rejected, HelpShown };

// Applies the six option bytes of the block (tool id 2).
void apply_config_block(const ConfigBlock& block, AsmSettings& settings);

// Reads the arguments (without the program name) into settings. Plain
// messages go to `err`; the help text goes to `out` with `program` in it.
CommandLineResult parse_command_line(const std::vector<std::string>& args, const char* program,
                                     AsmSettings& settings, CommandLineFiles& files, std::FILE* out,
                                     std::FILE* err);

void print_help(std::FILE* out, const char* program);
void print_banner(std::FILE* out);

// True when the name's extension is the source class letter "s" (any case).
bool is_source_class(const std::string& name);
// The object name for a source of the source class: its root with ".o", in
// the current directory.
std::string object_name_for(const std::string& source);

// Splits the text of a -VIA file into words (quotes group, and are dropped).
std::vector<std::string> split_via_words(const std::string& text);

constexpr int kMaxViaDepth = 16;

}  // namespace zel::as
