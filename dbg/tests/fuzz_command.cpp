// Fuzz target: command lines as the debugger reads them, two ways.
//
// First each line goes through alias expansion and the splitter, and every
// piece is compiled and evaluated as an expression, parsed as a context and
// as a print format, and its values printed.
//
// Then the same lines run as a whole session of the command layer over a
// target without a processor, with an image loaded at start. `load` and
// `reload` take real images from a private directory: a good one, a big-
// endian one, one cut short and one with damaged tables; any other name is
// a file that does not exist. Commands that touch other host files, the
// shell or the keyboard, and `while` (which may repeat forever), are left
// out.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "dbg/dbg_core.h"
#include "dbg/dbg_evl2.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_print.h"
#include "dbg/sd_shell.h"
#include "dbg/standin_target.h"
#include "support/config_block.h"

namespace {

class QuietClient : public zel::dbg::CoreClient {
 public:
  void write(std::string_view) override {}
};

std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The private directory of images, made once per process and removed at
// exit (its name kept in plain storage that outlives every destructor).
char g_dir[32] = "/tmp/zel_fuzz_cmd_XXXXXX";

void remove_image_dir() {
  for (const char* name : {"cprog.zif", "cprog_big.zif", "asm_prog.zif", "short.zif", "bad.zif"})
    std::remove((std::string(g_dir) + "/" + name).c_str());
  rmdir(g_dir);
}

const std::string& image_dir() {
  static const std::string& dir = *new std::string([] {
    if (!mkdtemp(g_dir)) return std::string();
    std::string d = g_dir;
    std::string seeds = ZEL_FUZZ_IMAGE_DIR;
    std::vector<char> good = read_file(seeds + "/cprog.zif");
    write_file(d + "/cprog.zif", good);
    write_file(d + "/cprog_big.zif", read_file(seeds + "/cprog_big.zif"));
    write_file(d + "/asm_prog.zif", read_file(seeds + "/asm_prog.zif"));
    std::vector<char> part(good.begin(), good.begin() + long(good.size() / 2));
    write_file(d + "/short.zif", part);
    // Damaged tables: the words after the loaded part (read-only and
    // read-write sizes in header words 5 and 6) are made nonsense.
    std::vector<char> bad = good;
    if (bad.size() >= 28) {
      auto word = [&](size_t i) {
        return uint32_t(uint8_t(bad[4 * i])) | uint32_t(uint8_t(bad[4 * i + 1])) << 8 |
               uint32_t(uint8_t(bad[4 * i + 2])) << 16 | uint32_t(uint8_t(bad[4 * i + 3])) << 24;
      };
      size_t tables = size_t(word(5)) + word(6);
      for (size_t i = tables; i < tables + 16 && i < bad.size(); ++i) bad[i] = char(0xFF);
    }
    write_file(d + "/bad.zif", bad);
    std::atexit(remove_image_dir);
    return d;
  }());
  return dir;
}

// Keeps the session inside the private directory and off the host.
bool guard(const char* command, std::string& args) {
  std::string name = command;
  if (name == "!" || name == "log" || name == "obey" || name == "putfile" || name == "getfile" ||
      name == "pause" || name == "while")
    return false;
  if (name == "load" || name == "reload") {
    size_t start = args.find_first_not_of(' ');
    if (start == std::string::npos) return true;
    size_t end = args.find(' ', start);
    std::string word = args.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest = end == std::string::npos ? std::string() : args.substr(end);
    if (name == "reload") return true;  // arguments only
    bool known = false;
    for (const char* image : {"cprog.zif", "cprog_big.zif", "asm_prog.zif", "short.zif", "bad.zif"})
      known = known || word == image;
    args = " " + image_dir() + "/" + (known ? word : std::string("nosuch")) + rest;
  }
  return true;
}

void expressions(const std::string& input) {
  using namespace zel::dbg;
  StandinTarget target;
  target.memory_limit = 1u << 20;
  QuietClient client;
  std::unique_ptr<DebugCore> core;
  if (DebugCore::create(CoreOptions{}, nullptr, &target, &client, core)) return;
  std::vector<Alias> aliases = {{"pp", "print"}, {"s", "print 1; print `pp"}, {"\x01", "go"}};
  size_t start = 0;
  while (start <= input.size()) {
    size_t nl = input.find('\n', start);
    std::string line = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    start = nl == std::string::npos ? input.size() + 1 : nl + 1;
    std::string expanded;
    if (!expand_alias_line(line, aliases, expanded)) continue;
    for (const std::string& piece : split_commands(expanded)) {
      Context context = core->execution_context();
      Value value;
      std::string text;
      int e = evaluate_text(*core, context, piece, value);
      if (e == 0 || is_warning(e)) print_value(*core, value, nullptr, text);
      Expr expr;
      size_t end = 0;
      compile_expression(*core, context, piece, kAllowAssignTarget, expr, end);
      Context parsed;
      core->parse_context(piece, context, parsed);
      std::string canonical;
      if (resolve_format(piece, FormatSource::Print, canonical) == 0 && canonical != "PSR") {
        UserFormat format;
        if (parse_user_format(canonical, format) && (e == 0 || is_warning(e))) print_value(*core, value, &format, text);
      }
      core->set_format(piece);
    }
  }
}

void session(const std::string& input) {
  using namespace zel::dbg;
  if (image_dir().empty()) return;
  FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return;
  {
    Shell shell(sink, sink);
    shell.command_guard = guard;
    std::string image = image_dir() + "/cprog.zif";
    char program[] = "zelsd";
    char* argv[] = {program, image.data(), nullptr};
    static const unsigned char kNoConfig[16] = {};  // no option bytes
    auto make_target = [](const CoreOptions&) -> std::unique_ptr<zel::RDI_ProcTable> {
      auto target = std::make_unique<StandinTarget>();
      target->memory_limit = 1u << 20;
      return target;
    };
    if (shell.start_session(2, argv, zel::ConfigBlock(kNoConfig), make_target) == -1) {
      size_t start = 0;
      while (start <= input.size() && !shell.quit_requested) {
        size_t nl = input.find('\n', start);
        std::string line = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? input.size() + 1 : nl + 1;
        if (line.size() > Shell::kMaxLine) line.resize(Shell::kMaxLine);
        try {
          shell.execute_line(line);
          for (int queued = 0; queued < 16 && shell.has_pending && !shell.line_failed && !shell.quit_requested;
               ++queued) {
            std::string commands = shell.pending_commands;
            shell.has_pending = false;
            shell.pending_commands.clear();
            shell.execute_line(commands);
          }
        } catch (const TargetReset&) {
        }
      }
      shell.core().close();
    }
  }
  std::fclose(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  expressions(input);
  session(input);
  return 0;
}
