// Removing failed outputs: only the regular file the run opened goes; a
// device, FIFO, directory, symbolic link or a file put in its place stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/output_file.h"
#include "testlib/run_tool.h"

namespace zel {
namespace {

CreatedOutput open_and_identify(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  CreatedOutput id = identify_output(f);
  if (f) std::fclose(f);
  return id;
}

TEST(OutputFile, RemovesTheRegularFileItOpenedCreatedOrTruncated) {
  test::ScratchDir dir;
  CreatedOutput created = open_and_identify(dir.file("new.o"));
  EXPECT_TRUE(created.regular);
  EXPECT_TRUE(remove_created_output(dir.file("new.o").c_str(), created));
  EXPECT_FALSE(dir.exists("new.o"));

  dir.write("old.o", "earlier contents");
  CreatedOutput truncated = open_and_identify(dir.file("old.o"));
  EXPECT_TRUE(remove_created_output(dir.file("old.o").c_str(), truncated));
  EXPECT_FALSE(dir.exists("old.o"));
}

TEST(OutputFile, LeavesWhatIsNotItsOwnRegularFile) {
  test::ScratchDir dir;
  // A device.
  int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  CreatedOutput device = identify_output(null_fd);
  ::close(null_fd);
  EXPECT_FALSE(device.regular);
  EXPECT_FALSE(remove_created_output("/dev/null", device));

  // A FIFO (opened read-write so that opening does not wait for a reader).
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  int fifo_fd = ::open(dir.file("fifo").c_str(), O_RDWR);
  ASSERT_GE(fifo_fd, 0);
  CreatedOutput fifo = identify_output(fifo_fd);
  ::close(fifo_fd);
  EXPECT_FALSE(remove_created_output(dir.file("fifo").c_str(), fifo));
  EXPECT_TRUE(dir.exists("fifo"));

  // A directory.
  EXPECT_FALSE(identify_output_path(dir.path().c_str()).regular);
  EXPECT_FALSE(remove_created_output(dir.path().c_str(), identify_output_path(dir.path().c_str())));

  // A symbolic link: the output went to its target; neither goes.
  dir.write("target", "x");
  ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  CreatedOutput through_link = open_and_identify(dir.file("link"));
  EXPECT_FALSE(remove_created_output(dir.file("link").c_str(), through_link));
  EXPECT_TRUE(dir.exists("target"));
  struct stat st;
  EXPECT_EQ(::lstat(dir.file("link").c_str(), &st), 0);

  // Another file put in the output's place since it was opened.
  CreatedOutput replaced = open_and_identify(dir.file("out.o"));
  dir.write("other", "someone else's");
  ASSERT_EQ(std::rename(dir.file("other").c_str(), dir.file("out.o").c_str()), 0);
  EXPECT_FALSE(remove_created_output(dir.file("out.o").c_str(), replaced));
  EXPECT_EQ(dir.read("out.o"), "someone else's");

  // Nothing known about the output.
  EXPECT_FALSE(remove_created_output(dir.file("out.o").c_str(), CreatedOutput{}));
}

}  // namespace
}  // namespace zel
