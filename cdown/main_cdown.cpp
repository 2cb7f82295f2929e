// cdown: translates an ANSI C source for a pcc-dialect compiler.
//   cdown [options] [infile [outfile]]
// The input is read whole, translated in memory, and the output file is
// written only once the translation has succeeded, so that a failed run (or
// an interrupt) never leaves a half-written file; an output that names the
// input file itself is refused before anything is read.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "cdown/cdown.h"

namespace {

using namespace zel::cdown;

void on_interrupt(int) { _exit(1); }

void write_all(std::FILE* f, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
}

bool read_stream(std::FILE* f, std::string& text) {
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return !std::ferror(f);
}

// File names may be written in either '/' or '\\' form.
std::string host_name(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The whole run; its result is the exit status.
int run(int argc, char** argv) {
  // The two long options every program of the toolkit answers, taken only
  // as the first argument.
  if (argc > 1 && std::string(argv[1]) == "--help") {
    write_all(stdout, cdown_usage_text());
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::puts("cdown Version 3.25 (Z.E.L.) [Dec 16 1993]");
    return 0;
  }

  CdownArgs args;
  std::string diag;
  int status = parse_cdown_args(argc - 1, argv + 1, args, diag);
  write_all(stderr, diag);
  if (status != 0) return 1;
  if (args.action == CdownAction::Usage) {
    write_all(stdout, cdown_usage_text());
    return 0;
  }
  if (args.action == CdownAction::Describe) {
    write_all(stdout, cdown_description_text());
    return 0;
  }

  std::string source;
  if (args.input.empty()) {
    if (!read_stream(stdin, source)) {
      std::fputs("cdown: can't read <stdin>\n", stderr);
      return 1;
    }
  } else {
    std::FILE* in = std::fopen(host_name(args.input).c_str(), "rb");
    if (!in) {
      std::fprintf(stderr, "cdown: can't open input file '%s'\n", args.input.c_str());
      return 1;
    }
    if (!args.output.empty() && same_file(host_name(args.input), host_name(args.output))) {
      std::fclose(in);
      std::fprintf(stderr, "cdown: output file '%s' is the input file\n", args.output.c_str());
      return 1;
    }
    bool ok = read_stream(in, source);
    std::fclose(in);
    if (!ok) {
      std::fprintf(stderr, "cdown: can't read input file '%s'\n", args.input.c_str());
      return 1;
    }
  }

  std::string out;
  diag.clear();
  TranslateStatus result = translate(args.options, source, args.input, out, diag);
  write_all(stderr, diag);

  if (args.output.empty()) {
    write_all(stdout, out);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fputs("cdown: can't write <stdout>\n", stderr);
      return 1;
    }
    return result == TranslateStatus::Ok ? 0 : 1;
  }
  if (result != TranslateStatus::Ok) return 1;
  std::FILE* f = std::fopen(host_name(args.output).c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cdown: can't open output file '%s'\n", args.output.c_str());
    return 1;
  }
  write_all(f, out);
  bool write_failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || write_failed) {
    std::fprintf(stderr, "cdown: can't write output file '%s'\n", args.output.c_str());
    // A half-written file would look up to date to a make; devices stay.
    struct stat st {};
    if (stat(host_name(args.output).c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(host_name(args.output).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, on_interrupt);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("cdown: can't malloc space for the translation\n", stderr);
    return 1;
  }
}
