// zelsd's command layer, seen from outside: options, scripts on standard
// input, aliases, separators, while, help, logs and obey files, and the
// errors of the command layer.
#include <gtest/gtest.h>

#include "dbg/tests/zelsd_runner.h"

namespace zel::test {
namespace {

// name becomes the gtest parameter name, so it must be a unique identifier. output must equal the
// whole of stdout after the banner.
struct Transcript {
  const char* name;
  const char* input;
  const char* output;
};

class ShellTranscript : public ::testing::TestWithParam<Transcript> {};

TEST_P(ShellTranscript, PrintsExactly) {
  const Transcript& t = GetParam();
  // No image is given, so there is no image line to drop and the comparison covers everything
  // after the banner.
  SdRun r = run_zelsd(t.input);
  EXPECT_EQ(r.out, t.output) << "input:\n" << t.input;
  // The status is the last command's outcome (PipedSessionEndsWithTheLastCommandsOutcome).
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
}

// Each entry is a separate session. Worked cases: while_counts_down prints 7 first, so
// $examine_lines starts at 8. -7/2 gives -3 and -7%2 gives -1, showing truncation toward zero.
// 0xffffffff/2 gives 2147483647, so the constant is unsigned. 300 in an unsigned char prints 44,
// which is 300 - 256. Aliases are listed newest first, and an alias expanding to another alias
// name is not expanded again.
const Transcript kTranscripts[] = {
    {"comment", "comment hello world\n", "hello world\n"},
    {"language", "language\nlanguage asm\nlanguage\nlanguage PASCAL\nlanguage\nlanguage cobol\n",
     "NONE\nASM\nPascal\n** Error: Syntax error\nSyntax: language [NONE|C|F77|PASCAL]\n"},
    {"unknown_command", "frobnicate\n", "Unrecognised command: <frobnicate>\n** Error: Syntax error\n"},
    {"no_log", "log\n", "** Error: No log file\n"},
    {"a_is_arguments", "a\n", "** Error: Can't be done before program starts\n"},
    {"call_before_start", "call main\n", "** Error: Can't be done before program starts\n"},
    {"quit", "quit\ncomment not reached\n", "Quitting\n"},
    {"separators", "print 1; print 2\n", "1\n2\n"},
    {"semicolon_in_quotes", "print \"x;y\"\n", "x;y\n"},
    {"failure_skips_rest_of_line", "print nosuch; print 2\nprint 3\n", "** Error: Unknown name: nosuch\n3\n"},
    {"assignment_forms", "$type_lines = 4\nprint $type_lines\n$type_lines : 5\nprint $type_lines\n", "4\n5\n"},
    {"colon_without_space_is_not_assignment", "$type_lines:5\n",
     "Unrecognised command: <$type_lines>\n** Error: Syntax error\n"},
    {"while_counts_down",
     "$examine_lines = $examine_lines - 1; print $examine_lines; while $examine_lines\n",
     "7\n6\n5\n4\n3\n2\n1\n0\n"},
    {"alias_word", "alias pp print\npp 1+2*3\nalias\n", "7\n  alias pp print\n"},
    {"alias_quoted", "alias s \"print 1; print 2\"\ns\n", "1\n2\n"},
    {"alias_backquoted_later", "alias pp print\nalias two 2\nprint 1 + `two\n", "3\n"},
    {"alias_not_recursive", "alias a1 print\nalias a2 a1\na2 5\n", "Unrecognised command: <a1>\n** Error: Syntax error\n"},
    {"double_backquote", "comment a``b\n", "a`b\n"},
    {"alias_bad_name", "alias 9x print\n", "** Error: Syntax error\nSyntax: alias [<name>[ <expansion>]]\n"},
    {"alias_delete", "alias pp print\nalias pp\npp 3\n", "Unrecognised command: <pp>\n** Error: Syntax error\n"},
    {"alias_lone_quote", "alias q \"\nalias\n", "  alias q \n"},
    {"alias_list_order", "alias one 1\nalias two 2\nalias\n", "  alias two 2\n  alias one 1\n"},
    {"help_of_command", "help quit\n", "quit\n\nExit from the debugger.\n"},
    {"question_mark", "?obey\n", "obey <filename>\n\nExecute the commands in file <filename>.\n"},
    {"abbreviations", "lang\nla c\nlanguage\n", "NONE\nC\n"},
    {"empty_and_comment_lines", "\n| print 1\n   \nprint 2\n", "2\n"},
    {"pasted_prompt", "zelsd: print 4\n", "4\n"},
    {"unknown_negative_code_is_not_reached", "log x/y/z/nodir/file\n", "** Error: Cannot open file\n"},
    {"obey_missing", "obey /nonexistent/file\n", "** Error: Cannot open file\n"},
    {"arithmetic", "print 1+2*3\nprint 1<<2+1\nprint 7-3-2\nprint -7/2\nprint -7%2\nprint 0xffffffff/2\nprint 010\n"
                   "print 1e3\nprint 'A'\nprint '\\101'\nprint 3 == 3.0\n",
     "7\n8\n2\n-3\n-1\n2147483647\n8\n1000\n65\n65\n1\n"},
    {"expression_errors",
     "print \"a\\qb\"\nprint 5/0\nprint 5.0/0\nprint nosuch\nprint (1\nprint 1 +\nprint 0x100000000\nprint 1 = 2\n",
     "** Error: Bad string escape: \\q\n** Error: Division by zero\n** Error: Division by zero\n"
     "** Error: Unknown name: nosuch\n** Error: Mismatched parantheses\n** Error: Unexpected end of expression\n"
     "** Error: Overflow\n** Error: Assignment operators not permitted\n"},
    {"formats",
     "print/x 255\nprint/h 255\nprint/\"%08lx\" 255\nprint/x -1\nprint/\"%d and %x\" 10\nprint/xx 255\n"
     "print/\"%n\" 1\nprint/\"%d 1\n",
     "ff\nff\n000000ff\nffffffff\n10 and a\n** Error: Syntax error\nSyntax: print[/<format>] <expr>\n"
     "** Error: Syntax error\nSyntax: print[/<format>] <expr>\n** Error: Syntax error\nSyntax: print[/<format>] <expr>\n"},
    {"format_variable",
     "$format = \"%lx\"\nprint 255\nprint $format\n$format = \"\"\nprint 255\n$format = \"xx\"\n$format = 3\n"
     "$format = \"%*d\"\n$format = \"0123456789012345678901234\"\n$format = hex\n",
     "ff\n%lx\n255\n** Error: Bad format string, no '%'\n** Error: Type error\n** Error: Bad format string, no '%'\n"
     "** Error: Syntax error\nSyntax: [let] <expr> [=|:] <expr>{[,]<expr>}\n** Error: Unknown name: hex\n"},
    {"psr_and_vector_catch",
     "print psr\nlet psr = %NzCvIf_SVC32\nprint psr\nprint $vector_catch\nlet psr = %x\nlet r0 = %N\n"
     "$vector_catch = %rusPDAIFE\nprint $vector_catch\n",
     "%nzcvIF_SVC32\n%NzCvIf_SVC32\n%RUsPDAifE\n** Error: Syntax error\n"
     "** Error: Syntax error\nSyntax: [let] <expr> [=|:] <expr>{[,]<expr>}\n%rusPDAIFE\n"},
    {"read_only_variables", "$result = 3\nprint $statistics\n",
     "** Error: Not an Lvalue\n"
     "struct {Instructions = 0, S_Cycles = 0, N_Cycles = 0, I_Cycles = 0, C_Cycles = 0, F_Cycles = 0}\n"},
    {"localvar", "localvar unsigned char cnt\n$cnt = 300\nprint $cnt\nlocalvar nosuch y\nlocalvar int 9z\n",
     "44\n** Error: Type expected\n** Error: Syntax error\nSyntax: localvar <type> <name>\n"},
    {"memory_assignment", "let 0x9000 = 5, 6\nprint *(int*)0x9000 + *(int*)0x9004\nlet 0x9000 =\n",
     "11\n** Error: Syntax error\nSyntax: [let] <expr> [=|:] <expr>{[,]<expr>}\n"},
};

INSTANTIATE_TEST_SUITE_P(Zelsd, ShellTranscript, ::testing::ValuesIn(kTranscripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelsdOptions, HelpAndDashPrintUsageAndSucceed) {
  // Every one of these spellings prints the same usage text and succeeds.
  for (const char* option : {"-help", "-", "-HE", "--help"}) {
    SdRun r = run_zelsd("", {option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_NE(r.out.find(" zelsd [options] [<imagefile> [<arguments>]]\n\n"), std::string::npos) << option;
    EXPECT_NE(r.out.find("-LINEspeed n    set serial line speed to n (only if -serial)\n"), std::string::npos);
    const std::string last = "<arguments> are any command line arguments accepted by <imagefile>.\n";
    // Comparing the suffix requires the usage to end with exactly this line.
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
  }
}

TEST(ZelsdOptions, FatalErrorsExitNonZero) {
  // The message is all of stdout after the banner, and status 1 means zelsd refused to start. -lin
  // is taken as an abbreviation of -LINEspeed and gets as far as checking the speed.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-lin", "1200"}, "1200 is an invalid linespeed\n"},
      {{"-nosuch"}, "unrecognised argument \"-nosuch\"\n"},
      {{"-LINESPEED"}, "missing value for -LINESPEED\n"},
      {{"-size", "12Q", "x"}, "bad memory size \"12Q\"\n"},
      {{"-size", "8192M", "x"}, "bad memory size \"8192M\"\n"},
  };
  for (const Case& c : cases) {
    SdRun r = run_zelsd("", c.args);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(ZelsdOptions, ArgumentsAfterTheImageBelongToTheProgram) {
  ScratchDir dir;
  // -l and -s 4M are read as options, while -x and y follow the image and are not. With the load
  // failed, $cmdline prints as an empty line, hence the final "\n". The status is 0 because that
  // print succeeded.
  SdRun r = run_zelsd("print $cmdline\n", {"-l", "-s", "4M", "prog", "-x", "y"}, &dir);
  // No such image: the arguments are not taken as options all the same.
  EXPECT_EQ(r.out, "Object program file prog\n** Error: File not found\n\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZelsdInput, EndOfPipedInputEndsTheSession) {
  // Prompts go to stderr. "zelsd: " has 7 characters, so two of them make the 14 checked: one
  // before print 1 and one at end of input.
  SdRun r = run_zelsd("print 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n");
  // One prompt per command read, plus the one that met the end.
  ASSERT_GE(r.err.size(), 14u);
  EXPECT_EQ(r.err.substr(r.err.size() - 14), "zelsd: zelsd: ");
}

TEST(ZelsdInput, PipedSessionEndsWithTheLastCommandsOutcome) {
  // The exit status follows only the last command read, unless quit ends the session.
  struct Case {
    const char* input;
    int status;
  } cases[] = {
      {"print 1\n", 0},
      {"print nosuch\n", 1},           // the last command failed
      {"print nosuch\nprint 2\n", 0},  // an earlier failure does not count
      {"print nosuch\nquit\n", 0},     // quit ends with 0 whatever came before
      {"nosuchcommand\n", 1},
  };
  for (const Case& c : cases) {
    SdRun r = run_zelsd(c.input);
    EXPECT_EQ(r.status, c.status) << c.input << r.out;
  }
}

TEST(ZelsdOptions, VersionAloneOnStdout) {
  // --version writes only the banner, which the runner strips, and writes nothing to stderr.
  SdRun r = run_zelsd("", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // the one line is the banner, which the runner drops
  EXPECT_EQ(r.err, "");
}

TEST(ZelsdInput, OverlongLinesAreRejectedWhole) {
  // The first line is rejected whole, so neither its comment nor the tail after the semicolon
  // runs. The last line is 199 spaces plus "print 2", and it is also too long, so leading spaces
  // count toward the limit.
  std::string tail = "comment tail-ran";
  std::string line = "comment " + std::string(200, 'x') + ";" + tail;
  SdRun r = run_zelsd(line + "\nprint 1\n" + std::string(199, ' ') + "print 2\n");
  EXPECT_EQ(r.out, "Overlong input line\n1\nOverlong input line\n");
}

TEST(ZelsdInput, OverlongAliasExpansionIsRejected) {
  // One b expands to "comment " and 150 x's, 158 characters, which fits. Five expansions joined by
  // separators pass the limit, and that whole line is refused.
  std::string big(150, 'x');
  std::string script = "alias b \"comment " + big + "\"\nb;b;b;b;b\nb\n";
  SdRun r = run_zelsd(script);
  EXPECT_EQ(r.out, "Overlong input line\n" + big + "\n");
}

TEST(ZelsdLog, RecordsCommandsBareAndOutputMarkedAndReplays) {
  // The log opens with a header line and records commands as typed. Output lines carry the "| "
  // prefix.
  ScratchDir dir;
  SdRun r = run_zelsd("log t.log\nprint 1\nlog\n", {}, &dir);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(dir.read("t.log"), "| ZEL Symbolic Debugger command interaction log\nprint 1\n| 1\nlog\n");

  // The refused second log command and its error are both written to the log that is already open.
  SdRun twice = run_zelsd("log u.log\nlog u.log\nlog\n", {}, &dir);
  EXPECT_EQ(twice.out, "** Error: Already logging, use 'LOG' with no arguments to close\n");
  EXPECT_EQ(dir.read("u.log"),
            "| ZEL Symbolic Debugger command interaction log\nlog u.log\n| ** Error: Already logging, use 'LOG' "
            "with no arguments to close\nlog\n");

  // Replaying the log runs only the commands, since lines starting with "|" are comments. The
  // replayed final log fails because no log is open during the replay.
  SdRun replay = run_zelsd("obey t.log\n", {}, &dir);
  EXPECT_EQ(replay.out, "print 1\n1\nlog\n** Error: No log file\n");
}

TEST(ZelsdLog, LongOutputIsLoggedWhole) {
  // help * gives many lines, and both a text line and the closing 79-dash rule reach the log with
  // the prefix.
  ScratchDir dir;
  run_zelsd("log h.log\nhelp *\nlog\n", {}, &dir);
  std::string log = dir.read("h.log");
  EXPECT_NE(log.find("| " + std::string(79, '-') + "\nlog\n"), std::string::npos);
  EXPECT_NE(log.find("| explains ZELSD in much greater detail.\n"), std::string::npos);
}

TEST(ZelsdObey, EchoesCommandsAndNestsWithABound) {
  ScratchDir dir;
  dir.write("inner", "print 2\n");
  dir.write("outer", "print 1\nobey inner\nprint 3\n");
  // Echo is on while outer runs, so every command, the nested ones included, is shown before its
  // output. $echo = 0 comes only afterwards.
  SdRun r = run_zelsd("obey outer\n$echo = 0\n", {}, &dir);
  EXPECT_EQ(r.out, "print 1\n1\nobey inner\nprint 2\n2\nprint 3\n3\n");
  // A file that obeys itself stops at the nesting bound instead of
  // exhausting file handles.
  dir.write("self", "obey self\n");
  SdRun s = run_zelsd("$echo = 0\nobey self\nprint 9\n", {}, &dir);
  EXPECT_EQ(s.out, "** Error: Cannot open file\n9\n");
}

TEST(ZelsdObey, CrlfLinesAndQuietEcho) {
  // The CR before each LF is dropped. "$echo = 0" is echoed because echo was still on when it was
  // read, and print 5 after it is not.
  ScratchDir dir;
  dir.write("crlf", "$echo = 0\r\nprint 5\r\n");
  SdRun r = run_zelsd("obey crlf\n", {}, &dir);
  EXPECT_EQ(r.out, "$echo = 0\n5\n");
}

TEST(ZelsdStartup, RunsIniFromTheCurrentDirectoryThenHome) {
  // A zelsd.ini in the current directory runs before stdin, and its commands are echoed.
  ScratchDir cwd;
  cwd.write("zelsd.ini", "comment from cwd\n");
  SdRun r = run_zelsd("comment from stdin\n", {}, &cwd);
  EXPECT_EQ(r.out, "comment from cwd\nfrom cwd\nfrom stdin\n");

  // run_zelsd points HOME at an empty directory, so run_tool is called here directly with HOME set
  // to a directory that holds a zelsd.ini. The current directory has none, so the home file is the
  // one read. The banner is cut off by hand.
  ScratchDir home, empty;
  home.write("zelsd.ini", "$echo = 0\ncomment from home\n");
  RunOptions options;
  options.input = "quit\n";
  options.cwd = empty.path();
  options.env = {"HOME=" + home.path()};
  RunResult h = run_tool(ZEL_TOOL_ZELSD, {}, options);
  EXPECT_EQ(h.out.substr(h.out.find('\n') + 1), "$echo = 0\nfrom home\nQuitting\n");
}

TEST(ZelsdHelp, StarShowsEveryEntryBetweenRules) {
  SdRun r = run_zelsd("help *\n");
  size_t count = 0, pos = 0;
  std::string rule = std::string(77, '-') + "\n";
  while ((pos = r.out.find(rule, pos)) != std::string::npos) {
    // Only 77-dash rules that start a line are counted. The final 79-dash rule has its 77-dash
    // match two characters in, so it is left out.
    if (pos == 0 || r.out[pos - 1] == '\n') ++count;
    pos += rule.size();
  }
  EXPECT_EQ(count, 43u);
  EXPECT_EQ(r.out.substr(r.out.size() - 80), std::string(79, '-') + "\n");
}

TEST(ZelsdHelp, UnknownKeywordShowsHelpItself) {
  // An unknown keyword falls back to help's own entry, whose syntax line and blank line make these
  // 18 characters.
  SdRun r = run_zelsd("help zz\n");
  EXPECT_EQ(r.out.substr(0, 18), "help [<keyword>]\n\n");
}

TEST(ZelsdShell, BangRunsTheShellInOrder) {
  // The expected order needs zelsd's earlier output to be written before the shell command writes
  // its own.
  SdRun r = run_zelsd("comment before\n!echo from-shell\ncomment after\n");
  EXPECT_EQ(r.out, "before\nfrom-shell\nafter\n");
}

TEST(ZelsdShell, SymbolsDollarListsDebuggerVariables) {
  // Each debugger variable is listed with its type, and format comes first.
  SdRun r = run_zelsd("symbols $\n");
  EXPECT_EQ(r.out.substr(0, 47), "format         String, debugger variable\nsource");
  EXPECT_NE(r.out.find("statistics     Structure {Instructions: Unsigned integer; S_Cycles"), std::string::npos);
  EXPECT_NE(r.out.find("echo           Unsigned integer, debugger variable\n"), std::string::npos);
}

TEST(ZelsdShell, PauseDoesNotBlockWithoutATerminal) {
  // The pause text goes to stderr. Without a terminal it neither waits nor takes the next piped
  // line as its key, so print 1 still runs.
  SdRun r = run_zelsd("pause press a key\nprint 1\n");
  EXPECT_EQ(r.out, "1\n");
  EXPECT_NE(r.err.find("press a key\n"), std::string::npos);
}

// Inside an obey file, too, the pause neither waits nor takes a piped line
// as its key, and the obey file goes on.
TEST(ZelsdShell, PauseInAnObeyFileKeepsTheFileAndThePipedLines) {
  ScratchDir dir;
  // The obey file's print 2 and the piped print 3 both run after the pause.
  dir.write("script", "pause in the script\nprint 2\n");
  SdRun r = run_zelsd("$echo = 0\nobey script\nprint 3\n", {}, &dir);
  EXPECT_EQ(r.out, "2\n3\n");
  EXPECT_NE(r.err.find("in the script\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zel::test
