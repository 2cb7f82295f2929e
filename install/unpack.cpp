// The installer's side of the archive walk: selection by item, directories
// created (and stamped once their contents are in place, since adding a file
// changes a directory's time), files written without following links and
// removed again when the archive breaks inside them.
#include "install/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "install/messages.h"

namespace zel::install {

namespace {
// compare at position 0 with length prefix.size() stops at the end of text, so a prefix longer
// than text never matches and an empty prefix always does.
bool begins_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }
}  // namespace

// Matching is by prefix, not whole name: a selected item "doc" also matches a directory "docs". In
// only-selected mode the deselected list is never consulted; otherwise anything no deselected item
// matches is unpacked.
bool top_directory_selected(const Selection& selection, const std::string& name) {
  if (selection.only_selected) {
    for (const std::string& item : selection.selected)
      if (begins_with(name, item)) return true;
    return false;
  }
  for (const std::string& item : selection.deselected)
    if (begins_with(name, item)) return false;
  return true;
}

// Example: top "/opt/z/" and names {"lib","a.h"} give "/opt/z/lib/a.h"; an empty top gives
// "lib/a.h" with no leading slash.
std::string member_path(const std::string& top, const std::vector<std::string>& names) {
  std::string path = top;
  for (const std::string& name : names) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

bool holds_programs(const std::string& top_level_name) {
  return top_level_name == "pc386" || top_level_name == "pc286" || top_level_name == "bin";
}

DirectoryOutput::DirectoryOutput(std::string top, Selection selection, std::optional<std::time_t> stamp,
                                 std::function<void(const std::string&, bool)> progress)
    : top_(std::move(top)), selection_(std::move(selection)), stamp_(stamp), progress_(std::move(progress)) {}

DirectoryOutput::~DirectoryOutput() { abandon_file(); }

// Access and modification times both get the stamp; AT_SYMLINK_NOFOLLOW changes a link itself
// rather than its target, and a failure is not reported.
void DirectoryOutput::stamp(const std::string& path) const {
  if (!stamp_) return;
  timespec times[2] = {{*stamp_, 0}, {*stamp_, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Only a top-level directory consults the selection; deeper ones inherit parent_selected. An
// unselected directory is neither created nor checked, and returning true lets the walk go on.
bool DirectoryOutput::enter_directory(const std::vector<std::string>& path, bool parent_selected, bool& selected) {
  selected = path.size() == 1 ? top_directory_selected(selection_, path[0]) : parent_selected;
  if (!selected) return true;
  const std::string where = member_path(top_, path);
  ::mkdir(where.c_str(), 0755);  // it may exist already
  // Whatever is there must be a real directory: a link would carry the
  // files that follow out of the installation directory.
  struct stat st;
  if (::lstat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    message_ = format(msg::kNotDirectory, where.c_str());
    return false;
  }
  return true;
}

// Stamping waits until leaving, after every file inside exists, since each new entry would reset
// the directory's time; lstat again refuses anything that is not a real directory.
bool DirectoryOutput::leave_directory(const std::vector<std::string>& path, bool selected) {
  if (selected) {
    struct stat st;
    const std::string where = member_path(top_, path);
    if (::lstat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) stamp(where);
  }
  return true;
}

bool DirectoryOutput::begin_file(const std::vector<std::string>& path, bool directory_selected, uint32_t,
                                 bool& install) {
  // A top-level file (a path of one name) is skipped in only-selected mode whatever
  // directory_selected says; progress_ still hears of skipped files.
  install = directory_selected && !(path.size() == 1 && selection_.only_selected);
  file_path_ = member_path(top_, path);
  if (progress_) progress_(file_path_, install);
  if (!install) return true;
  const mode_t mode = path.size() > 1 && holds_programs(path[0]) ? 0755 : 0644;
  // O_NOFOLLOW makes the open fail on a link at the final name, and O_TRUNC replaces an earlier
  // copy's contents.
  fd_ = ::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_ < 0) {
    message_ = format(msg::kCantOpenOutput, file_path_.c_str());
    return false;
  }
  return true;
}

// Loops over short writes, advancing by the count written; EINTR retries, while any other error or
// a zero-byte write fails with kCantWriteOutput.
bool DirectoryOutput::write(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      message_ = format(msg::kCantWriteOutput, file_path_.c_str());
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// fd_ is cleared before close so the destructor's abandon_file never closes it a second time; a
// failed close removes the partial file, and only a cleanly closed file is stamped and counted.
bool DirectoryOutput::end_file() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    ::unlink(file_path_.c_str());
    message_ = format(msg::kCantCloseOutput, file_path_.c_str());
    return false;
  }
  stamp(file_path_);
  ++files_installed_;
  return true;
}

// Used when the archive breaks inside a file and by the destructor; unlinking leaves no truncated
// file behind.
void DirectoryOutput::abandon_file() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(file_path_.c_str());
}

void DirectoryOutput::bad_name(const std::string& name) { message_ = format(msg::kBadFilename, name.c_str()); }

}  // namespace zel::install
