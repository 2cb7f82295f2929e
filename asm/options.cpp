// Command line, -VIA files, configuration block and help text of the
// assembler. Keywords come from one table of accepted spellings; only the
// spellings listed there are recognised (no other abbreviations).
#include "asm/options.h"

#include <cctype>
#include <cstring>

#include "asm/messages.h"
#include "support/file_io.h"
#include "support/fname.h"

namespace zel::as {
namespace {

// There is one value per table row. The -G and -I options are recognised by their first letter in
// run(), before the table is searched.
enum class Kw {
  Zpcs, Bigend, Cpu, Depend, Errors, From, Help, Length, Littleend, List, Module, MaxCache, NoTerse,
  NoCache, NoEsc, NoWarn, Object, Predefine, Quit, Stamp, Via, Width, Xref,
};

// Slots left unset in forms are null pointers, and find_keyword skips them.
struct KeywordRow {
  const char* forms[4];  // upper-case spellings accepted, without the "-"
  Kw kw;
};

// A word must equal one of these spellings completely, ignoring case. So "-BIG" is not recognised,
// while "-bi" and "-BIgend" are.
constexpr KeywordRow kKeywords[] = {
    {{"ZPCS"}, Kw::Zpcs},
    {{"BI", "BIGEND"}, Kw::Bigend},
    {{"CPU"}, Kw::Cpu},
    {{"D", "DEPEND"}, Kw::Depend},
    {{"E", "ERRORS"}, Kw::Errors},
    {{"F", "FROM"}, Kw::From},
    {{"H", "HELP"}, Kw::Help},
    {{"L", "LENGTH"}, Kw::Length},
    {{"LI", "LITTLEEND"}, Kw::Littleend},
    {{"LIST", "P", "PRINT"}, Kw::List},
    {{"M", "MODULE"}, Kw::Module},
    {{"MC", "MAXCACHE"}, Kw::MaxCache},
    {{"NOT", "NOTERSE"}, Kw::NoTerse},
    {{"NOC", "NOCACHE"}, Kw::NoCache},
    {{"NOE", "NOESC"}, Kw::NoEsc},
    {{"NOW", "NOWARN"}, Kw::NoWarn},
    {{"O", "OBJECT", "T", "TO"}, Kw::Object},
    {{"PD", "PREDEFINE"}, Kw::Predefine},
    {{"Q", "QUIT"}, Kw::Quit},
    {{"S", "STAMP"}, Kw::Stamp},
    {{"VIA"}, Kw::Via},
    {{"WI", "WIDTH"}, Kw::Width},
    {{"X", "XREF"}, Kw::Xref},
};

// Every line is printed with the program name passed twice, so only the two usage lines may
// contain conversions; the rest must contain no "%".
constexpr const char* kHelpLines[] = {
    "Usage:      %s [keyword arguments] sourcefile objectfile",
    "            %s [keyword arguments] -o objectfile sourcefile",
    "",
    "Keywords    (Upper case shows allowable abbreviation)",
    "-list       listingfile",
    "  -NOTerse                Terse flag off        (default on)",
    "  -WIdth    <n>           Listing page width    (default 79)",
    "  -Length   <n>           Listing page length   (default 66)",
    "  -Xref                   List X-ref info       (default off)",
    "-Depend     dependfile    Save 'make' source file dependencies",
    "-Errors     errorsfile    Put stderr diagnostics to errorsfile",
    "-I          dir[,dir]     Add dirs to source file search path",
    "-PreDefine  directive     Pre-execute a SET{L,A,S} directive",
    "-NOCache                  Source caching off    (default on)",
    "-MaxCache   <n>           Maximum cache size    (default 8MB)",
    "-NOEsc                    Ignore C-style (\\c) escape sequences",
    "-NOWarn                   Turn off Warning messages",
    "-g                        Output ZSD debugging tables",
    "-ZPCS       <pcs>/<quals> Make pre-definitions to match the",
    "                          chosen proc-call standard",
    "-LIttleend                Little-endian ZEL",
    "-BIgend                   Big-endian ZEL",
    "-VIA        <file>        Read further arguments from <file>",
    "-CPU        <target-cpu>  Set the target ZEL core type",
    "",
    "-Help                     Print this information",
};

// Compares the strings ignoring case and needs both to end together, so a prefix never matches.
bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

const KeywordRow* find_keyword(const char* word) {
  for (const auto& row : kKeywords)
    for (const char* form : row.forms)
      if (form && equal_nocase(word, form)) return &row;
  return nullptr;
}

// Decimal, "0x" hex or "&" hex, optionally negative. False when not a number
// or when it does not fit 32 bits.
bool parse_option_number(const std::string& text, bool& negative, uint32_t& value) {
  // For example, "&FF" and "0xff" give 255, "-0" gives negative with value 0, and a bare "0x" or
  // "&" is refused because no digits follow.
  const char* p = text.c_str();
  negative = false;
  if (*p == '-') negative = true, ++p;
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2;
  else if (*p == '&') base = 16, ++p;
  if (!*p) return false;
  uint64_t v = 0;
  for (; *p; ++p) {
    int d;
    if (std::isdigit(static_cast<unsigned char>(*p))) d = *p - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(*p))) d = std::toupper(*p) - 'A' + 10;
    else return false;
    v = v * base + unsigned(d);
    // The value is checked after each digit, so the uint64_t accumulator can never wrap before the
    // 32-bit limit is seen.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = uint32_t(v);
  return true;
}

// Walks args with next. VIA files insert their words at next, and rejected only records failure,
// so every word is still examined before run() returns.
struct Parser {
  AsmSettings& s;
  CommandLineFiles& files;
  std::FILE* out;
  std::FILE* err;
  const char* program;
  struct Arg {
    std::string text;
    // Shows how many VIA files deep the word came from; words from the command line have depth 0.
    int via_depth;
  };
  std::vector<Arg> args;
  std::size_t next = 0;
  bool rejected = false;

