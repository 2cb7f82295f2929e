// zelinstall: unpacks the toolkit from its archive volumes into an
// installation directory, offers to run toolcfg and appends the environment
// settings to a shell start-up file. The volumes and filedata.dat are read
// from the directory the installer is in, or from ZEL_INSTALL_SOURCE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "install/installer.h"
#include "support/long_options.h"

namespace {

std::string own_directory() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string text(path, std::size_t(n));
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (zel::answer_long_options(argc, argv, "-h", "ZEL installation utility (zelinstall)")) return 0;
  if (argc > 1 && std::strcmp(argv[1], "-h") == 0) {
    std::printf(
        "Usage: zelinstall\n"
        "Installs the ZEL Tools from the archive volumes install.001, install.002, ...\n"
        "and filedata.dat in the installer's own directory, or in the directory named\n"
        "by ZEL_INSTALL_SOURCE. Exit status: 0 done, 1 input ended or the installation\n"
        "failed, 2 no terminal of at least 80 x 25.\n");
    return 0;
  }
  zel::install::Installer installer;
  installer.program_dir = own_directory();
  const char* source = std::getenv("ZEL_INSTALL_SOURCE");
  installer.source_dir = source && *source ? source : installer.program_dir;
  const char* home = std::getenv("HOME");
  installer.home = home && *home ? home : ".";
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) installer.start_dir = cwd;
  installer.pages = zel::install::make_pages(installer.home);
  return zel::install::run_installer(installer);
}
