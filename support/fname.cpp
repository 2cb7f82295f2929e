// Parsing and composing file names in the '/' and '\' conventions.
#include "support/fname.h"

#include <cstring>
#include <vector>

namespace zel {
namespace {

// Resets `p`, then splits `name` at `sep` into volume, directory path, leaf root and extension,
// each pointing into `name`. For "C:/dir/file.txt" with '/', this gives volume "C:" (flags Rooted,
// VolumeSep, HasDir), path "dir", root "file" and extension "txt".
void parse_with(const char* name, char sep, parsed_name* p) {
  *p = parsed_name{};
  p->separator = sep;
  std::size_t n = std::strlen(name);

  // Volume: the first ':' before the first separator, not at position 0.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && name[i] != sep; ++i) {
    // The scan stops at the first separator, so a ':' later in the path is never a volume. `i > 0`
    // keeps a leading ':' out as well.
    if (name[i] == ':' && i > 0) {
      p->volume = name;
      p->volume_len = i + 1;
      p->flags |= kFnameRooted;
      if (i + 1 < n && name[i + 1] == sep)
        p->flags |= kFnameVolumeSep | kFnameHasDir;
      else
        p->flags |= kFnameVolumeNoSep;
      pos = i + 1;
      break;
    }
  }
  if (pos < n && name[pos] == sep) {
    ++pos;
    p->flags |= kFnameRooted | kFnameHasDir;
  }

  std::size_t path_start = pos;
  std::size_t leaf = path_start;
  const char* last_sep = std::strrchr(name + path_start, sep);
  if (last_sep) {
    p->flags |= kFnameHasDir;
    leaf = static_cast<std::size_t>(last_sep - name) + 1;
  }
  std::string_view leaf_text(name + leaf, n - leaf);
  // A leaf of "." or ".." names a directory. It stays inside the path and the root is left empty,
  // so "a/.." gives path "a/.." and root "".
  if (leaf_text == "." || leaf_text == "..") {
    p->flags |= kFnameHasDir;
    p->path = name + path_start;
    p->path_len = n - path_start;
    p->root = name + n;
    p->root_len = 0;
    return;
  }
  if (leaf != path_start) {
    p->path = name + path_start;
    // The path stops before the last separator: "x/y/z" has path "x/y".
    p->path_len = static_cast<std::size_t>(last_sep - (name + path_start));
  }
  p->root = name + leaf;
  p->root_len = n - leaf;
  // The search runs backwards to the last '.' of the leaf. "a.tar.gz" gives root "a.tar" and
  // extension "gz", ".rc" gives an empty root, and "n." gives an empty but non-null extension.
  for (std::size_t i = n; i-- > leaf;) {
    if (name[i] == '.') {
      p->extension = name + i + 1;
      p->extension_len = n - i - 1;
      p->root_len = i - leaf;
      break;
    }
  }
}

// Bounded writer: remembers overflow instead of writing past the end. One
// byte is always kept for the terminator.
struct Out {
  char* buf;
  std::size_t size;
  std::size_t len = 0;
  bool full = false;
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
  void put(char c) {
    // `size - 1` characters fit. With size 4, the fourth character sets `full` and is dropped, and
    // so is every character after it.
    if (len + 1 >= size) {
      full = true;
      return;
    }
    buf[len++] = c;
  }
};

long compose(parsed_name* p, bool directory, char* buffer, std::size_t size, char out_sep, bool host) {
  if (!buffer || size == 0) return -1;
  Out out{buffer, size};
  auto put_part = [&](const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.put(host && s[i] == '\\' ? '/' : s[i]);
  };
  // Path components are split at the separator the parse used: the low bits of `syntax` hold 2 or
  // 3.
  char conv_sep = (p->syntax & 7) == kSyntaxSlash ? '/' : '\\';
  if (p->volume) {
    put_part(p->volume, p->volume_len);
    if (p->flags & kFnameVolumeSep) out.put(out_sep);
  } else if (p->flags & kFnameRooted) {
    out.put(out_sep);
  }
  if (p->path) {
    const char* s = p->path;
    const char* end = p->path + p->path_len;
    // Using `<=` also visits the last component after the final separator. "." components are
    // dropped, so path "a/./b" with root "c" gives "a/b/c".
    while (s <= end) {
      const char* e = static_cast<const char*>(std::memchr(s, conv_sep, static_cast<std::size_t>(end - s)));
      if (!e) e = end;
      std::size_t n = static_cast<std::size_t>(e - s);
      bool last = e == end;
      if (!(n == 1 && s[0] == '.')) {
        put_part(s, n);
        if (!(last && p->root_len == 0)) out.put(out_sep);
      }
      s = e + 1;
    }
  }
  // Everything before the leaf. With `directory`, it grows to cover the whole name plus the
  // separator that is added.
  p->prefix_len = out.len;
  put_part(p->root, p->root_len);
  if (p->extension) {
    out.put('.');
    put_part(p->extension, p->extension_len);
  }
  if (directory && out.len > 0) {
    out.put(out_sep);
    p->prefix_len = out.len;
  }
  if (out.full) return -1;
  buffer[out.len] = '\0';
  return static_cast<long>(out.len);
}

}  // namespace

void fname_parse(const char* name, parsed_name* parsed) {
  if (!name) name = "";
  parse_with(name, '/', parsed);
  // The '/' parse stands when it found a volume followed by '/', or no volume but a directory
  // part. "C:\d\f" has a volume without '/', so it is parsed again with '\'.
  bool slash_form = (parsed->flags & kFnameVolumeSep) || (!parsed->volume && (parsed->flags & kFnameHasDir));
  if (!slash_form) parse_with(name, '\\', parsed);
  parsed->syntax = (slash_form ? kSyntaxSlash : kSyntaxBackslash) | (parsed->flags & kFnameRooted);
}

long fname_to_dos(parsed_name* parsed, bool directory, char* buffer, std::size_t size) {
  return compose(parsed, directory, buffer, size, '\\', false);
}

long fname_to_host(parsed_name* parsed, bool directory, char* buffer, std::size_t size) {
  return compose(parsed, directory, buffer, size, '/', true);
}

std::string host_file_name(std::string_view name) {
  std::string copy(name);
  parsed_name p;
  fname_parse(copy.c_str(), &p);
  // If even this buffer fills, `compose` returns -1 and the name comes back unchanged.
  std::vector<char> buf(copy.size() * 2 + 16);
  long n = fname_to_host(&p, false, buf.data(), buf.size());
  if (n < 0) return copy;
  std::string out(buf.data(), static_cast<std::size_t>(n));
  // A name made only of "." components composes to nothing: that is ".".
  if (out.empty() && !copy.empty()) return ".";
  return out;
}

}  // namespace zel
