// Expression compiler: tokens, precedence and the bounded node tree.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dbg/dbg_evl2.h"
#include "dbg/dbg_names.h"

namespace zel::dbg {
namespace {

// Stop marks '=' or ':', which end an expression without being consumed.
enum class Tok { End, Number, Char, String, Name, Op, Stop };

struct Token {
  Tok kind = Tok::End;
  int op = 0;
  size_t start = 0, end = 0;
  // A literal's value is built while scanning, so primary only copies it into a node.
  Value value;  // numbers, characters and strings
};

bool is_name_start(char c) {
  // Besides letters and '_', names may start with '#', '$' or '@'; a leading '@' later selects a
  // low-level symbol.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '$' || c == '@';
}
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '$' || c == '@'; }

// A recursive-descent compiler for one expression. tok_ is always the current lookahead and pos_
// the scan position after it; each grammar function starts on its first token and leaves tok_ on
// the first token it did not use. depth_ counts active grammar frames to bound recursion.
class Compiler {
 public:
  Compiler(DebugCore& core, const Context& context, std::string_view text, unsigned flags, Expr& out)
      : core_(core), context_(context), text_(text), flags_(flags), out_(out) {}

  int run(size_t& end) {
    out_.nodes.clear();
    out_.root = -1;
    if (int e = advance()) return e;
    if (tok_.kind == Tok::End || tok_.kind == Tok::Stop) {
      end = tok_.start;
      return kEmptyExpression;
    }
    int root;
    if (int e = binary(1, root)) return e;
    // Stopping at '=' is an error unless the caller compiles the target of an assignment; stopping
    // at ':' or at other leftover text is left to the caller through `end`.
    if (tok_.kind == Tok::Stop && text_[tok_.start] == '=' && !(flags_ & kAllowAssignTarget))
      return kAssignmentNotPermitted;
    // A stray ')' or ']' stops the loops exactly like the end of text, so it is caught here.
    if (tok_.kind == Tok::Op && tok_.op == ')') return kMismatchedParens;
    if (tok_.kind == Tok::Op && tok_.op == ']') return kMismatchedBrackets;
    out_.root = root;
    // The kept text is everything before the stopping token, with trailing spaces removed.
    out_.text = std::string(text_.substr(0, tok_.start));
    while (!out_.text.empty() && out_.text.back() == ' ') out_.text.pop_back();
    end = tok_.start;
    return kOk;
  }

  // Type parsing for casts and declarations, starting at the current token.
  int type_from(TypeRef& type) {
    // The first name must itself be a type name, including "signed" and "unsigned".
    if (tok_.kind != Tok::Name) return kTypeExpected;
    std::string name = token_text();
    bool sign_word = name == "signed" || name == "unsigned";
    if (!lookup_type_name(core_, context_, name, type)) return kTypeExpected;
    if (int e = advance()) return e;
    // "signed" or "unsigned" followed by an integral type name builds the type code 10 or 20 plus
    // that type's size digit. If the next name is not a type, the lone word stands and the name is
    // left unread.
    if (sign_word && tok_.kind == Tok::Name) {
      TypeRef second;
      std::string second_name = token_text();
      if (lookup_type_name(core_, context_, second_name, second)) {
        int32_t b = second.base();
        if (second.depth() != 0 || !(b == kSignedChar || b == kSignedShort || b == kSignedInt || b == kUnsignedChar ||
                                     b == kUnsignedShort || b == kUnsignedInt))
          return kIntegralExpected;
        int32_t size_code = b % 10;  // 0 char, 1 short, 2 int
        type = TypeRef::of((name == "signed" ? 10 : 20) + size_code);
        if (int e = advance()) return e;
      }
    }
    // Each following '*' adds one level of indirection, as in "char **".
    while (tok_.kind == Tok::Op && tok_.op == '*') {
      type = type.pointer_to();
      if (int e = advance()) return e;
    }
    return kOk;
  }

  int start() { return advance(); }
  // The position is relative to the text given to this compiler, which parse_type relies on.
  size_t position() const { return tok_.start; }

 private:
  std::string token_text() const { return std::string(text_.substr(tok_.start, tok_.end - tok_.start)); }

