// One run of the installer: where its files come from, the four pages and
// what happened. Each page's handler lives in install/page_*.cpp.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "install/pages.h"

namespace zel::install {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,      // the input ended at a prompt, or the last installation failed
  kExitNoTerminal = 2,  // the screen could not be opened
};

struct Installer {
  std::string source_dir;     // holds filedata.dat and the volumes
  std::string program_dir;    // where the installer itself is (toolcfg may be beside it)
  std::string home;           // for the default names and a leading "~/"
  std::string start_dir;      // relative names are taken from here (page 2 changes directory)
  std::vector<Page> pages;
  bool input_ended = false;
  bool install_failed = false;
  std::optional<std::time_t> stamp;
};

// The four pages with their initial values.
std::vector<Page> make_pages(const std::string& home);

// A name as typed: "~/x" under the home directory, a relative name under the
// current directory.
std::string expand_name(const Installer& installer, const std::string& name);

// Reads the data files, runs the pages in order and restores the screen.
int run_installer(Installer& installer);

// Handlers of the four pages.
int description_page(Installer&, Page&, int code);
int installation_page(Installer&, Page&, int code);
int reconfiguration_page(Installer&, Page&, int code);
int startup_page(Installer&, Page&, int code);

// Page 1's install step: the result code for the handler.
int install_items(Installer& installer, Page& page);

// Field indexes of page 1.
constexpr int kDirectoryField = 0, kDirectoryToggle = 1, kFirstItemToggle = 2, kItemToggles = 6,
              kInstallButton = 8;
// Field index of page 3.
constexpr int kStartupField = 0;

// Screen constants shared by the pages.
constexpr int kScreenAttr = 0x17, kYellow = 14, kBright = 8, kBlink = 128, kHighlight = 0x70;
constexpr int kMessageRow = 15, kErrorRow = 20, kResultRow = 22, kContinueRow = 23;

void centred(int row, const std::string& text, int attribute);
// Blanks a row inside the frame (a prompt there replaces the help line).
void blank_row(int row);
// A message and "Press ENTER to continue"; false when input ended.
bool show_and_wait(Installer& installer, int row, const std::string& text, int attribute, int continue_row = kContinueRow,
                   int continue_attribute = kBlink);

}  // namespace zel::install
