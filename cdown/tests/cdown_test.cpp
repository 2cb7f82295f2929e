// Black-box tests of cdown: source on standard input or in files, exact
// translated text on stdout, exact messages on stderr, exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "testlib/run_tool.h"

namespace zel {
namespace {

using test::run_tool;
using test::ScratchDir;

// Path of the built cdown program, supplied to the compilation as ZEL_TOOL_CDOWN; every test runs
// it as a separate process.
const std::string kCdown = ZEL_TOOL_CDOWN;

// Feeds `input` to cdown's standard input, so messages name the source "<stdin>" and no leading
// #line is written.
test::RunResult run_stdin(const std::vector<std::string>& args, const std::string& input) {
  test::RunOptions o;
  o.input = input;
  return run_tool(kCdown, args, o);
}

// One golden case: `args` are the options, `in` goes to standard input, and `out`, `err` and
// `status` must all match exactly.
struct Golden {
  // Label streamed after each failed expectation, so a failing case can be found in the table.
  const char* what;
  std::vector<std::string> args;
  const char* in;
  const char* out;
  const char* err;
  // Every table case expects 0: source messages alone, even about mismatched braces, do not fail a
  // run.
  int status;
};

// Rewrites read from standard input (no #line at the start). Most cases use
// -l so that the text shows the rewrite alone.
const Golden kRewrites[] = {
    {"unsigned long constant", {}, "unsigned long x = 300ul;\n", "unsigned long x = (unsigned long)300L;\n", "", 0},
    {"unsigned constants in every spelling", {},
     "a = 300u + 7U + 300lu + 1LU + 0xFFu + 0x1fUL + 300ull + 12L + 1.5e3 + 0u;\n",
     "a = (unsigned)300 + (unsigned)7 + (unsigned long)300L + (unsigned long)1L + (unsigned)0xFF + "
     "(unsigned long)0x1fL + 300ull + 12L + 1.5e3 + (unsigned)0;\n",
     "", 0},
    {"prototype with const and ellipsis", {}, "int printf(const char *fmt, ...);\n",
     "int printf(/* char *fmt, ... */);\n",
     "\"<stdin>\", line 1: ANSI keyword 'const' removed from source\n", 0},
    {"declarations separated by a comma, comments inside dropped", {"-l"},
     "int f(int a /* count */), g(char *s\n   /* name */);\n",
     "int f(/* int a  count  */), g(/* char *s\n    name  */);\n", "", 0},
    {"empty, void and already commented declaration lists", {"-l"}, "int f();\nint g(void);\nint h(/* int a */);\n",
     "int f();\nint g(/* void */);\nint h(/* int a */);\n", "", 0},
    {"definition with ellipsis", {"-l"}, "int g(int a, ...) {\n  return a;\n}\n",
     "int g(a, va_alist)\nint a;\nint va_alist;\n{\n  return a;\n}\n", "", 0},
    {"definition with void list", {"-l"}, "int f(void) {\n  return 0;\n}\n", "int f()\n{\n  return 0;\n}\n", "", 0},
    {"definition names: arrays, pointers, function pointers", {"-l"},
     "static int h(char *argv[], int m[3][4], int (*cmp)(int, int), void (*(*get)(int))(char)) { return 0; }\n",
     "static int h(argv, m, cmp, get)\nchar *argv[];\nint m[3][4];\nint (*cmp)(int, int);\n"
     "void (*(*get)(int))(char);\n{ return 0; }\n",
     "", 0},
    {"layout between the list and the body is kept", {"-l"},
     "long\nsum(int a,\n    int b)   /* adds */\n{\n  return a + b;\n}\n",
     "long\nsum(a, b)\nint a;\nint b;\n/* adds */\n{\n  return a + b;\n}\n", "", 0},
    {"body gets a #line for the rewritten lines", {},
     "int f(int a,\n      int b) {\n  return a;\n}\n",
     "int f(a, b)\nint a;\nint b;\n{\n#line 2\n\n  return a;\n}\n", "", 0},
    {"old-style definition left alone", {"-l"},
     "int f(a, b) int a; char *b; {\n  return a;\n}\nint g(int x) { return x; }\n",
     "int f(a, b) int a; char *b; {\n  return a;\n}\nint g(x)\nint x;\n{ return x; }\n", "", 0},
    {"words that do not name functions", {"-l"},
     "int (*fp)(int);\nextern int x, y[sizeof(int)];\nint z = sizeof(int), w = max(1, 2);\n",
     "int (*fp)(int);\nextern int x, y[sizeof(int)];\nint z = sizeof(int), w = max(1, 2);\n", "", 0},
    {"typedefs of function pointers and functions", {"-l"},
     "typedef int (*cmp_fn)(int a, int b);\ntypedef void (*handler)(int sig);\ntypedef long fn_t(char c);\n",
     "typedef int (*cmp_fn)(/* int a, int b */);\ntypedef void (*handler)(/* int sig */);\n"
     "typedef long fn_t(/* char c */);\n",
     "", 0},
    {"a function-pointer declaration does not stop later rewrites", {"-l"},
     "void (*handler)(int);\nint f(int a);\n", "void (*handler)(int);\nint f(/* int a */);\n", "", 0},
    {"void pointer", {"-l"}, "void *p;\nvoid*q = (void  *)0;\nvoid **pp;\nvoid f(void);\n",
     "VoidStar p;\nVoidStar q = (VoidStar )0;\nVoidStar *pp;\nvoid f(/* void */);\n", "", 0},
    {"keywords removed; const reported once, BEWARE once each", {"-l"},
     "const int a;\nconst\tint b;\nsigned char c;\nsigned int d;\nvolatile int e;\nint *const volatile f;\n",
     "int a;\nint b;\nchar c;\nint d;\nint e;\nint *f;\n",
     "\"<stdin>\", line 1: ANSI keyword 'const' removed from source\n"
     "\"<stdin>\", line 3: ANSI keyword 'signed' removed from source\n"
     "\"<stdin>\", line 3: (BEWARE: meaning of program may have been changed)\n"
     "\"<stdin>\", line 4: ANSI keyword 'signed' removed from source\n"
     "\"<stdin>\", line 5: ANSI keyword 'volatile' removed from source\n"
     "\"<stdin>\", line 5: (BEWARE: meaning of program may have been changed)\n"
     "\"<stdin>\", line 6: ANSI keyword 'volatile' removed from source\n",
     0},
    {"keywords kept by -c -s -v", {"-lcsv"}, "const signed volatile int a;\n", "const signed volatile int a;\n", "",
     0},
    {"first enum reported", {"-l"}, "enum e { A };\nenum f { B };\n", "enum e { A };\nenum f { B };\n",
     "\"<stdin>\", line 1: source contains 'enum's\n", 0},
    {"va_start loses its second argument", {"-l"},
     "void f(char *fmt, ...) {\n  va_list ap;\n  va_start(ap, fmt);\n  va_start (ap,  fmt );\n  va_start(ap);\n}\n",
     "void f(fmt, va_alist)\nchar *fmt;\nint va_alist;\n{\n  va_list ap;\n  va_start(ap);\n  va_start (ap);\n"
     "  va_start(ap);\n}\n",
     "\"<stdin>\", line 3: 2nd arg 'fmt' removed from ANSI va_start()\n"
     "\"<stdin>\", line 4: 2nd arg 'fmt' removed from ANSI va_start()\n",
     0},
    {"va_start kept by -t", {"-lt"}, "void f(int n) { va_start(ap, n); }\n",
     "void f(n)\nint n;\n{ va_start(ap, n); }\n", "", 0},
    {"strings, characters and comments are left alone", {"-l"},
     "char *s = \"const void *p; 1u /* f(int a); \\\" \";\nint c = '\"', d = '\\'';\n"
     "/* const void *p; int f(int a); 300u */\nint g(char *s /* \"x\" */);\n",
     "char *s = \"const void *p; 1u /* f(int a); \\\" \";\nint c = '\"', d = '\\'';\n"
     "/* const void *p; int f(int a); 300u */\nint g(/* char *s  \"x\"  */);\n",
     "", 0},
    {"preprocessor lines are copied unchanged", {"-l"},
     "#define K const unsigned x = 300u\n#  include <stdio.h>\n#define F(a) f(int a, \\\n  char b)\n",
     "#define K const unsigned x = 300u\n#  include <stdio.h>\n#define F(a) f(int a, \\\n  char b)\n", "", 0},
    {"#error and #pragma deleted, their lines kept", {"-l"},
     "#pragma once\n#error This is a much longer message than twenty\n  #  pragma pack(1)\nint x;\n",
     "\n\n\nint x;\n",
     "\"<stdin>\", line 1: '#pragma once'... deleted\n"
     "\"<stdin>\", line 2: '#error This is a much'... deleted\n"
     "\"<stdin>\", line 3: '#pragma pack(1)'... deleted\n",
     0},
    {"#error and #pragma kept by -e -p", {"-lep"}, "#pragma once\n#error stop\n", "#pragma once\n#error stop\n", "",
     0},
    {"directive words must end", {"-l"}, "#pragmatic\n#errors\n", "#pragmatic\n#errors\n", "", 0},
    {"braces in both branches of #if counted once", {"-l"},
     "#ifdef X\nint f(int a) {\n#elif Y\nint f(int a, int b) {\n#else\nint f(int c) {\n#endif\n  return 0;\n}\n",
     "#ifdef X\nint f(a)\nint a;\n{\n#elif Y\nint f(a, b)\nint a;\nint b;\n{\n#else\nint f(c)\nint c;\n{\n#endif\n"
     "  return 0;\n}\n",
     "", 0},
    {"mismatched braces in #if branches", {"-l"}, "#if X\nvoid f() {\n#else\n#endif\n}\n",
     "#if X\nvoid f() {\n#else\n#endif\n}\n",
     "\"<stdin>\", line 4: mismatched, conditionally included braces...\n"
     "\"<stdin>\", line 6: missing '}' (or #if[[n]def] confusion) detected at EOF\n",
     0},
    {"unbalanced #else and #endif", {"-l"}, "#endif\n#else\n", "#endif\n#else\n",
     "\"<stdin>\", line 1: underflow in brace-nesting-depth stack\n"
     "\"<stdin>\", line 2: underflow in brace-nesting-depth stack\n",
     0},
    {"missing brace at end", {"-l"}, "int f() {\n  return 0;\n", "int f() {\n  return 0;\n",
     "\"<stdin>\", line 3: missing '}' (or #if[[n]def] confusion) detected at EOF\n", 0},
    {"unclosed #if at end", {"-l"}, "#if X\nint a;\n", "#if X\nint a;\n",
     "\"<stdin>\", line 3: missing '}' (or #if[[n]def] confusion) detected at EOF\n", 0},
    {"#if inside a parameter list", {"-l"}, "int f(int a\n#if X\n, int b\n#endif\n);\n",
     "int f(/* int a\n#if X\n, int b\n#endif\n */);\n", "\"<stdin>\", line 2: #if... in parameter list\n", 0},
    {"string running to the end", {"-l"}, "char *s = \"abc\n", "char *s = \"abc\n",
     "\"<stdin>\", line 2: EOF encountered in string constant\n", 0},
    {"carriage returns are ordinary characters", {"-l"}, "int f(int a);\r\nconst int b;\r\n#pragma x\r\n",
     "int f(/* int a */);\r\nint b;\r\n\n",
     "\"<stdin>\", line 2: ANSI keyword 'const' removed from source\n\"<stdin>\", line 3: '#pragma x'... deleted\n", 0},
    {"continuation lines are passed over", {"-l"}, "int f(int a, \\\nint b);\n", "int f(/* int a, \\\nint b */);\n",
     "", 0},
};

// Parameterized fixture: each element of kRewrites becomes one test instance.
class CdownRewrite : public ::testing::TestWithParam<Golden> {};

// All three results are compared whole, so an added, missing or reordered byte or message fails
// the case.
TEST_P(CdownRewrite, TranslatesExactly) {
  const Golden& g = GetParam();
  auto r = run_stdin(g.args, g.in);
  EXPECT_EQ(r.out, g.out) << g.what;
  EXPECT_EQ(r.err, g.err) << g.what;
  EXPECT_EQ(r.status, g.status) << g.what;
}

// Instantiates one TranslatesExactly test per kRewrites entry under the prefix Golden.
INSTANTIATE_TEST_SUITE_P(Golden, CdownRewrite, ::testing::ValuesIn(kRewrites));

// Limits that end the program with status 1.
TEST(CdownLimits, FatalErrors) {
  // About 2100 blanks inside one prototype overflow cdown's lookaside buffer, while the 2000 below
  // fit, so the limit lies between the two.
  std::string long_prototype = "int f(int a" + std::string(2100, ' ') + ");\n";
  auto r = run_stdin({"-l"}, long_prototype);
  EXPECT_EQ(r.status, 1);
  // A fatal error ends the run with status 1, and the message carries the line where it happened.
  EXPECT_EQ(r.err, "\"<stdin>\", line 1: lookaside buffer overflow\n");

  std::string fits = "int f(int a" + std::string(2000, ' ') + ");\n";
  r = run_stdin({"-l"}, fits);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  // Builds "int f(a,a,..." with 129 parameters; the repeated name does not matter, only the count,
  // which is one over the 128 allowed.
  std::string many = "int f(";
  for (int i = 0; i < 129; ++i) many += i ? ",a" : "a";
  r = run_stdin({"-l"}, many + ");\n");
  EXPECT_EQ(r.status, 1);
  // Both lines of the fatal report are expected, the second giving advice on the limit.
  EXPECT_EQ(r.err,
            "\"<stdin>\", line 1: too many function arguments (max no. = 128)\n"
            "\"<stdin>\", line 1: (recompile 'cdown' with a bigger value of MAX_ARGS)\n");
  // Dropping the last ",a" leaves exactly 128 parameters, which must be accepted.
  many.resize(many.size() - 2);  // 128 parameters
  r = run_stdin({"-l"}, many + ");\n");
  EXPECT_EQ(r.status, 0);

  std::string nested;
  // 32 nested #if lines with no #endif are accepted with status 0; the missing-close report at end
  // of file does not fail the run.
  for (int i = 0; i < 32; ++i) nested += "#if 1\n";
  r = run_stdin({"-l"}, nested);
  EXPECT_EQ(r.status, 0);
  r = run_stdin({"-l"}, nested + "#ifdef X\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\"<stdin>\", line 33: #if[[n]def]s are nested too deeply (> 32)\n");
}

TEST(CdownArguments, UsageDescriptionAndErrors) {
  // -h writes the usage text to stdout with status 0; rfind from position 0 can match only at the
  // start, so this checks that the text begins with the header.
  auto r = run_stdin({"-h"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\ncdown Version 3.25 (Z.E.L.) [Dec 16 1993]\n"
                        "        - Convert an ANSI C program to the pcc (Unix) dialect\n"
                        "\ncdown [options] [infile [outfile]]\n",
                        0),
            0u);
  // The end of the usage text: the last option line, then the example.
  EXPECT_NE(r.out.find("-v  don't remove keyword 'volatile'\n\nExample:-\n      cdown -et ansiprog.c pccprog.c\n\n"),
            std::string::npos);
  // Upper-case H and the word -help in any case give the same text as -h.
  for (const char* help : {"-H", "-help", "-HELP"}) EXPECT_EQ(run_stdin({help}, "").out, r.out) << help;

  // -D, in upper case, selects the description.
  r = run_stdin({"-D"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("\ncdown translates a (suitable) ANSI C source to a form acceptable to a pcc-\n", 0), 0u);

  // An unknown letter gives status 1 and nothing on stdout, since a run with argument errors stops
  // before reading input.
  r = run_stdin({"-x"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cdown: unknown flag 'x'\n");
  EXPECT_EQ(r.out, "");

  // The l before the bad letters is still applied, but each unknown letter is reported in order
  // and the input is not translated.
  r = run_stdin({"-lqz"}, "int a;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cdown: unknown flag 'q'\ncdown: unknown flag 'z'\n");
  EXPECT_EQ(r.out, "");

  // With three names only the third is reported, and the run fails even though the first two would
  // be taken as input and output.
  r = run_stdin({"a", "b", "c"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cdown: (too many filenames) 'c' ignored\n");

  r = run_stdin({"-LP"}, "#pragma x\n");  // letters in either case
  EXPECT_EQ(r.out, "#pragma x\n");
}

TEST(CdownFiles, NamedInputGetsLineDirectivesWithItsName) {
  ScratchDir dir;
  dir.write("t.c", "#pragma once\nint f(int a) {\n  return a;\n}\n");
  test::RunOptions o;
  o.cwd = dir.path();
  auto r = run_tool(kCdown, {"t.c"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "#line 1 \"t.c\"\n\nint f(a)\nint a;\n{\n#line 2 \"t.c\"\n\n  return a;\n}\n");
  // Messages name the file as given rather than "<stdin>".
  EXPECT_EQ(r.err, "\"t.c\", line 1: '#pragma once'... deleted\n");

  r = run_tool(kCdown, {"-p", "t.c", "out.c"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("out.c"), "#line 1 \"t.c\"\n#pragma once\nint f(a)\nint a;\n{\n#line 2 \"t.c\"\n\n  return a;\n}\n");

  // Names in '\' form open the same files; written into the #line string, a
  // quote or a backslash is escaped.
  std::filesystem::create_directory(dir.file("sub"));
  // A file name holding a double quote, to exercise the escaping in #line.
  dir.write("sub/a\"b.c", "int x;\n");
  // Both names are written with backslashes; cdown turns them into '/' only to open the files.
  r = run_tool(kCdown, {"sub\\a\"b.c", "sub\\out.c"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The #line string keeps the name as typed, in backslash form, with each backslash doubled and
  // the quote escaped.
  EXPECT_EQ(dir.read("sub/out.c"), "#line 1 \"sub\\\\a\\\"b.c\"\nint x;\n");
}

TEST(CdownFiles, OpenFailuresAndSameFileAreRefused) {
  ScratchDir dir;
  test::RunOptions o;
  o.cwd = dir.path();
  // Standard input has text, so the failure below shows that a named input is never replaced by
  // stdin.
  o.input = "int a;\n";
  auto r = run_tool(kCdown, {"missing.c"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cdown: can't open input file 'missing.c'\n");
  EXPECT_EQ(r.out, "");

  const std::string source = "int f(int a) { return a; }\n";
  dir.write("x.c", source);
  // The output is opened only after translation; a missing directory fails that open, with status
  // 1.
  r = run_tool(kCdown, {"x.c", "nodir/y.c"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cdown: can't open output file 'nodir/y.c'\n");

  // Writing to /dev/full fails at the write or the close; the run reports it and fails, and since
  // the device is not a regular file cdown does not try to remove it.
  if (std::filesystem::exists("/dev/full")) {  // a full disc is an error, not success
    r = run_tool(kCdown, {"x.c", "/dev/full"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cdown: can't write output file '/dev/full'\n");
  }

  // The same file named as x.c and as ./x.c: the check compares device and inode, so both
  // spellings are refused before reading, and x.c is left unchanged.
  for (std::string same : {"x.c", "./x.c"}) {
    r = run_tool(kCdown, {"x.c", same}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cdown: output file '" + same + "' is the input file\n");
    EXPECT_EQ(dir.read("x.c"), source);
  }
}

// A fatal error with a named output: the output file is opened only after a successful
// translation, so none is created.
TEST(CdownFiles, FatalErrorLeavesNoOutputFile) {
  ScratchDir dir;
  test::RunOptions o;
  o.cwd = dir.path();
  // 3000 blanks overflow the lookaside buffer, like the 2100 in CdownLimits.
  dir.write("big.c", "int f(int a" + std::string(3000, ' ') + ");\n");
  auto r = run_tool(kCdown, {"big.c", "big.out"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\"big.c\", line 1: lookaside buffer overflow\n");
  EXPECT_FALSE(dir.exists("big.out"));
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// An interrupt while cdown waits for its input ends it with status 1.
TEST(CdownInterrupt, EndsWithStatusOne) {
  // Pipe for the child's stdin; the parent keeps the write end open, so cdown waits for more input
  // rather than seeing end of file.
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    close(to_child[0]);
    close(to_child[1]);
    // Runs cdown with no arguments, so it reads standard input.
    execl(kCdown.c_str(), "cdown", static_cast<char*>(nullptr));
    // Exit code 127 if exec fails, which the status check below then reports as a failure.
    _exit(127);
  }
  close(to_child[0]);
  // Some input is sent, but the write end stays open, so the read loop keeps waiting.
  ASSERT_EQ(write(to_child[1], "int a;\n", 7), 7);
  // Wait until its handler is in place (the SigCgt mask of /proc/PID/status).
  for (int tries = 0; tries < 500; ++tries) {
    // Polls /proc/PID/status every 10 ms, up to 500 times (about 5 s), so SIGINT is not sent
    // before main has installed its handler; sent earlier, the default action would kill the child
    // and WIFEXITED would fail.
    std::string status_text = test::read_text_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status_text.find("SigCgt:");
    // SigCgt is a hexadecimal mask of caught signals in which signal n is bit n-1.
    if (at != std::string::npos && (std::stoull(status_text.substr(at + 7), nullptr, 16) >> (SIGINT - 1)) & 1) break;
    usleep(10 * 1000);
  }
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Closed only after the child is reaped, so end of input cannot be what ended it.
  close(to_child[1]);
  // A normal exit with status 1 shows that the handler's _exit(1) ran, rather than the default
  // termination by the signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace zel
