// Page 1: the size total, the directory message and the install step:
// checks, the item selection, the volumes (asked for again while the user
// gives a name or presses Enter; Escape or the end of input gives up) and
// the unpacking with its progress lines.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "install/installer.h"
#include "install/messages.h"
#include "install/unpack.h"
#include "support/file_io.h"
#include "support/scr.h"

namespace zel::install {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool starts_with_char(const std::string& text, char c) { return !text.empty() && text[0] == c; }

// Creates the directory and any missing parents.
bool make_directories(const std::string& path) {
  // Each prefix that ends just before a '/' is created in turn, then the whole path: "/a/b" tries
  // "/a" and then "/a/b". Starting at 1 skips the empty prefix of an absolute path.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (!is_directory(part) && ::mkdir(part.c_str(), 0755) != 0) return false;
  }
  return is_directory(path);
}

void show_total(Page& page) {
  long total = 0;
  for (int i = 0; i < kItemToggles; ++i) {
    const Field& toggle = page.fields[std::size_t(kFirstItemToggle + i)];
    // An item counts when its toggle's value starts with the toggle's first key. Sizes that are
    // empty or not wholly decimal are left out of the total.
    if (!starts_with_char(toggle.value, toggle.keys[0])) continue;
    const std::string& value = page.records[std::size_t(i)].value;
    char* end = nullptr;
    const long size = std::strtol(value.c_str(), &end, 10);
    if (!value.empty() && *end == '\0') total += size;
  }
  scr_print(30, 19, format(msg::kTotal, total).c_str(), kBright);
}

void redraw_titles(const Page& page) {
  scr_clear(0);
  scr_frame();
  scr_print(kScrCentred, 1, msg::kTitle, kBright);
  scr_print(kScrCentred, 3, page.title, kYellow);
}

// The volumes, from the source directory; a missing one is asked for.
struct Volumes {
  Installer& installer;
  const Page& page;
  bool gave_up = false;

  bool open(int number, std::vector<uint8_t>& bytes) {
    // Volume 7 is looked for as install.007 in the source directory.
    std::string name = installer.source_dir + "/" + format("install.%03d", number);
    for (;;) {
      if (read_whole_file(name, bytes) == ReadStatus::Ok) break;
      centred(kErrorRow, format(msg::kCantOpen, name.c_str()), kYellow);
      centred(kMessageRow, format(msg::kInsertDisk, number, installer.source_dir.c_str()), 155);
      centred(kMessageRow + 1, msg::kVolumeHint, 0);
      std::string line;
      bool escaped = false;
      scr_print(5, kMessageRow + 3, "", 0);
      // Escape or the end of input gives up and returns false, which the reader turns into
      // NoVolume. An empty line tries the same name again, and any other text becomes the name to
      // try.
      if (!read_line(installer, 5, kMessageRow + 3, line, escaped) || escaped) {
        gave_up = true;
        redraw_titles(page);
        return false;
      }
      redraw_titles(page);
      if (!line.empty()) name = line;
    }
    scr_print(5, 5, msg::kPleaseWait, 27);
    scr_refresh();
    return true;
  }
};

// Shows the message of a check that stopped the install.
int stopped(Installer& installer, Page& page, const char* text) {
  // Focus goes back to the install button so the user can change the fields and try again.
  // kCodeQuit means input ended while the message waited.
  page.focus = kInstallButton;
  if (!show_and_wait(installer, kMessageRow, text, 27)) return kCodeQuit;
  return kCodeAgain;
}

}  // namespace

