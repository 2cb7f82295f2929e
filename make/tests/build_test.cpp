// What zelmake decides to make and how it runs it: file times, chains,
// suffix rules, VPATH, .DEFAULT, '::' rules, the dynamic macros, -n -q -t -o
// -k -i, failures and their exit statuses, and the built-in commands.
#include <gtest/gtest.h>

#include "make/tests/make_tree.h"

namespace zel::test {
namespace {

// x.obj is newer than x.c, so no command runs. With -q, the status is 0 and nothing is printed.
TEST(ZelmakeBuild, UpToDateTargetRunsNothing) {
  MakeTree t;
  t.file("x.c", "", kOld);
  t.file("x.obj", "", kNew);
  t.makefile("x.obj: x.c\n\techo build\n");
  RunResult r = t.make();
  EXPECT_EQ(r.out, "'x.obj' is up to date\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.make({"-q"}).status, 0);
  EXPECT_EQ(t.make({"-q"}).out, "");
}

TEST(ZelmakeBuild, ChangedSourceRebuildsTheChainAbove) {
  MakeTree t;
  t.file("x.c", "", kNew + 50);
  t.file("x.obj", "", kNew);
  t.file("prog", "", kNew + 10);  // newer than x.obj, but x.obj is remade
  t.file("other.c", "", kOld);
  t.file("other.obj", "", kNew);
  // $? lists only x.obj, because other.obj is newer than other.c.
  t.makefile("prog: x.obj other.obj\n\techo link $?\nx.obj: x.c\n\techo cc $<\nother.obj: other.c\n\techo cc $<\n");
  RunResult r = t.make({"-n"});
  // -n prints the reason for each target and its command without running anything.
  EXPECT_EQ(r.out, "x.obj is out of date w.r.t. x.c\necho cc x.c\nprog is out of date w.r.t. x.obj\necho link x.obj\n");
  EXPECT_EQ(t.make({"-q"}).status, 1);
  EXPECT_EQ(t.make({"-q"}).out, "");
  r = t.make();
  // Each command is echoed and then its own output follows, because no '@' is used.
  EXPECT_EQ(r.out, "echo cc x.c\ncc x.c\necho link x.obj\nlink x.obj\n");
  EXPECT_EQ(r.status, 0);
}

// Every file is dated past the current time. The clock takes the newest, so x.obj (future-10) and
// then prog are still remade.
TEST(ZelmakeBuild, SourceDatedInTheFutureStillRebuildsDependants) {
  MakeTree t;
  long long future = 4'000'000'000LL;
  t.file("x.c", "", future);
  t.file("x.obj", "", future - 10);
  t.file("prog", "", future - 5);
  t.makefile("prog: x.obj\n\techo link\nx.obj: x.c\n\techo cc\n");
  EXPECT_EQ(t.make({"-n"}).out, "x.obj is out of date w.r.t. x.c\necho cc\nprog is out of date w.r.t. x.obj\necho link\n");
}

TEST(ZelmakeBuild, SuffixRulesAndDynamicMacros) {
  MakeTree t;
  t.file("x.c");
  t.file("y.c");
  t.file("y.obj", "", kNew);
  t.file("defs.h", "", kNew + 1);
  t.file("src/z.c");
  // y.obj has an explicit rule with no commands, so the suffix rule supplies them. $? is defs.h
  // alone, as only defs.h is newer than y.obj. src/z.obj has its own commands, which are used
  // instead.
  t.makefile(".c.obj:\n\techo cc $< -o $*.obj [$@] [$*] [$?]\nall: x.obj y.obj src/z.obj\n"
             "y.obj: defs.h\nsrc/z.obj:\n\techo explicit\n");
  RunResult r = t.make();
  EXPECT_EQ(r.out,
            "echo cc x.c -o x.obj [x.obj] [x] [x.c]\ncc x.c -o x.obj [x.obj] [x] [x.c]\n"
            "echo cc y.c -o y.obj [y.obj] [y] [defs.h]\ncc y.c -o y.obj [y.obj] [y] [defs.h]\n"
            "echo explicit\nexplicit\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZelmakeBuild, SuffixListOrderChoosesTheSource) {
  MakeTree t;
  t.file("x.asm");
  t.file("x.c");
  t.makefile(".asm.obj:\n\t@echo asm $<\n.c.obj:\n\t@echo cc $<\nall: x.obj\n");
  // With the default list, the .c source is tried before .asm.
  EXPECT_EQ(t.make().out, "cc x.c\n");  // .c comes before .asm in the default list
  // An empty .SUFFIXES clears the list, and the next line sets the order that makes .asm win.
  t.makefile(".SUFFIXES:\n.SUFFIXES: .obj .asm .c\n.asm.obj:\n\t@echo asm $<\n.c.obj:\n\t@echo cc $<\nall: x.obj\n");
  EXPECT_EQ(t.make().out, "asm x.asm\n");
}

TEST(ZelmakeBuild, NameWithADirectoryPartIsNotMadeByASuffixRule) {
  MakeTree t;
  t.file("src/y.c");
  // The backslash name is read as src/y.obj. Because it has a directory part, no suffix rule is
  // tried, so the run fails with status 255.
  t.makefile(".c.obj:\n\techo cc $<\nall: src\\y.obj\n\techo all\n");
  RunResult r = t.make();
  EXPECT_EQ(r.err, "zelmake: Don't know how to make 'src/y.obj'\nzelmake: *** 'all' not re-made because of errors ***\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 255);
}

TEST(ZelmakeBuild, VpathFindsSources) {
  MakeTree t;
  t.file("src/x.c");
  t.file("lib/util.c");
  // The two spaces and the trailing '/' both give usable entries. An explicit rule also receives
  // the VPATH path as $<.
  t.makefile("VPATH = src  lib/\n.c.obj:\n\techo cc $<\nall: x.obj util.obj\nutil.obj: util.c\n\techo cc2 $<\n");
  RunResult r = t.make();
  EXPECT_EQ(r.out, "echo cc src/x.c\ncc src/x.c\necho cc2 lib/util.c\ncc2 lib/util.c\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZelmakeBuild, DefaultRuleMakesUnknownNames) {
  MakeTree t;
  t.makefile(".DEFAULT:\n\techo default $@\nall: gen.dat\n\techo all\n");
  EXPECT_EQ(t.make({"-s"}).out, "default gen.dat\nall\n");
}

TEST(ZelmakeBuild, DoubleColonLinesAreSeparateInstances) {
  MakeTree t;
  t.file("a.c", "", kNew + 5);
  t.file("b.c", "", kOld);
  t.file("lib", "", kNew);
  // lib is newer than b.c but older than a.c, so only the first instance runs. Once b.c is dated
  // kNew+6, both run.
  t.makefile("lib:: a.c\n\techo from a\nlib:: b.c\n\techo from b\n");
  EXPECT_EQ(t.make({"-s"}).out, "from a\n");
  t.set_time("b.c", kNew + 6);
  EXPECT_EQ(t.make({"-s"}).out, "from a\nfrom b\n");
}

TEST(ZelmakeBuild, SharedCommandsRunOnceForTargetsTheyMakeTogether) {
  MakeTree t;
  // The shared command makes x.h and y.h together. y.h is then reported as already updated instead
  // of running the command again.
  t.makefile("all: x.h y.h\nx.h y.h:\n\techo generate both\n");
  RunResult r = t.make({"-n"});
  EXPECT_EQ(r.out,
            "x.h does not yet exist\necho generate both\ny.h does not yet exist\n"
            "(target updated by an earlier command)\nall does not yet exist\n");
}

TEST(ZelmakeBuild, RequestedTargetsInOrderAndEachOnce) {
  MakeTree t;
  t.makefile("all: ; @echo all\nb: ; @echo b\n");
  // The second 'all' is reported as unknown but still exits 0. A name no rule mentions gives
  // status 2.
  RunResult r = t.make({"b", "all", "all"});
  EXPECT_EQ(r.out, "b\nall\nDon't know how to make target 'all'\n");
  EXPECT_EQ(r.status, 0);
  r = t.make({"nosuch", "b"});
  EXPECT_EQ(r.out, "Don't know how to make target 'nosuch'\nb\n");
  EXPECT_EQ(r.status, 2);  // a target no rule mentions is not success
}

TEST(ZelmakeBuild, CyclesAreReportedAndBroken) {
  MakeTree t;
  // The cycle a, b, a is broken, and b then a are made with status 0.
  t.makefile("a: b\n\t@echo a\nb: a\n\t@echo b\n");
  RunResult r = t.make();
  EXPECT_EQ(r.err,
            "zelmake: *** WARNING: cycle in dependency graph ***\n  to a\nfrom b\nfrom a\n*** end of cycle ***\n"
            "zelmake: *** There are cyclic dependencies in 'makefile' ***\n"
            "zelmake: ***    which have been broken arbitrarily.      ***\n");
  EXPECT_EQ(r.out, "b\na\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZelmakeModes, CommandFileGetsTheCommandsAndNothingRuns) {
  MakeTree t;
  t.makefile("all: x\n\t@echo all >all.log\nx:\n\t-touch x\n");
  // The command file gets the commands with '-' and '@' removed. Only the non-'@' line is echoed
  // to stdout, and nothing runs, so x is never created.
  RunResult r = t.make({"-o", "cmds"});
  EXPECT_EQ(r.out, "-touch x\n");
  EXPECT_EQ(r.err, "zelmake: Don't forget to execute command file 'cmds'\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(t.read("cmds"), "touch x\necho all >all.log\n");
  EXPECT_FALSE(t.exists("x"));

  t.file("x", "", kNew);
  t.file("all", "", kNew);
  // The attached form "-ocmds2" is accepted. When all is up to date, the file is created empty.
  r = t.make({"-ocmds2"});
  EXPECT_EQ(r.out, "'all' is up to date\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(t.read("cmds2"), "");

  r = t.make({"-o", "nosuchdir/cmds"});
  EXPECT_EQ(r.err, "zelmake: can't create command file 'nosuchdir/cmds'\n"
                   "zelmake: (disk full? directory full? bad file name?)\n");
  EXPECT_EQ(r.status, 255);
}

TEST(ZelmakeModes, TouchSetsTimesThroughTouchCmd) {
  MakeTree t;
  t.file("x.c", "", kNew);
  t.file("x.obj", "", kOld);
  t.makefile("x.obj: x.c\n\techo compile\n");
  // -t makes the target current by running TOUCH_CMD on it instead of its commands.
  RunResult r = t.make({"-t", "TOUCH_CMD=touch"});
  EXPECT_EQ(r.out, "touch x.obj\n");
  EXPECT_GT(t.time_of("x.obj"), kNew);
  EXPECT_EQ(t.make().out, "'x.obj' is up to date\n");
}

TEST(ZelmakeFailures, FailedCommandStopsTheRun) {
  MakeTree t;
  // false stops the commands of 'a', so "echo after" and all's command never run.
  t.makefile("all: a\n\techo top\na:\n\tfalse\n\techo after\n");
  RunResult r = t.make();
  EXPECT_EQ(r.out, "false\n");
  EXPECT_EQ(r.err, "zelmake: *** 'all' not re-made because of errors ***\n");
  EXPECT_EQ(r.status, 255);
}

TEST(ZelmakeFailures, KeepGoingMakesWhatDoesNotDependOnTheFailure) {
  MakeTree t;
  t.makefile("all: a b\n\t@echo all\na: c\n\t@echo a\nc:\n\t@false\nb:\n\t@echo b\nother:\n\t@echo other\n"
             "missing: nosource.c\n\t@echo never\n");
  // c fails, so a and all are skipped, while b and other are still made. missing fails because
  // nosource.c cannot be made, and the status is 2.
  RunResult r = t.make({"-k", "all", "other", "missing"});
  EXPECT_EQ(r.out, "b\nother\n");
  EXPECT_EQ(r.err,
            "zelmake: *** 'all' not re-made because of errors ***\n"
            "zelmake: Don't know how to make 'nosource.c'\n"
            "zelmake: *** 'missing' not re-made because of errors ***\n");
  EXPECT_EQ(r.status, 2);
}

TEST(ZelmakeFailures, MissingSourceWithoutRuleIsNotSuccess) {
  MakeTree t;
  t.makefile("x.obj: x.c\n\techo cc\n");
  RunResult r = t.make();
  EXPECT_EQ(r.err, "zelmake: Don't know how to make 'x.c'\nzelmake: *** 'x.obj' not re-made because of errors ***\n");
  EXPECT_EQ(r.status, 255);
  // -q reports a source that cannot be made with the same 255.
  EXPECT_EQ(t.make({"-q"}).status, 255);
}

TEST(ZelmakeFailures, SignalledOrMissingProgramsFail) {
  MakeTree t;
  // The script kills its own shell with SIGKILL, which is reported as signal 9.
  t.file("die.sh", "kill -KILL $$\n");
  t.makefile("sig:\n\t@sh die.sh\nnoprog:\n\t@no-such-program-here x\n");
  RunResult r = t.make({"sig"});
  EXPECT_EQ(r.err, "zelmake: 'sh die.sh' killed by signal 9\nzelmake: *** 'sig' not re-made because of errors ***\n");
  EXPECT_EQ(r.status, 255);
  r = t.make({"noprog"});
  EXPECT_EQ(r.err, "zelmake: can't find program 'no-such-program-here'\n"
                   "zelmake: *** 'noprog' not re-made because of errors ***\n");
  EXPECT_EQ(r.status, 255);
}

TEST(ZelmakeFailures, IgnoredFailures) {
  MakeTree t;
  t.makefile("all:\n\t@false\n\t@echo went on\n");
  EXPECT_EQ(t.make().status, 255);
  // Both -i and the pair -I -k let "went on" run and give status 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-i"}, std::vector<std::string>{"-I", "-k"}}) {
    RunResult r = t.make(args);
    EXPECT_EQ(r.out, "went on\n");
    EXPECT_EQ(r.status, 0);
  }
  t.makefile(".IGNORE:\nall:\n\t@false\n\t@echo went on\n");
  EXPECT_EQ(t.make().out, "went on\n");
  t.makefile("all:\n\t-false\n\t@echo went on\n");
  // A leading '-' ignores that command's failure; the command is echoed with its '-'.
  EXPECT_EQ(t.make().out, "-false\nwent on\n");
}

TEST(ZelmakeFailures, CommandTooLongIsFatalAndNeverCut) {
  MakeTree t;
  // The command "echo " plus 123 characters is 128 long and is fatal. The 127-character version on
  // the short target runs.
  std::string arg(123, 'x');  // "echo " + 123 = 128 characters
  t.makefile("all:\n\t@echo " + arg + "\nshort:\n\t@echo " + arg.substr(1) + "\n");
  RunResult r = t.make();
  EXPECT_EQ(r.err, "zelmake: command too long (must be shorter than 127 chars)\necho " + arg + "\n\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(t.make({"short"}).out, arg.substr(1) + "\n");
}

TEST(ZelmakeCommands, SetChangesTheEnvironmentOfLaterCommands) {
  MakeTree t;
  // The double space in the value comes out as one in printenv.
  t.makefile("all:\n\t@set ZELX=hello  world\n\t@printenv ZELX\nbad:\n\t@set novalue\n");
  EXPECT_EQ(t.make().out, "hello world\n");
  RunResult r = t.make({"bad"});
  EXPECT_EQ(r.err, "- failed putenv()\nzelmake: *** 'bad' not re-made because of errors ***\n");
}

TEST(ZelmakeCommands, CdLastsForTheRestOfTheTargetsCommands) {
  MakeTree t;
  t.file("sub/marker");
  // The cd in first applies to its later ls, which lists sub. all's ls still lists the top
  // directory.
  t.makefile("all: first\n\t@ls\nfirst:\n\t@cd sub\n\t@ls\nbad:\n\t@cd nowhere\n");
  RunResult r = t.make();
  EXPECT_EQ(r.out, "marker\nMakefile\nsub\n");
  r = t.make({"bad"});
  EXPECT_EQ(r.err, "zelmake: can't change directory to 'nowhere'\nzelmake: *** 'bad' not re-made because of errors ***\n");
}

TEST(ZelmakeCommands, InterpreterCommandsGoToTheInterpreterWithTheirStatus) {
  MakeTree t;
  t.file("shell.sh", "printf '%s\\n' \"interpreter: $*\"\nexit $ZEL_SHELL_STATUS\n");
  t.makefile("all:\n\t@copy a\\b c\n\t@Echo done\n");
  // The COMSPEC script stands in for the interpreter: it echoes its arguments and exits with
  // ZEL_SHELL_STATUS.
  std::vector<std::string> env = {"COMSPEC=" + t.path() + "/shell.sh", "ZEL_SHELL_STATUS=0"};
  ::chmod((t.path() + "/shell.sh").c_str(), 0755);
  RunResult r = t.make({}, env);
  // "copy" and "Echo" go to the interpreter with "-c", whatever their case.
  EXPECT_EQ(r.out, "interpreter: -c copy a\\b c\ninterpreter: -c Echo done\n");
  EXPECT_EQ(r.status, 0);
  env[1] = "ZEL_SHELL_STATUS=3";
  // A nonzero interpreter status fails the target, giving 255.
  EXPECT_EQ(t.make({}, env).status, 255);
}

TEST(ZelmakeCommands, WordsNamingKnownNodesTakeTheHostForm) {
  MakeTree t;
  // sub\x.o names a known node and is printed as sub/x.o. other\y.o matches no node and stays
  // unchanged.
  t.makefile("all: sub/x.o\n\t@echo sub\\x.o other\\y.o\nsub/x.o:\n\t@true\n");
  EXPECT_EQ(t.make().out, "sub/x.o other\\y.o\n");
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

TEST(ZelmakeErrors, TimeStampAndCommandFileFailures) {
  MakeTree t;
  // stat fails here with an error other than ENOENT, so the node is Failed rather than Missing,
  // giving status 2.
  std::string long_leaf(300, 'n');  // longer than any file name the host accepts
  t.makefile("all: " + long_leaf + "\n\techo never\n");
  RunResult r = t.make();
  EXPECT_EQ(r.err, "zelmake: failed to read time stamp for '" + long_leaf + "'\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
  r = t.make({"-o", "cmds"});
  // With -o, the same failure means the command file is not written, and the status is 255.
  EXPECT_EQ(r.err, "zelmake: failed to read time stamp for '" + long_leaf +
                       "'\nzelmake: 'cmds' not written because of errors\n");
  EXPECT_EQ(r.status, 255);

  t.makefile("all:\n\techo x\n");
  // A write error on /dev/full is reported when writing or closing the command file.
  r = t.make({"-o", "/dev/full"});
  EXPECT_EQ(r.err, "zelmake: error writing or closing command file '/dev/full'\n");
  EXPECT_EQ(r.status, 255);

  std::string dir(125, 'd');
  t.makefile("VPATH = " + dir + "\nall: x.c\n");
  r = t.make();
  // The 125-character VPATH entry joined to x.c is rejected as too long.
  EXPECT_EQ(r.err, "zelmake: name too long: " + dir + "/x.c\n");
  EXPECT_EQ(r.status, 255);
}

}  // namespace
}  // namespace zel::test
