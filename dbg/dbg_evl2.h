// The expression language of the debugger: a compiler from text to a small
// tree of nodes (kept by breakpoint conditions and watchpoints) and an
// evaluator of such trees in a context. Names are resolved when the tree is
// evaluated, so a compiled condition follows the program as it runs; type
// names in casts are resolved when it is compiled.
//
// The compiler bounds the tree (error 66) and its nesting, so no text can
// exhaust the stack. Reading and storing values and printing them are in
// dbg_value.h and dbg_print.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbg/dbg_core.h"
#include "dbg/dbg_types.h"

namespace zel::dbg {

enum class NodeKind : uint8_t {
  Constant,  // value: inline integer, double or text
  Name,      // text: a name or context path
  LowSymbol, // text: the name after '@'
  Unary,     // op, a
  Binary,    // op, a, b
  Field,     // a, text; op '.' or '>' for '->'
  Index,     // a, b
  Call,      // text: procedure; args chained through `next`
  Cast,      // type, a
};

struct ExprNode {
  NodeKind kind = NodeKind::Constant;
  int op = 0;      // operator: a character, or one of the two-character codes
  int a = -1, b = -1;
  int next = -1;   // next argument of a call
  Value value;
  std::string text;
  TypeRef type;
};

// Two-character operator codes.
enum : int {
  kOpShl = 256, kOpShr, kOpLe, kOpGe, kOpEq, kOpNe, kOpAndAnd, kOpOrOr,
};

struct Expr {
  std::vector<ExprNode> nodes;
  int root = -1;
  std::string text;  // the source text, kept for listings
};

enum CompileFlags : unsigned {
  kAllowAssignTarget = 1,  // the expression may end at '=' or ':'
};

constexpr size_t kMaxExprNodes = 150;  // 600 words of work area, 4 a node
constexpr int kMaxExprDepth = 64;

// Compiles one expression from the start of text; `end` receives where it
// stopped. Errors 2, 64-79; 73 when it ends at '=' without kAllowAssignTarget.
int compile_expression(DebugCore& core, const Context& context, std::string_view text, unsigned flags, Expr& out,
                       size_t& end);

int evaluate(DebugCore& core, const Context& context, const Expr& expr, Value& out);

// Compile and evaluate a whole text; text left over is 81. Warnings (53, 57)
// come back with a valid result.
int evaluate_text(DebugCore& core, const Context& context, std::string_view text, Value& out);

// A type as written in a cast or a declaration: a type name, or signed /
// unsigned with an integral type name, then any number of '*'.
int parse_type(DebugCore& core, const Context& context, std::string_view text, size_t& pos, TypeRef& type);

// Integer value of an expression for commands that need one (counts,
// addresses); -10 when it is not integral.
int evaluate_integer(DebugCore& core, const Context& context, std::string_view text, uint32_t& value);

bool is_warning(int code);

}  // namespace zel::dbg
