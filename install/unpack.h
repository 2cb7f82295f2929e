// Unpacking into the installation directory: which archive entries are
// wanted (the item selection), where they go, their time stamps and modes,
// and what the screen shows for each file. The archive grammar itself is in
// install/archive.h.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/archive.h"

namespace zel::install {

struct Selection {
  // Only-selected mode: the top item ("*") is deselected, so top-level files
  // are skipped and only directories matching a selected item are unpacked.
  bool only_selected = false;
  std::vector<std::string> selected;    // directory names of selected items
  std::vector<std::string> deselected;  // and of deselected ones
};

// Whether a directory directly under the top one is unpacked. Deeper
// directories follow their parent.
bool top_directory_selected(const Selection& selection, const std::string& name);

// The path of a member: the directory, a '/' unless it already ends in one,
// and the names.
std::string member_path(const std::string& top, const std::vector<std::string>& names);

// Files under a top-level directory of this name are made executable: the
// archive carries no modes, and these hold the programs.
bool holds_programs(const std::string& top_level_name);

struct UnpackReport {
  std::string message;  // the failure's text, empty when none
};

class DirectoryOutput : public ArchiveOutput {
 public:
  // `stamp`: the time given to everything created, if known. `progress` is
  // told of each file as it begins (its path and whether it is installed).
  DirectoryOutput(std::string top, Selection selection, std::optional<std::time_t> stamp,
                  std::function<void(const std::string&, bool)> progress);
  ~DirectoryOutput() override;

  bool enter_directory(const std::vector<std::string>& path, bool parent_selected, bool& selected) override;
  bool leave_directory(const std::vector<std::string>& path, bool selected) override;
  bool begin_file(const std::vector<std::string>& path, bool directory_selected, uint32_t size,
                  bool& install) override;
  bool write(const uint8_t* data, std::size_t size) override;
  bool end_file() override;
  void abandon_file() override;
  void bad_name(const std::string& name) override;

  const std::string& message() const { return message_; }
  int files_installed() const { return files_installed_; }

 private:
  void stamp(const std::string& path) const;
  std::string top_;
  Selection selection_;
  std::optional<std::time_t> stamp_;
  std::function<void(const std::string&, bool)> progress_;
  std::string message_;
  std::string file_path_;
  int fd_ = -1;
  int files_installed_ = 0;
};

}  // namespace zel::install
