// The debugger variables of the "$" section that the core owns, because
// both front ends read or set them: format, sourcedir, result, fpresult,
// statistics, statistics_inc, cmdline, rdi_log, vector_catch and the display
// lengths. A front end adds its own (zelsd's echo) with define_variable.
#include <cstring>

#include "dbg/dbg_core.h"
#include "dbg/dbg_format.h"
#include "dbg/dbg_fp.h"
#include "support/byte_order.h"

namespace zel::dbg {

namespace {

// Field i of the statistics structure is named by entry i here and holds the low word of counter
// pair i.
constexpr const char* kCounterNames[] = {"Instructions", "S_Cycles", "N_Cycles", "I_Cycles", "C_Cycles", "F_Cycles"};

// A structure item of six unsigned fields, laid out as the converted tables
// lay them out, so that the value printer treats it like any other.
std::vector<uint8_t> statistics_items() {
  // The structure item therefore starts at offset 4, which is the item the base -4 below refers
  // to.
  std::vector<uint8_t> items(4, 0);  // offset 0 is the (absent) section item
  size_t start = items.size();
  // Reserves the 12-byte header (code and length word, field count, size); it is filled in after
  // the fields, once the item's length is known.
  items.resize(start + 12);
  for (int i = 0; i < 6; ++i) {
    size_t n = std::strlen(kCounterNames[i]);
    size_t at = items.size();
    // A field record is an offset word, a type word and a length byte plus name, padded to a word:
    // "S_Cycles" (8 characters) gives (8+1+3)&~3 = 12 name bytes and a 20-byte record,
    // "Instructions" (12) gives 16 and 24.
    items.resize(at + 8 + ((n + 1 + 3) & ~size_t(3)), 0);
    store32(&items[at], uint32_t(i * 4), ByteOrder::Little);
    // The type word is kUnsignedInt shifted left by 8, the same form as kUnsigned in
    // define_core_variables.
    store32(&items[at + 4], uint32_t(kUnsignedInt) << 8, ByteOrder::Little);
    items[at + 8] = uint8_t(n);
    std::memcpy(&items[at + 9], kCounterNames[i], n);
  }
  // The structure code goes in the low 16 bits and the item's length (header plus every field
  // record) in the high 16 bits.
  store32(&items[start], uint32_t(zsd::kStruct) | uint32_t(items.size() - start) << 16, ByteOrder::Little);
  store32(&items[start + 4], 6, ByteOrder::Little);
  // Size 24: six 4-byte fields at offsets 0, 4, ..., 20.
  store32(&items[start + 8], 24, ByteOrder::Little);
  return items;
}

}  // namespace

// The counters come as a high and a low word each. The targets count in 32
// bits and report a high word of 0, so the low word is the whole count and
// increments are taken modulo 2^32 (a counter that wrapped still gives the
// right increment).
void DebugCore::read_cycle_counters(uint32_t counters[12]) {
  // Zeroing first means any word the target leaves unset reads as 0 instead of stack contents.
  std::memset(counters, 0, 12 * sizeof(uint32_t));
  rdi(target_->RDI_info(RDI_Info_Cycles, counters, nullptr));
}

// Redefining an existing name resets that record in place rather than adding a second one, so the
// DebugVar's address stays the same, while its hooks, read-only flag, text and bytes are all
// dropped.
DebugVar& DebugCore::define_variable(std::string name, TypeRef type, uint32_t initial) {
  for (auto& v : vars_)
    if (v->name == name) {
      *v = DebugVar{};
      v->name = std::move(name);
      v->type = type;
      v->set_word(initial);
      return *v;
    }
  auto var = std::make_unique<DebugVar>();
  var->name = std::move(name);
  var->type = type;
  var->set_word(initial);
  vars_.push_back(std::move(var));
  return *vars_.back();
}

// The bytes are cleared so that the value of a text variable lives only in its text.
DebugVar& DebugCore::define_text_variable(std::string name, std::string initial) {
  DebugVar& v = define_variable(std::move(name), TypeRef::of(kTextType));
  v.bytes.clear();
  v.text = std::move(initial);
  return v;
}

// An exact match wins first; only then is a case-blind match of the same length accepted, so the
// equal lengths make strncasecmp compare the whole name.
DebugVar* DebugCore::find_variable(std::string_view name) {
  for (auto& v : vars_)
    if (v->name == name) return v.get();
  for (auto& v : vars_)
    if (v->name.size() == name.size() && strncasecmp(v->name.c_str(), name.data(), name.size()) == 0) return v.get();
  return nullptr;
}

uint32_t DebugCore::variable_word(std::string_view name, uint32_t fallback) {
  DebugVar* v = find_variable(name);
  return v ? v->word() : fallback;
}

// An empty text clears the format, and the format variable then reads as "%ld"; texts over 24
// characters are refused before resolving, and format_ changes only when resolve_format succeeds.
int DebugCore::set_format(std::string_view text) {
  if (text.empty()) {
    format_.clear();
    return kOk;
  }
  if (text.size() > 24) return kErrSyntax;
  std::string canonical;
  if (int e = resolve_format(text, FormatSource::Variable, canonical)) return e;
  format_ = canonical;
  return kOk;
}

int DebugCore::set_vector_catch(uint32_t mask) {
  // The mask is stored before the call because the target is handed a pointer to this member.
  vector_catch_ = mask;
  rdi(target_->RDI_info(RDIVector_Catch, &vector_catch_, nullptr));
  return kOk;
}

void DebugCore::define_core_variables() {
  static const uint32_t kUnsigned = uint32_t(kUnsignedInt) << 8;

  DebugVar& format = define_text_variable("format", "");
  format.refresh = [](DebugCore& core, DebugVar& v) {
    v.text = core.format_.empty() ? "%ld" : core.format_;
    return kOk;
  };
  format.assign = [](DebugCore& core, DebugVar&, const Value& value) {
    if (value.sort != kSortText) return int(kTypeError);
    return core.set_format(value.text);
  };

  DebugVar& sourcedir = define_text_variable("sourcedir", "");
  sourcedir.assign = [](DebugCore& core, DebugVar& v, const Value& value) {
    if (value.sort != kSortText) return int(kTypeError);
    v.text = value.text;
    // Without a loaded image the directory is only stored in the variable.
    if (core.image_) core.set_search_path(*core.image_, v.text);
    return int(kOk);
  };

  DebugVar& result = define_variable("result", TypeRef{kUnsigned, nullptr});
  result.read_only = true;
  result.refresh = [](DebugCore& core, DebugVar& v) {
    v.set_word(core.result_);
    return kOk;
  };

  DebugVar& fpresult = define_variable("fpresult", TypeRef::of(zsd::kDouble));
  fpresult.read_only = true;
  fpresult.refresh = [](DebugCore& core, DebugVar& v) {
    uint32_t high, low;
    // The double is split into its high and low words, stored high word first, each little-endian.
    double_to_words(core.fpresult_, high, low);
    v.bytes.resize(8);
    store32(&v.bytes[0], high, ByteOrder::Little);
    store32(&v.bytes[4], low, ByteOrder::Little);
    return kOk;
  };

  // stats_table_ points into stats_items_'s storage, so the vector must not be resized while the
  // table is in use.
  stats_items_ = statistics_items();
  stats_table_.data = stats_items_.data();
  stats_table_.size = uint32_t(stats_items_.size());
  TypeRef stats_type = TypeRef::of(-4, 0, &stats_table_);
  auto read_counters = [](DebugCore& core, uint32_t counters[12]) { core.read_cycle_counters(counters); };
  DebugVar& stats = define_variable("statistics", stats_type);
  stats.read_only = true;
  stats.refresh = [read_counters](DebugCore& core, DebugVar& v) {
    uint32_t counters[12];
    read_counters(core, counters);
    v.bytes.assign(24, 0);
    // Only the low word of each pair (odd index) is kept; the high words at even indices are
    // ignored.
    for (int i = 0; i < 6; ++i) store32(&v.bytes[size_t(i) * 4], counters[i * 2 + 1], ByteOrder::Little);
    return kOk;
  };
  DebugVar& stats_inc = define_variable("statistics_inc", stats_type);
  stats_inc.read_only = true;
  stats_inc.refresh = [read_counters](DebugCore& core, DebugVar& v) {
    uint32_t counters[12];
    read_counters(core, counters);
    v.bytes.assign(24, 0);
    for (int i = 0; i < 6; ++i) {
      // Unsigned subtraction works modulo 2^32: a base of 0xFFFFFFF0 and a reading of 0x10 give an
      // increment of 0x20.
      store32(&v.bytes[size_t(i) * 4], counters[i * 2 + 1] - core.stats_base_[i * 2 + 1], ByteOrder::Little);
    }
    // Reading statistics_inc moves the base, so each read reports the counts since its previous
    // read; reading statistics leaves the base alone.
    std::memcpy(core.stats_base_, counters, sizeof core.stats_base_);
    return kOk;
  };
  // The base is taken here, so the first read of statistics_inc counts from the definition of the
  // variables.
  read_cycle_counters(stats_base_);

  DebugVar& cmdline = define_text_variable("cmdline", "");
  cmdline.refresh = [](DebugCore& core, DebugVar& v) {
    v.text = core.cmdline_;
    return kOk;
  };
  cmdline.assign = [](DebugCore& core, DebugVar&, const Value& value) {
    if (value.sort != kSortText) return int(kTypeError);
    core.cmdline_ = value.text;
    return int(kOk);
  };

  DebugVar& rdi_log = define_variable("rdi_log", TypeRef{kUnsigned, nullptr});
  rdi_log.refresh = [](DebugCore& core, DebugVar& v) {
    uint32_t level = 0;
    core.rdi(core.target_->RDI_info(RDI_Get_Log_Level, &level, nullptr));
    v.set_word(level);
    return kOk;
  };
  rdi_log.assign = [](DebugCore& core, DebugVar& v, const Value& value) {
    // Text is refused with kInternal; for any other sort the value's word is used as the log
    // level.
    if (value.sort == kSortText) return int(kInternal);
    uint32_t level = value.word;
    v.set_word(level);
    core.rdi(core.target_->RDI_info(RDI_Set_Log_Level, &level, nullptr));
    return int(kOk);
  };

  DebugVar& vc = define_variable("vector_catch", TypeRef{kUnsigned, nullptr});
  vc.formatter = &kVectorCatchFormatter;
  vc.refresh = [](DebugCore& core, DebugVar& v) {
    v.set_word(core.vector_catch_);
    return kOk;
  };
  vc.assign = [](DebugCore& core, DebugVar& v, const Value& value) {
    if (value.sort == kSortText) return int(kInternal);
    v.set_word(value.word);
    return core.set_vector_catch(value.word);
  };

  // Plain words with no hooks; front ends read them through variable_word.
  define_variable("type_lines", TypeRef{kUnsigned, nullptr}, 10);
  define_variable("list_lines", TypeRef{kUnsigned, nullptr}, 16);
  define_variable("examine_lines", TypeRef{kUnsigned, nullptr}, 8);
  define_variable("fr_full", TypeRef{kUnsigned, nullptr}, 0);
}

}  // namespace zel::dbg
