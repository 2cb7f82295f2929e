// Expression evaluator: walks a compiled tree in a context and produces a
// value record, with the arithmetic of the debugger's C-like language.
#include <climits>
#include <cmath>
#include <strings.h>

#include "dbg/dbg_evl2.h"
#include "dbg/dbg_fp.h"
#include "dbg/dbg_names.h"
#include "dbg/dbg_value.h"

namespace zel::dbg {
namespace {

// Every comparison, logical result and signed arithmetic result is built here, so truth values
// come out as signed int 1 or 0.
Value signed_result(int32_t v) { return Value::integer(uint32_t(v), kSignedInt); }

// A value counts as a pointer when its resolved type has at least one level of indirection,
// whatever its sort.
bool is_pointer(const Value& v) { return resolve_type(v.type).depth() > 0; }

// Evaluates one compiled tree by recursion over node indices. It holds references to the core,
// context and tree, so it must not outlive them. `warning` collects a non-fatal code (57 from an
// out-of-range index, or a warning returned by an argument) while evaluation goes on.
class Evaluator {
 public:
  Evaluator(DebugCore& core, const Context& context, const Expr& expr) : core_(core), context_(context), expr_(expr) {}

  int eval(int index, Value& out) {
    // A missing child is stored as -1, so a malformed tree gives the internal error rather than an
    // out-of-range read.
    if (index < 0 || size_t(index) >= expr_.nodes.size()) return kInternal;
    const ExprNode& n = expr_.nodes[size_t(index)];
    switch (n.kind) {
      case NodeKind::Constant: out = n.value; return kOk;
      case NodeKind::Name: return lookup_name(core_, context_, n.text, out);
      case NodeKind::LowSymbol: {
        uint32_t value;
        // An unknown '@' symbol leaves its name as the error detail, so the text of 72 can say
        // which name failed.
        if (core_.low_symbol_value(n.text, value) != kOk) {
          core_.set_error_detail(n.text);
          return kUnknownName;
        }
        out = Value::integer(value, kUnsignedInt);
        return kOk;
      }
      case NodeKind::Unary: return unary(n, out);
      case NodeKind::Binary: return binary(n, out);
      case NodeKind::Field: return field(n, out);
      case NodeKind::Index: return index_node(n, out);
      case NodeKind::Cast: return cast(n, out);
      case NodeKind::Call: return call(n, out);
    }
    return kInternal;
  }

  int warning = 0;

 private:
  // The value of a node as an inline scalar.
  int scalar(int index, Value& out) {
    // Evaluate the node, then turn the record into an inline scalar through value_of, so every
    // operator below works on a word or a double rather than on a location.
    Value v;
    if (int e = eval(index, v)) return e;
    return value_of(core_, v, out);
  }

  int unary(const ExprNode& n, Value& out) {
    Value v;
    if (int e = eval(n.a, v)) return e;
    // Only something stored in target memory has an address: a register gives 58, an inline value
    // 75, anything else 52. The address becomes the word of a value whose type points to the
    // operand's type, in the operand's table.
    if (n.op == '&') {
      if (v.where == Where::Register) return kRegisterAddress;
      if (v.where == Where::Inline) return kNotLvalue;
      if (v.where != Where::Memory) return kTypeError;
      out = Value::integer(v.location, kSignedInt);
      out.type = resolve_type(v.type).pointer_to();
      out.type.table = v.type.table;
      return kOk;
    }
    // Dereference reads nothing yet; it builds a memory record at the pointer's word with the
    // pointee type. That way '*p' can be assigned to, have its address taken or be indexed, and is
    // read only when a scalar is needed.
    if (n.op == '*') {
      Value p;
      if (int e = value_of(core_, v, p)) return e;
      if (!is_pointer(p)) return kTypeError;
      out = Value{};
      out.where = Where::Memory;
      out.location = p.word;
      out.type = resolve_type(p.type).pointee();
      out.sort = type_sort(out.type);
      return kOk;
    }
    Value a;
    if (int e = value_of(core_, v, a)) return e;
    switch (n.op) {
      case '-':
        if (a.sort == kSortText) return kTypeError;
        if (a.sort == kSortDouble || a.sort == kSortComplex) {
          out = a;
          out.re = -a.re, out.im = -a.im;
          out.formatter = nullptr;
          return kOk;
        }
        // Integer negation wraps modulo 2^32, so -(-2147483648) stays 0x80000000. Only an unsigned
        // operand stays unsigned; every other integral sort comes back as signed int.
        out = Value::integer(0u - a.word, a.sort == kSortUnsigned ? kUnsignedInt : kSignedInt);
        return kOk;
      case '!':
        // A double or complex operand is a type error here, not a comparison with zero.
        if (!is_integral_sort(a.sort)) return kTypeError;
        out = signed_result(a.word == 0);
        return kOk;
      case '~': {
        Value u;
        if (a.sort == kSortText) return kTypeError;
        // A signed operand is complemented as signed; every other sort is first converted to
        // unsigned, so ~'a' comes back unsigned.
        if (int e = convert_to_sort(a, a.sort == kSortSigned ? kSortSigned : kSortUnsigned, u)) return e;
        out = Value::integer(~u.word, u.sort == kSortSigned ? kSignedInt : kUnsignedInt);
        return kOk;
      }
    }
    return kInternal;
  }