  int new_node(NodeKind kind, int& index) {
    // At most 150 nodes; the current token becomes the error detail. Children are stored as
    // indices rather than pointers because push_back can move the vector.
    if (out_.nodes.size() >= kMaxExprNodes) {
      core_.set_error_detail(text_.substr(tok_.start, tok_.end - tok_.start));
      return kExpressionTooComplex;
    }
    out_.nodes.push_back(ExprNode{});
    out_.nodes.back().kind = kind;
    index = int(out_.nodes.size() - 1);
    return kOk;
  }

  // --- tokens

  int advance() {
    // Only spaces and tabs separate tokens.
    size_t p = pos_;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    tok_ = Token{};
    tok_.start = p;
    if (p >= text_.size()) {
      tok_.kind = Tok::End;
      tok_.end = pos_ = p;
      return kOk;
    }
    char c = text_[p];
    if (std::isdigit(static_cast<unsigned char>(c))) return number(p);
    if (c == '\'') return character(p);
    if (c == '"') return string(p);
    if (is_name_start(c)) return name(p);
    // Two-character operators are tried before their first character alone. '->' gets the code '>'
    // + 1000, which level_of does not know, so it is never taken as a binary operator.
    auto two = [&](char second) { return p + 1 < text_.size() && text_[p + 1] == second; };
    int op = c;
    size_t len = 1;
    if (c == '<' && two('<')) op = kOpShl, len = 2;
    else if (c == '>' && two('>')) op = kOpShr, len = 2;
    else if (c == '<' && two('=')) op = kOpLe, len = 2;
    else if (c == '>' && two('=')) op = kOpGe, len = 2;
    else if (c == '=' && two('=')) op = kOpEq, len = 2;
    else if (c == '!' && two('=')) op = kOpNe, len = 2;
    else if (c == '&' && two('&')) op = kOpAndAnd, len = 2;
    else if (c == '|' && two('|')) op = kOpOrOr, len = 2;
    else if (c == '-' && two('>')) op = '>' + 1000, len = 2;  // '->'
    else if (c == '=' || c == ':') {
      // '=' and ':' stop the expression; pos_ is not moved past them, so they stay visible to the
      // caller.
      tok_.kind = Tok::Stop;
      tok_.end = pos_ = p;
      return kOk;
    } else if (!std::strchr("*/%+-<>&^|!~.[](),", c)) {
      core_.set_error_detail(text_.substr(p, 1));
      return kUnexpectedSymbol;
    }
    tok_.kind = Tok::Op;
    tok_.op = op;
    tok_.end = pos_ = p + len;
    return kOk;
  }