  // The format may use at most one string conversion, which is filled from arg.
  void plain(const char* format, const char* arg = nullptr) {
    std::fprintf(err, format, arg);
    std::fputc('\n', err);
  }
  // A keyword whose argument is missing, unusable or repeated: its own message
  // has been given; name the keyword and stop the run after the whole line.
  void reject(const std::string& keyword) {
    plain(msg::kUnrecognisedParameter, keyword.c_str());
    rejected = true;
  }
  bool has_next() const { return next < args.size(); }
  const std::string& take() { return args[next++].text; }

  // A second source given as a bare word gets the bad-parameter message. A second source given
  // through a keyword gets its own message and also names the keyword.
  void set_source(const std::string& name, const std::string& keyword, bool positional) {
    if (!s.source_file.empty()) {
      if (positional) {
        plain(msg::kBadCommandLineParameter, name.c_str());
        rejected = true;
      } else {
        plain(msg::kInputAlreadySpecified);
        reject(keyword);
      }
      return;
    }
    s.source_file = name;
  }

  void set_object(const std::string& name, const std::string& keyword, bool positional) {
    if (!s.object_file.empty()) {
      if (positional) {
        plain(msg::kBadCommandLineParameter, name.c_str());
        rejected = true;
      } else {
        plain(msg::kObjectAlreadySpecified);
        reject(keyword);
      }
      return;
    }
    // Output names with a one-letter "s" extension are refused, so "-o x.s" cannot overwrite a
    // source.
    if (is_source_class(name)) {
      plain(msg::kOutputMustNotBeSource, name.c_str());
      rejected = true;
      return;
    }
    s.object_file = name;
  }

  // The first bare word becomes the source and the second the object; any further bare word is an
  // error.
  void positional(const std::string& word) {
    if (s.source_file.empty()) set_source(word, word, true);
    else if (s.object_file.empty()) set_object(word, word, true);
    else {
      plain(msg::kBadCommandLineParameter, word.c_str());
      rejected = true;
    }
  }

  void zpcs(const std::string& arg) {
    const char* p = arg.c_str();
    // The first character alone picks the names setting. Anything other than '3' or 'n' gives a
    // message and turns the names off, but the qualifiers are still read.
    char c = *p;
    if (c == '3') {
      s.zpcs_names = true;
    } else if (c == 'n' || c == 'N') {
      s.zpcs_names = false;
    } else {
      plain(msg::kUnrecognisedZpcs);
      s.zpcs_names = false;
    }
    const char* q = std::strchr(p, '/');
    while (q) {
      const char* start = q + 1;
      const char* end = std::strchr(start, '/');
      std::size_t len = end ? std::size_t(end - start) : std::strlen(start);
      static const char* const kQuals[] = {"reent", "32bit", "26bit", "swst", "nosw"};
      int found = -1;
      // Only the shorter of the two lengths is compared, so "re" selects "reent" and "swstx"
      // selects "swst". Entries are tried in table order.
      for (int i = 0; i < 5 && found < 0; ++i) {
        std::size_t qlen = std::strlen(kQuals[i]);
        std::size_t n = len < qlen ? len : qlen;
        bool same = true;
        for (std::size_t k = 0; k < n; ++k)
          if (std::tolower(static_cast<unsigned char>(start[k])) != kQuals[i][k]) same = false;
        if (same) found = i;
      }
      switch (found) {
        case 0: s.reentrant = true; break;
        case 1: s.pc32 = true; break;
        case 2: s.pc32 = false; break;
        case 3: s.swst = true; break;
        case 4: s.swst = false; break;
        default:
          // Prints just this qualifier, using its length as the precision, because the text runs
          // on to the next '/'.
          std::fprintf(err, msg::kUnrecognisedZpcsQualifier, int(len), start);
          std::fputc('\n', err);
      }
      q = end;
    }
  }

