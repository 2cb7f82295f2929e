// Test fixture: a small project tree in a scratch directory whose file times
// are set explicitly (never by waiting), and a way to run zelmake in it.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testlib/run_tool.h"

namespace zel::test {

constexpr long long kOld = 1'000'000'000;  // a time well in the past
constexpr long long kNew = kOld + 100;

class MakeTree {
 public:
  // A file with the given text and modification time (created directories included).
  void file(const std::string& name, const std::string& text = "", long long time = kOld) const {
    std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
    dir_.write(name, text);
    set_time(name, time);
  }
  void set_time(const std::string& name, long long time) const {
    timespec times[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
    utimensat(AT_FDCWD, dir_.file(name).c_str(), times, 0);
  }
  long long time_of(const std::string& name) const {
    struct stat st;
    return ::stat(dir_.file(name).c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
  }
  void makefile(const std::string& text) const { dir_.write("Makefile", text); }
  RunResult make(const std::vector<std::string>& args = {}, std::vector<std::string> env = {}) const {
    RunOptions o;
    o.cwd = dir_.path();
    o.env = std::move(env);
    return run_tool(ZEL_TOOL_ZELMAKE, args, o);
  }
  bool exists(const std::string& name) const { return dir_.exists(name); }
  std::string read(const std::string& name) const { return dir_.read(name); }
  const std::string& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;
};

}  // namespace zel::test
