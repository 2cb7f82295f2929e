// The archive reader against hand-made streams, streams from the test packer
// (round trips across volumes), broken and hostile streams, and unpacking
// into a directory: selection, time stamps, modes and names that try to
// leave the installation directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>

#include "install/archive.h"
#include "install/tests/packer.h"
#include "install/unpack.h"
#include "testlib/run_tool.h"

namespace zel::install {
namespace {

using test::Packer;
using test::split_volumes;

// Volume numbers start at 1; any number outside 1..size returns false, so asking for a volume past
// the last one fails.
VolumeSource volumes_of(std::vector<std::vector<uint8_t>> volumes) {
  return [volumes = std::move(volumes)](int number, std::vector<uint8_t>& bytes) {
    if (number < 1 || std::size_t(number) > volumes.size()) return false;
    bytes = volumes[std::size_t(number - 1)];
    return true;
  };
}

// Collects the tree in memory: "dir/" for directories, file paths with data.
struct MemoryOutput : ArchiveOutput {
  // Each file path mapped to its data.
  std::map<std::string, std::string> files;
  // Every directory and file in the order the reader reports them.
  std::vector<std::string> entries;
  // Path of the file being written; write appends here.
  std::string current;
  // Last name passed to bad_name.
  std::string bad;
  bool abandoned = false;
  static std::string join(const std::vector<std::string>& path) {
    std::string text;
    // Parts joined with "/" and no leading slash, so {"doc", "deep"} gives "doc/deep".
    for (const std::string& p : path) text += (text.empty() ? "" : "/") + p;
    return text;
  }
  // Every directory is selected and recorded with a trailing slash.
  bool enter_directory(const std::vector<std::string>& path, bool, bool& selected) override {
    entries.push_back(join(path) + "/");
    selected = true;
    return true;
  }
  bool leave_directory(const std::vector<std::string>&, bool) override { return true; }
  bool begin_file(const std::vector<std::string>& path, bool, uint32_t, bool& install) override {
    current = join(path);
    entries.push_back(current);
    // Creates the entry, so a file of zero bytes still appears in files.
    files[current];
    install = true;
    return true;
  }
  bool write(const uint8_t* data, std::size_t size) override {
    files[current].append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool end_file() override { return true; }
  void abandon_file() override { abandoned = true; }
  void bad_name(const std::string& name) override { bad = name; }
};

// The stream as a single volume.
ArchiveStatus unpack_bytes(const std::vector<uint8_t>& stream, MemoryOutput& out) {
  BitReader bits(volumes_of({stream}));
  return unpack_archive(bits, out);
}

TEST(Archive, HandMadeStreams) {
  // 00100 (window 16) | 00 file | "a" NUL | f=1 | gamma 2 | literal 'h' | literal 'i' | end.
  MemoryOutput one;
  EXPECT_EQ(unpack_bytes({0x21, 0x84, 0x05, 0x1A, 0x0D, 0x30}, one), ArchiveStatus::Ok);
  EXPECT_EQ(one.files, (std::map<std::string, std::string>{{"a", "hi"}}));
  // Literals 'a' 'b', then a match of 2 from ring position 0 (1 bit wide by then).
  MemoryOutput two;
  const std::vector<uint8_t> abab = {0x21, 0x84, 0x04, 0x86, 0x13, 0x15, 0x20};
  EXPECT_EQ(unpack_bytes(abab, two), ArchiveStatus::Ok);
  EXPECT_EQ(two.files["a"], "abab");
  // The same stream split over two volumes.
  MemoryOutput split;
  // With {3} the first volume holds bytes 0..2 and the second the other four, so decoding must
  // cross a volume boundary.
  BitReader bits(volumes_of(split_volumes(abab, {3})));
  EXPECT_EQ(unpack_archive(bits, split), ArchiveStatus::Ok);
  EXPECT_EQ(split.files["a"], "abab");
}

TEST(Archive, GammaCodesAndWidths) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t value;
  } cases[] = {{{0x80}, 1}, {{0x40}, 2}, {{0x60}, 3}, {{0x20}, 4}, {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    BitReader bits(volumes_of({c.bytes}));
    uint32_t value = 0;
    bool too_long = false;
    EXPECT_TRUE(bits.gamma(value, too_long));
    EXPECT_EQ(value, c.value);
  }
  // 32 zero bits come before any 1: no number fits.
  BitReader zeros(volumes_of({{0, 0, 0, 0, 0x80}}));
  uint32_t value = 0;
  bool too_long = false;
  EXPECT_FALSE(zeros.gamma(value, too_long));
  EXPECT_TRUE(too_long);

  // Pins shortest_match for a few position widths and literal widths; the packer subtracts it from
  // a match length before writing the gamma.
  EXPECT_EQ(DecoderState::shortest_match(12, 8), 1);
  EXPECT_EQ(DecoderState::shortest_match(13, 7), 2);
  EXPECT_EQ(DecoderState::shortest_match(0, 7), 0);

  // b reaches w once more than half the window is produced, and stops there.
  DecoderState state;
  // A 4096-byte window, 2^12, so the position width can reach 12.
  state.window.assign(4096, 0);
  state.reset();
  // Up to 2048 produced bytes the width stays 11, enough to address 2^11 ring positions.
  for (uint32_t p = 1; p <= 2048; ++p) {
    state.produced = p;
    state.grow();
  }
  EXPECT_EQ(state.position_bits, 11);
  // 2049 is more than half of 4096, so the width grows to 12.
  state.produced = 2049;
  state.grow();
  EXPECT_EQ(state.position_bits, 12);
  // The width is capped by the window: 100000 bytes still give 12.
  state.produced = 100000;
  state.grow();
  EXPECT_EQ(state.position_bits, 12);
}

std::string random_text(std::mt19937& rng, std::size_t size, int alphabet) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += char('a' + int(rng() % unsigned(alphabet)));
  return s;
}

TEST(Archive, PackerRoundTripsAcrossVolumes) {
  // Fixed seed, so the data and the packed stream are the same on every run.
  std::mt19937 rng(7);
  std::string binary;
  for (int i = 0; i < 700; ++i) binary += char(rng() & 0xFF);
  std::string repeated;
  for (int i = 0; i < 60; ++i) repeated += "the quick brown fox ";
  const std::map<std::string, std::string> expected = {
      {"readme", repeated},
      {"empty_next", "x"},
      {"doc/guide", random_text(rng, 3000, 3)},  // more than the window: the ring wraps
      {"doc/deep/bin", binary},
      {"after_reset", repeated + "tail"},
  };
  // Window of 2^10 = 1024 bytes.
  Packer p(10);
  p.file("readme", expected.at("readme"));
  p.file("empty_next", "x");
  p.directory("doc");
  p.file("guide", expected.at("doc/guide"));
  p.directory("deep");
  p.file("bin", expected.at("doc/deep/bin"));
  // The two end codes close "deep" and then "doc", so "after_reset" lands at the top level.
  p.end();
  p.end();
  // The reset code between files resets the packer's window state and expects the decoder to do
  // the same.
  p.reset();
  p.file("after_reset", expected.at("after_reset"));
  const std::vector<uint8_t> stream = p.finish();
  // A loose bound: the raw data alone is about 5900 bytes.
  ASSERT_LT(stream.size(), 6000u) << "the repetitive files should compress";

  // Splits: one volume, a one-byte first volume, three cuts including another one-byte volume, and
  // two halves.
  for (std::vector<std::size_t> sizes : {std::vector<std::size_t>{}, {1}, {5, 1, 900}, {stream.size() / 2}}) {
    MemoryOutput out;
    BitReader bits(volumes_of(split_volumes(stream, sizes)));
    ASSERT_EQ(unpack_archive(bits, out), ArchiveStatus::Ok);
    EXPECT_EQ(out.files, expected);
    // Directories are reported on entry, before their contents.
    EXPECT_EQ(out.entries,
              (std::vector<std::string>{"readme", "empty_next", "doc/", "doc/guide", "doc/deep/", "doc/deep/bin", "after_reset"}));
  }
}

TEST(Archive, BrokenAndHostileStreams) {
  // A valid stream with one file "x" under the given name, so only the name differs between cases.
  auto with_name = [](const std::string& name) {
    Packer p(8);
    p.file(name, "x");
    return p.finish();
  };
  // Writes bits by hand for streams the packer would never produce.
  auto raw = [](auto build) {
    test::BitWriter w;
    build(w);
    return w.bytes();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    ArchiveStatus status;
  } cases[] = {
      {"window over 2^20", raw([](test::BitWriter& w) { w.put(21, 5); }), ArchiveStatus::Corrupt},
      {"parent name", with_name(".."), ArchiveStatus::BadName},
      {"dot name", with_name("."), ArchiveStatus::BadName},
      {"slash in name", with_name("a/b"), ArchiveStatus::BadName},
      {"absolute name", with_name("/etc"), ArchiveStatus::BadName},
      {"backslash in name", with_name("..\\x"), ArchiveStatus::BadName},
      {"drive letter", with_name("c:x"), ArchiveStatus::BadName},
      {"empty name", with_name(""), ArchiveStatus::BadName},
      {"name of 201 characters", with_name(std::string(201, 'n')), ArchiveStatus::BadName},
      {"gamma of 40 zeros",
       raw([](test::BitWriter& w) {
         // Window 8, file code, name "a" and its NUL, 7-bit literals, then a size whose gamma has
         // 40 leading zeros.
         w.put(8, 5), w.put(0, 2), w.put('a', 7), w.put(0, 7), w.put(0, 1), w.put(0, 40), w.put(1, 1);
       }),
       ArchiveStatus::Corrupt},
      {"match past the file's end",
       raw([](test::BitWriter& w) {
         // Header as above, then a two-byte file: literal 'h', then a match coded with gamma 5,
         // longer than the one byte left.
         w.put(8, 5), w.put(0, 2), w.put('a', 7), w.put(0, 7), w.put(0, 1);
         w.gamma(2), w.put(0, 1), w.put('h', 7), w.put(1, 1), w.gamma(5), w.put(0, 1), w.put(2, 2);
       }),
       ArchiveStatus::Corrupt},
      {"directories 65 deep",
       raw([](test::BitWriter& w) {
         w.put(8, 5);
         // Nests 65 directories named "d" without closing any; this depth must be rejected as
         // corrupt.
         for (int i = 0; i < 65; ++i) w.put(1, 2), w.put('d', 7), w.put(0, 7);
       }),
       ArchiveStatus::Corrupt},
      {"stream ends inside a file",
       raw([](test::BitWriter& w) { w.put(8, 5), w.put(0, 2), w.put('a', 7), w.put(0, 7), w.put(0, 1), w.gamma(100); }),
       ArchiveStatus::NoVolume},
  };
  for (const Case& c : cases) {
    MemoryOutput out;
    EXPECT_EQ(unpack_bytes(c.stream, out), c.status) << c.what;
  }
  // With the 201-character case above, fixes the longest accepted name at 200.
  EXPECT_EQ(std::string(200, 'n'), [&] {
    MemoryOutput out;
    unpack_bytes(with_name(std::string(200, 'n')), out);
    return out.entries.at(0);
  }()) << "200 characters is still a name";
}

TEST(Archive, EveryTruncationFailsCleanly) {
  Packer p(9);
  p.file("a", std::string(300, 'z') + "abcabcabc");
  p.directory("d");
  p.file("b", "hello hello hello");
  p.end();
  const std::vector<uint8_t> stream = p.finish();
  // Every cut from zero bytes up to two bytes short of the whole stream must report NoVolume,
  // wherever in a code it falls.
  for (std::size_t n = 0; n + 1 < stream.size(); ++n) {
    MemoryOutput out;
    const std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(n));
    EXPECT_EQ(unpack_bytes(cut, out), ArchiveStatus::NoVolume) << n;
  }
}

