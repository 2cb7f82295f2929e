// Source texts mapped from their files: the same bytes as read, and a file
// cut short under a mapping ends the run with the message for a file that
// could not all be loaded and status 8, taking the run's outputs with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "asm/context.h"
#include "asm/source_text.h"

namespace zel::as::test {
namespace {

// The same name in a death test's child as in the test itself.
std::string temp_path(const char* tag) { return ::testing::TempDir() + "zel_source_text_" + tag; }

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
}

TEST(SourceText, RegularFilesAreMappedOthersRead) {
  const std::string path = temp_path("map");
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  std::string bytes(3 * page + 17, 'x');  // not a whole number of pages
  bytes[0] = 'a', bytes.back() = 'z';
  write_file(path, bytes);
  HostFiles host;
  std::shared_ptr<const SourceText> text;
  ASSERT_EQ(host.read_text(path, text), ReadStatus::Ok);
  EXPECT_TRUE(text->mapped());
  EXPECT_EQ(text->view(), bytes);
  EXPECT_EQ(text->readable(), 4 * page);  // the rest of the last page
  for (std::size_t i = text->size(); i < text->readable(); ++i) ASSERT_EQ(text->data()[i], 0);
  write_file(path, std::string(page, 'y'));  // a whole page: no margin
  ASSERT_EQ(host.read_text(path, text), ReadStatus::Ok);
  EXPECT_EQ(text->readable(), text->size());
  const SourceText held("abc");
  EXPECT_GE(held.readable(), held.size() + 16);
  EXPECT_EQ(held.data()[3], 0);
  // An empty file, a directory and a missing file.
  write_file(path, "");
  ASSERT_EQ(host.read_text(path, text), ReadStatus::Ok);
  EXPECT_FALSE(text->mapped());
  EXPECT_EQ(text->size(), 0u);
  EXPECT_EQ(host.read_text(::testing::TempDir(), text), ReadStatus::ReadFailed);
  EXPECT_EQ(host.read_text(path + ".none", text), ReadStatus::CannotOpen);
  std::remove(path.c_str());
}

TEST(SourceTextDeathTest, AFileCutShortUnderItsMappingEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = temp_path("cut"), output = temp_path("out");
  write_file(path, std::string(5 * 4096, ';'));
  write_file(output, "partial object");
  auto run = [&] {
    HostFiles host;
    std::shared_ptr<const SourceText> text;
    if (host.read_text(path, text) != ReadStatus::Ok || !text->mapped()) std::_Exit(3);
    std::FILE* out = host.create(output);
    if (!out) std::_Exit(4);
    if (::truncate(path.c_str(), 100) != 0) std::_Exit(5);
    volatile char last = text->data()[text->size() - 1];  // on a page the file no longer has
    (void)last;
    std::_Exit(6);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(8),
              "^Fatal error: File \"" + path + "\" could not all be loaded\nAssembly terminated: \n$");
  struct stat st;
  EXPECT_NE(::stat(output.c_str(), &st), 0) << "the output was left behind";
  std::remove(path.c_str());
  std::remove(output.c_str());
}

}  // namespace
}  // namespace zel::as::test
