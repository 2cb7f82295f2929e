// zelsd's command-line options (one table, first prefix match wins) and its
// usage text.
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "dbg/prefix_match.h"
#include "dbg/sd_shell.h"
#include "dbg/target_options.h"

namespace zel::dbg {
namespace {

// OptionWord renames the kOpt* codes that match_target_option returns, so that the switch below
// reads as option names; any other code reaches the default case and is rejected.
enum OptionWord {
  kHelp = kOptHelp, kSize = kOptSize, kLittle = kOptLittle, kBig = kOptBig,
  kPort = kOptPort, kSerial = kOptSerial, kZelul = kOptZelul, kLinespeed = kOptLinespeed
};

// Builds an outcome that stops start-up with status 1; start prints the message and returns that
// status.
OptionOutcome fatal(std::string message) {
  OptionOutcome o;
  o.proceed = false;
  o.status = 1;
  o.message = std::move(message);
  return o;
}

}  // namespace

// Scans argv from `first` while the arguments begin with '-'. The first argument that does not is
// the image name, and the ones after it belong to the image. Parsing stops at the first error, and
// options set before it stay set in `options`.
OptionOutcome parse_options(int argc, char** argv, int first, ShellOptions& options) {
  OptionOutcome outcome;
  int i = first;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') break;
    // -SIZE needs a value, so a lone -S is -SERIAL.
    int word = match_target_option(arg, argc > 2);
    // Takes the next argv entry as the option's value and advances i, so the loop does not parse
    // that entry as an option; false when the option is the last argument.
    auto value = [&](const char* name, std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      (void)name;
      return true;
    };
    std::string v;
    switch (word) {
      // Help returns at once: later arguments go unparsed, and start prints the usage text and
      // exits with status 0.
      case kHelp:
        outcome.usage = true;
        outcome.proceed = false;
        return outcome;
      case kSize:
        if (!value("-SIZE", v)) return fatal(std::string("missing value for ") + arg);
        if (!parse_memory_size(v, options.core.memory_size)) return fatal("bad memory size \"" + v + "\"");
        break;
      case kLittle: options.core.byte_sex = 0; break;
      case kBig: options.core.byte_sex = 1; break;
      case kPort: {
        if (!value("-PORT", v)) return fatal(std::string("missing value for ") + arg);
        // A number names a PC port or I/O base; anything else is a device
        // path (a USB adapter or pseudo-terminal).
        uint32_t port;
        // A numeric value such as "2" sets the port number and clears any earlier device path, so
        // the last -PORT given wins.
        if (parse_unsigned(v, port)) options.core.port = port, options.core.port_path.clear();
        else if (!v.empty()) options.core.port_path = v;
        else return fatal("bad port number \"" + v + "\"");
        break;
      }
      case kSerial: options.core.target = 1; break;
      case kZelul: options.core.target = 0; break;
      case kLinespeed: {
        if (!value("-LINESPEED", v)) return fatal(std::string("missing value for ") + arg);
        // strtol reads base 10 and gives 0 for text without digits; line_speed_code alone decides
        // what is accepted.
        long speed = std::strtol(v.c_str(), nullptr, 10);
        if (!line_speed_code(speed, options.core.line_speed)) {
          char b[48];
          std::snprintf(b, sizeof b, "%d is an invalid linespeed", int(speed));
          return fatal(b);
        }
        break;
      }
      default:
        return fatal(std::string("unrecognised argument \"") + arg + "\"");
    }
  }
  // Index 0 means no image, which is sound because parsing starts at first ≥ 1. For example,
  // "zelsd -big prog a b" stops at i = 2, so "prog" is the image and "a b" are its arguments.
  options.image_index = i < argc ? i : 0;
  return outcome;
}

std::string usage_text(const std::string& program) {
  const char* p = program.c_str();
  std::string text;
  char b[600];
  // One buffer serves each formatted piece in turn, and snprintf truncates rather than overflowing
  // when the program name is long.
  std::snprintf(b, sizeof b,
                "\n%s is an interactive source-level debugger providing high level debugging\nsupport for languages "
                "such as C, Fortran & Pascal and low level support for\nassembly language.\n\nInteractive help is "
                "available within %s with the HELP command.\n\nCommand line format:\n\n",
                p, p);
  text += b;
  std::snprintf(b, sizeof b, " %s [options] [<imagefile> [<arguments>]]\n\n", p);
  text += b;
  text +=
      "options: (abbreviations shown capitalised)\n\n-Size nnn       specify minimum required memory size (prefixed "
      "by 0x for hex,\n                suffixed with K for *2^10, M for *2^20)\n-Little         require target "
      "memory to be little-endian\n-Big            require target memory to be big-endian\n";
  text +=
      "-Zelul          select viradezav\n-SErial         select a remote debuggee (via serial port)\n-Port n      "
      "   select serial port number (only if -serial)\n-LINEspeed n    set serial line speed to n (only if "
      "-serial)\n\n";
  text +=
      "<imagefile> is the name of an ZIF (Application Image Format) file.\n\n<arguments> are any command line "
      "arguments accepted by <imagefile>.\n";
  return text;
}

}  // namespace zel::dbg