// --- unpacking into a directory -------------------------------------------

std::vector<uint8_t> sample_tree() {
  // Window of 2^12 = 4096 bytes.
  Packer p(12);
  p.file("top.txt", "top level\n");
  for (const char* dir : {"doc", "examples", "kalmon", "pc386"}) {
    p.directory(dir);
    p.file("file", std::string(dir) + " contents\n");
    // "examples" gets "src"; the others get "docs", whose name begins with the deselectable "doc".
    p.directory(std::string(dir) == "examples" ? "src" : "docs");
    p.file("nested", "nested\n");
    p.end();
    p.end();
  }
  return p.finish();
}

ArchiveStatus unpack_to(const std::string& dir, const Selection& selection, const std::vector<uint8_t>& stream,
                        std::string* message = nullptr) {
  // Every entry is stamped with time 1000000000; TimesAndModes checks it.
  DirectoryOutput out(dir, selection, std::time_t(1000000000), nullptr);
  BitReader bits(volumes_of({stream}));
  ArchiveStatus status = unpack_archive(bits, out);
  if (message) *message = out.message();
  return status;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat, so a symlink counts as present even when its target does not exist.
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(Unpack, SelectionAppliesToTopLevelDirectoriesOnly) {
  zel::test::ScratchDir normal;
  Selection doc_off{false, {"*", "examples", "zelulwat", "zelulztc", "cl"}, {"doc"}};
  ASSERT_EQ(unpack_to(normal.path(), doc_off, sample_tree()), ArchiveStatus::Ok);
  // Only the top-level "doc" is left out; the top-level file and other directories stay.
  EXPECT_FALSE(exists(normal.file("doc")));
  EXPECT_EQ(normal.read("top.txt"), "top level\n");
  EXPECT_EQ(normal.read("kalmon/file"), "kalmon contents\n");
  // A nested directory whose name begins with a deselected item's stays.
  EXPECT_EQ(normal.read("kalmon/docs/nested"), "nested\n");

  zel::test::ScratchDir only;
  Selection examples_only{true, {"examples"}, {"*", "doc", "zelulwat", "zelulztc", "cl"}};
  ASSERT_EQ(unpack_to(only.path(), examples_only, sample_tree()), ArchiveStatus::Ok);
  // With this selection the top-level file and unselected directories are left out too.
  EXPECT_FALSE(exists(only.file("top.txt")));
  EXPECT_FALSE(exists(only.file("kalmon")));
  EXPECT_EQ(only.read("examples/src/nested"), "nested\n");
}

TEST(Unpack, TimesAndModes) {
  zel::test::ScratchDir dir;
  // A default Selection installs every entry.
  ASSERT_EQ(unpack_to(dir.path(), Selection{}, sample_tree()), ArchiveStatus::Ok);
  for (const char* path : {"top.txt", "doc", "doc/docs", "doc/docs/nested", "examples/src"}) {
    struct stat st;
    ASSERT_EQ(::stat(dir.file(path).c_str(), &st), 0) << path;
    // Files and directories, nested ones included, get both times set to the stamp.
    EXPECT_EQ(st.st_mtime, 1000000000) << path;
    EXPECT_EQ(st.st_atime, 1000000000) << path;
  }
  // Files under pc386 come out executable; those under doc do not.
  EXPECT_EQ(::access(dir.file("pc386/file").c_str(), X_OK), 0);
  EXPECT_NE(::access(dir.file("doc/file").c_str(), X_OK), 0);
}

TEST(Unpack, LinksAlreadyPresentAreNotFollowed) {
  zel::test::ScratchDir outside;
  outside.write("victim", "keep\n");

  zel::test::ScratchDir file_link;
  // A planted link at top.txt points outside; unpacking must fail rather than write through it.
  ASSERT_EQ(::symlink(outside.file("victim").c_str(), file_link.file("top.txt").c_str()), 0);
  std::string message;
  EXPECT_EQ(unpack_to(file_link.path(), Selection{}, sample_tree(), &message), ArchiveStatus::OutputFailed);
  EXPECT_EQ(message, "Can't open output file " + file_link.file("top.txt"));
  // The link target keeps its contents.
  EXPECT_EQ(outside.read("victim"), "keep\n");

  zel::test::ScratchDir dir_link;
  // "doc" is a link to an outside directory; it must be refused as not a directory.
  ASSERT_EQ(::symlink(outside.path().c_str(), dir_link.file("doc").c_str()), 0);
  EXPECT_EQ(unpack_to(dir_link.path(), Selection{}, sample_tree(), &message), ArchiveStatus::OutputFailed);
  EXPECT_EQ(message, "Not a directory : " + dir_link.file("doc"));
  // Nothing was written into the linked directory.
  EXPECT_FALSE(exists(outside.file("file")));
}

TEST(Unpack, BrokenFileIsRemovedAndEarlierFilesStay) {
  Packer p(8);
  p.file("whole", "complete");
  // Raw bits after a complete file: file code, name "broken" and its NUL, 7-bit literals, size 50,
  // one literal.
  p.bits.put(0, 2);
  for (char c : std::string("broken")) p.bits.put(uint8_t(c), 7);
  p.bits.put(0, 7);
  p.bits.put(0, 1);
  p.bits.gamma(50);
  p.bits.put(0, 1);
  p.bits.put('q', 7);  // one byte of fifty, then the stream ends
  zel::test::ScratchDir dir;
  // The cut-off file is removed and the earlier complete file stays.
  EXPECT_EQ(unpack_to(dir.path(), Selection{}, p.bits.bytes()), ArchiveStatus::NoVolume);
  EXPECT_EQ(dir.read("whole"), "complete");
  EXPECT_FALSE(exists(dir.file("broken")));
}

TEST(Unpack, MemberPaths) {
  // Parts are joined with one slash whether the directory is "/" or ends with a slash.
  EXPECT_EQ(member_path("/opt/zel", {"doc", "a"}), "/opt/zel/doc/a");
  EXPECT_EQ(member_path("/", {"a"}), "/a");
  EXPECT_EQ(member_path("/opt/zel/", {"a"}), "/opt/zel/a");
}

}  // namespace
}  // namespace zel::install