  static int routine_for(int a, int b) {
    // Chooses the sort both operands are converted to: complex, then double, then unsigned, then
    // signed. For example, signed -1 with unsigned 1 is computed unsigned, so -1 < 1u is false.
    if (a == kSortComplex || b == kSortComplex) return kSortComplex;
    if (a == kSortDouble || b == kSortDouble) return kSortDouble;
    if (a == kSortUnsigned || b == kSortUnsigned) return kSortUnsigned;
    return kSortSigned;
  }

  int logical(const ExprNode& n, Value& out) {
    Value a;
    if (int e = scalar(n.a, a)) return e;
    if (!is_integral_sort(a.sort)) return kTypeError;
    bool left = a.word != 0;
    // Short circuit: for && a zero left side decides, for || a non-zero one does. The right
    // subtree is then not evaluated at all, so '0 && f()' never calls f.
    if (n.op == kOpAndAnd ? !left : left) {
      out = signed_result(left);
      return kOk;
    }
    Value b;
    if (int e = scalar(n.b, b)) return e;
    if (!is_integral_sort(b.sort)) return kTypeError;
    out = signed_result(b.word != 0);
    return kOk;
  }

  int binary(const ExprNode& n, Value& out) {
    if (n.op == kOpAndAnd || n.op == kOpOrOr) return logical(n, out);
    Value a, b;
    // The left operand is evaluated before the right one, which matters when either contains a
    // call.
    if (int e = scalar(n.a, a)) return e;
    if (int e = scalar(n.b, b)) return e;
    return arithmetic(n.op, a, b, out);
  }

 public:
  static int arithmetic(int op, const Value& a, const Value& b, Value& out) {
    // Public so other code can combine two values with the language's arithmetic without building
    // a tree.
    if (a.sort == kSortText || b.sort == kSortText) return kTypeError;
    if ((op == '+' || op == '-') && (is_pointer(a) || is_pointer(b))) {
      return pointer_arith_static(op, a, b, out);
    }
    if (op == kOpShl || op == kOpShr) {
      Value left, right;
      int left_sort = a.sort == kSortSigned ? kSortSigned : kSortUnsigned;
      if (int e = convert_to_sort(a, left_sort, left)) return e;
      if (int e = convert_to_sort(b, kSortUnsigned, right)) return e;
      // Only the low five bits of the count are used, so 1 << 33 gives 2. The result keeps the
      // left operand's signedness; a signed left operand is shifted arithmetically.
      unsigned s = right.word & 31;
      uint32_t r;
      if (op == kOpShl) r = left.word << s;
      else if (left_sort == kSortSigned) r = uint32_t(int32_t(left.word) >> s);
      else r = left.word >> s;
      out = Value::integer(r, left_sort == kSortSigned ? kSignedInt : kUnsignedInt);
      return kOk;
    }
    int routine = routine_for(a.sort, b.sort);
    bool bitwise = op == '&' || op == '^' || op == '|';
    // Bitwise operators on doubles fall back to unsigned words, because a bit pattern of a double
    // is not what is meant.
    if (bitwise && (routine == kSortDouble || routine == kSortComplex)) routine = kSortUnsigned;
    Value x, y;
    if (int e = convert_to_sort(a, routine, x)) return e;
    if (int e = convert_to_sort(b, routine, y)) return e;
    switch (routine) {
      case kSortComplex: return complex_op(op, x, y, out);
      case kSortDouble: return double_op(op, x.re, y.re, out);
      case kSortUnsigned: return unsigned_op(op, x.word, y.word, out);
      default: return signed_op(op, int32_t(x.word), int32_t(y.word), out);
    }
  }

