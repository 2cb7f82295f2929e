// The last step of every tool: its report must have reached standard output.
// A write that failed on the way (a full disk, a file size limit, a closed
// pipe) is found here, said on the error stream, and turns a successful exit
// status into a failing one.
#pragma once

namespace zel {

// Flushes standard output and standard error. When standard output could
// not be written, prints "<tool>: cannot write standard output[: <reason>]"
// (if standard error still works) and returns failure_status if status was
// 0; when only standard error failed, returns failure_status likewise.
// Otherwise returns status unchanged.
int finish_standard_output(int status, int failure_status);

}  // namespace zel
