// The assembler's run: banner, configuration block and command line, then
// the two passes over the source and the object file, ending in an exit
// status (0 ok; 1 errors, rejected command line or expression storage
// exhausted; 2 out of memory; 8 terminated). Once the object file has been
// created, every abnormal end removes it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "asm/context.h"
#include "support/config_block.h"

namespace zel::as {

class AssemblerRun {
 public:
  AssemblerRun(const ConfigBlock& block, FileHost& files, std::FILE* out, std::FILE* err);
  ~AssemblerRun();
  AssemblerRun(const AssemblerRun&) = delete;
  AssemblerRun& operator=(const AssemblerRun&) = delete;

  // The whole program: arguments without the program name.
  int run(const std::vector<std::string>& args, const char* argv0);

  // After std::bad_alloc escaped run(): reports, removes any partial object
  // and returns the exit status 2.
  int out_of_memory();

  AsmContext& context() { return *ctx_; }

 private:
  std::unique_ptr<AsmContext> ctx_;
  CommandLineFiles files_;
  ConfigBlock block_;
  std::FILE* out_;
  std::FILE* err_;
};

// The passes and the object, for settings already in ctx (used by run() and by
// tests that build a context themselves). Returns the exit status.
int assemble(AsmContext& ctx);

// Removes a partly written object file (abnormal ends).
void discard_object(AsmContext& ctx);

}  // namespace zel::as
