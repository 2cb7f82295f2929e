// Command-line and -VIA processing for the linker. Options are matched
// through one table: the text after '-' in lower case must be a prefix of the
// option's name at least as long as its capitalised abbreviation; a few
// letters then catch every other spelling of their family (-D…, -R…, -W…,
// -C…, -H…, -X…, -V…).
#include "link/options.h"

#include <cctype>
#include <cstring>
#include <sys/stat.h>

#include "support/file_io.h"
#include "support/fname.h"

namespace zel::link {
namespace {

// The value of each option is also its index into ArgParser::seen_, so the count here must stay
// below that array's 64 entries.
enum class Opt {
  Output, Debug, Errors, List, Via, Verbose, Map, Xref, Symbols,
  Zif, Zof, Aout, Bin, Ihf, Rmf, Shl, Reentrant, Overlay, Split, Relocatable,
  Workspace, RoBase, RwBase, Entry, Case, Match, First, Last, NoUnused,
  Unresolved, Help, Dupok, Dde, Dbug, Libraries, EndLibraries, Q, Edit,
};

struct OptionRow {
  // Matched against the lower-cased option text, so every entry must itself be lower case.
  const char* name;  // lower case
  // The shortest prefix that selects this row. A text longer than the name never matches it.
  std::size_t min;   // shortest accepted prefix
  Opt opt;
  bool takes_arg;
  // Only the base options set this. It records which spelling was used, for the -SPLIT file names.
  BaseSpelling spelling = BaseSpelling::None;
};

// First match wins.
const OptionRow kOptions[] = {
    {"output", 1, Opt::Output, true},
    {"image", 5, Opt::Output, true},
    {"overlay", 2, Opt::Overlay, true},
    {"errors", 6, Opt::Errors, true},
    {"edit", 4, Opt::Edit, true},
    {"entry", 1, Opt::Entry, true},
    {"list", 4, Opt::List, true},
    {"last", 4, Opt::Last, true},
    {"l", 1, Opt::Libraries, false},
    {"via", 3, Opt::Via, true},
    {"map", 3, Opt::Map, false},
    {"match", 5, Opt::Match, true},
    {"symbols", 1, Opt::Symbols, true},
    {"split", 5, Opt::Split, false},
    {"shl", 3, Opt::Shl, true},
    {"zif", 3, Opt::Zif, false},
    {"zof", 3, Opt::Zof, false},
    {"aout", 4, Opt::Aout, false},
    {"bin", 3, Opt::Bin, false},
    {"base", 1, Opt::RoBase, true, BaseSpelling::Base},
    {"ihf", 3, Opt::Ihf, false},
    {"rmf", 3, Opt::Rmf, false},
    {"reentrant", 5, Opt::Reentrant, false},
    {"ro-base", 2, Opt::RoBase, true, BaseSpelling::RoBase},
    {"rw-base", 2, Opt::RwBase, true, BaseSpelling::RwBase},
    {"data", 4, Opt::RwBase, true, BaseSpelling::Data},
    {"dupok", 5, Opt::Dupok, false},
    {"dde", 3, Opt::Dde, false},
    {"dbug", 4, Opt::Dbug, false},
    {"first", 5, Opt::First, true},
    {"f", 1, Opt::EndLibraries, false},
    {"nounusedareas", 8, Opt::NoUnused, false},
    {"unresolved", 1, Opt::Unresolved, true},
    {"q", 1, Opt::Q, true},
};

// Letters whose every other spelling selects one option.
struct FamilyRow {
  char letter;
  Opt opt;
  bool takes_arg;
};
// Consulted only when no kOptions row matches. The letters are distinct, so at most one family
// applies; "-d" and "-debug" both reach Debug this way.
const FamilyRow kFamilies[] = {
    {'d', Opt::Debug, false}, {'r', Opt::Relocatable, false}, {'w', Opt::Workspace, true},
    {'c', Opt::Case, false},  {'h', Opt::Help, false},        {'x', Opt::Xref, false},
    {'v', Opt::Verbose, false},
};

// The -VIA depth is checked before the file is read. Because the top-level list has depth 0, at
// most 16 -VIA files can be nested.
constexpr int kMaxViaDepth = 16;
// Words allowed on one -VIA line. A 64th word is fatal.
constexpr std::size_t kMaxViaWords = 63;

// Also reported for a second -Output, not only for a second output kind.
const char kMultipleOutputs[] = "3Multiple output types, use one of -zif, -zof, -rmf, -bin or -ihf.";

// Walks argument lists in order and writes into ctx.settings, ctx.files, ctx.diag.out and
// ctx.listing as it goes. Each method returns at the first result that is not Ok, including Help,
// so the later words are left unread.
class ArgParser {
 public:
  explicit ArgParser(LinkContext& ctx) : ctx_(ctx), s_(ctx.settings) {}

