// Command line of the object decoder: option letters and the usage text.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "objfmt/deczof.h"
#include "support/tool_name.h"

namespace zel {
namespace {

// One command-line letter: the selection bits it turns on, whether it replaces the selection so
// far instead of adding to it, and its usage line. Parsing and print_deczof_usage both walk
// kOptionLetters, so the table order is the usage order.
struct OptionLetter {
  char letter;
  unsigned bits;
  bool replaces;  // -b replaces everything selected so far
  const char* usage;
};

// In usage order.
constexpr OptionLetter kOptionLetters[] = {
    {'b', kSelBrief | kSelDeclarations, true, "-b   (brief) print only the area declarations\n"},
    {'a', kSelContents | kSelDeclarations, false, "-a   print area contents in hex (=> -d)\n"},
    {'d', kSelDeclarations, false, "-d   print area declarations\n"},
    {'r', kSelRelocations | kSelDeclarations, false, "-r   print relocation directives (=> -d)\n"},
    {'c', kSelDisassembly | kSelDeclarations, false, "-c   disassemble code areas (=> -d)\n"},
    {'g', kSelDebug, false, "-g   print debug areas formatted readably\n"},
    {'s', kSelSymbols, false, "-s   print symbol table\n"},
    {'t', kSelStrings, false, "-t   print string table\n"},
};

// Only whole arguments match, in any case. A bundle such as "-ah" is read letter by letter, and
// its 'h' is an unrecognised flag.
bool is_help(const char* arg) {
  return strcasecmp(arg, "-help") == 0 || strcasecmp(arg, "-h") == 0;
}

}  // namespace

// Help is looked for first, across all arguments, so "-help" returns before any flag is parsed or
// any unknown-flag message is printed.
DeczofOptions parse_deczof_options(int argc, char** argv) {
  DeczofOptions options;
  for (int i = 1; i < argc; ++i)
    if (is_help(argv[i])) {
      options.help = true;
      return options;
    }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      options.files.emplace_back(arg);
      continue;
    }
    // Each letter after '-' is its own flag, so "-agst" equals "-a -g -s -t". A lone "-" adds
    // nothing and is not taken as a file.
    for (const char* p = arg + 1; *p; ++p) {
      const OptionLetter* found = nullptr;
      for (const auto& o : kOptionLetters)
        if (o.letter == std::tolower(static_cast<unsigned char>(*p))) found = &o;
      if (!found) {
        // The message prints the rest of the argument from the unknown letter onward. For "-xa" it
        // shows "xa", and the 'a' is still applied on the next pass of the loop.
        tool_message("unrecognised flag option %s (ignored)", p);
        continue;
      }
      // "-a -b" leaves only -b's bits. "-b -a" ORs them together, and the clash check below then
      // removes the contents bit.
      options.selection = found->replaces ? found->bits : options.selection | found->bits;
    }
  }
  // When no known letter was given, for example when only files were named, the default is
  // declarations, symbols and strings.
  if (options.selection == 0) options.selection = kSelDeclarations | kSelSymbols | kSelStrings;
  // Brief removes only contents, symbols, strings and debug. Relocations and disassembly survive,
  // so "-b -r" keeps relocations and prints no message.
  if ((options.selection & kSelBrief) &&
      (options.selection & (kSelContents | kSelSymbols | kSelStrings | kSelDebug))) {
    tool_message("-b overrides other options (which have been ignored)");
    options.selection &= ~(kSelContents | kSelSymbols | kSelStrings | kSelDebug);
  }
  return options;
}

void print_deczof_usage(std::FILE* out, const char* program) {
  std::fprintf(out, "\n%s Version %s [%s]\n       - %s\n", "ZOF Decoder", "3.46 (Z.E.L.)", "Dec 16 1993",
               "decodes an ZEL Object Format (ZOF) file");
  std::fprintf(out, "\n%s [options] file [file...]\n", program);
  std::fputs("\nOptions:-\n", out);
  for (const auto& o : kOptionLetters) std::fputs(o.usage, out);
  std::fputs("\nExamples:-\n", out);
  std::fprintf(out, "     %s -agst myprog.o\n", program);
  std::fprintf(out, "     %s -b test1.o test2.o test3.o\n", program);
}

}  // namespace zel
