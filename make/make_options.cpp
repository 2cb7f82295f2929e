// Command-line parsing and usage text of zelmake. Options may be combined
// (-ns); -f, -o and -j take the rest of the word or the next argument.
#include "make/make_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "make/make_tables.h"
#include "support/tool_name.h"

namespace zel::make {
namespace {

bool equals_ignoring_case(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string trim_blanks(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Works in two passes. The first appends every argument, separated by single spaces, to mflags, so
// MFLAGS repeats the whole command line, targets and definitions included. It also notes -h or
// -help in any case. Only when no help was asked for does the second pass interpret the arguments.
void parse_command_line(Options& options, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) options.mflags += ' ';
    options.mflags += args[i];
    if (equals_ignoring_case(args[i], "-h") || equals_ignoring_case(args[i], "-help")) options.help = true;
  }
  // With a help request anywhere, nothing else is parsed, so bad options elsewhere draw no
  // warnings.
  if (options.help) return;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" fails the size test and is taken as a target name.
    if (arg.size() > 1 && arg[0] == '-') {
      // Letters combine: "-ns" sets no_execute and then silent.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[k])));
        // A letter that takes a value ends the word. "-fmk" uses "mk", while "-f mk" consumes the
        // next argument through ++i even if it starts with '-', so "-f -n" makes "-n" the
        // makefile.
        if (letter == 'f' || letter == 'o' || letter == 'j') {
          std::string value = arg.substr(k + 1);
          if (value.empty() && i + 1 < args.size()) value = args[++i];
          // The original letter is kept so the warning shows the case the user typed.
          std::string option = std::string("-") + arg[k];
          if (value.empty()) {
            tool_message("missing argument to %s option", option.c_str());
          } else if (letter == 'f') {
            options.makefile = value;
          } else if (letter == 'o') {
            options.command_file = value;
          } else {
            char* end = nullptr;
            unsigned long n = std::strtoul(value.c_str(), &end, 10);
            // Only decimal counts from 1 to 1024 with nothing after the digits are accepted;
            // value[0] is checked because strtoul accepts a leading minus. "-j4x" stops at 'x' and
            // "-j0" gives zero, so both warn and jobs keeps its earlier value.
            if (*end || n == 0 || n > 1024 || value[0] == '-')
              tool_message("bad job count '%s' for -j option", value.c_str());
            else
              options.jobs = static_cast<unsigned>(n);
          }
          // The rest of the word was the value, so no further letters are read from it.
          break;
        }
        bool known = true;
        switch (letter) {
          case 'i': options.ignore = true; break;
          case 'k': options.keep_going = true; break;
          case 'n': options.no_execute = true; break;
          // -q implies both -n and -s.
          case 'q': options.query = options.no_execute = options.silent = true; break;
          case 's': options.silent = true; break;
          case 't': options.touch = true; break;
          case 'v': options.verbose = true; break;
          case 'd': options.debug = true; break;
          default: known = false; break;
        }
        // An unknown letter abandons the rest of the word: in "-nzk" the n applies but the k does
        // not.
        if (!known) {
          tool_message("unrecognised option '%s'", arg.c_str());
          break;
        }
      }
    } else if (auto eq = arg.find('='); eq != std::string::npos) {
      // Only the first '=' splits, so "A=b=c" defines A as "b=c", and blanks around each side are
      // dropped.
      options.definitions.emplace_back(trim_blanks(arg.substr(0, eq)), trim_blanks(arg.substr(eq + 1)));
    } else {
      options.targets.push_back(host_name(arg));
    }
  }
  // -v overrides -s (but not -q, which asks for silence to answer a question).
  if (options.verbose && !options.query) options.silent = false;
}

// The program name in the usage text is fixed text, not taken from argv[0].
void print_usage(std::FILE* out) {
  std::fprintf(out, "%s [%s]\n\n", "ZEL make utility Version 4.00 (Z.E.L.)", "Dec 16 1993");
  std::fprintf(out, "%s  [options] [target1 target2...]\n", "zelmake");
  std::fputs("\nOptions:-\n-f makefile\n   (makefile defaults to 'Makefile' if omitted).\n"
             "-i Ignore return codes from commands (equivalent to .IGNORE).\n", out);
  std::fputs("-j N Run up to N independent commands at once (default 1).\n", out);
  std::fputs("\n-k On encountering a bad return code, don't give up, but continue with\n"
             "   each branch of the makefile that doesn't depend on the failing command.\n"
             "-n Don't execute any commands - just show on the screen what commands\n"
             "   would be executed, giving a reason for wanting to execute each one.\n", out);
  std::fputs("\n-o commandfile\n   Don't execute commands to make the target[s] up to date - write them to\n"
             "   commandfile for later execution (*EXEC or *OBEY commandfile).\n-q Equivalent to -n -s.\n", out);
  std::fprintf(out,
               "\n-s Don't echo commands to be executed (equivalent to .SILENT).\n"
               "-t Generate commands to make target[s] up to date by setting source\n"
               "   time-stamps consistently (only guaranteed to succeed if all sources\n"
               "   exist). The '%s' command is used to set time stamps.\n",
               "Stamp");
  std::fputs("\n-v Override .SILENT and @ as a command prefix.\ntarget1 target2 ...\n"
             "   A list of targets to be made or macro pre-definitions of the form\n"
             "   name=string. Targets are made in the order given. If no targets are\n"
             "   given, the first target found in makefile is used.\n", out);
  std::fprintf(out, "\n\nExamples:-\n   %s ucc CC=cc31B     %s Link=Lnk650Exp     %s install\n", "zelmake", "zelmake",
               "zelmake");
}

}  // namespace zel::make
