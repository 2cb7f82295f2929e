// Handlers of the zelsd commands. Each takes the text after the command word
// and returns 0 or a status code that the line executor reports.
#pragma once

#include <string_view>

#include "dbg/sd_shell.h"

namespace zel::dbg {

#define ZEL_COMMAND(name) int name(Shell& shell, std::string_view args)
ZEL_COMMAND(cmd_registers);
ZEL_COMMAND(cmd_fpregisters);
ZEL_COMMAND(cmd_coproc);
ZEL_COMMAND(cmd_cregisters);
ZEL_COMMAND(cmd_cwrite);
ZEL_COMMAND(cmd_step);
ZEL_COMMAND(cmd_istep);
ZEL_COMMAND(cmd_examine);
ZEL_COMMAND(cmd_list);
ZEL_COMMAND(cmd_quit);
ZEL_COMMAND(cmd_obey);
ZEL_COMMAND(cmd_go);
ZEL_COMMAND(cmd_return);
ZEL_COMMAND(cmd_break);
ZEL_COMMAND(cmd_unbreak);
ZEL_COMMAND(cmd_watch);
ZEL_COMMAND(cmd_unwatch);
ZEL_COMMAND(cmd_print);
ZEL_COMMAND(cmd_context);
ZEL_COMMAND(cmd_out);
ZEL_COMMAND(cmd_in);
ZEL_COMMAND(cmd_where);
ZEL_COMMAND(cmd_backtrace);
ZEL_COMMAND(cmd_variable);
ZEL_COMMAND(cmd_symbols);
ZEL_COMMAND(cmd_lsym);
ZEL_COMMAND(cmd_let);
ZEL_COMMAND(cmd_arguments);
ZEL_COMMAND(cmd_language);
ZEL_COMMAND(cmd_help);
ZEL_COMMAND(cmd_type);
ZEL_COMMAND(cmd_call);
ZEL_COMMAND(cmd_while);
ZEL_COMMAND(cmd_alias);
ZEL_COMMAND(cmd_load);
ZEL_COMMAND(cmd_log);
ZEL_COMMAND(cmd_reload);
ZEL_COMMAND(cmd_find);
ZEL_COMMAND(cmd_putfile);
ZEL_COMMAND(cmd_getfile);
ZEL_COMMAND(cmd_localvar);
ZEL_COMMAND(cmd_comment);
ZEL_COMMAND(cmd_pause);
#undef ZEL_COMMAND

// Leading and trailing spaces removed.
std::string_view trim(std::string_view text);

}  // namespace zel::dbg
