// Every text the configurator shows, in one place.
#pragma once

namespace zel::toolcfg::msg {

// Reading a tool.
inline constexpr const char* kNotWritable = "%s - File not found/writable\n";
// The leading space is part of the output; the tests expect it exactly.
inline constexpr const char* kNoBlock = " %s - Can't find configuration block\n";
// Takes the file name first, then the title from the tool's table entry.
inline constexpr const char* kWrongTool = "%s is not ZEL's %s\n";
inline constexpr const char* kToolOk = "%s - OK\n";
// Shown when reading finds a corrupt block. Like kSetCorrupt and kNewOptionCorrupt, it goes with
// exit status kExitCorrupt.
inline constexpr const char* kReadCorrupt = "ReadTool() : Corrupted file\n";
inline constexpr const char* kSetCorrupt = "SetTool() : Corrupted file\n";
// The only one of these without a trailing newline; run_full_screen adds one when it prints it.
inline constexpr const char* kNewOptionCorrupt = "new_option() : Corrupted file";
inline constexpr const char* kWriteFailed = "%s - Could not be rewritten; the file is unchanged\n";

// Command-line mode.
inline constexpr const char* kInvalidTool = "\n\n%s - Invalid tool name\n\n";
// Takes an option's title, keyword and current setting keyword, giving one listing entry followed
// by a blank line.
inline constexpr const char* kListing = "%s\n    %s=%s\n\n";
inline constexpr const char* kOptionInvalid = "Option '%s' is invalid\n";
inline constexpr const char* kCannotReconfigure = "Option '%s' cannot be reconfigured\n";
inline constexpr const char* kValueInvalid = "Option '%s': Value '%s' is invalid\n";
// Takes the program name three times, once for each usage form.
inline constexpr const char* kUsage =
    "Usage: %s                              change the tools' settings from menus\n"
    "       %s toolname                     list a tool's settings\n"
    "       %s toolname option=setting ...  change a tool's settings\n"
    "Tools: zelcc zelasm zelsd zelwd zellink, as executables in the current directory.\n"
    "Options and settings may be abbreviated; \"option setting\" also works.\n"
    "Exit status: 0 done, 1 corrupt configuration block, 2 nothing changed.\n";

// Full-screen mode.
inline constexpr const char* kTitle = "*** ZEL Tools configuration utility ***\n\n";
inline constexpr const char* kReading = "Reading Tool configurations - please wait ...\n\n";
inline constexpr const char* kViewOnly = "Missing/Corrupted Tool options can only be viewed.\n\n";
inline constexpr const char* kPressEnter = "Press ENTER to continue";
inline constexpr const char* kMenuTitle = "*** ZEL Tools configuration Menu ***";
// Wraps a menu entry's text when its tool did not load.
inline constexpr const char* kNotConfigurable = "%s    - not configurable";
inline constexpr const char* kMenuHelp = "<SPACE> between options, <ENTER> to select, Q to Quit";
inline constexpr const char* kToolTitle = " *** %s *** \n\n";
inline constexpr const char* kHeadingOption = "Option";
inline constexpr const char* kHeadingSetting = "Setting";
inline constexpr const char* kHeadingAvailable = "Available Settings";
inline constexpr const char* kOptionsHelp = " TAB between options, SPACE between settings, ENTER to select, Q back to Menu ";
inline constexpr const char* kViewOnlyHelp = " (View only)     Q back to Menu ";
inline constexpr const char* kNothingToSave = "There are no Tools to save";
// Answered through a 20-character line; anything that does not start with y counts as the
// bracketed default.
inline constexpr const char* kAskSave = "Do you want to apply these settings to the tools (y/n) [n] ";
inline constexpr const char* kUpdated = "OK - Tool settings have been updated.";
inline constexpr const char* kNotUpdated = "OK - Tool settings will NOT be changed.";
inline constexpr const char* kNoTerminal = "the menus need a terminal (or ZEL_SCREEN=dump)";
inline constexpr const char* kTooSmall = "the menus need a terminal of at least 80 x 25";
// Printed through tool_message after the screen has closed.
inline constexpr const char* kInputEnded = "input ended; no settings were changed";

}  // namespace zel::toolcfg::msg
