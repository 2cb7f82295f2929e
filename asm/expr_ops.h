// Internal to the expression evaluator: the operator codes with their
// precedences, and the rules that apply each operator to values of each type
// (string workspace, address arithmetic, comparisons). The parser lives in
// expr.cpp.
#pragma once

#include <cstdint>

#include "asm/expr.h"

namespace zel::as {

// Operator codes (the numbering of the operator table) and their rules.
enum Op : uint8_t {
  kOpParen = 1,
  kOpLand = 4, kOpLor = 5, kOpLeor = 6,
  kOpLt = 7, kOpEq = 8, kOpLe = 9, kOpGt = 10, kOpNe = 11, kOpGe = 12,
  kOpAdd = 13, kOpSub = 14,
  kOpRor = 15, kOpRol = 16, kOpShr = 17, kOpShl = 18,
  kOpAnd = 19, kOpOr = 20, kOpEor = 21,
  kOpLeft = 22, kOpRight = 23, kOpCc = 24,
  kOpMul = 25, kOpDiv = 26, kOpMod = 27,
  kOpPlus = 28, kOpNeg = 29, kOpLnot = 30, kOpNot = 31, kOpLen = 32,
  kOpChr = 37, kOpStr = 38, kOpBase = 39, kOpIndex = 40,
  kOpDef = 41,  // :DEF: reads an operand
};

inline bool is_prefix_op(uint8_t op) { return op >= kOpPlus && op <= kOpIndex; }
int op_precedence(uint8_t op);

// A register-relative value with no counts is a constant, with only pc once
// an address.
void normalise(Value& v);

// A string value in the expression's workspace; ends the run with status 1
// when the workspace is exhausted.
bool alloc_string(AsmContext& ctx, const char* s, std::size_t len, Value& v);

// Report the error of an imported symbol or other area's label met where
// only +/- a constant is allowed.
bool external_error(AsmContext& ctx, const Value& v);

bool apply_prefix_op(AsmContext& ctx, uint8_t op, const Value& a, Value& r);
// `r` may be `a` itself: the operands are read before the result is written.
bool apply_infix_op(AsmContext& ctx, uint8_t op, const Value& a, const Value& b, Value& r);

}  // namespace zel::as
