// Whole-file reading: regular files whole, missing files and directories as
// failures, and streams that never end stopped at their limit instead of
// being read until memory runs out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/file_io.h"
#include "testlib/run_tool.h"

namespace zel {
namespace {

TEST(FileIo, ReadsRegularFilesWholeAndReportsWhatCannotBeRead) {
  test::ScratchDir dir;
  std::string big(300000, 'x');
  dir.write("big", big);
  dir.write("empty", std::string());
  std::vector<uint8_t> bytes;
  ASSERT_EQ(read_whole_file(dir.file("big"), bytes, 1024), ReadStatus::Ok);  // regular files are not limited
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  EXPECT_EQ(read_whole_file(dir.file("empty"), bytes), ReadStatus::Ok);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(read_whole_file(dir.file("absent"), bytes), ReadStatus::CannotOpen);
  EXPECT_EQ(read_whole_file(dir.path(), bytes), ReadStatus::ReadFailed);
}

TEST(FileIo, AnEndlessStreamStopsAtItsLimit) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(read_whole_file("/dev/zero", bytes, 1 << 20), ReadStatus::ReadFailed);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(read_whole_file("/dev/null", bytes, 1 << 20), ReadStatus::Ok);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace zel