  // Any -g switches debugging on. Letters A and L are accepted silently, F and V get the
  // not-supported message, and others get the not-recognised message; none of them rejects the
  // run.
  void debug_letters(const char* letters) {
    s.debug = true;
    for (const char* p = letters; *p; ++p) {
      char up = char(std::toupper(static_cast<unsigned char>(*p)));
      if (up == 'A' || up == 'L') continue;
      std::fprintf(err, up == 'F' || up == 'V' ? msg::kDebugOptionNotSupported : msg::kDebugOptionNotRecognised,
                   up);
      std::fputc('\n', err);
    }
  }

  // Splits on commas and drops empty parts: "a,,b," adds a and b.
  void include_dirs(const std::string& list) {
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      std::string dir = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!dir.empty()) s.include_dirs.push_back(dir);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }

  // -Length and -WIdth: 0-255, else ignored with a message.
  void page_setting(const std::string& keyword, unsigned& setting, const char* out_of_range, const char* missing) {
    // A missing value rejects the run, while an unusable value only prints a message and keeps the
    // earlier setting.
    if (!has_next()) {
      plain(missing);
      reject(keyword);
      return;
    }
    bool negative;
    uint32_t v;
    if (!parse_option_number(take(), negative, v) || negative || v > 255) {
      plain(out_of_range);
      return;
    }
    setting = v;
  }

  // The inserted words go in at next, so they are read before the rest of the outer list, at one
  // level deeper.
  void via(const std::string& keyword, int depth) {
    if (!has_next()) {
      plain(msg::kViaMissing);
      reject(keyword);
      return;
    }
    // The file name is consumed before the depth check, so an over-deep VIA does not leave its
    // name to be read as a positional word.
    std::string name = take();
    if (depth >= kMaxViaDepth) {
      plain(msg::kViaNestedTooDeeply);
      reject(keyword);
      return;
    }
    std::vector<uint8_t> bytes;
    if (read_whole_file(host_file_name(name), bytes) != ReadStatus::Ok) {
      plain(msg::kViaWouldNotOpen);
      reject(keyword);
      return;
    }
    std::vector<std::string> words = split_via_words(std::string(bytes.begin(), bytes.end()));
    std::vector<Arg> inserted;
    inserted.reserve(words.size());
    for (auto& w : words) inserted.push_back({std::move(w), depth + 1});
    args.insert(args.begin() + long(next), inserted.begin(), inserted.end());
  }

  // Opens a named output file, refusing names of the source class.
  std::FILE* open_output(const std::string& name, const char* not_source_message) {
    if (is_source_class(name)) {
      plain(not_source_message, name.c_str());
      return nullptr;
    }
    return std::fopen(host_file_name(name).c_str(), "w");
  }

