// The state of one zelmake run: options and flags, the file nodes with their
// prerequisites and commands, macros, the suffix list and suffix rules, and
// the directory table. The reader fills it, the planner and the executor read
// and update it. Plain records referenced by index; no globals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel::make {

constexpr unsigned kMaxMacroNesting = 10;
constexpr unsigned kMaxDirectories = 100;
constexpr unsigned kMaxTargetsPerLine = 100;
constexpr unsigned kMaxVpathElements = 100;
constexpr unsigned kMaxTimeStampFailures = 16;
// Commands and VPATH names keep the host command-line limit the makefiles of
// this tool were written for; longer ones are an error, never cut.
constexpr std::size_t kMaxCommandLength = 127;
constexpr std::size_t kMaxVpathNameLength = 127;
// Bounds macro expansion of one line, so that macros referring to each other
// many times over cannot grow a line without end.
constexpr std::size_t kMaxExpandedLine = std::size_t(1) << 20;

constexpr long long kMissing = -1;  // modification time of a file that does not exist

using NodeId = std::uint32_t;
constexpr NodeId kNoNode = ~NodeId(0);

// A block of command lines as written under one rule; targets share it.
struct CommandBlock {
  std::vector<std::string> lines;  // macro references of the makefile already expanded
  unsigned line = 0;               // makefile line of the first command
};
using BlockId = std::int32_t;
constexpr BlockId kNoBlock = -1;

struct Node {
  std::string name;        // host form; becomes the VPATH path when found there
  std::string lookup_name; // the name as entered in the node table
  unsigned directory = 0;  // index into the directory table
  long long time = kMissing;
  std::vector<NodeId> prerequisites;  // in the order made
  BlockId commands = kNoBlock;
  bool is_prerequisite = false;
  bool is_target = false;      // named left of ':' or '::'
  bool double_colon = false;   // has '::' instances
  bool has_single_colon_prereqs = false;
  bool instance = false;       // one '::' line of a target; not found by name
  bool found = false;          // exists on disk (directly or through VPATH)
  bool visited = false;        // made (or tried) in this run
  bool made = false;           // out of date and brought up to date
  bool failed = false;
  bool up_to_date = false;
  bool from_suffix_rule = false;
  bool in_progress = false;    // cycle walks
  bool cycle_checked = false;
  std::int64_t step = -1;      // this node's step in the plan being built, if any
};

struct Macro {
  std::string name;
  std::string text;  // stored unexpanded
};

struct SuffixRule {
  std::string from;  // ".c"
  std::string to;    // ".obj"
  BlockId commands = kNoBlock;
};

struct Options {
  std::string makefile = "Makefile";
  std::string command_file;  // -o
  bool touch = false;        // -t
  bool ignore = false;       // -i, .IGNORE
  bool keep_going = false;   // -k
  bool no_execute = false;   // -n
  bool silent = false;       // -s, .SILENT
  bool query = false;        // -q
  bool verbose = false;      // -v
  bool debug = false;        // -d
  bool unix_names = false;   // .UNIXNAMES
  unsigned jobs = 1;         // -j
  bool help = false;
  std::vector<std::string> targets;  // host form, in the order given
  std::vector<std::pair<std::string, std::string>> definitions;  // name=value
  std::string mflags;
};

struct MakeContext {
  Options options;
  std::FILE* out = stdout;  // echoed commands, reasons, status lines

  std::vector<Node> nodes;
  std::unordered_map<std::string, NodeId> node_index;  // case kept: host names are case-sensitive
  std::vector<CommandBlock> blocks;

  std::vector<Macro> macros;
  std::unordered_map<std::string, std::size_t> macro_index;  // lower-cased name

  std::vector<std::string> suffixes = {".obj", ".c", ".asm", ".f", ".p", ".lst", ".h"};
  std::vector<SuffixRule> suffix_rules;
  BlockId default_commands = kNoBlock;  // .DEFAULT

  std::vector<std::string> directories;
  std::unordered_map<std::string, unsigned> directory_index;

  std::vector<std::string> vpath;  // each ends with '/'
  NodeId default_target = kNoNode;

  long long clock = 0;
  unsigned time_stamp_failures = 0;
  bool cycles_found = false;

  // Set by a failed pass; main prints it through the fatal path.
  std::string fatal_message;
};

}  // namespace zel::make