 private:
  // Pointer minus pointer gives the byte difference divided by the pointee size: two int pointers
  // 0x1010 and 0x1000 with 4-byte ints give 4. Pointer plus integer scales the integer: p + 3 with
  // 4-byte elements adds 12. A pointee of size 0 counts as 1.
  static int pointer_arith_static(int op, const Value& a, const Value& b, Value& out) {
    bool ap = is_pointer(a), bp = is_pointer(b);
    if (ap && bp) {
      if (op != '-') return kTypeError;
      uint32_t size = type_size(resolve_type(a.type).pointee());
      if (size == 0) size = 1;
      int32_t diff = int32_t(a.word - b.word);
      out = signed_result(diff / int32_t(size));
      return kOk;
    }
    const Value& p = ap ? a : b;
    const Value& i = ap ? b : a;
    if (!is_integral_sort(i.sort)) return kTypeError;
    // An integer minus a pointer has no meaning and is refused.
    if (op == '-' && !ap) return kTypeError;
    uint32_t size = type_size(resolve_type(p.type).pointee());
    if (size == 0) size = 1;
    uint32_t delta = i.word * size;
    // The result keeps the pointer's type but is inline, with its formatter cleared so it prints
    // as the new address.
    out = p;
    out.where = Where::Inline;
    out.formatter = nullptr;
    out.word = op == '+' ? p.word + delta : p.word - delta;
    return kOk;
  }

  static int compare(int op, int c, Value& out) {
    bool r;
    switch (op) {
      case '<': r = c < 0; break;
      case '>': r = c > 0; break;
      case kOpLe: r = c <= 0; break;
      case kOpGe: r = c >= 0; break;
      case kOpEq: r = c == 0; break;
      case kOpNe: r = c != 0; break;
      // -1 marks an operator that is not a comparison; callers turn that into the internal error.
      default: return -1;
    }
    out = signed_result(r);
    return kOk;
  }

  static int signed_op(int op, int32_t x, int32_t y, Value& out) {
    int64_t r;
    switch (op) {
      case '+': r = int64_t(x) + y; break;
      case '-': r = int64_t(x) - y; break;
      case '*': r = int64_t(x) * y; break;
      case '/':
        if (y == 0) return kDivisionByZero;
        // Computed in 64 bits and truncated to the low 32, so overflow wraps. INT32_MIN / -1 and x
        // % -1 are answered directly as INT32_MIN and 0, because the C operators are undefined for
        // that case.
        r = (x == INT32_MIN && y == -1) ? INT32_MIN : x / y;
        break;
      case '%':
        if (y == 0) return kDivisionByZero;
        r = (y == -1) ? 0 : x % y;
        break;
      case '&': r = x & y; break;
      case '^': r = x ^ y; break;
      case '|': r = x | y; break;
      default: return compare(op, x < y ? -1 : x > y, out) == kOk ? kOk : kInternal;
    }
    out = signed_result(int32_t(uint32_t(uint64_t(r))));
    return kOk;
  }

  static int unsigned_op(int op, uint32_t x, uint32_t y, Value& out) {
    uint32_t r;
    switch (op) {
      // Unsigned arithmetic wraps modulo 2^32, for example 0u - 1 is 0xFFFFFFFF.
      case '+': r = x + y; break;
      case '-': r = x - y; break;
      case '*': r = x * y; break;
      case '/':
        if (y == 0) return kDivisionByZero;
        r = x / y;
        break;
      case '%':
        if (y == 0) return kDivisionByZero;
        r = x % y;
        break;
      case '&': r = x & y; break;
      case '^': r = x ^ y; break;
      case '|': r = x | y; break;
      default: return compare(op, x < y ? -1 : x > y, out) == kOk ? kOk : kInternal;
    }
    out = Value::integer(r, kUnsignedInt);
    return kOk;
  }

