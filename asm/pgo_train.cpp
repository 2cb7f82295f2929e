// zelasm_train: the run a profile-guided build of the assembler learns
// from. It assembles generated programs of the usual mix (from another seed
// than the benchmark's), with and without -g, and then each source named on
// the command line; objects go to WORKDIR. Sources with errors are welcome:
// they train the paths that report them. Usage: zelasm_train WORKDIR [SOURCE...]
#include <cstdio>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/tests/generated_program.h"
#include "support/config_block.h"

ZEL_CONFIG_BLOCK(zelasm_train_config, zel::kToolZelasm, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0x06);

namespace {

void assemble(const std::vector<std::string>& args) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) return;
  zel::as::HostFiles host;
  zel::as::AssemblerRun run(zel::ConfigBlock(zelasm_train_config), host, sink, sink);
  run.run(args, "zelasm");
  std::fclose(sink);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelasm_train WORKDIR [SOURCE...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string source = dir + "/train.s", object = dir + "/train.o";
  const std::string text = zel::as::test::generate(40000, 7);
  std::FILE* f = std::fopen(source.c_str(), "w");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "zelasm_train: cannot write %s\n", source.c_str());
    return 1;
  }
  assemble({source, "-o", object});
  assemble({"-g", source, "-o", object});
  for (int i = 2; i < argc; ++i) assemble({argv[i], "-o", object});
  std::remove(source.c_str());
  std::remove(object.c_str());
  return 0;
}
