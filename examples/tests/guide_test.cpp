// The user guide cannot rot: every example program it shows is the file it
// names, and every output and debugger session it shows is what the tools
// print today.
//
// Markers in docs/guide.md, each on the line before a fenced block:
//   <!-- file: examples/guide/x.s -->   the block is that file's text
//   <!-- run: IMAGE ARGS... -->         the block is `zelrun IMAGE ARGS` output
//   <!-- session: IMAGE -->             the block is a zelsd session: lines
//                                       "zelsd: CMD" are typed commands, the
//                                       rest is what the terminal shows
// Images are built from the guide's sources by the recipes below.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "testlib/run_tool.h"

namespace zel::test {
namespace {

const std::map<std::string, std::vector<std::string>> kRecipes = {
    {"sum", {"sum.s"}},
    {"factorial", {"factorial.s", "decimal.s"}},
    {"files", {"files.s"}},
};

struct Marker {
  std::string kind, argument, block;
  int line = 0;
};

std::vector<Marker> read_markers(const std::string& text) {
  std::vector<Marker> markers;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("<!-- ", 0) != 0 || line.size() < 9 || line.compare(line.size() - 4, 4, " -->") != 0) continue;
    std::string inner = line.substr(5, line.size() - 9);
    size_t colon = inner.find(": ");
    if (colon == std::string::npos) continue;
    Marker m;
    m.kind = inner.substr(0, colon);
    m.argument = inner.substr(colon + 2);
    m.line = number;
    std::string fence;
    if (!std::getline(in, fence) || fence.rfind("```", 0) != 0) {
      ADD_FAILURE() << "guide line " << number << ": marker not followed by a fenced block";
      continue;
    }
    ++number;
    while (std::getline(in, line)) {
      ++number;
      if (line == "```") break;
      m.block += line + "\n";
    }
    markers.push_back(m);
  }
  return markers;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

class Guide : public ::testing::Test {
 protected:
  void SetUp() override {
    guide = read_text_file(std::string(ZEL_SOURCE_DIR) + "/docs/guide.md");
    ASSERT_FALSE(guide.empty());
    RunOptions options;
    options.cwd = dir.path();
    for (const auto& [image, sources] : kRecipes) {
      std::vector<std::string> objects;
      for (const std::string& source : sources) {
        std::string object = source.substr(0, source.size() - 2) + ".o";
        // Assembled where they are named by their leaf, as the guide shows.
        dir.write(source, read_text_file(std::string(ZEL_SOURCE_DIR) + "/examples/guide/" + source));
        RunResult as = run_tool(ZEL_TOOL_ZELASM, {"-g", "-o", object, source}, options);
        ASSERT_EQ(as.status, 0) << source << "\n" << as.out << as.err;
        objects.push_back(object);
      }
      std::vector<std::string> args = {"-d", "-o", image};
      args.insert(args.end(), objects.begin(), objects.end());
      RunResult link = run_tool(ZEL_TOOL_ZELLINK, args, options);
      ASSERT_EQ(link.status, 0) << image << "\n" << link.out << link.err;
    }
  }
  ScratchDir dir;
  std::string guide;
};

TEST_F(Guide, ShowsItsExamplesAsTheyAre) {
  int files = 0, runs = 0, sessions = 0;
  for (const Marker& m : read_markers(guide)) {
    SCOPED_TRACE("guide line " + std::to_string(m.line) + ": " + m.kind + ": " + m.argument);
    RunOptions options;
    options.cwd = dir.path();
    if (m.kind == "file") {
      ++files;
      EXPECT_EQ(m.block, read_text_file(std::string(ZEL_SOURCE_DIR) + "/" + m.argument));
    } else if (m.kind == "run") {
      ++runs;
      RunResult r = run_tool(ZEL_TOOL_ZELRUN, words(m.argument), options);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, m.block);
    } else if (m.kind == "session") {
      ++sessions;
      // The commands typed, then the session as a terminal shows it: the
      // prompt and the program's output arrive on the error stream.
      std::string commands, expected_prompts;
      std::istringstream in(m.block);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("zelsd: ", 0) == 0) commands += line.substr(7) + "\n";
      options.input = commands;
      std::string shell = std::string("exec '") + ZEL_TOOL_ZELSD + "' " + m.argument + " 2>&1";
      RunResult r = run_tool("/bin/sh", {"-c", shell}, options);
      // Put each command back after its prompt, as the terminal echoes it.
      std::string shown;
      std::istringstream typed(commands);
      size_t at = 0;
      for (;;) {
        size_t prompt = r.out.find("zelsd: ", at);
        if (prompt == std::string::npos) break;
        shown += r.out.substr(at, prompt + 7 - at);
        std::string command;
        if (!std::getline(typed, command)) {
          at = prompt + 7;
          break;
        }
        shown += command + "\n";
        at = prompt + 7;
      }
      shown += r.out.substr(std::min(at, r.out.size()));
      EXPECT_EQ(shown, m.block);
    } else {
      ADD_FAILURE() << "unknown marker";
    }
  }
  EXPECT_GE(files, 3);
  EXPECT_GE(runs, 3);
  EXPECT_GE(sessions, 1);
}

}  // namespace
}  // namespace zel::test
