// zelsd's command-line options (one table, first prefix match wins), its
// usage text, and the signal handlers that only raise flags.
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "dbg/prefix_match.h"
#include "dbg/sd_shell.h"

namespace zel::dbg {
namespace {

enum OptionWord { kHelp, kSize, kLittle, kBig, kPort, kSerial, kZelul, kLinespeed };
const char* const kOptionWords[] = {"-HELP", "-SIZE", "-LITTLE", "-BIG", "-PORT", "-SERIAL", "-ZELUL", "-LINESPEED"};
constexpr size_t kOptionCount = sizeof kOptionWords / sizeof kOptionWords[0];

bool parse_size(std::string_view text, uint32_t& value) {
  uint64_t scale = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) scale = 1024, text.remove_suffix(1);
  else if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) scale = 1048576, text.remove_suffix(1);
  uint32_t n;
  if (!parse_unsigned(text, n)) return false;
  uint64_t v = uint64_t(n) * scale;
  if (v > 0xFFFFFFFFu) return false;
  value = uint32_t(v);
  return true;
}

OptionOutcome fatal(std::string message) {
  OptionOutcome o;
  o.proceed = false;
  o.status = 1;
  o.message = std::move(message);
  return o;
}

volatile sig_atomic_t g_interrupt = 0;  // written by the signal handler only

extern "C" void on_interrupt(int) { g_interrupt = 1; }

extern "C" void on_arithmetic(int) {
  static const char text[] = "\nArithmetic error\n";
  ssize_t ignored = ::write(STDOUT_FILENO, text, sizeof text - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

OptionOutcome parse_options(int argc, char** argv, int first, ShellOptions& options) {
  OptionOutcome outcome;
  int i = first;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') break;
    std::string upper(arg);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    int word = -1;
    for (size_t k = 0; k < kOptionCount && word < 0; ++k) {
      if (k == kSize && argc <= 2) continue;  // -SIZE needs a value, so a lone -S is -SERIAL
      if (std::strncmp(kOptionWords[k], upper.c_str(), upper.size()) == 0) word = int(k);
    }
    auto value = [&](const char* name, std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      (void)name;
      return true;
    };
    std::string v;
    switch (word) {
      case kHelp:
        outcome.usage = true;
        outcome.proceed = false;
        return outcome;
      case kSize:
        if (!value("-SIZE", v)) return fatal(std::string("missing value for ") + arg);
        if (!parse_size(v, options.core.memory_size)) return fatal("bad memory size \"" + v + "\"");
        break;
      case kLittle: options.core.byte_sex = 0; break;
      case kBig: options.core.byte_sex = 1; break;
      case kPort: {
        if (!value("-PORT", v)) return fatal(std::string("missing value for ") + arg);
        // A number names a PC port or I/O base; anything else is a device
        // path (a USB adapter or pseudo-terminal).
        uint32_t port;
        if (parse_unsigned(v, port)) options.core.port = port, options.core.port_path.clear();
        else if (!v.empty()) options.core.port_path = v;
        else return fatal("bad port number \"" + v + "\"");
        break;
      }
      case kSerial: options.core.target = 1; break;
      case kZelul: options.core.target = 0; break;
      case kLinespeed: {
        if (!value("-LINESPEED", v)) return fatal(std::string("missing value for ") + arg);
        long speed = std::strtol(v.c_str(), nullptr, 10);
        if (speed == 9600) options.core.line_speed = 0;
        else if (speed == 19200) options.core.line_speed = 2;
        else if (speed == 38400) options.core.line_speed = 3;
        else {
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
  options.image_index = i < argc ? i : 0;
  return outcome;
}

std::string usage_text(const std::string& program) {
  const char* p = program.c_str();
  std::string text;
  char b[600];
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

bool take_interrupt() {
  bool was = g_interrupt != 0;
  g_interrupt = 0;
  return was;
}
bool interrupt_pending() { return g_interrupt != 0; }
void clear_interrupt() { g_interrupt = 0; }

void install_signal_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = on_arithmetic;
  action.sa_flags = 0;
  sigaction(SIGFPE, &action, nullptr);
}

}  // namespace zel::dbg
