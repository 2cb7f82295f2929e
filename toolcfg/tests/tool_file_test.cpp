// Finding the block in an executable and rewriting it safely.
#include "toolcfg/tool_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "testlib/run_tool.h"
#include "toolcfg/tests/fixtures.h"

namespace zel::toolcfg {
namespace {

using test::executable_with_block;
using test::shipped_block;
using zel::test::ScratchDir;

// Positions in tool_table(). kAssembler's executable is zelasm, as MissingDirectoryOrExeSuffix
// checks.
constexpr int kAssembler = 1, kSymbolic = 2, kLinker = 4;

// An unloaded state for one table entry, as load_tool and load_tool_from_fd start from.
ToolState fresh(int index) { return unloaded_tool(tool_table()[std::size_t(index)]); }

TEST(MarkerScanner, FindsTheFirstMarkerAcrossPieceBoundaries) {
  // Every split of the marker over two pieces, and either marker text.
  for (bool alternate : {false, true}) {
    // Offsets kScanPiece-8 through kScanPiece split the 8-byte marker every way over the first two
    // pieces. For example, 4092 puts four bytes in each, and 4096 puts all eight in the second.
    for (std::size_t offset = kScanPiece - 8; offset <= kScanPiece; ++offset) {
      std::vector<uint8_t> bytes = executable_with_block(3 * kScanPiece, offset, {16, 2}, alternate);
      MarkerScanner scanner;
      std::optional<uint64_t> found;
      // The file is exactly three pieces, so every feed gets a full kScanPiece. Feeding stops at
      // the first piece that reveals the marker.
      for (std::size_t at = 0; at < bytes.size() && !found; at += kScanPiece)
        found = scanner.feed(bytes.data() + at, kScanPiece);
      ASSERT_TRUE(found.has_value()) << offset;
      EXPECT_EQ(*found, offset);
    }
  }
}

TEST(ToolFile, LoadOutcomes) {
  struct Case {
    const char* what;
    int tool;
    std::vector<uint8_t> after_marker;  // empty: no block at all
    std::size_t size, offset;
    LoadStatus expected;
  } cases[] = {
      {"shipped block straddling a piece", kAssembler, shipped_block(kToolZelasm), 9000, 4093, LoadStatus::Loaded},
      {"block of another tool", kAssembler, shipped_block(kToolZelsd), 500, 100, LoadStatus::WrongTool},
      {"no block", kAssembler, {}, 9000, 0, LoadStatus::NoBlock},
      {"length below the header", kLinker, {9, 4, 0x10}, 500, 100, LoadStatus::Corrupt},
      {"length beyond 16", kLinker, {17, 4, 0x10}, 500, 100, LoadStatus::Corrupt},
      {"block cut by the end of the file", kSymbolic, {14, 3, 2, 0, 0}, 15, 2, LoadStatus::Corrupt},
      {"header cut by the end of the file", kSymbolic, {14}, 9, 0, LoadStatus::Corrupt},
      {"short block ending the file", kLinker, {11, 4, 0x10}, 11, 0, LoadStatus::Loaded},
      {"byte matching no setting", kSymbolic, {14, 3, 2, 1, 0, 1}, 500, 100, LoadStatus::Corrupt},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const char* name = tool_table()[std::size_t(c.tool)].executable;
    std::vector<uint8_t> bytes = executable_with_block(c.size, c.offset, c.after_marker);
    // An all-zero file holds no marker text.
    if (c.after_marker.empty()) bytes = std::vector<uint8_t>(c.size, 0);
    dir.write(name, bytes);
    ToolState tool = fresh(c.tool);
    EXPECT_EQ(load_tool(tool, dir.path()), c.expected) << c.what;
    EXPECT_EQ(tool.loaded, c.expected == LoadStatus::Loaded) << c.what;
    if (tool.loaded) {
      // block_offset is the marker's position, not the position of the length byte.
      EXPECT_EQ(tool.block_offset, c.offset) << c.what;
    }
  }
}

TEST(ToolFile, MissingDirectoryOrExeSuffix) {
  ScratchDir dir;
  ToolState tool = fresh(kAssembler);
  // With no file, the plain name is the one tried and reported in tool.file.
  EXPECT_EQ(load_tool(tool, dir.path()), LoadStatus::NotWritable);
  EXPECT_EQ(tool.file, dir.file("zelasm"));
  mkdir(dir.file("zelasm").c_str(), 0755);
  // A directory of the plain name is not a regular file, and no .exe exists either, so the open
  // for writing on the directory fails.
  EXPECT_EQ(load_tool(tool, dir.path()), LoadStatus::NotWritable);
  // Beside a directory of the plain name, the .exe file is the tool.
  dir.write("zelasm.exe", executable_with_block(100, 10, shipped_block(kToolZelasm)));
  EXPECT_EQ(load_tool(tool, dir.path()), LoadStatus::Loaded);
  EXPECT_EQ(tool.file, dir.file("zelasm.exe"));
}

TEST(ToolFile, WriteChangesOnlyTheOptionBytesAndKeepsTheMode) {
  ScratchDir dir;
  // The block sits at 5000, so its CPU byte is at 5015.
  const std::vector<uint8_t> original = executable_with_block(10000, 5000, shipped_block(kToolZelasm));
  dir.write("zelasm", original);
  chmod(dir.file("zelasm").c_str(), 0751);
  ToolState tool = fresh(kAssembler);
  ASSERT_EQ(load_tool(tool, dir.path()), LoadStatus::Loaded);
  // Nothing has been chosen yet, so the built block equals the file's bytes.
  EXPECT_EQ(write_tool(tool), WriteStatus::Unchanged);
  choose_setting(tool, 5, 1);  // cpu ZEL7
  EXPECT_EQ(write_tool(tool), WriteStatus::Written);
  std::vector<uint8_t> after = dir.read_bytes("zelasm");
  ASSERT_EQ(after.size(), original.size());
  for (std::size_t i = 0; i < after.size(); ++i)
    if (i != 5015) {
      EXPECT_EQ(after[i], original[i]) << i;
    }
  EXPECT_EQ(after[5015], 7);
  struct stat st;
  ASSERT_EQ(stat(dir.file("zelasm").c_str(), &st), 0);
  // 07777 keeps the permission, set-id and sticky bits; the new copy must carry 0751.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST(ToolFile, WriteThroughALinkReplacesTheFileItNames) {
  ScratchDir dir;
  mkdir(dir.file("build").c_str(), 0755);
  dir.write("build/zellink", executable_with_block(300, 40, shipped_block(kToolZellink)));
  // The link target is relative, resolved from the link's own directory.
  ASSERT_EQ(symlink("build/zellink", dir.file("zellink").c_str()), 0);
  ToolState tool = fresh(kLinker);
  ASSERT_EQ(load_tool(tool, dir.path()), LoadStatus::Loaded);
  choose_setting(tool, 0, 1);
  EXPECT_EQ(write_tool(tool), WriteStatus::Written);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("zellink").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Byte 50 is the linker's option byte, at 40 plus 10: 0x10 with option 0's bit added gives 0x11.
  EXPECT_EQ(dir.read_bytes("build/zellink")[50], 0x11);
}

TEST(ToolFile, WriteRefusedWhenTheFileChangedSinceRead) {
  ScratchDir dir;
  dir.write("zellink", executable_with_block(300, 40, shipped_block(kToolZellink)));
  ToolState tool = fresh(kLinker);
  ASSERT_EQ(load_tool(tool, dir.path()), LoadStatus::Loaded);
  choose_setting(tool, 0, 1);
  // Replaced by a build whose block lies elsewhere.
  const std::vector<uint8_t> rebuilt = executable_with_block(300, 80, shipped_block(kToolZellink));
  dir.write("zellink", rebuilt);
  // No marker lies at 40 in the rebuilt file any more, so the write is refused and the new build
  // is left as it was.
  EXPECT_EQ(write_tool(tool), WriteStatus::Failed);
  EXPECT_EQ(dir.read_bytes("zellink"), rebuilt);
  // Truncated below the block.
  dir.write("zellink", std::vector<uint8_t>(45, 0));
  // 40 plus the 11-byte block needs 51 bytes; a 45-byte file is too short.
  EXPECT_EQ(write_tool(tool), WriteStatus::Failed);
}

TEST(ToolFile, FailedWriteLeavesTheToolWhole) {
  ScratchDir dir;
  const std::vector<uint8_t> original = executable_with_block(3000, 40, shipped_block(kToolZellink));
  dir.write("zellink", original);
  ToolState tool = fresh(kLinker);
  ASSERT_EQ(load_tool(tool, dir.path()), LoadStatus::Loaded);
  choose_setting(tool, 0, 1);
  // In a child whose files may not grow past 1000 bytes, the new copy cannot
  // be written in full.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child. The limit is below the 3000-byte copy.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the parent's exit handlers in the forked child. The exit code 0 means write_tool
    // reported Failed.
    _exit(write_tool(tool) == WriteStatus::Failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read_bytes("zellink"), original);
  // No partial copy is left beside it.
  int entries = 0;
  // Only zellink itself may remain; the temporary copy must have been removed.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace zel::toolcfg
