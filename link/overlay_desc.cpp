// The overlay description reader: a character-level scanner with three
// states (segment name, module items, area list). The end of the text acts
// as a final newline; `\r\n` is a newline.
#include "link/overlay_desc.h"

namespace zel::link {
namespace {

// Only horizontal blanks count; newlines are handled in run(), and a lone \r is not a blank, so it
// falls to the control-character error.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// A segment name becomes a file name in the output directory: it may not
// leave the directory, nor take the root image's name.
bool file_name_safe(const std::string& name) {
  // The check runs after truncation, so the cut name is the one that must pass it.
  if (name == "." || name == ".." || name == "root") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

class Reader {
 public:
  Reader(std::string_view text, const std::string& file, Diag& diag, std::vector<OverlayLine>& lines)
      : text_(text), file_(file), diag_(diag), lines_(lines) {}

  // The end of the text acts as one more newline, so a last line without a newline is still
  // finished. A \r\n pair becomes one newline by stepping over the \r. After a fatal error, lines
  // keeps the records read before it.
  Status run() {
    std::size_t i = 0;
    while (true) {
      bool end = i >= text_.size();
      char c = end ? '\n' : text_[i];
      if (!end && c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') c = '\n', ++i;
      if (end || c == '\n') {
        if (!ok(end_line())) return Status::Fatal;
        ++line_;
        if (end) return Status::Ok;
        ++i;
        continue;
      }
      ++i;
      // A comment runs to the end of the line but leaves the newline itself, so the line still
      // ends through end_line().
      if (c == ';') {
        while (i < text_.size() && text_[i] != '\n') ++i;
        continue;
      }
      // A backslash must be followed directly by a newline or \r\n. It joins the next line, counts
      // it, and acts as a blank, so a word never spans the break.
      if (c == '\\') {
        std::size_t next = i;
        if (next < text_.size() && text_[next] == '\r' && next + 1 < text_.size() && text_[next + 1] == '\n') ++next;
        if (next >= text_.size() || text_[next] != '\n')
          return diag_.fatal("3%s, line %lu: misplaced ''.", file_.c_str(), line_);
        i = next + 1;
        ++line_;
        if (!ok(blank())) return Status::Fatal;
        continue;
      }
      if (is_blank(c)) {
        if (!ok(blank())) return Status::Fatal;
        continue;
      }
      if (static_cast<unsigned char>(c) < 32 || c == 127)
        return diag_.fatal("3%s, line %lu: innvalid character, code %d.", file_.c_str(), line_, int(c));
      Status s = c == '(' ? open() : c == ')' ? close() : c == ',' ? comma() : letter(c);
      if (!ok(s)) return s;
    }
  }

 private:
  enum class State { Segment, Items, List };

  // Characters past kOverlayNameMax (39) are dropped silently, yet the word still counts as
  // started.
  void add_char(std::string& word, char c) {
    if (word.size() < kOverlayNameMax) word.push_back(c);
    in_word_ = true;
  }

  Status letter(char c) {
    if (state_ == State::List) add_char(area_, c);
    else add_char(word_, c);
    return Status::Ok;
  }

  // The word being read ends.
  Status finish_word() {
    if (!in_word_) return Status::Ok;
    in_word_ = false;
    // A segment name is cut to kOverlaySegmentMax with a warning before the safety check. For
    // example, "abcdefghijkl" is recorded as "abcdefghij".
    if (state_ == State::Segment) {
      std::string name = word_;
      if (name.size() > kOverlaySegmentMax) {
        diag_.msg("1Overlay segment name %s too long - truncated to %d characters.", name.c_str(),
                  int(kOverlaySegmentMax));
        name.resize(kOverlaySegmentMax);
      }
      if (!file_name_safe(name))
        return diag_.fatal("3%s, line %lu: overlay segment name %s can't name a file in the output directory.",
                           file_.c_str(), line_, name.c_str());
      lines_.push_back({name, line_, {}});
      state_ = State::Items;
      word_.clear();
      return Status::Ok;
    }
    if (state_ == State::Items) {
      // lines_.back() exists here, because the Items state is only reached after a segment name
      // has pushed a line.
      lines_.back().modules.push_back({word_, false, {}});
      word_.clear();
      return Status::Ok;
    }
    lines_.back().modules.back().areas.push_back(area_);
    area_.clear();
    return Status::Ok;
  }

  // In an area list, a blank before any name, as in "mod( a, b)", is ignored. A blank after a name
  // ends the list, so "mod(a b)" takes b as a new module and then fails at the ')'.
  Status blank() {
    if (state_ == State::List) {
      if (in_word_) {  // a blank after an area name ends the list
        finish_word();
        state_ = State::Items;
      }
      return Status::Ok;
    }
    return finish_word();
  }

  // The list must touch its module name: in "mod (a)" the blank has already finished mod, so the
  // '(' is misplaced. An empty list "mod()" still sets has_list, with no areas.
  Status open() {
    if (state_ != State::Items || !in_word_)
      return diag_.fatal("3%s, line %lu: misplaced '('.", file_.c_str(), line_);
    finish_word();
    lines_.back().modules.back().has_list = true;
    state_ = State::List;
    return Status::Ok;
  }

  Status close() {
    if (state_ != State::List) return diag_.fatal("3%s, line %lu: misplaced ')' or ','.", file_.c_str(), line_);
    finish_word();
    state_ = State::Items;
    return Status::Ok;
  }

  Status comma() {
    if (state_ != State::List) return diag_.fatal("3%s, line %lu: misplaced ')' or ','.", file_.c_str(), line_);
    finish_word();
    return Status::Ok;
  }

  // A line holding only a segment name still yields a record with no modules. An empty line yields
  // nothing, since no word is in progress.
  Status end_line() {
    if (state_ == State::List) {
      // A list cut short by the end of the line would leave the module's
      // areas in doubt: the line must be continued.
      return diag_.fatal("3%s, line %lu: newline in area list - use '' to continue line.", file_.c_str(), line_);
    }
    Status s = finish_word();
    state_ = State::Segment;
    return s;
  }

  std::string_view text_;
  const std::string& file_;
  Diag& diag_;
  std::vector<OverlayLine>& lines_;
  unsigned long line_ = 1;
  State state_ = State::Segment;
  std::string word_, area_;
  bool in_word_ = false;
};

}  // namespace

Status parse_overlay_description(std::string_view text, const std::string& file, Diag& diag,
                                 std::vector<OverlayLine>& lines) {
  // Cleared first, so the records never mix with those of an earlier call.
  lines.clear();
  return Reader(text, file, diag, lines).run();
}

}  // namespace zel::link
