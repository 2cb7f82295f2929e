// The librarian's commands: one row per command letter, each a function
// over the library's members held in memory; the library is written back
// only when a command that changes it has succeeded.
#include "link/librarian.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "objfmt/zlf.h"
#include "support/file_io.h"
#include "support/fname.h"
#include "support/output_file.h"
#include "support/tool_name.h"

namespace zel::lib {
namespace {

constexpr const char* kUsage =
    "Usage: %s command library [file...]\n"
    "\n"
    "Commands:\n"
    "-c library object...   Create the library from the objects\n"
    "-i library object...   Insert objects, replacing members of the same name\n"
    "-d library member...   Delete members\n"
    "-e library member...   Extract members into the current directory\n"
    "-l library             List the members\n"
    "-s library             List the symbol table\n"
    "-h                     Show this help\n"
    "\n"
    "A member is named after its object file's leaf name.\n";

// The state one command works on: the library path, the names after it on the command line, and
// the members held in memory. have_order stays false until a library is loaded or a first object
// is read, so the first object inserted into a new library sets its byte order.
struct Run {
  std::string library;
  std::vector<std::string> names;  // objects or members
  std::vector<LibraryMember> members;
  ByteOrder order = ByteOrder::Little;
  bool have_order = false;
};

using Command = bool (*)(Run&);

// A member's name: the file name after its last '/', '\' or ':'.
std::string member_name_of(const std::string& file) {
  // For example, "lib/sub/a.o" gives cut 7 and the member name "a.o", while a name with no
  // separator is kept whole.
  std::size_t cut = file.find_last_of("/\\:");
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

// Reads the whole library file, then parses it into run.members and run.order. Each failure is
// reported once; NotChunkFile and NotLibrary share one message. On success have_order is set, so
// objects inserted later must match the library's byte order.
bool load_library(Run& run) {
  std::vector<uint8_t> bytes;
  switch (read_whole_file(host_file_name(run.library), bytes)) {
    case ReadStatus::Ok: break;
    case ReadStatus::CannotOpen: tool_message("Can't open %s.", run.library.c_str()); return false;
    case ReadStatus::ReadFailed: tool_message("Error reading file %s.", run.library.c_str()); return false;
  }
  switch (read_library(bytes, run.order, run.members)) {
    case LibraryStatus::Ok: run.have_order = true; return true;
    case LibraryStatus::NotChunkFile:
    case LibraryStatus::NotLibrary: tool_message("%s is not a library file.", run.library.c_str()); return false;
    case LibraryStatus::Corrupt: tool_message("Library %s corrupt.", run.library.c_str()); return false;
  }
  // Reached only for a status outside the cases listed above.
  return false;
}

bool save_library(Run& run) {
  std::vector<uint8_t> bytes;
  std::size_t bad = 0;
  // Centiseconds since 1970: the linker only compares the two stamps.
  uint64_t stamp = uint64_t(std::time(nullptr)) * 100u;
  // On failure, bad holds the index of the member that build_library rejected, which the message
  // names.
  if (!build_library(run.members, run.order, stamp, bytes, &bad)) {
    tool_message("Member %s is not an object file.", run.members[bad].name.c_str());
    return false;
  }
  std::string why;
  if (!write_file_atomically(host_file_name(run.library), bytes, why)) {
    tool_message("Can't write %s: %s.", run.library.c_str(), why.c_str());
    return false;
  }
  return true;
}

// Reads the objects named on the command line into the members, replacing
// members of the same name in place and adding the others at the end.
bool insert_objects(Run& run) {
  for (const std::string& file : run.names) {
    std::vector<uint8_t> bytes;
    if (read_whole_file(host_file_name(file), bytes) != ReadStatus::Ok) {
      tool_message("Can't open %s.", file.c_str());
      return false;
    }
    // A negative result rejects the file; otherwise zero means little-endian and any other value
    // means big-endian, as the two conversions below read it.
    int order = cf_byte_order(bytes.data(), bytes.size());
    std::vector<std::string> defs;
    // The collected definitions are not used here; the call serves only to check that the bytes
    // parse as an object.
    if (order < 0 || !object_global_definitions(bytes, order ? ByteOrder::Big : ByteOrder::Little, defs)) {
      tool_message("%s is not an object file.", file.c_str());
      return false;
    }
    ByteOrder file_order = order ? ByteOrder::Big : ByteOrder::Little;
    // For -c the first object sets the order and every later object must match it; for -i the
    // loaded library's order is the reference.
    if (run.have_order && file_order != run.order) {
      tool_message("%s has the opposite byte order to the library.", file.c_str());
      return false;
    }
    run.order = file_order;
    run.have_order = true;
    std::string name = member_name_of(file);
    bool replaced = false;
    // The loop does not stop at the first match, so every member with this name gets the new
    // bytes. Only a new name is appended, keeping the existing members' order.
    for (LibraryMember& m : run.members)
      if (m.name == name) {
        m.bytes = bytes;
        replaced = true;
      }
    if (!replaced) run.members.push_back({name, std::move(bytes)});
  }
  return true;
}

// No existing library is read, so the members start empty and any file at that path is replaced.
// Two objects with the same leaf name leave only the later one.
bool cmd_create(Run& run) {
  if (run.names.empty()) {
    tool_message("No objects to put in %s.", run.library.c_str());
    return false;
  }
  return insert_objects(run) && save_library(run);
}

bool cmd_insert(Run& run) {
  if (!load_library(run)) return false;
  return insert_objects(run) && save_library(run);
}

// Index of the member called `name`, or -1 (reported).
long find_member(const Run& run, const std::string& name) {
  for (std::size_t i = 0; i < run.members.size(); ++i)
    if (run.members[i].name == name) return long(i);
  tool_message("No member %s in %s.", name.c_str(), run.library.c_str());
  return -1;
}

// Each name is looked up after the earlier deletions, so repeating a name fails the second time.
// Nothing is saved unless every name is found.
bool cmd_delete(Run& run) {
  if (!load_library(run)) return false;
  for (const std::string& name : run.names) {
    long i = find_member(run, name);
    if (i < 0) return false;
    run.members.erase(run.members.begin() + i);
  }
  return save_library(run);
}

// Members are written one at a time, so those written before a failure stay on disk.
bool cmd_extract(Run& run) {
  if (!load_library(run)) return false;
  for (const std::string& name : run.names) {
    long i = find_member(run, name);
    if (i < 0) return false;
    // Only a plain leaf name is written, and only into the current directory.
    const std::string& member = run.members[std::size_t(i)].name;
    if (member.empty() || member == "." || member == ".." || member.find_first_of("/\\:") != std::string::npos) {
      tool_message("Member name %s is not a plain file name.", member.c_str());
      return false;
    }
    std::string why;
    if (!write_file_atomically(member, run.members[std::size_t(i)].bytes, why)) {
      tool_message("Can't write %s: %s.", member.c_str(), why.c_str());
      return false;
    }
  }
  return true;
}

bool cmd_list(Run& run) {
  if (!load_library(run)) return false;
  // The size shown is the byte count of the stored member.
  for (const LibraryMember& m : run.members) std::printf("%-24s %8zu\n", m.name.c_str(), m.bytes.size());
  return true;
}

// load_library validates the file and reports any failure; the index is then read from a second
// read of the whole file. A library without an index gets a message but still succeeds and lists
// nothing.
bool cmd_symbols(Run& run) {
  std::vector<uint8_t> bytes;
  if (!load_library(run)) return false;
  read_whole_file(host_file_name(run.library), bytes);
  std::vector<std::pair<std::string, std::string>> index;
  bool has_index = false;
  if (read_library_index(bytes, index, has_index) != LibraryStatus::Ok) {
    tool_message("Library %s corrupt.", run.library.c_str());
    return false;
  }
  if (!has_index) tool_message("Library %s has no symbol table.", run.library.c_str());
  // The symbol is printed first and the member that defines it second.
  for (const auto& [member, symbol] : index) std::printf("%-32s %s\n", symbol.c_str(), member.c_str());
  return true;
}

// One command letter. takes_names false means the command rejects any argument after the library.
struct CommandRow {
  const char* option;
  Command run;
  bool takes_names;
};

const CommandRow kCommands[] = {
    {"-c", cmd_create, true},  {"-i", cmd_insert, true}, {"-d", cmd_delete, true},
    {"-e", cmd_extract, true}, {"-l", cmd_list, false},  {"-s", cmd_symbols, false},
};

}  // namespace

// argv[1] is the command, argv[2] the library, and the rest are objects or members. Help needs no
// library. The function returns 0 for success and 1 for any failure.
int zellib_main(int argc, char** argv) {
  char program[32];
  program_name(argc > 0 ? argv[0] : nullptr, program, sizeof program, "zellib");
  set_tool_name(program);
  std::string command = argc > 1 ? argv[1] : "";
  if (argc < 2 || command == "-h" || command == "-help") {
    std::printf(kUsage, program);
    return 0;
  }
  for (const CommandRow& row : kCommands) {
    if (command != row.option) continue;
    if (argc < 3) {
      tool_message("No library named, use %s -h for help.", program);
      return 1;
    }
    Run run;
    run.library = argv[2];
    for (int i = 3; i < argc; ++i) run.names.emplace_back(argv[i]);
    // For -l and -s, the first extra argument is reported and nothing is run.
    if (!row.takes_names && !run.names.empty()) {
      tool_message("Unexpected argument %s.", run.names.front().c_str());
      return 1;
    }
    std::fflush(stdout);
    return row.run(run) ? 0 : 1;
  }
  tool_message("Unknown command %s, use %s -h for help.", command.c_str(), program);
  return 1;
}

}  // namespace zel::lib
