// The planner: cycle warnings, implicit rules, out-of-date decisions and the
// steps they produce. Walks are iterative so that a long chain of
// prerequisites cannot exhaust the stack.
#include "make/make_plan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "make/make_reader.h"
#include "make/make_tables.h"
#include "make/make_timestamps.h"
#include "support/tool_name.h"

namespace zel::make {
namespace {

// Attaches commands from a suffix rule (for a name without a directory part
// whose extension is a known suffix) or from .DEFAULT (for a name that no
// rule mentions and whose extension is not a known suffix).
bool find_implicit_rule(MakeContext& ctx, NodeId id) {
  Node& node = ctx.nodes[id];
  // Nodes that already have commands, '::' instances and '::' parents are left alone; true here
  // means nothing to attach, not failure.
  if (node.commands != kNoBlock || node.instance || node.double_colon) return true;
  std::string name = node.name;
  std::string ext(name_extension(name));
  if (!is_known_suffix(ctx, ext)) {
    // .DEFAULT commands go only to names that no rule names as a target.
    if (!node.is_target && ctx.default_commands != kNoBlock) node.commands = ctx.default_commands;
    return true;
  }
  if (has_directory_part(name)) return true;
  std::string stem = name.substr(0, name.size() - ext.size());
  // Suffixes are tried in .SUFFIXES order and the first one with a commanded rule and a usable
  // source wins. For "prog.o" with suffixes ".o .c" and a ".c.o" rule, the stem is "prog" and the
  // candidate is "prog.c".
  for (const auto& suffix : ctx.suffixes) {
    const SuffixRule* rule = find_suffix_rule(ctx, suffix, ext);
    if (!rule || rule->commands == kNoBlock) continue;
    std::string candidate = host_name(stem + suffix);
    NodeId src = find_node(ctx, candidate);
    if (src == kNoNode) {
      src = intern_node(ctx, candidate);
      // A failed intern or stat is fatal and ends the whole plan through enter.
      if (src == kNoNode || !stat_node(ctx, src)) return false;
    }
    const Node& s = ctx.nodes[src];
    // An absent file with no commands that no rule names as a target cannot serve as the source,
    // so the next suffix is tried.
    if (!s.found && s.commands == kNoBlock && !s.is_target) continue;
    Node& target = ctx.nodes[id];  // intern_node may have moved the nodes
    ctx.nodes[src].is_prerequisite = true;
    // The source goes first so that $< names it.
    target.prerequisites.insert(target.prerequisites.begin(), src);
    target.commands = rule->commands;
    target.from_suffix_rule = true;
    return true;
  }
  return true;
}

class Planner {
 public:
  Planner(MakeContext& ctx, Plan& plan) : ctx_(ctx), plan_(plan) {}

