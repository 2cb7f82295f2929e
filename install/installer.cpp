// The installer's run: data files, the pages in order, and the handlers of
// pages 0, 2 and 3 (page 1's install step is in install_step.cpp).
#include "install/installer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>

#include "install/messages.h"
#include "install/startup_file.h"
#include "support/file_io.h"
#include "support/scr.h"

namespace zel::install {

void centred(int row, const std::string& text, int attribute) { scr_print(kScrCentred, row, text.c_str(), attribute); }

// Fills the row from column 1 with kScrWidth - 2 spaces, so the whole inside of the frame is
// cleared and the frame columns are left alone.
void blank_row(int row) { scr_print(1, row, std::string(kScrWidth - 2, ' ').c_str(), 0); }

bool show_and_wait(Installer& installer, int row, const std::string& text, int attribute, int continue_row,
                   int continue_attribute) {
  centred(row, text, attribute);
  // The continue row usually holds a help line that is longer than the prompt, so it is cleared
  // before the prompt is centred over it.
  blank_row(continue_row);
  centred(continue_row, msg::kPressEnter, continue_attribute);
  return wait_for_enter(installer);
}

// Examples: "~" gives home; "~/bin" gives home + "/bin", because substr(1) keeps the slash;
// "/etc/x" is kept as it is; "zel" with start_dir "/tmp" gives "/tmp/zel". If getcwd failed,
// start_dir is empty and the name stays relative to whatever the current directory is. start_dir
// is used instead of the current directory because reconfiguration_page changes directory.
std::string expand_name(const Installer& installer, const std::string& name) {
  if (name == "~") return installer.home;
  if (name.rfind("~/", 0) == 0) return installer.home + name.substr(1);
  if (!name.empty() && name[0] == '/') return name;
  return installer.start_dir.empty() ? name : installer.start_dir + "/" + name;
}

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_program(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// toolcfg in the current directory (the installed tools), beside the
// installer, or on PATH.
std::string find_toolcfg(const Installer& installer) {
  // This is relative on purpose: after reconfiguration_page's chdir, the current directory is
  // pc386 or pc286 under the installation.
  if (is_program("toolcfg")) return "./toolcfg";
  if (!installer.program_dir.empty() && is_program(installer.program_dir + "/toolcfg"))
    return installer.program_dir + "/toolcfg";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // The loop runs while at <= size, so a trailing colon still gives an empty final entry. Empty
  // entries are skipped rather than read as the current directory: "/a::/b" tries only "/a" and
  // "/b". An unset PATH gives one empty pass.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(at, end - at);
    if (!dir.empty() && is_program(dir + "/toolcfg")) return dir + "/toolcfg";
    at = end + 1;
  }
  return "";
}

// Runs a program with no arguments and no shell, the screen given back to
// the terminal meanwhile.
void run_program(const std::string& program) {
  // The screen is closed before the fork so the child has the terminal. stdio is flushed so
  // buffered output is not written twice. A failed exec ends the child with _Exit(127), which
  // skips the parent's exit handlers. A failed fork skips the wait, and waitpid is retried on
  // EINTR. The program's exit status is ignored.
  scr_close();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  scr_open();
}

void show_startup_lines(const std::string& install_dir) {
  int row = 15;
  for (const std::string& line : startup_lines(install_dir)) scr_print(13, row++, line.c_str(), 3);
}

}  // namespace

// Every code is handed back as it is. Negative ones end the page: PROCEED's kCodeAct makes
// run_installer go on, and QUIT's kCodeQuit stops it.
int description_page(Installer&, Page&, int code) { return code; }

int reconfiguration_page(Installer& installer, Page& page, int code) {
  if (code != kCodeAct) return code;
  // Page 1's directory field is used as typed, even when its installation was skipped.
  const std::string dir = expand_name(installer, installer.pages[1].fields[kDirectoryField].value);
  // pc386 is preferred to pc286. A failed chdir is ignored, and find_toolcfg then searches the
  // unchanged directory.
  if (is_directory(dir + "/pc386"))
    (void)::chdir((dir + "/pc386").c_str());
  else if (is_directory(dir + "/pc286"))
    (void)::chdir((dir + "/pc286").c_str());
  const std::string toolcfg = find_toolcfg(installer);
  if (!toolcfg.empty()) {
    run_program(toolcfg);
    // toolcfg drew on the terminal, so the frame is redrawn. kCodeAct is returned next, and
    // run_installer moves on to the following page.
    draw_page_frame(page);
  } else if (!show_and_wait(installer, kMessageRow, msg::kNoToolcfg, kYellow, 17)) {
    return kCodeQuit;
  }
  return kCodeAct;
}

