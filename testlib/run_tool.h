// Test-side helpers: run a built tool as a child process with separate
// stdout/stderr capture, and scratch directories for its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

struct RunResult {
  int status = -1;       // exit status; 128 + signal when killed by a signal
  std::string out;       // standard output
  std::string err;       // standard error
};

struct RunOptions {
  std::string input;              // fed to standard input
  std::string cwd;                // working directory (empty: inherit)
  std::vector<std::string> env;   // extra NAME=value settings
  int timeout_seconds = 60;       // the child is killed after this
};

RunResult run_tool(const std::string& path, const std::vector<std::string>& args,
                   const RunOptions& options = {});

// A fresh directory removed (with its contents) on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string read(const std::string& name) const;
  std::vector<uint8_t> read_bytes(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

std::string read_text_file(const std::string& path);

}  // namespace zel::test