  static int double_op(int op, double x, double y, Value& out) {
    double r;
    switch (op) {
      case '+': r = x + y; break;
      case '-': r = x - y; break;
      case '*': r = x * y; break;
      case '/':
        // Division by an exact zero reports 54 instead of producing an infinity.
        if (y == 0) return kDivisionByZero;
        r = x / y;
        break;
      case '%': return kTypeError;
      // An unordered pair, where one operand is a NaN, passes 2 to compare.
      default: return compare(op, x < y ? -1 : x > y ? 1 : (x == y ? 0 : 2), out) == kOk ? kOk : kInternal;
    }
    out = Value::real(r);
    return kOk;
  }

  static int complex_op(int op, const Value& x, const Value& y, Value& out) {
    double a = x.re, b = x.im, c = y.re, d = y.im;
    out = Value::real(0);
    out.type = TypeRef::of(kDoubleComplex);
    out.sort = kSortComplex;
    switch (op) {
      case '+': out.re = a + c, out.im = b + d; return kOk;
      case '-': out.re = a - c, out.im = b - d; return kOk;
      case '*': out.re = a * c - b * d, out.im = a * d + b * c; return kOk;
      case '/': {
        if (c == 0 && d == 0) return kDivisionByZero;
        // Divides (a+bi) by (c+di) after scaling by whichever of c and d is larger in magnitude,
        // so c*c + d*d is never formed and cannot overflow. For example, 1 / i takes this branch
        // with r = 0 and s = 1, and gives 0 - 1i.
        if (std::fabs(d) > std::fabs(c)) {
          double r = c / d, s = d + c * r;
          out.re = (b + a * r) / s, out.im = (b * r - a) / s;
        } else {
          double r = d / c, s = c + d * r;
          out.re = (a + b * r) / s, out.im = (b - a * r) / s;
        }
        return kOk;
      }
      // Complex values can only be tested for equality; ordering and the other operators give 52.
      case kOpEq: out = signed_result(a == c && b == d); return kOk;
      case kOpNe: out = signed_result(!(a == c && b == d)); return kOk;
      default: return kTypeError;
    }
  }

  // The value record of a structure or array, with its location.
  int aggregate(int index, Value& out, TypeItem& item) {
    if (int e = eval(index, out)) return e;
    if (!type_item(resolve_type(out.type), item) || resolve_type(out.type).depth() != 0) return kTypeError;
    return kOk;
  }

  int field(const ExprNode& n, Value& out) {
    Value base;
    // '->' turns the pointer into a memory record of the pointee, just as unary '*' does, and then
    // shares the field lookup with '.'.
    if (n.op == '>') {
      Value p;
      if (int e = scalar(n.a, p)) return e;
      if (!is_pointer(p)) return kTypeError;
      base = Value{};
      base.where = Where::Memory;
      base.location = p.word;
      base.type = resolve_type(p.type).pointee();
    } else if (int e = eval(n.a, base)) {
      return e;
    }
    TypeRef t = resolve_type(base.type);
    TypeItem item;
    if (t.depth() != 0 || !type_item(t, item) || item.code != zsd::kStruct) return kTypeError;
    if (base.where != Where::Memory && base.where != Where::DebuggerMemory) return kTypeError;
    // Field names match exactly when there is no table or its language number is at most 1;
    // otherwise they match ignoring case.
    bool exact = !t.table || t.table->language <= 1;
    bool found = false;
    for_each_field(item, [&](const StructField& f) {
      found = exact ? f.name == n.text
                    : f.name.size() == n.text.size() && strncasecmp(f.name.data(), n.text.data(), f.name.size()) == 0;
      if (found) {
        out = Value{};
        out.where = base.where;
        out.var = base.var;
        // The field is a new lvalue at the base's location plus the field offset, keeping the
        // base's variable and type table.
        out.location = base.location + f.offset;
        out.type = TypeRef{f.type, t.table};
        out.sort = type_sort(out.type);
      }
      return found;
    });
    return found ? kOk : kUnknownField;
  }