  CommandLineResult run() {
    while (has_next()) {
      // The depth is read before take(), because take() advances next.
      int depth = args[next].via_depth;
      std::string word = take();
      if (word.empty() || word[0] != '-') {
        positional(word);
        continue;
      }
      const char* kw_text = word.c_str() + 1;
      char first = char(std::toupper(static_cast<unsigned char>(kw_text[0])));
      // Every word starting with -g or -G is read as debug letters, so "-gl" passes "l".
      if (first == 'G') {
        debug_letters(kw_text + 1);
        continue;
      }
      if (first == 'I') {
        // Both "-Idir" and "-I dir" are accepted.
        if (kw_text[1]) {
          include_dirs(kw_text + 1);
        } else if (has_next()) {
          include_dirs(take());
        } else {
          plain(msg::kIncludePathMissing);
          reject(word);
        }
        continue;
      }
      // Matching is done on the text after the dash. A lone "-" gives an empty word, which matches
      // no spelling and is reported as unrecognised.
      const KeywordRow* row = find_keyword(kw_text);
      if (!row) {
        plain(msg::kUnrecognisedParameter, word.c_str());
        rejected = true;
        continue;
      }
      switch (row->kw) {
        case Kw::Zpcs:
          if (!has_next()) {
            plain(msg::kZpcsMissing);
            reject(word);
          } else {
            zpcs(take());
          }
          break;
        case Kw::Bigend: s.big_endian = true; break;
        case Kw::Littleend: s.big_endian = false; break;
        case Kw::Cpu: {
          if (!has_next()) {
            plain(msg::kTargetCpuMissing);
            reject(word);
            break;
          }
          const std::string& name = take();
          if (equal_nocase(name.c_str(), "zel6")) s.cpu = Cpu::Zel6;
          else if (equal_nocase(name.c_str(), "zel7")) s.cpu = Cpu::Zel7;
          else if (equal_nocase(name.c_str(), "zel7m")) s.cpu = Cpu::Zel7m;
          else {
            plain(msg::kTargetCpuNotRecognised);
            reject(word);
          }
          break;
        }
        case Kw::Depend: {
          if (!has_next()) {
            plain(msg::kDependMissing);
            reject(word);
            break;
          }
          // The name is taken before the duplicate check, so a repeated -Depend still consumes its
          // argument.
          const std::string name = take();
          if (s.depend) {
            plain(msg::kDependAlreadySpecified);
            reject(word);
            break;
          }
          // The name "-" sends dependencies to the output stream instead of opening a file.
          if (name == "-") {
            files.depend = out;
          } else {
            files.depend = open_output(name, msg::kDependMustNotBeSource);
            if (!files.depend) {
              if (!is_source_class(name)) plain(msg::kDependCannotOpen, name.c_str());
              reject(word);
              break;
            }
          }
          s.depend = true;
          s.depend_file = name;
          break;
        }
        case Kw::Errors: {
          if (!has_next()) {
            plain(msg::kErrorsMissing);
            reject(word);
            break;
          }
          const std::string name = take();
          if (!s.errors_file.empty()) {
            plain(msg::kErrorsAlreadySpecified);
            reject(word);
            break;
          }
          files.errors = open_output(name, msg::kErrorsMustNotBeSource);
          if (!files.errors) {
            if (!is_source_class(name)) plain(msg::kErrorsCannotOpen, name.c_str());
            reject(word);
            break;
          }
          s.errors_file = name;
          break;
        }
        case Kw::From:
          if (!has_next()) {
            plain(msg::kInputMissing);
            reject(word);
          } else {
            set_source(take(), word, false);
          }
          break;
        // Help ends parsing at once, and any words after it are left unread.
        case Kw::Help:
          std::fputc('\n', out);
          print_help(out, program);
          std::fputc('\n', out);
          return CommandLineResult::HelpShown;
        case Kw::Length:
          page_setting(word, s.page_length, msg::kLengthOutOfRange, msg::kLengthMissing);
          break;
        case Kw::Width:
          page_setting(word, s.page_width, msg::kWidthOutOfRange, msg::kWidthMissing);
          break;
        case Kw::List: {
          if (s.listing) {
            plain(msg::kListingAlreadySpecified);
            reject(word);
            if (has_next() && args[next].text == "-") ++next;
            break;
          }
          s.listing = true;
          // The listing name is optional. If the next word is missing or starts with '-', the
          // listing goes to the output stream; a lone "-" is consumed as an explicit request for
          // that.
          if (!has_next() || args[next].text.empty() || args[next].text[0] == '-') {
            if (has_next() && args[next].text == "-") ++next;
            files.listing = out;
            break;
          }
          const std::string name = take();
          if (is_source_class(name)) {
            plain(msg::kListingMustNotBeSource, name.c_str());
            reject(word);
            break;
          }
          files.listing = std::fopen(host_file_name(name).c_str(), "w");
          if (!files.listing) {
            plain(msg::kCantOpenListing, name.c_str());
            reject(word);
            break;
          }
          s.listing_file = name;
          break;
        }
        // These keywords are accepted and take no argument, but they have no effect.
        case Kw::Module:
        case Kw::Quit:
        case Kw::Stamp:
          break;
        case Kw::MaxCache: {
          if (!has_next()) {
            plain(msg::kMaxCacheMissing);
            reject(word);
            break;
          }
          bool negative;
          uint32_t v;
          if (!parse_option_number(take(), negative, v)) {
            plain(msg::kBadMaxCache);
            reject(word);
          } else if (negative && v != 0) {
            plain(msg::kMaxCacheNegative);
          } else {
            s.max_cache = v;
          }
          break;
        }
        case Kw::NoTerse: s.terse = false; break;
        case Kw::NoCache: s.cache = false; break;
        case Kw::NoEsc: s.escapes = false; break;
        case Kw::NoWarn: s.warnings = false; break;
        case Kw::Object:
          if (!has_next()) {
            plain(msg::kOutputFileMissing);
            reject(word);
          } else {
            set_object(take(), word, false);
          }
          break;
        case Kw::Predefine:
          if (!has_next()) {
            plain(msg::kPredefineMissing);
            reject(word);
          } else {
            std::string line = take();
            // Bytes of value 0xFE in the directive text are replaced by spaces before it is
            // stored.
            for (char& ch : line)
              if (static_cast<unsigned char>(ch) == 0xFE) ch = ' ';
            s.predefines.push_back(line);
          }
          break;
        case Kw::Via: via(word, depth); break;
        case Kw::Xref: s.xref = true; break;
      }
    }
    return rejected ? CommandLineResult::Rejected : CommandLineResult::Ok;
  }
};

}  // namespace

