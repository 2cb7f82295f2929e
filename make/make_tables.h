// Lookups and insertions on the tables of a run: file nodes by host name,
// the directory table, macros (names compared without regard to case) and
// the suffix list. Failures that end the run are returned as false with
// ctx.fatal_message set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "make/make_context.h"

namespace zel::make {

// A file name written in either convention, composed with '/' for this host.
std::string host_name(std::string_view name);

// The node of that host name, or kNoNode. '::' instances are never found.
NodeId find_node(const MakeContext& ctx, const std::string& host);

// The node of that host name, created (and its directory entered) if new.
// kNoNode when the directory table is full (ctx.fatal_message set).
NodeId intern_node(MakeContext& ctx, const std::string& host);

// A '::' instance of target: same name, not entered in the node index.
NodeId add_instance(MakeContext& ctx, NodeId target);

// First definition wins; returns false when the name was already defined.
bool define_macro(MakeContext& ctx, std::string_view name, std::string_view text);
const Macro* find_macro(const MakeContext& ctx, std::string_view name);

bool is_known_suffix(const MakeContext& ctx, std::string_view suffix);
const SuffixRule* find_suffix_rule(const MakeContext& ctx, std::string_view from, std::string_view to);

// The leaf's extension with its dot (".c"), or empty.
std::string_view name_extension(std::string_view name);
bool has_directory_part(std::string_view name);

}  // namespace zel::make
