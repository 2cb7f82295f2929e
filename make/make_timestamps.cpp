// The time-stamp pass and VPATH search.
#include "make/make_timestamps.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

#include "support/tool_name.h"

namespace zel::make {

// On any stat failure the time becomes kMissing, and errno decides between Missing and Failed.
StatResult file_time(const std::string& path, long long& time) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    time = static_cast<long long>(st.st_mtime);
    return StatResult::Found;
  }
  time = kMissing;
  // A missing directory on the way means a missing file, not a failure.
  return errno == ENOENT || errno == ENOTDIR ? StatResult::Missing : StatResult::Failed;
}

bool stat_node(MakeContext& ctx, NodeId id) {
  Node& node = ctx.nodes[id];
  long long time = kMissing;
  StatResult r = file_time(node.name, time);
  // Only a missing node with no prerequisites that is not a '::' instance is searched for. Each
  // VPATH entry is joined to the name with no separator added.
  if (r == StatResult::Missing && node.prerequisites.empty() && !node.instance) {
    for (const auto& dir : ctx.vpath) {
      // The length is checked before each attempt, and one over-long join ends the run.
      if (dir.size() + node.name.size() > kMaxVpathNameLength) {
        ctx.fatal_message = "name too long: " + dir + node.name;
        return false;
      }
      std::string path = dir + node.name;
      r = file_time(path, time);
      // The first directory that does not answer Missing ends the search, whether it is Found or
      // Failed. Found renames the node to that path, so its commands see the VPATH name.
      if (r != StatResult::Missing) {
        if (r == StatResult::Found) node.name = path;
        break;
      }
    }
  }
  if (r == StatResult::Failed) {
    // Only the first kMaxTimeStampFailures failures are printed, but every failure is counted.
    if (ctx.time_stamp_failures < kMaxTimeStampFailures)
      tool_message("failed to read time stamp for '%s'", node.name.c_str());
    ++ctx.time_stamp_failures;
  }
  node.time = time;
  node.found = r == StatResult::Found;
  return true;
}

bool time_stamp_pass(MakeContext& ctx) {
  long long newest = 0;
  for (NodeId id = 0; id < ctx.nodes.size(); ++id) {
    if (ctx.nodes[id].instance) continue;
    if (!stat_node(ctx, id)) return false;
    // Once the cap is reached, the loop stops, and later nodes keep their default times.
    if (ctx.time_stamp_failures >= kMaxTimeStampFailures) break;
    if (ctx.nodes[id].time > newest) newest = ctx.nodes[id].time;
  }
  // A '::' instance is out of date against the file of its target.
  for (auto& node : ctx.nodes) {
    if (!node.instance) continue;
    // The lookup_name was copied from a node in node_index, so at() finds it.
    NodeId target = ctx.node_index.at(node.lookup_name);
    node.time = ctx.nodes[target].time;
    node.found = ctx.nodes[target].found;
  }
  std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    ctx.fatal_message = "can't read the current time";
    return false;
  }
  // Clock is the later of now and the newest file. With a file dated 4'000'000'000, the clock
  // becomes that value, so anything made counts as newer.
  ctx.clock = static_cast<long long>(now) > newest ? static_cast<long long>(now) : newest;
  return true;
}

}  // namespace zel::make