// Streams this code did not open (stdout, stderr and the shared output) are left open. Every
// pointer is set to null, so a second call closes nothing.
void CommandLineFiles::close_all() {
  for (std::FILE** f : {&depend, &listing, &errors}) {
    if (*f && *f != stdout && *f != stderr && *f != shared_out) std::fclose(*f);
    *f = nullptr;
  }
}

// Applies only to blocks carrying this tool's id. An option value of 255 keeps the current page
// width or length. CPU option 7 selects Zel7, 135 selects Zel7m, and any other value selects Zel6.
void apply_config_block(const ConfigBlock& block, AsmSettings& s) {
  if (block.tool_id() != kToolZelasm) return;
  s.big_endian = block.option(0) == 2;
  s.pc32 = block.option(1) != 0;
  s.swst = block.option(2) != 0;
  if (block.option(3) != 255) s.page_width = block.option(3);
  if (block.option(4) != 255) s.page_length = block.option(4);
  switch (block.option(5)) {
    case 7: s.cpu = Cpu::Zel7; break;
    case 135: s.cpu = Cpu::Zel7m; break;
    default: s.cpu = Cpu::Zel6; break;
  }
}

CommandLineResult parse_command_line(const std::vector<std::string>& args, const char* program,
                                     AsmSettings& settings, CommandLineFiles& files, std::FILE* out,
                                     std::FILE* err) {
  // Recording out here lets close_all tell a listing or dependency stream that is really out from
  // a file it must close.
  files.shared_out = out;
  Parser p{settings, files, out, err, program, {}};
  p.args.reserve(args.size());
  for (const auto& a : args) p.args.push_back({a, 0});
  return p.run();
}

void print_help(std::FILE* out, const char* program) {
  for (const char* line : kHelpLines) {
    std::fprintf(out, line, program, program);
    std::fputc('\n', out);
  }
}

void print_banner(std::FILE* out) {
  std::fprintf(out, msg::kBannerFormat, msg::kIdentPart1, msg::kIdentPart2, msg::kIdentPart3, msg::kIdentPart4,
               msg::kBuildDate);
}

// True only for a one-character extension s or S; so "x.s" is true and "x.asm" is false.
bool is_source_class(const std::string& name) {
  parsed_name p;
  fname_parse(name.c_str(), &p);
  return p.extension_len == 1 && (p.extension[0] == 's' || p.extension[0] == 'S');
}

std::string object_name_for(const std::string& source) {
  // The leaf's root, in the current directory: src/x.s gives x.o.
  parsed_name p;
  fname_parse(source.c_str(), &p);
  return std::string(p.root_view()) + ".o";
}

// Words are separated by spaces, tabs and line ends. A quote groups text that includes blanks and
// is itself dropped, even in the middle of a word: a"b c"d gives "ab cd". An unclosed quote runs
// to the end of the text. An empty pair "" gives an empty word, which run() treats as positional.
std::vector<std::string> split_via_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= n) break;
    std::string word;
    while (i < n && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
      char c = text[i++];
      if (c == '\'' || c == '"') {
        while (i < n && text[i] != c) word += text[i++];
        if (i < n) ++i;  // the closing quote
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace zel::as
