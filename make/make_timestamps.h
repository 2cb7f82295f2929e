// File times: the time-stamp pass over all nodes after reading (with the
// VPATH search for sources not found), and the single-node look-up used for
// suffix-rule candidates found later.
#pragma once

#include <string>

#include "make/make_context.h"

namespace zel::make {

enum class StatResult { Found, Missing, Failed };

// Modification time of a host file in whole seconds.
StatResult file_time(const std::string& path, long long& time);

// Looks the node up on disk and, when it is not found and has no
// prerequisites, through VPATH (its name becomes the VPATH path). False on
// a fatal error (ctx.fatal_message set); unreadable times are counted in
// ctx.time_stamp_failures and reported.
bool stat_node(MakeContext& ctx, NodeId id);

// All nodes, then the clock: the current time, or the newest file time when
// a file is dated in the future, so that a made target is newer than every
// existing file. False on a fatal error.
bool time_stamp_pass(MakeContext& ctx);

}  // namespace zel::make