int install_items(Installer& installer, Page& page) {
  const std::string dir = expand_name(installer, page.fields[kDirectoryField].value);
  const std::string& toggle = page.fields[kDirectoryToggle].value;
  const bool existed = is_directory(dir);
  if (!existed) {
    // A missing directory is created only when its toggle starts with 'y'. An existing one is used
    // unless its toggle starts with 'n'.
    if (!starts_with_char(toggle, 'y')) return stopped(installer, page, msg::kToldNotCreate);
    if (!make_directories(dir)) return stopped(installer, page, msg::kCouldNotCreate);
  } else if (starts_with_char(toggle, 'n')) {
    return stopped(installer, page, msg::kToldNotOverwrite);
  }

  Selection selection;
  for (int i = 0; i < kItemToggles; ++i) {
    const Field& item = page.fields[std::size_t(kFirstItemToggle + i)];
    const char* directory = page.records[std::size_t(i)].directory;
    if (starts_with_char(item.value, 'n'))
      selection.deselected.push_back(directory);
    else
      selection.selected.push_back(directory);
  }
  if (selection.selected.empty()) return stopped(installer, page, msg::kNothingSelected);
  // only_selected follows whether the first item toggle starts with 'n'.
  selection.only_selected = starts_with_char(page.fields[kFirstItemToggle].value, 'n');

  struct stat st;
  const std::string data_file = installer.source_dir + "/filedata.dat";
  // The data file's modification time, when it can be read, becomes the stamp handed to the output
  // and put on a directory this install created.
  if (::stat(data_file.c_str(), &st) == 0) installer.stamp = st.st_mtime;

  Volumes volumes{installer, page};
  BitReader bits([&volumes](int number, std::vector<uint8_t>& bytes) { return volumes.open(number, bytes); });
  DirectoryOutput out(dir, selection, installer.stamp, [](const std::string& path, bool installing) {
    scr_print(5, 5, installing ? msg::kInstalling : msg::kSkipping, installing ? 27 : 155);
    scr_print(10, 8, format(msg::kFileLine, path.c_str()).c_str(), installing ? kYellow : 3);
    scr_refresh();
  });
  const ArchiveStatus status = unpack_archive(bits, out);
  // This is set after unpacking, since writing the files into the new directory would change its
  // times again.
  if (!existed && installer.stamp) {
    timespec times[2] = {{*installer.stamp, 0}, {*installer.stamp, 0}};
    ::utimensat(AT_FDCWD, dir.c_str(), times, 0);
  }
  // Input that ended during a volume prompt quits, whatever status the unpacking returned.
  if (installer.input_ended) return kCodeQuit;
  switch (status) {
    case ArchiveStatus::Ok: return kCodeAct;
    // A volume the user gave up on needs no further message, since the prompt has already shown
    // the error.
    case ArchiveStatus::NoVolume: break;
    case ArchiveStatus::Corrupt: centred(kErrorRow, msg::kCorruptArchive, kYellow); break;
    case ArchiveStatus::NoMemory: centred(kErrorRow, msg::kNoMemory, kYellow); break;
    case ArchiveStatus::BadName:
    case ArchiveStatus::OutputFailed: centred(kErrorRow, out.message(), kYellow); break;
  }
  // Every failure returns kCodeSkip, and the page shows the failed result.
  return kCodeSkip;
}

int installation_page(Installer& installer, Page& page, int code) {
  // Code 3 refreshes only the total and code 2 only the directory message. The page start
  // refreshes both.
  if (code == kCodeStart || code == 3) show_total(page);
  if (code == kCodeStart || code == 2) {
    // The directory message is shown while the named directory does not exist.
    page.messages[0].shown = is_directory(expand_name(installer, page.fields[kDirectoryField].value)) ? 0 : 1;
  }
  if (code != kCodeAct) return code;
  redraw_titles(page);
  const int result = install_items(installer, page);
  if (result == kCodeQuit || result == kCodeAgain) return result;
  // Quit and Again leave install_failed as it was. Only a finished or failed install records its
  // outcome.
  installer.install_failed = result != kCodeAct;
  if (result == kCodeAct)
    centred(kResultRow, msg::kInstallFinished, kBright);
  else
    centred(kResultRow, msg::kInstallFailed, kYellow);
  blank_row(kContinueRow);
  centred(kContinueRow, msg::kPressEnter, 0);
  if (!wait_for_enter(installer)) return kCodeQuit;
  return result;
}

}  // namespace zel::install