  int number(size_t p) {
    size_t q = p;
    if (text_[q] == '0' && q + 1 < text_.size() && (text_[q + 1] == 'x' || text_[q + 1] == 'X')) {
      q += 2;
      uint64_t v = 0;
      size_t digits = q;
      while (q < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[q]))) {
        v = v * 16 + unsigned(std::isdigit(static_cast<unsigned char>(text_[q])) ? text_[q] - '0'
                                                                                 : std::tolower(text_[q]) - 'a' + 10);
        // Hexadecimal: more than 32 bits gives 2, and "0x" with no digits gives 71.
        if (v > 0xFFFFFFFFu) return kOverflow;
        ++q;
      }
      if (q == digits) return kUnexpectedSymbol;
      return integer_token(p, q, v);
    }
    while (q < text_.size() && std::isdigit(static_cast<unsigned char>(text_[q]))) ++q;
    // A '.' or an exponent after the digits makes a double, read by strtod from the same start;
    // the token ends where strtod stopped.
    if (q < text_.size() && (text_[q] == '.' || text_[q] == 'e' || text_[q] == 'E')) {
      std::string copy(text_.substr(p));
      char* endp = nullptr;
      errno = 0;
      double d = std::strtod(copy.c_str(), &endp);
      if (errno == ERANGE && std::isinf(d)) return kOverflow;
      tok_.kind = Tok::Number;
      tok_.value = Value::real(d);
      tok_.end = pos_ = p + size_t(endp - copy.c_str());
      return kOk;
    }
    // A leading 0 followed by more digits means octal: "017" is 15 and "08" gives 71, while "0"
    // alone is decimal.
    bool octal = text_[p] == '0' && q - p > 1;
    uint64_t v = 0;
    for (size_t i = p; i < q; ++i) {
      unsigned d = unsigned(text_[i] - '0');
      if (octal && d > 7) return kUnexpectedSymbol;
      v = v * (octal ? 8 : 10) + d;
      if (v > 0xFFFFFFFFu) return kOverflow;
    }
    return integer_token(p, q, v);
  }

  int integer_token(size_t, size_t q, uint64_t v) {
    tok_.kind = Tok::Number;
    // A value above 0x7FFFFFFF is typed unsigned: 2147483647 is signed int, 3000000000 is unsigned
    // int.
    tok_.value = Value::integer(uint32_t(v), v > 0x7FFFFFFFu ? kUnsignedInt : kSignedInt);
    tok_.end = pos_ = q;
    return kOk;
  }

  // One character of a character or text constant, escapes decoded.
  int escaped(size_t& q, char quote, int& out) {
    // A plain character is taken as is. After a backslash, the usual C letters are mapped, up to
    // three octal digits give a byte masked to 8 bits (\101 is 65, \400 becomes 0), and anything
    // else gives 67 with the two characters as detail.
    char c = text_[q];
    if (c != '\\') {
      out = static_cast<unsigned char>(c);
      ++q;
      return kOk;
    }
    ++q;
    if (q >= text_.size()) return kBadEscape;
    c = text_[q];
    switch (c) {
      case '"': out = '"'; break;
      case '\'': out = '\''; break;
      case '\\': out = '\\'; break;
      case 'b': out = '\b'; break;
      case 'f': out = '\f'; break;
      case 'n': out = '\n'; break;
      case 'r': out = '\r'; break;
      case 't': out = '\t'; break;
      case 'v': out = '\v'; break;
      default:
        if (c >= '0' && c <= '7') {
          int v = 0, n = 0;
          while (q < text_.size() && n < 3 && text_[q] >= '0' && text_[q] <= '7') v = v * 8 + (text_[q++] - '0'), ++n;
          out = v & 0xFF;
          return kOk;
        }
        core_.set_error_detail(text_.substr(q - 1, 2));
        (void)quote;
        return kBadEscape;
    }
    ++q;
    return kOk;
  }

  int character(size_t p) {
    size_t q = p + 1;
    // An empty constant '' or a quote at the end of text gives 68.
    if (q >= text_.size() || text_[q] == '\'') {
      core_.set_error_detail(text_.substr(p, q + 1 - p));
      return kBadCharConstant;
    }
    int c;
    if (int e = escaped(q, '\'', c)) return e;
    // More than one character, as in 'ab', also gives 68.
    if (q >= text_.size() || text_[q] != '\'') {
      core_.set_error_detail(text_.substr(p, q - p));
      return kBadCharConstant;
    }
    tok_.kind = Tok::Char;
    tok_.value = Value::integer(uint32_t(c), kUnsignedChar);
    tok_.end = pos_ = q + 1;
    return kOk;
  }

  int string(size_t p) {
    size_t q = p + 1;
    std::string s;
    while (q < text_.size() && text_[q] != '"') {
      int c;
      if (int e = escaped(q, '"', c)) return e;
      s += char(c);
    }
    // Text that runs out before the closing quote gives 69, with the rest of the text as detail.
    if (q >= text_.size()) {
      core_.set_error_detail(text_.substr(p));
      return kMissingQuote;
    }
    tok_.kind = Tok::String;
    tok_.value = Value::string(std::move(s));
    tok_.end = pos_ = q + 1;
    return kOk;
  }

  int name(size_t p) {
    size_t q = p;
    for (;;) {
      while (q < text_.size() && is_name_char(text_[q])) ++q;
      // An activation count: \n or \-n.
      if (q < text_.size() && text_[q] == '\\') {
        size_t r = q + 1;
        if (r < text_.size() && text_[r] == '-') ++r;
        size_t digits = r;
        while (r < text_.size() && std::isdigit(static_cast<unsigned char>(text_[r]))) ++r;
        if (r == digits) return kUnexpectedSymbol;
        q = r;
      }
      // A context path goes on through ':' when a name follows at once.
      if (q + 1 < text_.size() && text_[q] == ':' && is_name_start(text_[q + 1])) {
        ++q;
        continue;
      }
      break;
    }
    tok_.kind = Tok::Name;
    tok_.end = pos_ = q;
    return kOk;
  }

  // --- grammar

  static int level_of(int op) {
    // Higher binds tighter, from * / % at 10 down to || at 1; 0 means "not a binary operator" and
    // ends every loop in binary.
    switch (op) {
      case '*': case '/': case '%': return 10;
      case '+': case '-': return 9;
      case kOpShl: case kOpShr: return 8;
      case '<': case '>': case kOpLe: case kOpGe: return 7;
      case kOpEq: case kOpNe: return 6;
      case '&': return 5;
      case '^': return 4;
      case '|': return 3;
      case kOpAndAnd: return 2;
      case kOpOrOr: return 1;
      default: return 0;
    }
  }

  int binary(int level, int& out) {
    // One frame per precedence level: descending from level 1 to an operand uses 12 frames, so
    // each nested pair of parentheses costs 12. With the limit of 64, "((((1))))" compiles and one
    // more pair gives 66.
    if (++depth_ > kMaxExprDepth) return kExpressionTooComplex;
    int left;
    if (level > 10) {
      int e = unary(left);
      --depth_;
      if (e) return e;
      out = left;
      return kOk;
    }
    if (int e = binary(level + 1, left)) return e;
    // Loops at the same level make operators left-associative: "8-3-2" is (8-3)-2, which is 3.
    while (tok_.kind == Tok::Op && level_of(tok_.op) == level) {
      int op = tok_.op;
      if (int e = advance()) return e;
      int right;
      if (int e = binary(level + 1, right)) return e;
      int n;
      if (int e = new_node(NodeKind::Binary, n)) return e;
      out_.nodes[size_t(n)].op = op;
      out_.nodes[size_t(n)].a = left;
      out_.nodes[size_t(n)].b = right;
      left = n;
    }
    --depth_;
    out = left;
    return kOk;
  }

  int operand_expected() {
    // At the end of text or at '=' or ':' the operand is missing (64); any other token is
    // unexpected (71), with its text as detail.
    if (tok_.kind == Tok::End || tok_.kind == Tok::Stop) return kUnexpectedEnd;
    core_.set_error_detail(text_.substr(tok_.start, tok_.end - tok_.start));
    return kUnexpectedSymbol;
  }

  int unary(int& out) {
    if (++depth_ > kMaxExprDepth) return kExpressionTooComplex;
    // Prefix operators recurse right to left; "--1" is two negations, because no decrement token
    // exists.
    if (tok_.kind == Tok::Op && (tok_.op == '-' || tok_.op == '!' || tok_.op == '~' || tok_.op == '*' || tok_.op == '&')) {
      int op = tok_.op;
      if (int e = advance()) return e;
      int a;
      if (int e = unary(a)) return e;
      int n;
      if (int e = new_node(NodeKind::Unary, n)) return e;
      out_.nodes[size_t(n)].op = op;
      out_.nodes[size_t(n)].a = a;
      out = n;
      --depth_;
      return kOk;
    }
    int e = postfix(out);
    --depth_;
    return e;
  }

  int postfix(int& out) {
    int node;
    if (int e = primary(node)) return e;
    for (;;) {
      if (tok_.kind != Tok::Op) break;
      // Postfix '.', '->' and '[...]' chain left to right, each wrapping the node built so far.
      if (tok_.op == '.' || tok_.op == '>' + 1000) {
        int op = tok_.op == '.' ? '.' : '>';
        if (int e = advance()) return e;
        if (tok_.kind != Tok::Name) return kFieldExpected;
        int n;
        if (int e = new_node(NodeKind::Field, n)) return e;
        out_.nodes[size_t(n)].op = op;
        out_.nodes[size_t(n)].a = node;
        out_.nodes[size_t(n)].text = token_text();
        if (int e = advance()) return e;
        node = n;
      } else if (tok_.op == '[') {
        if (int e = advance()) return e;
        int index;
        if (int e = binary(1, index)) return e;
        if (tok_.kind != Tok::Op || tok_.op != ']') return kMismatchedBrackets;
        if (int e = advance()) return e;
        int n;
        if (int e = new_node(NodeKind::Index, n)) return e;
        out_.nodes[size_t(n)].a = node;
        out_.nodes[size_t(n)].b = index;
        node = n;
      } else {
        break;
      }
    }
    out = node;
    return kOk;
  }

  int primary(int& out) {
    switch (tok_.kind) {
      case Tok::Number:
      case Tok::Char:
      case Tok::String: {
        int n;
        if (int e = new_node(NodeKind::Constant, n)) return e;
        out_.nodes[size_t(n)].value = tok_.value;
        out = n;
        return advance();
      }
      case Tok::Name: {
        std::string text = token_text();
        int n;
        if (int e = advance()) return e;
        // "@name" becomes a low-symbol node without the '@'; a bare "@" gives 71.
        if (text[0] == '@') {
          if (text.size() == 1) return kUnexpectedSymbol;
          if (int e = new_node(NodeKind::LowSymbol, n)) return e;
          out_.nodes[size_t(n)].text = text.substr(1);
          out = n;
          return kOk;
        }
        // A name followed by '(' must resolve to a procedure when compiled, so anything else, such
        // as sizeof(int), gives 79 before its arguments are read.
        if (tok_.kind == Tok::Op && tok_.op == '(') {
          // Only a procedure is called: 'sizeof(int)' and the like are not.
          uint32_t address;
          TypeRef result;
          if (!lookup_procedure(core_, context_, text, address, result)) return kFunctionExpected;
          return call(text, out);
        }
        if (int e = new_node(NodeKind::Name, n)) return e;
        out_.nodes[size_t(n)].text = std::move(text);
        out = n;
        return kOk;
      }
      case Tok::Op:
        if (tok_.op == '(') {
          if (int e = advance()) return e;
          TypeRef type;
          // '(' followed by a name that resolves as a type is a cast and binds to the next unary
          // operand; otherwise the parenthesis groups a full expression.
          if (tok_.kind == Tok::Name && lookup_type_name(core_, context_, token_text(), type)) {
            if (int e = type_from(type)) return e;
            if (tok_.kind != Tok::Op || tok_.op != ')') return kMismatchedParens;
            if (int e = advance()) return e;
            int a;
            if (int e = unary(a)) return e;
            int n;
            if (int e = new_node(NodeKind::Cast, n)) return e;
            out_.nodes[size_t(n)].type = type;
            out_.nodes[size_t(n)].a = a;
            out = n;
            return kOk;
          }
          int inner;
          if (int e = binary(1, inner)) return e;
          if (tok_.kind != Tok::Op || tok_.op != ')') return kMismatchedParens;
          out = inner;
          return advance();
        }
        return operand_expected();
      default:
        return operand_expected();
    }
  }

  int call(const std::string& name, int& out) {
    int n;
    if (int e = new_node(NodeKind::Call, n)) return e;
    out_.nodes[size_t(n)].text = name;
    if (int e = advance()) return e;  // past '('
    int last = -1;
    // "f()" leaves the call with no arguments, its `a` staying -1. Each argument is a full
    // expression, linked to the previous one through `next`.
    if (!(tok_.kind == Tok::Op && tok_.op == ')')) {
      for (;;) {
        int arg;
        if (int e = binary(1, arg)) return e;
        if (last < 0) out_.nodes[size_t(n)].a = arg;
        else out_.nodes[size_t(last)].next = arg;
        last = arg;
        if (tok_.kind == Tok::Op && tok_.op == ',') {
          if (int e = advance()) return e;
          continue;
        }
        if (tok_.kind == Tok::Op && tok_.op == ')') break;
        // Running out of text inside the argument list is reported as unbalanced parentheses; any
        // other token is a missing comma.
        if (tok_.kind == Tok::End) return kMismatchedParens;
        return kExpectedComma;
      }
    }
    out = n;
    return advance();
  }

  DebugCore& core_;
  const Context& context_;
  std::string_view text_;
  unsigned flags_;
  Expr& out_;
  Token tok_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

int compile_expression(DebugCore& core, const Context& context, std::string_view text, unsigned flags, Expr& out,
                       size_t& end) {
  // The detail is cleared first, so a detail left over from an earlier error cannot be shown with
  // a new one.
  core.clear_error_detail();
  Compiler compiler(core, context, text, flags, out);
  end = 0;
  return compiler.run(end);
}

int parse_type(DebugCore& core, const Context& context, std::string_view text, size_t& pos, TypeRef& type) {
  Expr scratch;
  // The compiler works on the text from `pos`, and its position is added back. For example, with
  // "(int *)" and pos 1, the type ends before ")" at relative 5, so pos becomes 6.
  std::string_view rest = text.substr(pos);
  Compiler compiler(core, context, rest, 0, scratch);
  if (int e = compiler.start()) return e;
  if (int e = compiler.type_from(type)) return e;
  pos += compiler.position();
  return kOk;
}

// Only 53 and 57 are warnings: callers keep the result and may report the code.
bool is_warning(int code) { return code == kTypeViolation || code == kBoundsViolation; }

}  // namespace zel::dbg
