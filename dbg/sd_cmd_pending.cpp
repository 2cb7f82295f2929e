// Commands whose core operations are not part of this build yet: each
// reports "Debugger feature not yet implemented".
#include "dbg/sd_commands.h"

namespace zel::dbg {

#define NOT_YET(name) \
  int name(Shell&, std::string_view) { return kNotImplemented; }
NOT_YET(cmd_registers)
NOT_YET(cmd_fpregisters)
NOT_YET(cmd_coproc)
NOT_YET(cmd_cregisters)
NOT_YET(cmd_cwrite)
NOT_YET(cmd_examine)
NOT_YET(cmd_list)
NOT_YET(cmd_type)
NOT_YET(cmd_find)
NOT_YET(cmd_putfile)
NOT_YET(cmd_getfile)
#undef NOT_YET

}  // namespace zel::dbg
