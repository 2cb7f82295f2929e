// A scratch directory holding the assembled sources of a fixture folder
// under link/tests/ (an overlay manager and its segments, a shared library
// and its client): each named source is copied in and assembled with zelasm
// before the test; tests add sources of their own with `source`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testlib/run_tool.h"

namespace zel::test {

class AssembledFixture : public ::testing::Test {
 protected:
  AssembledFixture(std::string folder, std::vector<std::string> sources)
      : folder_(std::move(folder)), sources_(std::move(sources)) {}

  void SetUp() override {
    for (const std::string& name : sources_) {
      copy_in(name + ".s");
      assemble(name);
    }
  }
  // Copies a file of the fixture folder into the scratch directory.
  void copy_in(const std::string& file) {
    dir.write(file, read_text_file(std::string(ZEL_SOURCE_DIR) + "/link/tests/" + folder_ + "/" + file));
  }
  void assemble(const std::string& name) {
    RunResult r = run_tool(ZEL_TOOL_ZELASM, {"-o", name + ".o", name + ".s"}, in_dir());
    ASSERT_EQ(r.status, 0) << name << r.out << r.err;
  }
  void source(const std::string& name, const std::string& text) {
    dir.write(name + ".s", text);
    assemble(name);
  }
  RunOptions in_dir() const {
    RunOptions o;
    o.cwd = dir.path();
    return o;
  }

  ScratchDir dir;

 private:
  std::string folder_;
  std::vector<std::string> sources_;
};

}  // namespace zel::test
