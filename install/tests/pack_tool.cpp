// install_pack: a test-side program that packs a directory tree into
// installation volumes with the test packer, for scripted runs of the
// installer. Usage: install_pack TREE OUTDIR VOLUME_BYTES
// Entries are packed in name order; files of each directory before its
// subdirectories.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/tests/packer.h"
#include "support/file_io.h"

namespace {

void pack_directory(zel::install::test::Packer& packer, const std::string& path) {
  std::vector<std::string> files, dirs;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::lstat((path + "/" + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) dirs.push_back(name);
      else if (S_ISREG(st.st_mode)) files.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const std::string& name : files) {
    std::vector<uint8_t> bytes;
    zel::read_whole_file(path + "/" + name, bytes);
    packer.file(name, std::string(bytes.begin(), bytes.end()));
  }
  for (const std::string& name : dirs) {
    packer.directory(name);
    pack_directory(packer, path + "/" + name);
    packer.end();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: install_pack TREE OUTDIR VOLUME_BYTES\n");
    return 2;
  }
  zel::install::test::Packer packer(12);
  pack_directory(packer, argv[1]);
  const std::vector<uint8_t> stream = packer.finish();
  const std::size_t size = std::max<std::size_t>(1, std::strtoul(argv[3], nullptr, 10));
  int number = 1;
  for (std::size_t at = 0; at < stream.size(); at += size, ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "/install.%03d", number % 1000);
    const std::size_t n = std::min(size, stream.size() - at);
    if (!zel::write_whole_file(std::string(argv[2]) + name, stream.data() + at, n)) return 1;
  }
  return 0;
}
