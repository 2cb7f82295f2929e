// Every text the installer shows, in one place, and printf into a string.
#pragma once

#include <string>

namespace zel::install {

// The attribute lets the compiler check arguments against a literal format. The result is cut at
// 1023 characters.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

namespace msg {

// Every page.
inline constexpr const char* kTitle = "*** ZEL INSTALLATION UTILITY ***";
// draw_page_frame centres both help lines on kResultRow and kContinueRow, and show_and_wait
// replaces the second one with kPressEnter.
inline constexpr const char* kHelp1 = "Use arrow keys and  TAB  to move. Type over strings to replace.";
inline constexpr const char* kHelp2 = "SPACE  toggles (a/b),  ENTER  accepts contents.";
inline constexpr const char* kPressEnter = "Press ENTER to continue";

// Start-up and end.
inline constexpr const char* kDataFileMissing = "Can't open data file %s for page %d";
// Printed after the screen is closed; the carriage return starts it at the left margin.
inline constexpr const char* kFinished = "\rFinished\n\n";

// Page 1.
inline constexpr const char* kTotal = "%-ld KBytes         ";
inline constexpr const char* kOverwrite = "Overwrite directory contents (y/n) ?";
// Padded to the same 36 columns as kOverwrite, because both are alternatives of one page 1 message
// drawn in the same place.
inline constexpr const char* kCreate = "Create missing directory (y/n) ?    ";
inline constexpr const char* kToldNotCreate = "Told not to create missing directory - use SKIP option.";
inline constexpr const char* kCouldNotCreate = "Could not create missing directory";
inline constexpr const char* kToldNotOverwrite = "Told not to overwrite existing directory - use SKIP option.";
inline constexpr const char* kNothingSelected = "There are no installation items left to install";
inline constexpr const char* kInstallFailed = "Installation failed";
inline constexpr const char* kInstallFinished = "Finished installation";
inline constexpr const char* kCantOpen = "Can't open %s";
// Takes the disk number first, then a string, in that order.
inline constexpr const char* kInsertDisk = "Insert disk %d into %s and then press ENTER ... ";
inline constexpr const char* kVolumeHint = "(or type the volume's file name; ESC gives up)";
// These three status words are padded to one width so each covers whichever was shown before it.
inline constexpr const char* kPleaseWait = "Please wait...    ";
inline constexpr const char* kInstalling = "Installing ...    ";
inline constexpr const char* kSkipping = "Skipping .....    ";
// %-50.50s pads and cuts the name to exactly 50 columns, so a short name fully covers a longer
// one.
inline constexpr const char* kFileLine = "File >     %-50.50s";
inline constexpr const char* kCantOpenOutput = "Can't open output file %s";
inline constexpr const char* kCantCloseOutput = "Can't close output file %s";
inline constexpr const char* kCantWriteOutput = "Can't write output file %s";
inline constexpr const char* kBadFilename = "Bad filename : %s";
inline constexpr const char* kNotDirectory = "Not a directory : %s";
inline constexpr const char* kCorruptArchive = "The installation archive is corrupt";
inline constexpr const char* kNoMemory = "Memory allocation error";

// Page 2.
inline constexpr const char* kNoToolcfg = "Can't find the toolcfg program - you can run it later.";

// Page 3.
inline constexpr const char* kRetype = "- Please retype, file does not exist.";
// Padded to the length of kRetype, its alternative in the same place.
inline constexpr const char* kFileExists = "- OK, file exists.                   ";
// Padded to the length of kNoLines; the page table's blank third alternative rubs both out.
inline constexpr const char* kHasLines = "- Already contains previous ZEL installation lines.    ";
inline constexpr const char* kNoLines = "- Does not contain any previous ZEL installation lines.";
inline constexpr const char* kStartupMissing = "Initialisation file does not exist";
inline constexpr const char* kStartupUpdated = "Initialisation file has been updated";
inline constexpr const char* kStartupFailed = "Initialisation file could not be updated";
inline constexpr const char* kMarkerLine = "# *** ZEL Tools installation ***";

// Standard error.
inline constexpr const char* kNoTerminal = "the installer needs a terminal (or ZEL_SCREEN=dump)";
inline constexpr const char* kTooSmall = "the installer needs a terminal of at least 80 x 25";
inline constexpr const char* kInputEnded = "input ended before the installation was complete";

}  // namespace msg
}  // namespace zel::install
