// The shipped example builds with zelmake: its makefile finds the source
// through VPATH, assembles and links it with the real tools, and a second
// run finds everything up to date.
#include <gtest/gtest.h>

#include <filesystem>

#include "make/tests/make_tree.h"

namespace zel::test {
namespace {

TEST(ZelmakeExample, BuildsHelloWithTheToolsOnPath) {
  MakeTree t;
  namespace fs = std::filesystem;
  std::string examples = fs::relative(fs::path(ZEL_SOURCE_DIR) / "examples", t.path()).string();
  std::string tools = fs::path(ZEL_TOOL_ZELASM).parent_path().string() + ":" +
                      fs::path(ZEL_TOOL_ZELLINK).parent_path().string() + ":" + std::getenv("PATH");
  std::vector<std::string> args = {"-f", examples + "/Makefile", "VPATH=" + examples};
  RunResult r = t.make(args, {"PATH=" + tools});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("zelasm -g -o hello.o " + examples + "/hello.s\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zellink -d -o hello hello.o\n"), std::string::npos) << r.out;
  EXPECT_TRUE(t.exists("hello.o"));
  EXPECT_TRUE(t.exists("hello"));

  r = t.make(args, {"PATH=" + tools});
  EXPECT_EQ(r.out, "'hello' is up to date\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace zel::test