  int index_node(const ExprNode& n, Value& out) {
    Value base;
    if (int e = eval(n.a, base)) return e;
    Value index;
    if (int e = scalar(n.b, index)) return e;
    if (!is_integral_sort(index.sort)) return kTypeError;
    TypeRef t = resolve_type(base.type);
    TypeItem item;
    if (t.depth() == 0 && type_item(t, item) && item.code == zsd::kArray) {
      if (base.where != Where::Memory && base.where != Where::DebuggerMemory) return kTypeError;
      // Bit 2 of the flags word marks a lower bound at word 16, and bit 8 an upper bound at word
      // 20. An index outside either bound only sets warning 57, and the element is still computed.
      // For example, with lower bound 1 and 4-byte elements, index 3 lies at the base plus 8.
      uint32_t flags = item.word(8);
      int32_t lower = 0;
      if (flags & 2) lower = int32_t(item.word(16));
      int32_t i = int32_t(index.word);
      if (((flags & 2) && i < lower) || ((flags & 8) && i > int32_t(item.word(20)))) warning = kBoundsViolation;
      out = Value{};
      out.where = base.where;
      out.var = base.var;
      out.location = base.location + uint32_t(i - lower) * item.word(4);
      out.type = TypeRef{item.word(12), t.table};
      out.sort = type_sort(out.type);
      return kOk;
    }
    // Anything that is not an array in memory is indexed as a pointer: p[i] is the object at p +
    // i.
    Value p;
    if (int e = value_of(core_, base, p)) return e;
    if (!is_pointer(p)) return kTypeError;
    Value sum;
    if (int e = pointer_arith_static('+', p, index, sum)) return e;
    out = Value{};
    out.where = Where::Memory;
    out.location = sum.word;
    out.type = resolve_type(p.type).pointee();
    out.sort = type_sort(out.type);
    return kOk;
  }

  // The words an argument of a call takes: one for an integer or pointer,
  // two for a double, a structure in memory word by word, an array by its
  // address.
  int argument_words(int index, std::vector<uint32_t>& words) {
    Value v;
    // A warning from an argument is remembered and the call goes ahead with the value.
    if (int e = eval(index, v)) {
      if (!is_warning(e)) return e;
      warning = e;
    }
    TypeRef type = resolve_type(v.type);
    TypeItem item;
    bool aggregate = v.is_lvalue() && v.where != Where::Register && type.depth() == 0 && type_item(type, item);
    if (aggregate && item.code == zsd::kArray && v.where == Where::Memory) {
      words.push_back(v.location);
      return kOk;
    }
    if (aggregate && item.code == zsd::kStruct) {
      uint32_t size = type_size(type);
      // A structure is passed whole, up to 4096 bytes, padded with zeros to whole words: a 6-byte
      // structure becomes two words. Words read from target memory use the target's byte order;
      // values the debugger holds itself are taken as little-endian.
      if (size == 0 || size > 4096) return kTypeError;
      std::vector<uint8_t> bytes((size + 3) & ~3u, 0);
      if (int e = read_value_bytes(core_, v, 0, bytes.data(), size)) return e;
      ByteOrder order = v.where == Where::Memory ? core_.byte_order() : ByteOrder::Little;
      for (size_t i = 0; i < bytes.size(); i += 4) words.push_back(load32(bytes.data() + i, order));
      return kOk;
    }
    Value s;
    if (int e = value_of(core_, v, s)) return e;
    if (is_integral_sort(s.sort)) {
      words.push_back(s.word);
      return kOk;
    }
    if (s.sort == kSortDouble) {
      uint32_t high, low;
      // A double takes two words, high word first.
      double_to_words(s.re, high, low);
      words.push_back(high);
      words.push_back(low);
      return kOk;
    }
    return kTypeError;
  }

