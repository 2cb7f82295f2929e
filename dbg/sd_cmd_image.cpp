// Commands that load images and show locations: load, reload, where,
// context.
#include "dbg/dbg_display.h"
#include "dbg/dbg_image.h"
#include "dbg/sd_commands.h"

namespace zel::dbg {

// Shared by load and reload; before any image is named it fails with kErrNoFile.
static int reload_with(Shell& shell, std::string_view args) {
  if (shell.image_name.empty()) return kErrNoFile;
  DebugCore& core = shell.core();
  Section* section = nullptr;
  if (int e = load_image(core, shell.image_name, section)) {
    // The image the current context named may be gone with the failure.
    if (!core.context_valid(shell.current_context())) shell.current_context() = core.execution_context();
    return e;
  }
  shell.exec_state = core.stop_state();
  args = trim(args);
  // New arguments replace the program's command line only when given; otherwise the previous one
  // stays.
  if (!args.empty()) core.set_command_line(std::string(args));
  // An executable whose code end is not its data start draws a warning, and the load still
  // succeeds.
  if (section->executable && section->code_end != section->data_start) shell.warning(kErrSplitImage);
  core.set_language(section->language);
  shell.current_context() = core.execution_context();
  return kOk;
}

int cmd_load(Shell& shell, std::string_view args) {
  args = trim(args);
  if (args.empty()) return kErrSyntax;
  size_t space = args.find(' ');
  std::string name(args.substr(0, space));
  // The rest keeps its leading space; reload_with trims it.
  std::string_view rest = space == std::string_view::npos ? std::string_view() : args.substr(space);
  DebugCore& core = shell.core();
  // Breakpoints and the old image go before loading, so even a failed load leaves neither.
  core.delete_all_breakpoints();
  if (core.image()) core.remove_section(core.image());
  shell.current_context() = core.execution_context();
  shell.image_name = name;
  return reload_with(shell, rest);
}

int cmd_reload(Shell& shell, std::string_view args) { return reload_with(shell, args); }

int cmd_where(Shell& shell, std::string_view args) {
  args = trim(args);
  Context context = shell.current_context();
  if (!args.empty()) {
    // The context is parsed relative to the current one, and where shows it without making it
    // current.
    if (int e = shell.core().parse_context(args, shell.current_context(), context)) return e;
  }
  std::string text;
  show_location(shell.core(), context, kShowLine | kShowSource, text);
  shell.output(text);
  return kOk;
}

int cmd_context(Shell& shell, std::string_view args) {
  args = trim(args);
  if (args.empty()) {
    // With no arguments the current context returns to where execution stopped.
    shell.current_context() = shell.core().execution_context();
    return kOk;
  }
  Context context;
  if (int e = shell.core().parse_context(args, shell.current_context(), context)) return e;
  shell.current_context() = context;
  return kOk;
}

}  // namespace zel::dbg
