// Node, directory, macro and suffix tables of a zelmake run.
#include "make/make_tables.h"

#include <cctype>
#include <cstdio>

#include "support/fname.h"

namespace zel::make {
namespace {

// Folds macro names to lower case byte by byte, casting through unsigned char as std::tolower
// requires, so "CC" and "cc" give the same key.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Everything before the last '/', or empty for a bare leaf: "src/sub/x.c" gives "src/sub" and
// "x.c" gives "".
std::string directory_of(const std::string& host) {
  auto slash = host.rfind('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash);
}

// Enters the directory part of a name; false when the table is full.
bool enter_directory(MakeContext& ctx, const std::string& host, unsigned& index) {
  std::string dir = directory_of(host);
  auto it = ctx.directory_index.find(dir);
  if (it != ctx.directory_index.end()) {
    index = it->second;
    return true;
  }
  // The size limit is checked only after the look-up misses, so a full table still accepts names
  // in directories already entered.
  if (ctx.directories.size() >= kMaxDirectories) {
    ctx.fatal_message = "too many directories (> " + std::to_string(kMaxDirectories) + ")";
    return false;
  }
  // The index is the directory's position in ctx.directories, and directory_index maps the text
  // back to it.
  index = static_cast<unsigned>(ctx.directories.size());
  ctx.directories.push_back(dir);
  ctx.directory_index.emplace(dir, index);
  return true;
}

}  // namespace

std::string host_name(std::string_view name) { return host_file_name(name); }

NodeId find_node(const MakeContext& ctx, const std::string& host) {
  auto it = ctx.node_index.find(host);
  return it == ctx.node_index.end() ? kNoNode : it->second;
}

// Looks up first so that every mention of a name shares one id. Ids are positions in ctx.nodes.
// When the directory table is full, nothing is added.
NodeId intern_node(MakeContext& ctx, const std::string& host) {
  NodeId id = find_node(ctx, host);
  if (id != kNoNode) return id;
  unsigned dir = 0;
  if (!enter_directory(ctx, host, dir)) return kNoNode;
  id = static_cast<NodeId>(ctx.nodes.size());
  Node node;
  node.name = host;
  node.lookup_name = host;
  node.directory = dir;
  ctx.nodes.push_back(std::move(node));
  ctx.node_index.emplace(host, id);
  return id;
}

// The instance copies the target's names and directory but is not put in node_index. Its
// lookup_name is what time_stamp_pass uses to find the target again.
NodeId add_instance(MakeContext& ctx, NodeId target) {
  Node node;
  node.name = ctx.nodes[target].name;
  node.lookup_name = ctx.nodes[target].lookup_name;
  node.directory = ctx.nodes[target].directory;
  node.instance = true;
  node.is_target = true;
  node.is_prerequisite = true;
  ctx.nodes.push_back(std::move(node));
  return static_cast<NodeId>(ctx.nodes.size() - 1);
}

bool define_macro(MakeContext& ctx, std::string_view name, std::string_view text) {
  std::string key = lower(name);
  // Because the first definition is kept, later definitions of a name are refused. Command-line
  // macros are defined first, so they win.
  if (ctx.macro_index.count(key)) return false;
  ctx.macro_index.emplace(key, ctx.macros.size());
  // The stored Macro keeps the name as written; only the index key is folded.
  ctx.macros.push_back(Macro{std::string(name), std::string(text)});
  return true;
}

const Macro* find_macro(const MakeContext& ctx, std::string_view name) {
  auto it = ctx.macro_index.find(lower(name));
  return it == ctx.macro_index.end() ? nullptr : &ctx.macros[it->second];
}

bool is_known_suffix(const MakeContext& ctx, std::string_view suffix) {
  if (suffix.empty()) return false;
  for (const auto& s : ctx.suffixes)
    if (s == suffix) return true;
  return false;
}

const SuffixRule* find_suffix_rule(const MakeContext& ctx, std::string_view from, std::string_view to) {
  for (const auto& r : ctx.suffix_rules)
    if (r.from == from && r.to == to) return &r;
  return nullptr;
}

// The dot must lie in the leaf. "a/b.c" gives ".c", "x." gives ".", and "src.d/x" gives empty
// because its dot comes before the leaf.
std::string_view name_extension(std::string_view name) {
  auto slash = name.rfind('/');
  std::size_t leaf = slash == std::string_view::npos ? 0 : slash + 1;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < leaf) return {};
  return name.substr(dot);
}

bool has_directory_part(std::string_view name) { return name.find('/') != std::string_view::npos; }

}  // namespace zel::make
