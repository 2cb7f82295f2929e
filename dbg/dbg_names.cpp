// Name lookup for expressions and casts.
#include "dbg/dbg_names.h"

#include <strings.h>

#include "dbg/dbg_format.h"
#include "dbg/dbg_symbols.h"

namespace zel::dbg {
namespace {

// One register name: the register number it reads and the base type of its value.
struct RootName {
  const char* name;
  uint32_t reg;
  int32_t base;  // type of the register value
};

// Several names share a register: a1-a4 are r0-r3, v1-v7 are r4-r10, sl is r10, fp r11, ip r12, sp
// r13, lr r14, and psr is cpsr. f0-f7 are read as doubles.
constexpr RootName kRootRegisters[] = {
    {"r0", 0, kUnsignedInt},   {"r1", 1, kUnsignedInt},   {"r2", 2, kUnsignedInt},    {"r3", 3, kUnsignedInt},
    {"r4", 4, kUnsignedInt},   {"r5", 5, kUnsignedInt},   {"r6", 6, kUnsignedInt},    {"r7", 7, kUnsignedInt},
    {"r8", 8, kUnsignedInt},   {"r9", 9, kUnsignedInt},   {"r10", 10, kUnsignedInt},  {"r11", 11, kUnsignedInt},
    {"r12", 12, kUnsignedInt}, {"r13", 13, kUnsignedInt}, {"r14", 14, kUnsignedInt},  {"r15", kRegR15, kUnsignedInt},
    {"a1", 0, kUnsignedInt},   {"a2", 1, kUnsignedInt},   {"a3", 2, kUnsignedInt},    {"a4", 3, kUnsignedInt},
    {"v1", 4, kUnsignedInt},   {"v2", 5, kUnsignedInt},   {"v3", 6, kUnsignedInt},    {"v4", 7, kUnsignedInt},
    {"v5", 8, kUnsignedInt},   {"v6", 9, kUnsignedInt},   {"v7", 10, kUnsignedInt},   {"sl", 10, kUnsignedInt},
    {"fp", 11, kUnsignedInt},  {"ip", 12, kUnsignedInt},  {"sp", 13, kUnsignedInt},   {"lr", 14, kUnsignedInt},
    {"pc", kRegPc, kUnsignedInt}, {"psr", kRegCpsr, kUnsignedInt}, {"cpsr", kRegCpsr, kUnsignedInt},
    {"spsr", kRegSpsr, kUnsignedInt}, {"fpsr", kRegFpsr, kUnsignedInt},
    {"f0", kRegF0 + 0, zsd::kDouble}, {"f1", kRegF0 + 1, zsd::kDouble}, {"f2", kRegF0 + 2, zsd::kDouble},
    {"f3", kRegF0 + 3, zsd::kDouble}, {"f4", kRegF0 + 4, zsd::kDouble}, {"f5", kRegF0 + 5, zsd::kDouble},
    {"f6", kRegF0 + 6, zsd::kDouble}, {"f7", kRegF0 + 7, zsd::kDouble},
};

struct TypeName {
  const char* name;
  int32_t base;
};
// Builtin type names: plain char maps to unsigned char, and "signed" alone to signed int.
constexpr TypeName kTypeNames[] = {
    {"void", zsd::kVoid}, {"char", kUnsignedChar}, {"short", kSignedShort}, {"int", kSignedInt},
    {"signed", kSignedInt}, {"unsigned", kUnsignedInt}, {"float", zsd::kFloat}, {"double", zsd::kDouble},
};

// An exact match is tried over the whole table before a case-insensitive one, so an exact name
// always takes precedence. The length test stops "r1" from matching "r10" as a prefix.
template <typename T, size_t N>
const T* find_root(const T (&table)[N], std::string_view name) {
  for (const T& entry : table)
    if (name == entry.name) return &entry;
  for (const T& entry : table)
    if (name.size() == std::char_traits<char>::length(entry.name) && strncasecmp(name.data(), entry.name, name.size()) == 0)
      return &entry;
  return nullptr;
}

}  // namespace

bool root_register(DebugCore& core, std::string_view name, Value& out) {
  const RootName* r = find_root(kRootRegisters, name);
  if (!r) return false;
  // spsr is only a name when the core reports that it is defined. Both status registers are shown
  // through the PSR formatter.
  if (r->reg == kRegSpsr && !core.spsr_defined()) return false;
  out = Value{};
  out.where = Where::Register;
  out.location = r->reg;
  out.type = TypeRef::of(r->base);
  out.sort = sort_of_base(r->base);
  if (r->reg == kRegCpsr || r->reg == kRegSpsr) out.formatter = &kPsrFormatter;
  return true;
}

bool lookup_type_name(DebugCore& core, const Context& context, std::string_view name, TypeRef& type) {
  // Builtin names come before the image's types, so an image type named "int" is never found
  // through this function.
  if (const TypeName* t = find_root(kTypeNames, name)) {
    type = TypeRef::of(t->base);
    return true;
  }
  return image_type_name(core, context, name, type);
}

// The name arrives without its '$'. An error from refresh is returned before any value is built.
int variable_value(DebugCore& core, std::string_view name, Value& out) {
  DebugVar* var = core.find_variable(name);
  if (!var) {
    std::string detail = "$";  // built by appending: g++ 12 warns (-Wrestrict) on "$" + name
    detail += name;
    core.set_error_detail(detail);
    return kUnknownName;
  }
  if (var->refresh)
    if (int e = var->refresh(core, *var)) return e;
  out = Value{};
  out.where = Where::DebuggerMemory;
  out.var = var;
  out.type = var->type;
  out.formatter = var->formatter;
  // The text type gets the text sort; every other type gets the sort of its base type.
  out.sort = var->type.base() == kTextType ? kSortText : sort_of_base(var->type.base());
  return kOk;
}

int lookup_name(DebugCore& core, const Context& context, std::string_view name, Value& out) {
  // A '$' name without ':' is a debugger variable. A name with ':' goes to the image lookup
  // instead.
  if (!name.empty() && name[0] == '$' && name.find(':') == std::string_view::npos) return variable_value(core, name.substr(1), out);
  int e = image_variable(core, context, name, out);
  // Any answer from the image other than not-found, including an error, is final. Then registers,
  // type names (an error, since a type is not a variable), and low-level symbols are tried in that
  // order.
  if (e != kNameNotFound) return e;
  if (root_register(core, name, out)) return kOk;
  TypeRef type;
  if (lookup_type_name(core, context, name, type)) return kNotVariableIdent;
  uint32_t value;
  if (core.low_symbol_value(name, value) == kOk) {
    // A low-level symbol stands for its value as an unsigned int.
    out = Value::integer(value, kUnsignedInt);
    return kOk;
  }
  core.set_error_detail(name);
  return kUnknownName;
}

bool lookup_procedure(DebugCore& core, const Context& context, std::string_view name, uint32_t& address,
                      TypeRef& result) {
  // The result type is int unless the procedure's tables give one. Names starting with '$' or '@'
  // are never procedures.
  result = TypeRef::of(kSignedInt);
  if (name.empty() || name[0] == '$' || name[0] == '@') return false;
  Context c;
  int e = core.parse_context(name, context, c);
  // The detail is cleared because a failed parse here only means "not a procedure" and is not
  // reported.
  core.clear_error_detail();
  if (e != kOk) return false;
  if (c.section && c.scope > 0 && size_t(c.scope) < c.section->scopes.size()) {
    const Scope& proc = c.section->scopes[size_t(c.scope)];
    if (proc.kind == Scope::Procedure) {
      address = proc.start;
      ByteView v = debug_view(*c.section);
      // The result type is read from the procedure's debug item at kProcType, and is resolved in
      // its module's type table when the module is known.
      result = TypeRef{v.word_or(uint64_t(proc.item) + zsd::kProcType, 0), nullptr};
      if (const Module* m = module_of(*c.section, c.scope)) result.table = m->types.get();
      return true;
    }
  }
  // A symbol without tables: a procedure when it lies in an image's code.
  uint32_t value;
  // Only a plain name (no ':', '\\', '#', '(' or space) is tried as a low-level symbol, and it
  // counts only when it lies in the code of an image; its result type stays int.
  if (name.find_first_of(":\\#( ") == std::string_view::npos && core.low_symbol_value(name, value) == kOk) {
    Section* s = core.section_of(value);
    if (s && s->in_code(value)) {
      address = value;
      return true;
    }
  }
  return false;
}

}  // namespace zel::dbg
