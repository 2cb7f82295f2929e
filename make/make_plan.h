// Deciding what to make. For one requested target the planner walks the
// graph depth first, exactly as a one-at-a-time make would, and records a
// step for every node that is out of date (its reasons, its commands with
// the dynamic macros expanded, and the steps it waits for) and for every
// message that belongs between them. The executor then runs the steps, in
// order or in parallel. A node's new time (the advanced clock) is known at
// planning, so nothing here waits for a command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "make/make_context.h"

namespace zel::make {

struct Step {
  enum class Kind { Job, Message } kind = Kind::Job;
  NodeId node = kNoNode;
  std::string message;                 // Kind::Message: a diagnostic
  std::vector<std::string> reasons;    // shown with -n (and not -s) before the commands
  std::vector<std::string> commands;   // dynamic macros expanded
  std::vector<std::size_t> deps;       // earlier steps this one waits for
};

struct Plan {
  std::vector<Step> steps;
  bool stopped = false;  // a failure without -k ended planning early
};

struct TargetPlan {
  Plan plan;
  bool up_to_date = false;  // nothing in the target's graph needed making
};

// Prints cycle warnings for the graph below the target (once per node).
void check_cycles(MakeContext& ctx, NodeId target);

// Plans the target (not yet visited). False on a fatal error.
bool plan_target(MakeContext& ctx, NodeId target, TargetPlan& result);

// Clears the nodes' step indices once a plan has run.
void forget_plan(MakeContext& ctx, const Plan& plan);

// The dynamic macros $@ $< $? $* (and $*.ext, $$) of one command line.
std::string expand_dynamic(const MakeContext& ctx, NodeId node, const std::string& newer, std::string_view line);

}  // namespace zel::make
