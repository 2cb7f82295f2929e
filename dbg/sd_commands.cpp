// The command table of zelsd, in the order that decides abbreviations, with
// each command's syntax line and help text.
#include "dbg/sd_commands.h"

namespace zel::dbg {
namespace {

// Defines a named array of help lines that ends in a nullptr sentinel, so a reader can walk the
// lines without a separate count. The "" elements are ordinary zero-length lines placed between
// paragraphs.
#define HELP(name, ...) const char* const name[] = {__VA_ARGS__, nullptr}

// Used only by the registers entry. That entry is the first in kCommands, so dispatch resolves "r"
// and "re" to registers rather than to return or reload.
HELP(kHelpRegisters, "Display contents of ZEL registers R0 to R15 of the current mode and decode the",
     "PSR. If a mode is given, display the contents of those registers which differ",
     "between the named and the current mode.");
// fpregisters comes before find in the table, so "f" reaches fpregisters and find needs at least
// "fi".
HELP(kHelpFpregisters, "Display contents of floating point registers F0 to F7 & the FPSR and decode",
     "the flags in the FPSR.");
// coproc is the first c-command in the table, so "c" and "co" both resolve to it. context needs
// "con", comment needs "com" and call needs "ca".
HELP(kHelpCoproc, "Describe the registers of the named coprocessor");
// Reached by "cr", because coproc takes the shorter "c".
HELP(kHelpCregisters, "Display contents of the registers of the named coprocessor (which must have",
     "been described by a previous coproc command");
// Reached by "cw", because coproc takes "c".
HELP(kHelpCwrite, "Update a coprocessor register");
// Shared by the step and istep entries, so help on either prints this same text. "s" resolves to
// step, which precedes symbols ("sy"). "i" resolves to istep, while "in" matches only the in
// entry.
HELP(kHelpStep, "Step by source program statements. 'in' means step into calls. <count> specifies",
     "the no. of statements / instructions to be stepped. <expr> specifies a",
     "condition which must evaluate to 0 before stepping stops.");
// Reached by "e"; no other command name starts with that letter.
HELP(kHelpExamine, "Examine memory contents in hex & character format. If the '+' is specified ",
     "<expr2> is a byte count.");
// list precedes lsym, let, language, load, log and localvar, so a bare "l" always means list.
HELP(kHelpList, "Examine memory contents in instruction, hex & character format. If the '+'",
     "is specified <expr2> is a byte count.");
// Once quit is requested, run_expanded stops running the remaining commands of the line and
// execute_line stops repeating it.
HELP(kHelpQuit, "Exit from the debugger.");
// Reached by "o"; out needs "ou" because obey comes first.
HELP(kHelpObey, "Execute the commands in file <filename>.");
// Reached by "g"; getfile needs "ge" because go comes first.
HELP(kHelpGo, "(Re)start execution, stop at breakpoints only if <expr> evaluates to 0.");
// Needs at least "ret", since "r" and "re" resolve to registers and "rel" to reload.
HELP(kHelpReturn, "Return from current call, with <expr> as result if given.");
// Reached by "b"; backtrace needs "ba". split_commands and expand_alias_line track nesting, so the
// ';' inside the braces of these do clauses stays part of the break command instead of ending it.
HELP(kHelpBreak, "Set breakpoint, or with no arguments display breakpoint list. <count> specifies",
     "the no. of times the breakpoint must occur before execution is halted or <expr>",
     "is tested. If the optional 'if' clause is specified execution is only halted if",
     "<expr> evaluates to non 0. If the optional 'do' clause is specified then the",
     "commands enclosed in braces {} are executed when program execution is stopped",
     "because of the breakpoint. '{' & '}' indicate the { and } characters.", "", "For example:", "",
     "break move do { args; g } if r0 == 0", "break @memcpy do { pc = memmove; g }", "break play if colour == white");
// Reached by "u" or "un", because unbreak precedes unwatch.
HELP(kHelpUnbreak, "Clear breakpoint identified by <context> as specified in the BREAK command or",
     "a breakpoint <number> as displayed by the BREAK command with no arguments.");
// The watch entry clears one of its two state flags, so dispatch refuses watch in one of the
// not-started or terminated states.
HELP(kHelpWatch, "Set a watchpoint, or with no argument display watchpoint list. <expr> is either",
     "a variable name in which case execution is stopped whenever that variable",
     "changes or an expression specifying a memory address in which case execution is",
     "stopped whenever the word at that memory location changes.");
// Needs "unw", since "u" and "un" resolve to unbreak.
HELP(kHelpUnwatch, "Clear watchpoint identified by <expr> as specified in the WATCH command or a",
     "watchpoint <number> as displayed by the WATCH command with no arguments.");
// print precedes putfile and pause, so "p" resolves to print. dispatch ends the command word at
// '/' or '"', so "p/x n" runs print with the arguments "/x n".
HELP(kHelpPrint, "Print result of <expr>. If <format> is specified this overrides the default",
     "format for printing of integral values (as specified by the value of the",
     "$format variable). Note that if you wish to include spaces in the format string",
     "then you must enclose the format string in quotes (\"). If the result is not",
     "integral (ie. structure, array, subrange, set, function, floating point number,",
     "complex number or string) it is printed in a form appropiate to its type.",
     "If the result contains sub-components (structure or array) these are printed",
     "using the specified or default format.");
// Needs "con", since "c" and "co" resolve to coproc.
HELP(kHelpContext, "Set current context as specifed by <context> or with no argument restore it to",
     "the current execution state (ie the location of the last breakpoint or the last",
     "location stepped to). A <context> is just the name of a location within a",
     "program. The format for a <context> is [#<module>:]{:<proc>}[\\[-]<count>].",
     "<module> is the name of the compiled module, in C this would typically be the",
     "leaf component of the filename. <proc> is the name of a procedure activation,",
     "eg. main, it may also be specified as a source line number. <count> refers to a",
     "procedure invocation on the stack, -1 refers to the previous invocation.",
     "A context may also be specified as @<symbol> or @<address> where <symbol> is a",
     "low level symbol and <address> is a constant specifying a memory location.");
// Needs "ou", since "o" resolves to obey.
HELP(kHelpOut, "Step out one stack level setting the current context to that of the calling",
     "procedure or function.");
// Needs the full "in", since "i" resolves to istep.
HELP(kHelpIn, "Step back in one stack level restoring the current context to that called by",
     "the current procedure or function.");
// "w" resolves to watch and "wh" to where, so while needs "whi".
HELP(kHelpWhere, "Display a context, if <context> is not specified it defaults to the current",
     "context. The following information is printed if available: The procedure or",
     "function name, the current line number & the source line. If the source line is",
     "not available or 'lang NONE' has been specified the instruction at the current",
     "location is disassembled.");
// Needs "ba", since "b" resolves to break.
HELP(kHelpBacktrace, "Display stack backtrace. <count> specifies the no. of stack levels to display,",
     "if <count> is not specified all stack levels displayed.");
// Reached by "v"; variable is the only v-command.
HELP(kHelpVariable, "Display the following information about the named variable: The variable name,",
     "its type, its storage class (one of external, static, automatic, register, VAR",
     "argument or character argument) & the context which defined this variable.");
// Needs "sy", since "s" resolves to step.
HELP(kHelpSymbols, "Display the names, types & storage classes of all variable defined in the",
     "specified context. If <context> is not specified it defaults to the current",
     "context.  'symbols $' displays the ZELsd internal variables.");
// Needs "ls", since "l" resolves to list.
HELP(kHelpLsym, "Display low-level symbols. <sym> is a pattern describing symbols to list. For",
     "example LSYM ma* would list the symbols main, market and madrigal. LSYM on its", "own lists all symbols.");
// Reached by "le" or with no command word at all. dispatch sends any command whose first word is
// followed by '=', or by ':' and a space, to let with the whole command as arguments. For example,
// "x = 1" runs let with "x = 1".
HELP(kHelpLet, "Assign variable or change memory. The <expr> on the left hand side is either",
     "a variable name in which case that variable is assigned or an expression",
     "specifying a memory location in which case the word at that location is",
     "changed. Multiple comma separated or space separated expressions may be given",
     "on the right hand side in which case subsequent memory locations are changed.");
// arguments precedes alias, so "a" resolves to arguments and alias needs "al". Its entry also
// clears one of the two state flags.
HELP(kHelpArguments, "Display the arguments to the specified context. If <context> is not specified",
     "it defaults to the current context.");
// Needs "la", since "l" resolves to list and "le" to let.
HELP(kHelpLanguage, "Alter or display debugger's current language. If LANG NONE is specified then",
     "any contexts displayed are displayed in low level format (ie instruction", "disassembly).");
// dispatch turns a leading '?' into help, passing the rest of the command, with spaces trimmed, as
// the keyword. The capitals listed here do not decide matching: dispatch takes the first table
// name that begins with the typed word.
HELP(kHelpHelp, "Display help information on one of the following commands:", "",
     "Registers       Fpregisters     Coproc          CRegisters      CWrite",
     "Step            Istep           Examine         List            Quit",
     "Obey            Go              Return          Break           Unbreak",
     "Watch           UNWatch         Print           CONtext         OUt",
     "IN              WHere           BAcktrace       Variable        SYmbols",
     "LSym            LEt             Arguments       LAnguage        Help",
     "Type            CAll            WHIle           Alias           LOad",
     "LOG             RELoad          FInd            PUtfile         GEtfile", "LOCalvar        COMment         PAuse",
     "", "HELP * gives helps on all available commands. To print the help use the LOG",
     "command to record the help output into a file & print the file.", "",
     "If the first character of a line is the '!' character the rest of the command",
     "line is executed by a call to system(). If the first character of a line is",
     "the '|' character the rest of the line is a treated as a comment.", "",
     "Note that this help is not intended to replace the printed manual which",
     "explains ZELSD in much greater detail.");
// Reached by "t"; type is the only t-command.
HELP(kHelpType, "Type portion of a text (source) file. <line1> & <line2> specify the range of",
     "lines to be displayed. The default file is the source file associated with the", "current context.");
// Both state flags of the call entry are false, so dispatch refuses call before the program starts
// and also after it terminates.
HELP(kHelpCall, "Call a function. The arguments to the function should all be word size. The",
     "return value of the function (if any) may be accessed through the symbols", "$result or $fpresult.");
// execute_line reruns the whole alias-expanded line while repeat_line is set, stopping on abort,
// quit or interrupt.
HELP(kHelpWhile, "If <expr> evaluates to non 0 re-execute current input line.");
// expand_alias_line implements these rules. It appends an expansion to the output without
// rescanning it, which is why expansion is not recursive.
HELP(kHelpAlias, "Define or undefine an alias. If no arguments are given all currently defined",
     "aliases are printed. If only <name> is given the corresponding alias is",
     "deleted. If <name> and <expansion> are both given the alias <name> is set to be",
     "<expansion>, <expansion> may be enclosed in quotes (\") to allow inclusion of",
     "the alias expansion character (`) and the command separator character (;)",
     "within an alias. Alias expansion is performed whenever a command line is about",
     "to be interpreted. Any words in backquotes (`) are expanded to their aliases.",
     "If the character after the word is not an alphanumeric character or an",
     "underscore the closing backquote may be omitted. If the word is the first word",
     "of a command the opening backquote may be omitted. Alias expansion is not", "recursive.");
// load precedes log and localvar, so "lo" resolves to load, log needs the full "log" and localvar
// needs "loc".
HELP(kHelpLoad, "Load an image for debugging. <imagefile> is the filename of the image.",
     "<arguments> are any command line arguments expected by <imagefile>.");
// Needs all three letters, since "lo" resolves to load.
HELP(kHelpLog, "Log interactions to file, (cancel logging if <filename> is omitted).");
// Needs "rel", since "r" and "re" resolve to registers and "ret" to return.
HELP(kHelpReload, "Reload for debugging the last image loaded.",
     "<arguments> are any command line arguments expected by <imagefile>.");
// Needs "fi", since "f" resolves to fpregisters.
HELP(kHelpFind, "Find word value or string in specified memory range. The default for the low",
     "bound of the memory range is the base of the image being debugged. The default",
     "for the high bound is the top of the image's static data.");
// Needs "pu", since "p" resolves to print.
HELP(kHelpPutfile, "Write bytes to file area of memory starting at address <expr1> and ending at",
     "address <expr2>-1 (expr2 not preceded by +) or <expr1>+<expr2>-1 (otherwise).");
// Needs "ge", since "g" resolves to go.
HELP(kHelpGetfile, "Read bytes from file into memory at address <expr>");
// Needs "loc", since "lo" resolves to load.
HELP(kHelpLocalvar, "No help");
// Needs "com", since "c" and "co" resolve to coproc.
HELP(kHelpComment, "Write the remainder of the command line to the debugger's output");
// Needs "pa", since "p" resolves to print.
HELP(kHelpPause, "Write the remainder of the command line to the screen, then waits until a key",
     "is pressed. If the key is <escape>, and input is from an obey file, the obey",
     "file is closed (and input reverts to the previous source)");

// Order matters: dispatch takes the first entry whose name begins with the lowercased command
// word, so inserting a name earlier can take abbreviations from later ones. Names are lowercase to
// match. The syntax string is printed after "Syntax: " when a handler returns kErrSyntax. The two
// flags decide whether dispatch allows the command before start and after termination.
const CommandEntry kCommands[] = {
    {"registers", cmd_registers, "registers [mode]", kHelpRegisters, true, true},
    {"fpregisters", cmd_fpregisters, "fpregisters", kHelpFpregisters, true, true},
    {"coproc", cmd_coproc, "coproc <cpnum> <regdesc>", kHelpCoproc, true, true},
    {"cregisters", cmd_cregisters, "cregisters <cpnum>", kHelpCregisters, true, true},
    {"cwrite", cmd_cwrite, "cwrite <cpnum> <rno> <value>", kHelpCwrite, true, true},
    {"step", cmd_step, "step [in] [<count>|while <expr>]", kHelpStep, true, true},
    {"istep", cmd_istep, "istep [in] [<count>|while <expr>]", kHelpStep, true, true},
    {"examine", cmd_examine, "examine [<expr1>[,[+]<expr2>]]", kHelpExamine, true, true},
    {"list", cmd_list, "list [<expr1>[,[+]<expr2>]]", kHelpList, true, true},
    {"quit", cmd_quit, "quit", kHelpQuit, true, true},
    {"obey", cmd_obey, "obey <filename>", kHelpObey, true, true},
    {"go", cmd_go, "go [while <expr>]", kHelpGo, true, true},
    {"return", cmd_return, "return [<expr>]", kHelpReturn, true, true},
    {"break", cmd_break, "break [<context> [<count>] [DO '{'{<command>;}'}'] [IF <expr>]]", kHelpBreak, true, true},
    {"unbreak", cmd_unbreak, "unbreak [<context>|#<number>]", kHelpUnbreak, true, true},
    {"watch", cmd_watch, "watch [<expr>]", kHelpWatch, false, true},
    {"unwatch", cmd_unwatch, "unwatch [<expr>|#<number>]", kHelpUnwatch, true, true},
    {"print", cmd_print, "print[/<format>] <expr>", kHelpPrint, true, true},
    {"context", cmd_context, "context [<context>]", kHelpContext, true, true},
    {"out", cmd_out, "out", kHelpOut, true, true},
    {"in", cmd_in, "in", kHelpIn, true, true},
    {"where", cmd_where, "where [<context>]", kHelpWhere, true, true},
    {"backtrace", cmd_backtrace, "backtrace [<count>]", kHelpBacktrace, true, true},
    {"variable", cmd_variable, "variable <var>", kHelpVariable, true, true},
    {"symbols", cmd_symbols, "symbols [<context>]", kHelpSymbols, true, true},
    {"lsym", cmd_lsym, "lsym [<pattern>]", kHelpLsym, true, true},
    {"let", cmd_let, "[let] <expr> [=|:] <expr>{[,]<expr>}", kHelpLet, true, true},
    {"arguments", cmd_arguments, "arguments [<context>]", kHelpArguments, true, false},
    {"language", cmd_language, "language [NONE|C|F77|PASCAL]", kHelpLanguage, true, true},
    {"help", cmd_help, "help [<keyword>]", kHelpHelp, true, true},
    {"type", cmd_type, "type [<expr1>][,[[+]<expr2>][,<file>]]]", kHelpType, true, true},
    {"call", cmd_call, "call <context>[([<expr>]{,<expr>})]", kHelpCall, false, false},
    {"while", cmd_while, "while <expr>", kHelpWhile, true, true},
    {"alias", cmd_alias, "alias [<name>[ <expansion>]]", kHelpAlias, true, true},
    {"load", cmd_load, "load <imagefile> [<arguments>]", kHelpLoad, true, true},
    {"log", cmd_log, "log [<filename>]", kHelpLog, true, true},
    {"reload", cmd_reload, "reload [<arguments>]", kHelpReload, true, true},
    {"find", cmd_find, "find <string>|<expr>[,[<low-expr>][,<high-expr>]]", kHelpFind, true, true},
    {"putfile", cmd_putfile, "putfile <filename> <expr1>,[+]<expr2>", kHelpPutfile, true, true},
    {"getfile", cmd_getfile, "getfile <filename> <expr>", kHelpGetfile, true, true},
    {"localvar", cmd_localvar, "localvar <type> <name>", kHelpLocalvar, true, true},
    {"comment", cmd_comment, "comment <characters>", kHelpComment, true, true},
    {"pause", cmd_pause, "pause <characters>", kHelpPause, true, true},
};

}  // namespace

// Returns the table and reports its element count through the out-parameter.
const CommandEntry* command_table(size_t& count) {
  // The count comes from the array size, so adding or removing an entry needs no other change.
  count = sizeof kCommands / sizeof kCommands[0];
  return kCommands;
}

}  // namespace zel::dbg
