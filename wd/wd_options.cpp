// zelwd's command line over the debuggers' shared option words.
#include "wd/wd_options.h"

#include <cstdio>
#include <cstdlib>

#include "dbg/prefix_match.h"
#include "dbg/target_options.h"
#include "support/tool_name.h"

namespace zel::wd {

std::string WdUsageLine(const std::string& program) {
  return "   " + program + " [options] [<imagefile> [<arguments>]]";
}

// Configuration defaults are applied first, so any option word given on the command line overrides
// them. argv[0], or null when argc is 0, only supplies the name shown in the usage line, with
// "zelwd" as the fallback.
void ParseWdCommandLine(int argc, const char* const* argv, const ConfigBlock& config, WdOptions& options) {
  dbg::target_options_from_config(config, options.core);
  char name[12];
  const std::string program = program_name(argc > 0 ? argv[0] : nullptr, name, sizeof name, "zelwd");
  // i is shared with the stop and value lambdas. stop sets it to argc, so the loop's ++i ends the
  // loop and the image test below fails; value moves it past the word it consumes.
  int i = 1;
  // Option processing stops at the first problem: what follows it is not
  // read, since its meaning is no longer certain.
  auto stop = [&](std::string message) {
    options.message = std::move(message);
    i = argc;
  };
  for (; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // An empty word, a null word, or a word not starting with '-' ends the options. It and
    // everything after it become the image and its arguments.
    if (arg.empty() || arg[0] != '-') break;
    // -I is tested before the shared option words and in either case. "-Isrc" takes the rest of
    // the word as the directory; a bare "-I" takes the next word.
    if (arg.size() >= 2 && (arg[1] == 'I' || arg[1] == 'i')) {
      // -Idir or -I dir: the directory as written.
      if (arg.size() > 2) {
        options.search_paths.push_back(arg.substr(2));
      } else if (i + 1 < argc && argv[i + 1]) {
        options.search_paths.push_back(argv[++i]);
      } else {
        stop("missing value for " + arg);
      }
      continue;
    }
    const int word = dbg::match_target_option(arg);
    auto value = [&](std::string& out) {
      if (i + 1 >= argc || !argv[i + 1]) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    switch (word) {
      case dbg::kOptHelp: stop(WdUsageLine(program)); break;
      case dbg::kOptSize:
        if (!value(v)) stop("missing value for " + arg);
        else if (!dbg::parse_memory_size(v, options.core.memory_size)) stop("bad memory size \"" + v + "\"");
        break;
      case dbg::kOptLittle: options.core.byte_sex = 0; break;
      case dbg::kOptBig: options.core.byte_sex = 1; break;
      case dbg::kOptPort: {
        uint32_t port;
        // An empty value counts as missing. A number sets the port and clears any device path; any
        // other text becomes the device path instead.
        if (!value(v) || v.empty()) stop("missing value for " + arg);
        else if (dbg::parse_unsigned(v, port)) options.core.port = port, options.core.port_path.clear();
        else options.core.port_path = v;  // a device path (an adapter or pseudo-terminal)
        break;
      }
      case dbg::kOptSerial: options.core.target = 1; break;
      case dbg::kOptZelul: options.core.target = 0; break;
      case dbg::kOptLinespeed: {
        if (!value(v)) {
          stop("missing value for " + arg);
          break;
        }
        // The word is not checked to its end. The number strtol reads from its start is what
        // line_speed_code judges and what the message shows.
        const long speed = std::strtol(v.c_str(), nullptr, 10);
        if (!dbg::line_speed_code(speed, options.core.line_speed)) {
          char b[48];
          std::snprintf(b, sizeof b, "%d is an invalid linespeed", int(speed));
          stop(b);
        }
        break;
      }
      default: stop("unrecognised argument \"" + arg + "\""); break;
    }
  }
  // Example: "zelwd -I src prog a b" leaves the image as "prog" and the arguments as "a b". A null
  // word ends the argument list.
  if (i < argc && argv[i]) {
    options.image = argv[i];
    for (int k = i + 1; k < argc; ++k) {
      if (!argv[k]) break;
      if (k > i + 1) options.arguments += ' ';
      options.arguments += argv[k];
    }
  }
}

}  // namespace zel::wd
