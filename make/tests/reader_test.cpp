// Makefile language seen through zelmake: options and usage, macros and
// their precedence, lines, comments, continuations, rules, special targets
// and the fatal reading errors.
#include <gtest/gtest.h>

#include "make/tests/make_tree.h"

namespace zel::test {
namespace {

// -n comes before the help flag, yet help still prints the usage and exits 0; -HELP works the same
// as -h.
TEST(ZelmakeCommandLine, HelpPrintsUsageAndExitsZero) {
  MakeTree t;
  for (const char* h : {"-h", "-HELP"}) {
    RunResult r = t.make({"-n", h});
    EXPECT_EQ(r.status, 0);
    // rfind with a start position of 0 can only match at the very beginning, so this checks that
    // the output starts with this text.
    EXPECT_EQ(r.out.rfind("ZEL make utility Version 4.00 (Z.E.L.) [Dec 16 1993]\n\nzelmake  [options] "
                          "[target1 target2...]\n\nOptions:-\n-f makefile\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("The 'Stamp' command is used to set time stamps.\n"), std::string::npos);
    EXPECT_NE(r.out.find("   zelmake ucc CC=cc31B     zelmake Link=Lnk650Exp     zelmake install\n"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

// An unknown option and a -o with no argument each give a warning, but -f is still applied and the
// run succeeds.
TEST(ZelmakeCommandLine, BadOptionsWarnAndTheRunGoesOn) {
  MakeTree t;
  t.file("other.mk", "all:\n\techo made\n");
  RunResult r = t.make({"-x", "-fother.mk", "-o"});
  EXPECT_EQ(r.err, "zelmake: unrecognised option '-x'\nzelmake: missing argument to -o option\n");
  EXPECT_EQ(r.out, "echo made\nmade\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZelmakeCommandLine, MakefileOptionAcceptsBothNameForms) {
  MakeTree t;
  t.file("sub/build.mk", "all: ; @echo from sub\n");
  // A backslash separator finds the same file as a slash, and -F works the same as -f.
  EXPECT_EQ(t.make({"-f", "sub\\build.mk"}).out, "from sub\n");
  EXPECT_EQ(t.make({"-F", "sub/build.mk"}).out, "from sub\n");
}

TEST(ZelmakeMacros, FirstDefinitionWinsAndCommandLineCountsFirst) {
  MakeTree t;
  // Y is defined only after the rule, so its command sees it as empty.
  t.makefile("CC = cc\nCC = other\nall:\n\techo [$(CC)] [$(Y)]\nY = late\n");
  RunResult r = t.make({"-n"});
  EXPECT_EQ(r.out, "all does not yet exist\necho [cc] []\n");
  EXPECT_EQ(t.make({"-n", "CC=gcc"}).out, "all does not yet exist\necho [gcc] []\n");
  // Blanks around a command-line definition are trimmed.
  EXPECT_EQ(t.make({"-n", " CC = gcc "}).out, "all does not yet exist\necho [gcc] []\n");
  r = t.make();
  EXPECT_EQ(r.out, "echo [cc] []\n[cc] []\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZelmakeMacros, EnvironmentFillsOnlyUndefinedNames) {
  MakeTree t;
  t.makefile("CC = cc\nall:\n\t@echo $(CC) ${FLAGS} $(cc) $$(CC) $$HOME\n");
  // Makefile beats environment, environment beats nothing, command line beats both;
  // macro names ignore case; "$$" reaches the command as one '$'.
  EXPECT_EQ(t.make({}, {"CC=envcc", "FLAGS=-O"}).out, "cc -O cc $(CC) $HOME\n");
  EXPECT_EQ(t.make({"FLAGS=-g"}, {"FLAGS=-O"}).out, "cc -g cc $(CC) $HOME\n");
}

TEST(ZelmakeMacros, MflagsAndNestedReferences) {
  MakeTree t;
  t.makefile("A = B\nAB = nested\nall:\n\t@echo $(A$(A)) [$(MFLAGS)]\n");
  // The inner reference is expanded first, giving $(AB), and MFLAGS lists the options and
  // command-line macros in the order they were given.
  EXPECT_EQ(t.make({"-s", "X=1"}).out, "nested [-s X=1]\n");
}

// The first two cases show how a continuation joins lines: the blank before the backslash is kept,
// but the next line's leading blanks are dropped in a command, while a macro value keeps them. A
// lone carriage return also ends a line, '#' ends a command unless escaped, and text after ';' is
// taken as it stands.
TEST(ZelmakeLines, ContinuationsCommentsAndLineEnds) {
  MakeTree t;
  struct Case {
    const char* makefile;
    const char* shown;
  } cases[] = {
      {"all:\n\tcc -c \\\n  x.c\n", "cc -c x.c\n"},
      {"all:\n\tcc -c\\\n  x.c\n", "cc -cx.c\n"},
      {"all:\r\n\techo a\r\n\techo b\r", "echo a\necho b\n"},
      {"all:\r\techo a\r\n", "echo a\n"},
      {"# comment\nall: # more\n\techo a#b\n\techo a\\#b\n\t# only a comment\n", "echo a\necho a#b\n"},
      {"OBJS = a.o \\\n  b.o\nall: ; echo $(OBJS)\n", "echo a.o   b.o\n"},
      {"all: ; echo a ; b = c : d\n", "echo a ; b = c : d\n"},
      {"\n\nall:\n\n\techo after blank\n", "echo after blank\n"},
      {"all:\n\techo end\\", "echo end\n"},
  };
  for (const auto& c : cases) {
    t.makefile(c.makefile);
    RunResult r = t.make({"-n"});
    // Under -n each command follows a line giving the reason it is run.
    EXPECT_EQ(r.out, std::string("all does not yet exist\n") + c.shown) << c.makefile;
    EXPECT_EQ(r.status, 0) << c.makefile << r.err;
  }
}

TEST(ZelmakeLines, InlineCommandWithExistingPrerequisites) {
  MakeTree t;
  t.file("a");
  t.file("b");
  t.makefile("all: a b ; echo done\n");
  // The inline command is still run because all does not exist, even though a and b do.
  EXPECT_EQ(t.make({"-n"}).out, "all does not yet exist\necho done\n");
}

TEST(ZelmakeLines, DriveColonStaysInTheWordAndBothNameFormsAreOneNode) {
  MakeTree t;
  t.file("lib/x.c", "", kNew);
  t.file("lib/x.obj", "", kOld);
  // The drive colon stays inside the word rather than being read as the rule separator, lib\x.obj
  // and lib/x.obj are the same node, and names are shown with slashes.
  t.makefile("all: lib\\x.obj C:\\tools\\y\n\techo all\nlib/x.obj: lib\\x.c\n\techo build $@\nC:\\tools\\y:\n\techo y\n");
  RunResult r = t.make({"-n"});
  EXPECT_EQ(r.out,
            "lib/x.obj is out of date w.r.t. lib/x.c\necho build lib/x.obj\n"
            "C:/tools/y does not yet exist\necho y\nall does not yet exist\necho all\n");
}

TEST(ZelmakeLines, FirstCommandsWinAndClashesWarn) {
  MakeTree t;
  t.makefile("all: a b\na:\n\techo first\na:\n\techo second\nb:: x\nb: y\n\techo y\nx:\ny:\n");
  RunResult r = t.make({"-n", "a"});
  // Both warnings appear although only a was asked for, because the whole makefile is read; the
  // line numbers given are those of the later, ignored or clashing lines.
  EXPECT_EQ(r.err,
            "zelmake: 'a' already has commands (commands at line 5 ignored)\n"
            "zelmake: b ':' rule clashes with earlier '::' rule at line 7\n");
  EXPECT_EQ(r.out, "a does not yet exist\necho first\n");

  t.makefile("b: y\nb:: x\n\techo x\nx:\ny:\n");
  r = t.make({"-n"});
  EXPECT_EQ(r.err, "zelmake: b '::' rule clashes with earlier ':' rule at line 2\n");
}

TEST(ZelmakeLines, SpecialTargets) {
  MakeTree t;
  t.file("x.s");
  // .SUFFIXES: empties the list; the next adds to it; a rule naming a suffix
  // not in the list is fatal.
  t.makefile(".SUFFIXES:\n.SUFFIXES: .o .s\n.s.o:\n\techo $<\nall: x.o\n");
  // x.o is made from x.s through the .s.o rule, with $< as x.s.
  RunResult r = t.make();
  EXPECT_EQ(r.out, "echo x.s\nx.s\n");
  t.makefile(".SUFFIXES:\n.SUFFIXES: .o .s\n.s.o:\n\techo $<\nall: x.o\n.c.obj:\n\techo\n");
  r = t.make();
  // Neither .c nor .obj is in the list, but the message names '.obj'; fatal errors exit with 255.
  EXPECT_EQ(r.err, "zelmake: rule at line 6 mentions non-suffix '.obj'\n");
  EXPECT_EQ(r.status, 255);
  // .SILENT keeps commands unechoed, -v shows them again.
  t.makefile(".SILENT:\nall: ; echo quiet\n");
  EXPECT_EQ(t.make().out, "quiet\n");
  EXPECT_EQ(t.make({"-v"}).out, "echo quiet\nquiet\n");
  // The default target is the first file named, not a special target.
  t.makefile(".SUFFIXES: .x\nfirst: ; @echo first\nsecond: ; @echo second\n");
  EXPECT_EQ(t.make().out, "first\n");
}

TEST(ZelmakeErrors, FatalReadingErrors) {
  MakeTree t;
  std::string many_targets;
  // Each limit is passed by exactly one, at 101.
  for (int i = 0; i < 101; ++i) many_targets += "t" + std::to_string(i) + " ";
  std::string many_dirs = "all:";
  for (int i = 0; i < 101; ++i) many_dirs += " d" + std::to_string(i) + "/x";
  std::string many_vpath = "VPATH =";
  for (int i = 0; i < 101; ++i) many_vpath += " v" + std::to_string(i);
  struct Case {
    std::string makefile;
    const char* err;
  } cases[] = {
      {"all x\n", "zelmake: missing ':' or '::' at line 1\n"},
      {"\n\nall\\\n x\n", "zelmake: missing ':' or '::' at line 3\n"},
      {"X = $(X)\nall: ; echo $(X)\n", "zelmake: macro invocations nested too deeply (> 10)\n"},
      {".cobj:\n", "zelmake: mal-formed rule at line 1?\n"},
      {".x.c:\n", "zelmake: rule at line 1 mentions non-suffix '.x'\n"},
      {many_targets + ": x\n", "zelmake: too many targets (> 100) in source line 1\n"},
      {many_dirs + "\n", "zelmake: too many directories (> 100)\n"},
      {many_vpath + "\nall:\n", "zelmake: too many VPATH elements (> 100)\n"},
  };
  for (const auto& c : cases) {
    t.makefile(c.makefile);
    RunResult r = t.make({"-n"});
    EXPECT_EQ(r.err, c.err) << c.makefile;
    // A fatal reading error stops the run before any output, including the reason lines.
    EXPECT_EQ(r.out, "") << c.makefile;
    EXPECT_EQ(r.status, 255) << c.makefile;
  }
  RunResult r = t.make({"-f", "nosuch.mk"});
  EXPECT_EQ(r.err, "zelmake: can't find nosuch.mk\n");
  EXPECT_EQ(r.status, 255);
}

TEST(ZelmakeErrors, MacroExpansionCannotGrowWithoutEnd) {
  MakeTree t;
  std::string text = "A0 = xxxxxxxxxxxxxxxx\n";
  for (int i = 1; i <= 9; ++i)
    text += "A" + std::to_string(i) + " = " + std::string("$(A") + std::to_string(i - 1) + ")" +
            std::string("$(A") + std::to_string(i - 1) + ")$(A" + std::to_string(i - 1) + ")$(A" +
            std::to_string(i - 1) + ")\n";
  text += "all: ; echo $(A9)$(A9)$(A9)\n";
  t.makefile(text);
  RunResult r = t.make({"-n"});
  EXPECT_EQ(r.err, "zelmake: macro expansion longer than 1048576 characters\n");
  EXPECT_EQ(r.status, 255);
}

TEST(ZelmakeLines, LongWordsAreNeverCut) {
  MakeTree t;
  // The two names differ only in their 141st character, so cutting words at 140 would merge them
  // into one target.
  std::string a(140, 'a'), b = a;
  a += "1";
  b += "2";
  t.makefile("all: " + a + " " + b + "\n" + a + ":\n\t@echo one\n" + b + ":\n\t@echo two\n");
  EXPECT_EQ(t.make().out, "one\ntwo\n");
}

}  // namespace
}  // namespace zel::test
