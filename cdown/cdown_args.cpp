// cdown's command line: option letters (several after one '-', any case),
// up to two file names, and the usage and description texts.
#include "cdown/cdown.h"

#include <cctype>
#include <string>

namespace zel::cdown {

namespace {

// Program name used as the prefix of every argument message and inside the usage and description
// texts.
constexpr const char* kProgram = "cdown";

// Letters that clear an option flag.
struct FlagLetter {
  // Pointer to the CdownOptions member that this letter sets to false, so one loop serves every
  // letter.
  char letter;
  bool CdownOptions::*flag;
};

// Letters are stored in lower case only; parse_cdown_args lowers each typed letter before looking
// it up, which is how upper-case letters work too.
constexpr FlagLetter kFlagLetters[] = {
    {'c', &CdownOptions::remove_const},   {'e', &CdownOptions::remove_error},
    {'l', &CdownOptions::line_directives}, {'p', &CdownOptions::remove_pragma},
    {'s', &CdownOptions::remove_signed},  {'t', &CdownOptions::remove_va_start_arg},
    {'v', &CdownOptions::remove_volatile},
};

// Characters go to tolower as unsigned char, since a negative char value would be outside the
// range tolower accepts.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// The size check means a lone "-" is not an option: it is taken as a file name.
int parse_cdown_args(int argc, const char* const* argv, CdownArgs& args, std::string& diag) {
  int errors = 0;
  int names = 0;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      // The word -help is matched whole and in any case, before the letters are read one by one.
      if (equals_ignoring_case(arg, "-help")) {
        args.action = CdownAction::Usage;
        // Parsing stops here and later arguments are never read, but errors already found still
        // make the result 1, so "-x -h" reports x and fails instead of printing usage.
        return errors ? 1 : 0;
      }
      for (char raw : arg.substr(1)) {
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        // h or d ends parsing even in the middle of a cluster; letters before it in the same
        // argument have already been applied, so -lh clears line_directives and then asks for
        // usage.
        if (letter == 'h' || letter == 'd') {
          args.action = letter == 'h' ? CdownAction::Usage : CdownAction::Describe;
          return errors ? 1 : 0;
        }
        bool known = false;
        // A repeated letter just clears the same flag again.
        for (const FlagLetter& f : kFlagLetters) {
          if (f.letter == letter) {
            args.options.*f.flag = false;
            known = true;
          }
        }
        if (!known) {
          // The letter is reported as typed, so -Q reports 'Q'; one argument can add several
          // messages, one per unknown letter.
          diag += std::string(kProgram) + ": unknown flag '" + raw + "'\n";
          ++errors;
        }
      }
    } else if (names == 0) {
      // Options and names may be mixed in any order; the first name becomes the input, the second
      // the output.
      args.input = std::string(arg);
      ++names;
    } else if (names == 1) {
      args.output = std::string(arg);
      ++names;
    } else {
      // Each extra name adds its own message and counts as an error, so the run fails.
      diag += std::string(kProgram) + ": (too many filenames) '" + std::string(arg) + "' ignored\n";
      ++errors;
    }
  }
  return errors ? 1 : 0;
}

std::string cdown_usage_text() {
  std::string p = kProgram;
  return "\n" + p + " Version 3.25 (Z.E.L.) [Dec 16 1993]\n"
         "        - Convert an ANSI C program to the pcc (Unix) dialect\n"
         "\n" + p + " [options] [infile [outfile]]\n"
         "    outfile defaults to stdout\n"
         "    infile  defaults to stdin\n"
         "\nOptions:-\n"
         "-d  describe what the program does\n"
         "-c  don't remove keyword 'const'\n"
         "-e  don't remove '#error ...'\n"
         "-l  don't include '#line ...' directives\n"
         "-p  don't remove '#pragma ...'\n"
         "-s  don't remove keyword 'signed'\n"
         "-t  don't remove 2nd argument to va_start()\n"
         "-v  don't remove keyword 'volatile'\n"
         "\nExample:-\n"
         "      " + p + " -et ansiprog.c pccprog.c\n\n";
}

std::string cdown_description_text() {
  return "\n" + std::string(kProgram) +
         " translates a (suitable) ANSI C source to a form acceptable to a pcc-\n"
         "compatible C compiler. Top-level function declarations get their arguments\n"
         "enclosed in /* and */ (original /* and */ tokens are removed); function\n"
         "definition prototypes are re-written the pcc way (e.g. void foo(int x) {...}\n"
         "-> void foo(x) int x; {...}); ANSI keywords const, signed, and volatile are\n"
         "removed (with a warning); enums are warned of (stricter usage under pcc);\n"
         "type void * is converted to VoidStar, which should be typedef'd to char * to\n"
         "be compatible with pcc; ANSI unsigned [long] int constants are re-written\n"
         "as (unsigned [long])<int>[L] (e.g. 300ul -> (unsigned long)300L)\n"
         "\nOther differences must be addressed in the source before or after translation.\n\n";
}

}  // namespace zel::cdown