  // Walks depth first with an explicit stack whose frames hold the next prerequisite index. A node
  // is finished only after all its prerequisites are popped, so steps come out in post-order and
  // every dependency index points at an earlier step.
  bool run(NodeId target) {
    struct Frame {
      NodeId id;
      std::size_t next;
    };
    std::vector<Frame> stack;
    if (!enter(target)) return false;
    stack.push_back({target, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      // Once stopped, the remaining frames unwind as failed without being finished, so none of
      // those nodes gets a step.
      if (plan_.stopped) {
        ctx_.nodes[top.id].in_progress = false;
        ctx_.nodes[top.id].failed = true;
        stack.pop_back();
        continue;
      }
      const auto& prereqs = ctx_.nodes[top.id].prerequisites;
      if (top.next < prereqs.size()) {
        NodeId p = prereqs[top.next++];
        // A prerequisite being made further up (a cycle) counts as made.
        if (ctx_.nodes[p].visited) continue;
        // A fatal error from the implicit-rule search ends the walk at once.
        if (!enter(p)) return false;
        stack.push_back({p, 0});
        continue;
      }
      NodeId id = top.id;
      stack.pop_back();
      finish(id);
    }
    return true;
  }

 private:
  bool enter(NodeId id) {
    // The node is marked visited before its implicit rule is sought, so a node reached again
    // later, or through a cycle, is not entered twice.
    ctx_.nodes[id].visited = true;
    ctx_.nodes[id].in_progress = true;
    return find_implicit_rule(ctx_, id);
  }

  void fail(NodeId id, std::string message) {
    ctx_.nodes[id].failed = true;
    if (!message.empty()) {
      Step step;
      step.kind = Step::Kind::Message;
      step.node = id;
      step.message = std::move(message);
      plan_.steps.push_back(std::move(step));
    }
    // Without -k, the first failure stops the walk.
    if (!ctx_.options.keep_going) plan_.stopped = true;
  }

  void finish(NodeId id) {
    Node& node = ctx_.nodes[id];
    node.in_progress = false;
    // A failed prerequisite fails the node silently, with no step and no message, so only the
    // first failure is reported.
    for (NodeId p : node.prerequisites) {
      if (ctx_.nodes[p].failed) {
        node.failed = true;  // not made, and its own dependants are not made either
        return;
      }
    }
    // A missing file without commands that no rule names as a target cannot be made. A missing
    // target without commands still gets an empty step and counts as made.
    if (node.time == kMissing && node.commands == kNoBlock && !node.is_target) {
      fail(id, "Don't know how to make '" + node.name + "'");
      return;
    }

    Step step;
    step.node = id;
    bool out_of_date = false;
    bool prereqs_up_to_date = true;
    std::string newer;
    if (node.time == kMissing) {
      out_of_date = true;
      step.reasons.push_back(node.name + " does not yet exist");
    }
    for (NodeId p : node.prerequisites) {
      const Node& pre = ctx_.nodes[p];
      if (!pre.up_to_date) prereqs_up_to_date = false;
      if (pre.step >= 0) step.deps.push_back(static_cast<std::size_t>(pre.step));
      // $? gets every prerequisite when the node is missing, and otherwise only the newer ones.
      // With a node time of 5 and prerequisites a at 7 and b at 3, newer is "a" and only a gives a
      // reason.
      if (node.time == kMissing || pre.time > node.time) {
        if (!newer.empty()) newer += ' ';
        newer += pre.name;
      }
      if (node.time != kMissing && pre.time > node.time) {
        out_of_date = true;
        step.reasons.push_back(node.name + " is out of date w.r.t. " + pre.name);
      }
    }
    if (!out_of_date) {
      // Only nodes that are not out of date reach here, and a made node never has up_to_date set,
      // so a dependant of a made prerequisite is never up to date even if its own time is newer.
      node.up_to_date = prereqs_up_to_date;
      return;
    }

    if (ctx_.options.touch) {
      if (node.commands != kNoBlock) {
        std::string touch = "Stamp";
        // expand_macros clears touch first, so TOUCH_CMD replaces "Stamp" rather than appending to
        // it.
        if (const Macro* m = find_macro(ctx_, "TOUCH_CMD")) expand_macros(ctx_, m->text, touch);
        step.commands.push_back(touch + " " + node.name);
      }
    } else if (node.commands != kNoBlock) {
      for (const auto& line : ctx_.blocks[static_cast<std::size_t>(node.commands)].lines)
        step.commands.push_back(expand_dynamic(ctx_, id, newer, line));
      // Targets sharing one block whose commands come out the same are made
      // by running them once.
      auto key = std::make_pair(node.commands, step.commands);
      // The key is the block plus the expanded lines. For "a b: ; cc x" both targets expand to "cc
      // x", so b gets an empty step that waits on a's step; a command using $@ differs per target
      // and runs for each.
      auto [it, inserted] = already_run_.emplace(std::move(key), plan_.steps.size());
      if (!inserted) {
        step.commands.clear();
        step.reasons.push_back("(target updated by an earlier command)");
        step.deps.push_back(it->second);
      }
    }
    std::sort(step.deps.begin(), step.deps.end());
    step.deps.erase(std::unique(step.deps.begin(), step.deps.end()), step.deps.end());
    node.made = true;
    // The advanced clock gives the made node a time above every node made before it, so dependants
    // planned later see it as newer.
    node.time = ++ctx_.clock;
    // The step index lets dependants list this step in their deps; forget_plan resets it to -1.
    node.step = static_cast<std::int64_t>(plan_.steps.size());
    plan_.steps.push_back(std::move(step));
  }

  MakeContext& ctx_;
  Plan& plan_;
  std::map<std::pair<BlockId, std::vector<std::string>>, std::size_t> already_run_;
};

}  // namespace

// A '$' at the end of the line, or before an unknown letter, is copied as is. $< falls back to the
// node's own name when there are no prerequisites. $* of "prog.o" is "prog" when .o is a known
// suffix, and the whole name when it is not, unless ".ext" follows. "$$" arrives here because
// expand_into keeps it doubled.
std::string expand_dynamic(const MakeContext& ctx, NodeId id, const std::string& newer, std::string_view line) {
  const Node& node = ctx.nodes[id];
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '$' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    char c = line[i + 1];
    if (c == '@') {
      out += node.name;
    } else if (c == '<') {
      out += node.prerequisites.empty() ? node.name : ctx.nodes[node.prerequisites.front()].name;
    } else if (c == '?') {
      out += newer;
    } else if (c == '*') {
      std::string_view ext = name_extension(node.name);
      bool replace = i + 2 < line.size() && line[i + 2] == '.';  // $*.ext: any extension replaced
      if (replace || is_known_suffix(ctx, ext))
        out += node.name.substr(0, node.name.size() - ext.size());
      else
        out += node.name;
    } else if (c == '$') {
      out += '$';
    } else {
      out += '$';
      continue;
    }
    ++i;
  }
  return out;
}

// Walks depth first with in_progress marking the nodes on the stack; cycle_checked makes each
// node's edges examined once across all calls. A cycle is only reported, not broken.
void check_cycles(MakeContext& ctx, NodeId target) {
  struct Frame {
    NodeId id;
    std::size_t next;
  };
  if (ctx.nodes[target].cycle_checked) return;
  std::vector<Frame> stack{{target, 0}};
  ctx.nodes[target].cycle_checked = ctx.nodes[target].in_progress = true;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto& prereqs = ctx.nodes[top.id].prerequisites;
    if (top.next >= prereqs.size()) {
      ctx.nodes[top.id].in_progress = false;
      stack.pop_back();
      continue;
    }
    NodeId p = prereqs[top.next++];
    Node& pre = ctx.nodes[p];
    if (pre.in_progress) {
      ctx.cycles_found = true;
      tool_message("*** WARNING: cycle in dependency graph ***\n  to %s", pre.name.c_str());
      // The path is printed from the top of the stack back down to the node that closes the cycle.
      for (std::size_t k = stack.size(); k-- > 0;) {
        std::fprintf(stderr, "from %s\n", ctx.nodes[stack[k].id].name.c_str());
        if (stack[k].id == p) break;
      }
      std::fputs("*** end of cycle ***\n", stderr);
      continue;
    }
    if (pre.cycle_checked) continue;
    pre.cycle_checked = pre.in_progress = true;
    stack.push_back({p, 0});
  }
}

bool plan_target(MakeContext& ctx, NodeId target, TargetPlan& result) {
  Planner planner(ctx, result.plan);
  if (!planner.run(target)) return false;
  // A failed target is never reported as up to date.
  result.up_to_date = ctx.nodes[target].up_to_date && !ctx.nodes[target].failed;
  return true;
}

void forget_plan(MakeContext& ctx, const Plan& plan) {
  for (const auto& step : plan.steps)
    if (step.node != kNoNode) ctx.nodes[step.node].step = -1;
}

}  // namespace zel::make