int startup_page(Installer& installer, Page& page, int code) {
  const std::string file = expand_name(installer, page.fields[kStartupField].value);
  const std::string dir = expand_name(installer, installer.pages[1].fields[kDirectoryField].value);
  // A refresh: whether the file exists and whether it already holds lines decides which
  // alternative each message shows. The lines to append are redrawn for the current page 1
  // directory.
  if (code == kCodeStart || code == 4) {
    const StartupCheck check = check_startup_file(file);
    page.messages[0].shown = check == StartupCheck::Missing ? 0 : 1;
    // messages[1] alternatives are {has lines, no lines, blank}: a missing file shows the blank
    // one (2), a file with lines shows 0 and any other result shows 1.
    page.messages[1].shown = check == StartupCheck::Missing ? 2 : check == StartupCheck::WithLines ? 0 : 1;
    show_startup_lines(dir);
    return code;
  }
  if (code != kCodeAct) return code;
  // The file is checked again because it may have changed since the last refresh. kCodeAgain makes
  // run_installer run this page again from its start.
  if (check_startup_file(file) == StartupCheck::Missing) {
    if (!show_and_wait(installer, kMessageRow, msg::kStartupMissing, 27)) return kCodeQuit;
    return kCodeAgain;
  }
  const bool written = append_startup_lines(file, dir);
  if (!show_and_wait(installer, kMessageRow, written ? msg::kStartupUpdated : msg::kStartupFailed, 27))
    return kCodeQuit;
  // On success kCodeAct ends the last page; on failure the page is shown again.
  return written ? kCodeAct : kCodeAgain;
}

int run_installer(Installer& installer) {
  switch (scr_open()) {
    case ScrStatus::Ok: break;
    // Both failures return before anything is drawn, with the same exit status.
    case ScrStatus::NoTerminal: std::fprintf(stderr, "zelinstall: %s\n", msg::kNoTerminal); return kExitNoTerminal;
    case ScrStatus::TooSmall: std::fprintf(stderr, "zelinstall: %s\n", msg::kTooSmall); return kExitNoTerminal;
  }
  scr_clear(kScreenAttr);

  // Data files; any that cannot be read is listed before the pages start.
  int row = 3;
  // Data files come from source_dir. Each unreadable one is listed on its own row from row 3 with
  // its page index, and that page keeps its records' initial values.
  for (std::size_t i = 0; i < installer.pages.size(); ++i) {
    Page& page = installer.pages[i];
    if (!page.data_file) continue;
    const std::string name = installer.source_dir + "/" + page.data_file;
    std::vector<uint8_t> bytes;
    if (read_whole_file(name, bytes) != ReadStatus::Ok) {
      scr_print(3, row++, format(msg::kDataFileMissing, name.c_str(), int(i)).c_str(), 0);
      continue;
    }
    read_data_records(std::string(bytes.begin(), bytes.end()), page.records);
  }
  // A row past 3 means at least one file failed. If input ends during the wait, input_ended stops
  // the page loop before it starts.
  if (row > 3) {
    centred(row + 1, msg::kPressEnter, 0);
    wait_for_enter(installer);
  }

  // kCodeQuit stops the loop, kCodeAgain repeats the same page, and any other code advances. An
  // ended input also stops it.
  for (std::size_t i = 0; i < installer.pages.size() && !installer.input_ended;) {
    const int result = run_page(installer, installer.pages[i]);
    if (result == kCodeQuit) break;
    if (result != kCodeAgain) ++i;
  }

  scr_set_attribute(7);
  scr_clear(7);
  scr_close();
  // Ended input decides the status before install_failed does, and in that case kFinished is not
  // printed.
  if (installer.input_ended) {
    std::fprintf(stderr, "zelinstall: %s\n", msg::kInputEnded);
    return kExitFailed;
  }
  std::fputs(msg::kFinished, stdout);
  return installer.install_failed ? kExitFailed : kExitOk;
}

}  // namespace zel::install