  // A call of a procedure in the target, through the same machinery as the
  // call command; it must come back with "Call returned".
  int call(const ExprNode& n, Value& out) {
    uint32_t address;
    TypeRef result;
    // The name is looked up again here rather than kept from compilation, so the address follows
    // the current context.
    if (!lookup_procedure(core_, context_, n.text, address, result)) return kFunctionExpected;
    TypeRef resolved = resolve_type(result);
    bool is_void = resolved.depth() == 0 && resolved.base() == zsd::kVoid;
    int sort = type_sort(result);
    // Only results that fit in a register can be returned: aggregates, complex values and text
    // give 80.
    if (sort == 0 && !is_void) return kAggregateReturn;
    if (sort == kSortComplex || sort == kSortText) return kAggregateReturn;
    // A condition or watch evaluated while the program runs cannot run it.
    if (core_.running()) return kCantGo;
    std::vector<uint32_t> words;
    // Arguments are flattened left to right through the `next` chain, each adding one or more
    // words.
    for (int a = n.a; a >= 0; a = expr_.nodes[size_t(a)].next)
      if (int e = argument_words(a, words)) return e;
    int status = 0;
    if (int e = core_.call(address, words, status)) return e;
    // Any stop other than "Call returned", such as a breakpoint inside the procedure, comes back
    // as 17, so the caller reports the stop itself.
    if (status != kStopCallReturned) return kStopReport;
    if (sort == kSortDouble) {
      out = Value::real(core_.call_fp_result());
      out.type = result;
      return kOk;
    }
    uint32_t word = core_.call_result();
    // A void procedure still yields the raw result word, as a signed int.
    if (is_void) {
      out = Value::integer(word, kSignedInt);
      return kOk;
    }
    uint32_t size = type_size(result);
    // A char or short result is narrowed to its own width: a signed char 0xFF becomes -1, and an
    // unsigned char 0x1FF becomes 0xFF.
    if (size == 1) word = sort == kSortSigned ? uint32_t(int32_t(int8_t(word))) : (word & 0xFF);
    if (size == 2) word = sort == kSortSigned ? uint32_t(int32_t(int16_t(word))) : (word & 0xFFFF);
    out = Value::integer(word, sort == kSortUnsigned ? kUnsignedInt : kSignedInt);
    out.type = result;
    out.sort = sort;
    return kOk;
  }

  int cast(const ExprNode& n, Value& out) {
    Value v;
    if (int e = scalar(n.a, v)) return e;
    int sort = type_sort(n.type);
    // A cast to an aggregate type has no sort and is a type error.
    if (sort == 0) return kTypeError;
    if (int e = convert_to_sort(v, sort, out)) return e;
    out.type = n.type;
    // A narrower integral type keeps only its own bits.
    if (sort == kSortSigned || sort == kSortUnsigned) {
      uint32_t size = type_size(n.type);
      bool sign = sort == kSortSigned;
      // For example, (unsigned char)300 gives 44 and (signed char)200 gives -56.
      if (size == 1) out.word = sign ? uint32_t(int32_t(int8_t(out.word))) : (out.word & 0xFF);
      else if (size == 2) out.word = sign ? uint32_t(int32_t(int16_t(out.word))) : (out.word & 0xFFFF);
    }
    return kOk;
  }

  DebugCore& core_;
  const Context& context_;
  const Expr& expr_;
};

}  // namespace

int evaluate(DebugCore& core, const Context& context, const Expr& expr, Value& out) {
  Evaluator evaluator(core, context, expr);
  // An error wins over a warning; a warning comes back only when the whole tree evaluated, with
  // `out` filled.
  int e = evaluator.eval(expr.root, out);
  if (e) return e;
  return evaluator.warning;
}

int evaluate_text(DebugCore& core, const Context& context, std::string_view text, Value& out) {
  Expr expr;
  size_t end = 0;
  if (int e = compile_expression(core, context, text, 0, expr, end)) return e;
  while (end < text.size() && text[end] == ' ') ++end;
  if (end < text.size()) return kBadTermination;
  return evaluate(core, context, expr, out);
}

int evaluate_integer(DebugCore& core, const Context& context, std::string_view text, uint32_t& value) {
  Value v, s;
  int e = evaluate_text(core, context, text, v);
  // Warnings are ignored here; the count or address is used as computed.
  if (e && !is_warning(e)) return e;
  if (int e2 = value_of(core, v, s)) return e2;
  // The command-layer code -10 is returned, not a core code, because the callers here are
  // commands.
  if (!is_integral_sort(s.sort)) return kErrTypeCmd;
  value = s.word;
  return kOk;
}

}  // namespace zel::dbg
