// The four pages: their texts, fields, messages and data records.
#include "install/installer.h"
#include "install/messages.h"

namespace zel::install {

namespace {

// Every button sits on row 21 in kBright. process_key returns code when Enter is pressed on it.
Field button(const char* label, int column, int code) {
  return Field{FieldType::Button, label, column, 21, kBright, code};
}

// Starts as "yes". The keys 'y' and 'n' pick toggle[0] and toggle[1] and report kCodeStart, while
// SPACE flips the value and reports code.
Field yes_no(int column, int row, int code) {
  Field f{FieldType::Toggle, "yes", column, row, kBright, code};
  f.keys[0] = 'y';
  f.keys[1] = 'n';
  f.toggle[0] = "yes";
  f.toggle[1] = "no";
  return f;
}

Page description() {
  // The aggregate order is title, texts, fields, messages, records and handler. data_file stays
  // null, so run_installer reads no file for this page.
  Page p{"- Description -", {}, {}, {}, {}, description_page};
  p.texts = {
      {"This utility provides an easy-to-use, flexible and friendly interface for", 3, 5, 0},
      {"installing and configuring the ZEL Tools. Three operations may be done:", 3, 6, 0},
      {"a)    Installation of the ZEL Tools.", 11, 8, 8},
      {"      The place and extent of the installation is user-configurable.", 11, 9, 0},
      {"b)    Reconfiguration of the Installed ZEL Tools.", 11, 11, 8},
      {"      The Tools, once installed, can be reconfigured to suit the ", 11, 12, 0},
      {"      local environment if this is different from the default", 11, 13, 0},
      {"      configuration.", 11, 14, 0},
      {"c)    Automatic update of the System/Process Initialisation file.", 11, 16, 8},
      {"      The file used during start-up of the computer system (or a ", 11, 17, 0},
      {"      process thereof) can be updated to ensure that the environment", 11, 18, 0},
      {"      is always set up correctly for use of the ZEL Tools.", 11, 19, 0},
  };
  p.fields = {button("PROCEED", 17, kCodeAct), button("QUIT", 58, kCodeQuit)};
  return p;
}

Page installation(const std::string& home) {
  // run_installer reads filedata.dat from source_dir into this page's records.
  Page p{"- Tool Installation -", {}, {}, {}, {}, installation_page, "filedata.dat"};
  p.texts = {
      {"Installation Directory :", 8, 5, 0},
      {"Modify the following default installation to suit your needs/diskspace :", 3, 8, 0},
      {"Item", 10, 10, 8},
      {"Size (KBytes)", 30, 10, 8},
      {"Install (y/n) ?", 50, 10, 8},
      // The item names as shown; "Libraray" is how this screen has always read.
      {"Tools and Utilities", 10, 12, 0},
      {"Documentation", 10, 13, 0},
      {"Examples", 10, 14, 0},
      {"Viradezav (Watcom)", 10, 15, 0},
      {"Viradezav (Zortech)", 10, 16, 0},
      {"C Libraray Source", 10, 17, 0},
      {"Kalmon Source", 10, 18, 0},
      {"Total", 23, 19, 8},
  };
  // The push order fixes the indexes in installer.h: field 0 is kDirectoryField, 1 is
  // kDirectoryToggle, 2 to 7 are the six item toggles on rows 12 to 17, 8 is kInstallButton and 9
  // is SKIP INSTALL.
  p.fields.push_back(Field{FieldType::Text, home + "/zel", 46, 5, kBright, 2});
  p.fields.push_back(yes_no(46, 6, 0));
  for (int i = 0; i < kItemToggles; ++i) p.fields.push_back(yes_no(52, 12 + i, 3));
  p.fields.push_back(button("INSTALL", 17, kCodeAct));
  p.fields.push_back(button("SKIP INSTALL", 54, kCodeSkip));
  // Drawn at column 8 on row 6, beside the directory toggle, starting with kOverwrite.
  p.messages = {Message{{msg::kOverwrite, msg::kCreate}, 0, 8, 6, 0}};
  // These labels are matched against filedata.dat lines by read_data_records, so they follow the
  // file's spelling and not the texts shown above. Each size is drawn at column 30 on rows 12 to
  // 18 and stays empty until the file is read.
  const char* labels[][2] = {{"Tools and Utilities", "*"}, {"Documentation", "doc"}, {"Examples", "examples"},
                             {"Viradezav (Watcom)", "zelulwat"}, {"Viradezav (Zortech)", "zelulztc"},
                             {"C Library Source", "cl"}, {"Kalmon Source", "kalmon"}};
  for (int i = 0; i < 7; ++i) p.records.push_back(DataRecord{labels[i][0], labels[i][1], "", 30, 12 + i, 0});
  p.initial_focus = kInstallButton;
  return p;
}

Page reconfiguration() {
  Page p{"- Tool Reconfiguration -", {}, {}, {}, {}, reconfiguration_page};
  p.texts = {
      {"You now have the option to reconfigure the installed tools to suit your", 3, 5, 0},
      {"environment. They do come with default configurations.", 3, 6, 0},
      {"You should only do this if you know what the various tool options mean. You", 3, 8, 0},
      {"may, however, just view the default settings using this reconfiguration", 3, 9, 0},
      {"utility. The utility is called 'toolcfg', and can be used later at will.", 3, 10, 0},
  };
  p.fields = {button("RECONFIGURE", 14, kCodeAct), button("SKIP RECONFIGURE", 52, kCodeSkip)};
  return p;
}

Page startup(const std::string& home) {
  Page p{"- Initialisation File Update -", {}, {}, {}, {}, startup_page};
  p.texts = {
      {"This option allows you to let this utility add the correct lines of start-up", 3, 5, 0},
      {"commands to your initialisation file for setting up your environment when", 3, 6, 0},
      {"you reboot or start a new process shell.", 3, 7, 0},
      {"Initialisation file :", 13, 9, 27},
      {"These lines will be appended to the initialisation file :", 4, 13, 0},
  };
  // The text field is kStartupField, with code 4, the same number startup_page refreshes on.
  // initial_focus 1 starts the page on UPDATE.
  p.fields = {Field{FieldType::Text, home + "/.profile", 44, 9, kBright, 4}, button("UPDATE", 17, kCodeAct),
              button("SKIP UPDATE", 54, kCodeSkip)};
  // Both messages sit at column 16 under the field on row 9. The second starts on its blank
  // alternative until the first refresh.
  p.messages = {Message{{msg::kRetype, msg::kFileExists}, 0, 16, 10, 0},
                Message{{msg::kHasLines, msg::kNoLines, "                                                       "}, 2, 16, 11, 0}};
  p.initial_focus = 1;
  return p;
}

}  // namespace

std::vector<Page> make_pages(const std::string& home) {
  // The order is the page index: other handlers read page 1's directory field as pages[1].
  return {description(), installation(home), reconfiguration(), startup(home)};
}

}  // namespace zel::install