  ArgsResult process_list(const std::vector<std::string>& words, int depth);

 private:
  ArgsResult process_option(const std::string& text, const std::vector<std::string>& words, std::size_t& i,
                            int depth);
  ArgsResult process_file(const std::string& arg, int depth);
  ArgsResult read_via(const std::string& name, int depth);
  ArgsResult set_kind(OutputKind kind);
  // parse_number writes `out` only on success, so a bad constant leaves the earlier value in
  // place.
  ArgsResult number(const std::string& text, uint32_t& out, const char* message) {
    if (parse_number(text, out)) return ArgsResult::Ok;
    ctx_.diag.text(message);
    return ArgsResult::Fatal;
  }
  ArgsResult fatal(const char* format, const char* arg) {
    ctx_.diag.msg(format, arg);
    return ArgsResult::Fatal;
  }

  LinkContext& ctx_;
  LinkSettings& s_;
  // Set by -L and cleared by -F. It is copied onto each file named while it is set.
  bool libraries_mode_ = false;
  // One flag per Opt value, for the options that may be given only once.
  bool seen_[64] = {};
};

// The first matching row wins, so the table order settles ambiguous prefixes. "-o" is Output,
// because "output" (min 1) comes before "overlay". "-e" is Entry, because "errors" and "edit" need
// longer prefixes. "-s" is Symbols. "-b" is Base. "-f" and "-l" are the library-mode switches.
const OptionRow* find_option(const std::string& lower) {
  for (const OptionRow& row : kOptions) {
    std::size_t n = std::strlen(row.name);
    if (lower.size() >= row.min && lower.size() <= n && std::memcmp(row.name, lower.data(), lower.size()) == 0)
      return &row;
  }
  return nullptr;
}

// The first kind given is kept. Only -BIN and -ZIF combine, in either order, and only once, into
// Bin with a header. Any other second kind is fatal, including the same kind twice or a third kind
// after that pair.
ArgsResult ArgParser::set_kind(OutputKind kind) {
  if (s_.kind == OutputKind::None) {
    s_.kind = kind;
    return ArgsResult::Ok;
  }
  bool pair = !s_.bin_with_header && ((s_.kind == OutputKind::Bin && kind == OutputKind::Zif) ||
                                      (s_.kind == OutputKind::Zif && kind == OutputKind::Bin));
  if (!pair) {
    ctx_.diag.text(kMultipleOutputs);
    return ArgsResult::Fatal;
  }
  s_.kind = OutputKind::Bin;
  s_.bin_with_header = true;
  return ArgsResult::Ok;
}

// `i` indexes `words` and is advanced past a consumed argument. The argument must be the next word
// in the same list, so an option at the end of a -VIA line cannot take its argument from the
// following line.
ArgsResult ArgParser::process_option(const std::string& text, const std::vector<std::string>& words,
                                     std::size_t& i, int depth) {
  std::string lower = fold_case(text);
  const OptionRow* row = find_option(lower);
  Opt opt;
  bool takes_arg;
  BaseSpelling spelling = BaseSpelling::None;
  if (row) {
    opt = row->opt, takes_arg = row->takes_arg, spelling = row->spelling;
  } else {
    const FamilyRow* family = nullptr;
    for (const FamilyRow& f : kFamilies)
      if (!lower.empty() && lower[0] == f.letter) family = &f;
    if (!family) return fatal("3Unrecognised option -%s.", text.c_str());
    opt = family->opt, takes_arg = family->takes_arg;
  }
  // -DBUG is an output kind only after -DDE has already been seen. Otherwise it is taken as -Debug
  // with no argument, so the order of the two options matters.
  if (opt == Opt::Dbug && !s_.dde) opt = Opt::Debug, takes_arg = false;

  std::string arg;
  if (takes_arg) {
    if (i + 1 >= words.size()) return fatal("3No argument to -%s.", text.c_str());
    arg = words[++i];
  }
  // Returns true the first time an option is seen and marks it as seen for every later call.
  auto once = [&](Opt o) {
    bool& seen = seen_[int(o)];
    bool first = !seen;
    seen = true;
    return first;
  };

  switch (opt) {
    case Opt::Output:
      if (s_.output) {
        ctx_.diag.text(kMultipleOutputs);
        return ArgsResult::Fatal;
      }
      s_.output = arg;
      break;
    case Opt::Debug: s_.debug = true; break;
    case Opt::Errors: {
      if (!once(opt)) return fatal("3Multiple -%s options.", text.c_str());
      // The diagnostics stream is switched to the new file at once, so the rest of the argument
      // processing already reports there.
      std::FILE* f = std::fopen(host_file_name(arg).c_str(), "w");
      if (!f) return fatal("3Can't reopen stderr to file %s.", arg.c_str());
      s_.errors_file = arg;
      ctx_.diag.out = f;
      break;
    }
    case Opt::List: {
      std::FILE* f = std::fopen(host_file_name(arg).c_str(), "w");
      if (!f) return fatal("3Can't reopen stderr to file %s.", arg.c_str());
      // -LIST may repeat. The last one wins, and a listing file opened earlier (not stdout) is
      // closed first.
      if (ctx_.listing && ctx_.listing != stdout) std::fclose(ctx_.listing);
      s_.list_file = arg;
      ctx_.listing = f;
      break;
    }
    // The -VIA file is read and processed at this point in the list, so its words act as if they
    // had been written in place of the option.
    case Opt::Via: return read_via(arg, depth + 1);
    case Opt::Verbose: {
      // Each leading 'v' or 'e' of the option text adds one, so "-vvv" adds 3 and "-verbose" stops
      // counting at its 'r'.
      int n = 0;
      while (std::size_t(n) < lower.size() && (lower[std::size_t(n)] == 'v' || lower[std::size_t(n)] == 'e')) ++n;
      s_.verbosity += n;
      break;
    }
    case Opt::Map: s_.map = true; break;
    case Opt::Xref: s_.xref = true; break;
    case Opt::Symbols: s_.symbols_file = arg; break;
    case Opt::Zif: return set_kind(OutputKind::Zif);
    case Opt::Zof: return set_kind(OutputKind::Zof);
    case Opt::Aout: return set_kind(OutputKind::Aout);
    case Opt::Bin: return set_kind(OutputKind::Bin);
    case Opt::Ihf: return set_kind(OutputKind::Ihf);
    case Opt::Rmf: return set_kind(OutputKind::Rmf);
    case Opt::Dbug: return set_kind(OutputKind::Dbug);
    case Opt::Shl:
      s_.shl_file = arg;
      return set_kind(OutputKind::Shl);
    case Opt::Reentrant: s_.reentrant = true; break;
    case Opt::Overlay:
      if (!once(opt)) return fatal("3Multiple -%s options.", text.c_str());
      s_.overlay_file = arg;
      break;
    case Opt::Split: s_.split = true; break;
    case Opt::Relocatable: s_.relocatable = true; break;
    case Opt::Workspace: {
      if (!once(opt)) return fatal("3Multiple -%s options.", text.c_str());
      uint32_t v;
      if (number(arg, v, "3Badly formed constant on -Workspace qualifier.") != ArgsResult::Ok)
        return ArgsResult::Fatal;
      s_.workspace = v;
      break;
    }
    case Opt::RoBase: {
      // A single flag guards both spellings, so -Base after -RO-base is also refused.
      if (s_.base_given) {
        ctx_.diag.msg("3Multiple base addresses specified.");
        return ArgsResult::Fatal;
      }
      if (number(arg, s_.image_base, "3Badly formed or missing -RO-base/-Base value.") != ArgsResult::Ok)
        return ArgsResult::Fatal;
      // The image header's branches and every word of the image assume a
      // word-aligned base.
      if (s_.image_base % 4 != 0) {
        ctx_.diag.msg("3-RO-base/-Base value 0x%x is not a multiple of 4.", unsigned(s_.image_base));
        return ArgsResult::Fatal;
      }
      s_.base_given = true;
      s_.ro_spelling = spelling;
      break;
    }
    case Opt::RwBase: {
      if (!once(opt)) return fatal("3Multiple -%s options.", text.c_str());
      uint32_t v;
      if (number(arg, v, "3Badly formed or missing -RW-base/-DATAbase value.") != ArgsResult::Ok)
        return ArgsResult::Fatal;
      s_.data_base = v;
      s_.rw_spelling = spelling;
      break;
    }
    case Opt::Entry: {
      if (!once(opt)) return fatal("3Multiple -%s options.", text.c_str());
      // Everything before the first '+' is the number and everything after it is the obj(area)
      // name. For example, "0x10+obj(area)" gives entry 16 and area "obj(area)". Without a '+' the
      // whole argument is the number.
      std::size_t plus = arg.find('+');
      uint32_t v;
      if (number(arg.substr(0, plus), v, "3Badly formed constant on -Entry qualifier.") != ArgsResult::Ok)
        return ArgsResult::Fatal;
      s_.entry = v;
      s_.entry_text = arg;
      if (plus != std::string::npos) s_.entry_area_name = arg.substr(plus + 1);
      break;
    }
    case Opt::Case: s_.ignore_case = true; break;
    case Opt::Match:
      // -Match and -Q may repeat, and the last value wins.
      return number(arg, s_.match, "3Badly formed constant on -Match qualifier.");
    case Opt::First: s_.first_area_name = arg; break;
    case Opt::Last: s_.last_area_name = arg; break;
    case Opt::NoUnused: s_.keep_unused = true; break;
    case Opt::Unresolved:
      if (s_.unresolved) {
        ctx_.diag.msg("3Multiple -Unresolved options given.");
        return ArgsResult::Fatal;
      }
      s_.unresolved = arg;
      break;
    case Opt::Help: return ArgsResult::Help;
    case Opt::Dupok: s_.dupok = true; break;
    case Opt::Dde: s_.dde = true; break;
    case Opt::Libraries: libraries_mode_ = true; break;
    case Opt::EndLibraries: libraries_mode_ = false; break;
    case Opt::Q: return number(arg, s_.q, "3Badly formed constant on -Q qualifier.");
    case Opt::Edit:
      if (!once(opt)) return fatal("3Multiple -%s options.", text.c_str());
      s_.edit_given = true;
      break;
  }
  return ArgsResult::Ok;
}

// Any non-directory that stat accepts counts, not only plain files.
bool is_regular_file(const std::string& name) {
  struct stat st;
  return ::stat(host_file_name(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A word may hold old-style comma lists. For "a,b,c", a is added, then "b,c" is processed as a
// one-word list at the same depth, and so on; each comma gives a warning. An empty piece, as in
// "a,,b", adds nothing.
ArgsResult ArgParser::process_file(const std::string& arg, int depth) {
  std::string name = arg;
  std::string rest;
  std::size_t comma = name.find(',');
  if (comma != std::string::npos) {
    rest = name.substr(comma + 1);
    name.resize(comma);
    ctx_.diag.msg("1Old style ',' separator after %s, use ' '.", name.c_str());
  }
  if (!name.empty()) {
    Qualifier q = Qualifier::None;
    std::size_t n = name.size();
    // A trailing "/a" or "/l", in either case, on a name longer than two characters is a
    // qualifier. For "x/a" when only "x/a" exists as a file, the name is kept whole.
    if (n > 2 && name[n - 2] == '/') {
      char c = char(std::tolower(static_cast<unsigned char>(name[n - 1])));
      // On this host "dir/a" may simply be a file: it is a qualifier unless
      // only the whole name names a file.
      if ((c == 'a' || c == 'l') && !(is_regular_file(name) && !is_regular_file(name.substr(0, n - 2)))) {
        q = c == 'a' ? Qualifier::All : Qualifier::Scan;
        name.resize(n - 2);
      }
    }
    // Compared after the qualifier is removed, by exact text. The first entry is kept with its own
    // qualifier and library mode.
    bool duplicate = false;
    for (const InputFile& f : ctx_.files) duplicate |= f.name == name;
    if (duplicate) {
      ctx_.diag.msg("1Duplicate file %s ignored.", name.c_str());
    } else {
      InputFile f;
      f.name = name;
      f.qualifier = q;
      f.library_mode = libraries_mode_;
      ctx_.files.push_back(std::move(f));
    }
  }
  if (rest.empty()) return ArgsResult::Ok;
  std::vector<std::string> next{rest};
  return process_list(next, depth);
}

// Each line is split on whitespace, so tabs and carriage returns separate words too. Each line is
// processed as its own list. Line numbers start at 1, a last line without a newline is still read,
// and an empty line does nothing.
ArgsResult ArgParser::read_via(const std::string& name, int depth) {
  std::vector<uint8_t> bytes;
  if (depth > kMaxViaDepth) return fatal("3-VIA files nested too deeply at %s.", name.c_str());
  switch (read_whole_file(host_file_name(name), bytes)) {
    case ReadStatus::CannotOpen: return fatal("3Can't open %s.", name.c_str());
    case ReadStatus::ReadFailed: return fatal("3Error reading file %s.", name.c_str());
    case ReadStatus::Ok: break;
  }
  unsigned line = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    ++line;
    std::vector<std::string> words;
    std::string word;
    for (; pos < bytes.size() && bytes[pos] != '\n'; ++pos) {
      char c = char(bytes[pos]);
      if (std::isspace(static_cast<unsigned char>(c))) {
        if (!word.empty()) words.push_back(std::move(word)), word.clear();
      } else {
        word.push_back(c);
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (pos < bytes.size()) ++pos;  // the newline
    if (words.size() > kMaxViaWords) {
      ctx_.diag.msg("3%s, line %u: Too many argument words.", name.c_str(), line);
      return ArgsResult::Fatal;
    }
    ArgsResult r = process_list(words, depth);
    if (r != ArgsResult::Ok) return r;
  }
  return ArgsResult::Ok;
}

ArgsResult ArgParser::process_list(const std::vector<std::string>& words, int depth) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A word starting with '-' is an option, and the dash is removed; any other word, including
    // one that names a -VIA argument, is a file name.
    ArgsResult r = w.size() >= 1 && w[0] == '-' ? process_option(w.substr(1), words, i, depth)
                                                 : process_file(w, depth);
    if (r != ArgsResult::Ok) return r;
  }
  return ArgsResult::Ok;
}

}  // namespace

// Accepts decimal, hex after '&' or "0x"/"0X", and one trailing K or M in either case. For
// example, "&10" gives 16, "4K" gives 4096, and "0x2M" gives 0x200000. A value over 32 bits fails.
bool parse_number(std::string_view text, uint32_t& out) {
  std::size_t i = 0;
  unsigned radix = 10;
  if (i < text.size() && text[i] == '&') {
    radix = 16, ++i;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16, i = 2;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (radix == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = unsigned(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    } else {
      break;
    }
    value = value * radix + digit;
    // Checked after every digit, so the 64-bit accumulator cannot wrap before the overflow is
    // seen.
    if (value > 0xFFFFFFFFu) return false;
  }
  if (i < text.size()) {
    char c = char(std::toupper(static_cast<unsigned char>(text[i])));
    if (c == 'K') value *= 1024;
    else if (c == 'M') value *= 1048576;
    else return false;
    // The K or M must be the last character, so "12KB" is rejected, as is a decimal word with any
    // other letter.
    if (++i != text.size()) return false;
  }
  // Catches overflow from the multiplier, such as "5000M".
  if (value > 0xFFFFFFFFu) return false;
  out = uint32_t(value);
  return true;
}

// The banner uses the program name as invoked. The option text is fixed and not derived from
// kOptions, so a change to the table needs a matching change here.
void print_usage(std::FILE* out, const char* program) {
  std::fprintf(out, "%s%s [%s]\n\nCommand format: %s [options] object_file1, object_file2 ...\n\n", kLinkerName,
               kLinkerVersion, kLinkerDate, program);
  std::fputs(
      "General options (abbreviations shown capitalised):\n-Output file       Put final output in 'file'\n"
      "-Debug             Include debugging information in image\n-ERRORS file       Put diagnostics to 'file', "
      "not stderr\n-LIST file         Put Map and Xref listing to 'file', not stdout\n",
      out);
  std::fputs(
      "-VIA file          Take more object file names from 'file'\n-Verbose           Give informational message "
      "while linking\n-MAP               Print an area map to the standard output\n-Xref              Print an "
      "area cross-reference list\n-Symbols file      List symbol definitions to 'file'\n\n",
      out);
  std::fputs(
      "Output options:\n-ZIF               Absolute ZIF (the default)\n-ZIF -Relocatable  Relocatable ZIF\n"
      "-ZIF -R -Workspace nnn     Self-moving ZIF\n-ZOF               Partially linked ZOF\n-BIN               "
      "Plain binary\n-BIN -ZIF          Plain binary described by a prepended ZIF header\n",
      out);
  std::fputs(
      "-IHF               Intellec Hex Format (readable text)\n-SPLIT             Output RO and RW sections to "
      "separate files (-BIN, -IHF)\n-SHL file          Shared-library + stub, as described in 'file'\n-SHL file "
      "-REENTrant   Shared-library + reentrant stub\n-RMF               RISC OS Module\n-OVerlay file      "
      "Overlaid image as described in 'file'\n\n",
      out);
  std::fputs(
      "Special options:\n-RO-base n\n-Base    n         Specify base of image\n-RW-base n\n-DATA    n         "
      "Specify separate base for image's data\n-Entry   n         Specify entry address\n-Entry n+obj(area) "
      "Specify entry as offset within area\n(prefix 'n' with & or 0x for hex; postfix witk K for *2^10, M for "
      "*2^20)\n-Case              Ignore case when symbol matching\n-MATCH n           Set last-gasp symbol "
      "matching options\n",
      out);
  std::fputs(
      "-FIRST obj(area)   Place 'area' from object 'obj' first in the output image\n-LAST  obj(area)   Place "
      "'area' from object 'obj' last...\n-NOUNUSEDareas     Don't eliminate AREAs unreachable from the AREA \n"
      "                       containing the entry point (ZIF images only).\n-Unresolved sym    Make all "
      "unresolved references refer to 'sym'.\n",
      out);
}

// A new parser for each call, so the once-only flags and library mode start clear. The words are
// processed at -VIA depth 0.
ArgsResult parse_arguments(LinkContext& ctx, const std::vector<std::string>& args) {
  ArgParser parser(ctx);
  return parser.process_list(args, 0);
}

// Runs after all arguments are read. The steps are ordered: the partial-link and debug checks come
// before the default kind is chosen, and the default output name comes before the check for input
// files.
Status finish_settings(LinkContext& ctx) {
  LinkSettings& s = ctx.settings;
  if (s.partial()) {
    // -Base and -RO-base both set base_given, so either one is refused here.
    if (s.base_given) return ctx.diag.fatal("3Can't set a base address for partially linked output.");
    s.image_base = 0;
  }
  // This applies to -BIN with or without the ZIF header.
  if (s.kind == OutputKind::Bin && s.debug) {
    ctx.diag.msg("1Debug data incompatible with plain binary format (-d ignored).");
    s.debug = false;
  }
  if (s.kind == OutputKind::None) s.kind = OutputKind::Zif;
  // By this point an output kind always exists, because Zif is the default when none was given.
  if (s.kind == OutputKind::Ihf && s.data_base && !s.split) {
    ctx.diag.msg("1-RW-base/-DATA incompatible with -IHF without -SPLIT\n    (-RW-base/-DATA ignored).");
    s.data_base.reset();
    s.rw_spelling = BaseSpelling::None;
  }
  // A binary without an explicit base starts at 0 instead of the default 0x8000.
  if (s.binary() && !s.base_given) s.image_base = 0;
  // -Overlay is tested before the kind, so an overlaid -ZOF would also get ".". That output is
  // then refused below.
  if (!s.output) {
    if (s.kind == OutputKind::Aout) s.output = "a.out";
    else if (s.overlay_file) s.output = ".";
    else if (s.partial() || s.kind == OutputKind::Dbug) s.output = "zof";
    else s.output = "zif";
  }
  if (ctx.files.empty()) return ctx.diag.fatal("3No files to link, use %s -help for help.", ctx.program.c_str());
  if (s.overlay_file) {
    // The root is a ZIF image or a plain binary (with or without a ZIF
    // header) in one piece; a separate data base has no layout for the
    // segments' data.
    bool one_image = s.kind == OutputKind::Zif || (s.kind == OutputKind::Bin && !s.split);
    // A -SPLIT binary or any other kind is refused.
    if (!one_image) return ctx.diag.fatal("3-OVerlay needs a ZIF image or plain binary output.");
    if (s.data_base) return ctx.diag.fatal("3-OVerlay incompatible with -RW-base/-DATA.");
  }
  return Status::Ok;
}

}  // namespace zel::link
