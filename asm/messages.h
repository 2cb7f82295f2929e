// Every message text of the assembler, in one place. Tests compare against
// these exact strings, so spelling (including the historical misspellings
// kept for compatibility with scripts that match them) must not be "fixed".
// Texts that take arguments are printf formats; user and file text always goes
// through "%s" or "%.*s".
#pragma once

namespace zel::as::msg {

// ---- Banner and identification -------------------------------------------
constexpr const char* kBannerFormat = "%s%s%s%s [%s]\n";
// main.cpp joins these four parts in order and adds the build date in brackets to form the version
// answer.
constexpr const char* kIdentPart1 = "ZEL ZOF";
constexpr const char* kIdentPart2 = " Macro Assembler";
constexpr const char* kIdentPart3 = " 2.21 (Z.E.L.)";
constexpr const char* kIdentPart4 = "";
constexpr const char* kBuildDate = "Dec 16 1993";

// ---- Command line (plain messages) ---------------------------------------
constexpr const char* kBadCommandLineParameter = "Bad command line parameter '%s'";
// The %s sits between single quotes, so a parameter that contains blanks still shows where it
// begins and ends.
constexpr const char* kUnrecognisedParameter = "Unrecognised parameter '%s'";
// Texts with no conversion, like this one, take no arguments. Where their use is shown, they are
// printed through "%s", so a '%' inside them is never read as a conversion.
constexpr const char* kTargetCpuNotRecognised = "Target cpu not recognised";
constexpr const char* kTargetCpuMissing = "Target cpu missing";
constexpr const char* kDependAlreadySpecified = "Dependency file already specified";
constexpr const char* kDependCannotOpen = "-Depend file '%s': cannot open";
constexpr const char* kDependMissing = "-Depend file missing";
constexpr const char* kErrorsAlreadySpecified = "Errors file already specified";
constexpr const char* kErrorsMissing = "Errors file missing";
constexpr const char* kInputAlreadySpecified = "Input file already specified";
constexpr const char* kInputMissing = "Input file missing";
// %c prints a single character, so an option letter q gives "Debug option -gq not supported"; the
// next text has the same shape.
constexpr const char* kDebugOptionNotSupported = "Debug option -g%c not supported";
constexpr const char* kDebugOptionNotRecognised = "Debug option -g%c not recognised";
constexpr const char* kIncludePathMissing = "Include path missing";
// The words ", ignored" belong to the text itself; kMaxCacheNegative and kWidthOutOfRange end the
// same way.
constexpr const char* kLengthOutOfRange = "Length out of range, ignored";
constexpr const char* kLengthMissing = "Length specifier missing";
constexpr const char* kMaxCacheNegative = "MaxCache negative, ignored";
constexpr const char* kBadMaxCache = "Bad value for maxCache";
constexpr const char* kPredefineMissing = "Predefine missing";
constexpr const char* kViaMissing = "Via file missing";
constexpr const char* kViaWouldNotOpen = "Via file would not open";
constexpr const char* kWidthOutOfRange = "Width out of range, ignored";
constexpr const char* kWidthMissing = "Width specifier missing";
// The output file's name goes between the quotes. kListingMustNotBeSource and the errors and
// dependency texts below follow the same pattern for their own kinds of file.
constexpr const char* kOutputMustNotBeSource = "The specified output file '%s' must not be a source file";
constexpr const char* kUnrecognisedZpcs = "Unrecognised ZPCS, assuming None";
// %.*s takes an int length before the pointer, so the qualifier can be printed straight out of a
// longer text with no terminating null: length 3 and "xyzw" print "/xyz".
constexpr const char* kUnrecognisedZpcsQualifier = "Unrecognised ZPCS qualifier /%.*s";
constexpr const char* kZpcsMissing = "-Zpcs A/U/3/None missing";
constexpr const char* kListingMustNotBeSource = "The specified listing file '%s' must not be a source file";
constexpr const char* kCantOpenListing = "Can't open listing file '%s'";
constexpr const char* kListingAlreadySpecified = "Listing file already specified";
constexpr const char* kOutputFileMissing = "Output file missing";
constexpr const char* kNoInputFile = "No input file";
// The predefinition as written follows the colon and blank.
constexpr const char* kBadPredefine = "bad predefine: %s";
// Our additions for cases the original texts do not cover.
constexpr const char* kMaxCacheMissing = "MaxCache value missing";
constexpr const char* kObjectAlreadySpecified = "Output file already specified";
// Same shape as kDependCannotOpen: the option name leads and the file name is quoted.
constexpr const char* kErrorsCannotOpen = "-Errors file '%s': cannot open";
constexpr const char* kErrorsMustNotBeSource = "The specified errors file '%s' must not be a source file";
constexpr const char* kDependMustNotBeSource = "The specified dependency file '%s' must not be a source file";
constexpr const char* kViaNestedTooDeeply = "Via files nested too deeply";

// ---- Run and summary -------------------------------------------------------
constexpr const char* kAssemblyTerminated = "Assembly terminated: ";
// Two counts, each with its word, then one more text; both counts must be unsigned long to match
// %lu. For 3, "errors", 1, "warning" and kSuppressedByNoWarn it prints "3 errors, 1 warning
// suppressed by -NOWarn"; that text begins with a blank, so it fits this last place.
constexpr const char* kSummaryFormat = "%lu %s, %lu %s%s";
constexpr const char* kSuppressedByNoWarn = " suppressed by -NOWarn";
constexpr const char* kUnableToOpenOutput = "Unable to open output file";
constexpr const char* kErrorOnCodeFile = "Error on code file";
constexpr const char* kErrorOnListingFile = "Error on listing file";
constexpr const char* kIncompatibleStyles = "Incompatible input and output styles";
constexpr const char* kOutOfMemory = "host error: out of memory";
constexpr const char* kExpressionStorage = "Expression storage allocator failed";
constexpr const char* kOpcodeTableOrder = "Internal error: opcode table not in ascending order";
// The %s gives where the clash was found.
constexpr const char* kConditionalClash = "internal error: conditional clash at %s";

// ---- Diagnostic prefixes and location trailer ------------------------------
constexpr const char* kWarningPrefix = "Warning: ";
constexpr const char* kErrorPrefix = "Error: ";
constexpr const char* kFatalPrefix = "Fatal error: ";
constexpr const char* kListingNotePrefix = "***** ";
constexpr const char* kAtLineInMacro = " at line %lu in macro %.*s\n";
// Here the file name is an ordinary terminated string. Like the macro form, the text starts with a
// blank so it follows a message, and it ends the line.
constexpr const char* kAtLineInFile = " at line %lu in file %s\n";
// There is no newline at the end: the including file's name is written straight after "in file ".
constexpr const char* kIncludedBy = " included by GET/INCLUDE directive at line %lu in file ";
constexpr const char* kSourceLineFormat = "%5lu %.8lx ";

// ---- Source input and lexer ------------------------------------------------
constexpr const char* kFileCouldNotBeOpened = "File \"%s\" could not be opened";
constexpr const char* kFileCouldNotAllBeLoaded = "File \"%s\" could not all be loaded";
constexpr const char* kFileCouldNotBeReopened = "File \"%s\" could not be reopened";
// The escaped literal yields two backslashes between the single quotes in the printed text.
constexpr const char* kNoSplitStrings = "'\\\\' should not be used to split strings";
constexpr const char* kLineTooLong = "Line too long";
// Parameter substitution reports this when the joined line would pass kMaxLine, and ends the
// expansion at the same time.
constexpr const char* kSubstitutedLineTooLong = "Substituted line too long";
constexpr const char* kNoPreDeclaration = "No pre-declaration of substituted symbol";
constexpr const char* kMissingEnd = "Missing END directive at end of file";
constexpr const char* kStructureStackOverflow = "Structure stack overflow";
constexpr const char* kStructureStackUnderflow = "Structure stack underflow";
// Ends with a blank, so anything printed after it follows directly.
constexpr const char* kInvalidLineStart = "Invalid line start ";
constexpr const char* kSyntaxAfterLabel = "Syntax error following label";
constexpr const char* kUnknownOpcode = "Unknown opcode";
constexpr const char* kUnexpectedCharacters = "Unexpected characters at end of line";
constexpr const char* kLabelMissing = "Label missing from line start";
constexpr const char* kIllegalLineStart = "Illegal line start should be blank";
constexpr const char* kSyntaxAfterDirective = "Syntax error following directive";
constexpr const char* kMultiplyDefined = "Multiply or incompatibly defined symbol";
constexpr const char* kLabelInNoArea = "A Label was found which was in no AREA";
constexpr const char* kDecimalOverflow = "Decimal overflow";
constexpr const char* kHexOverflow = "Hexadecimal overflow";
constexpr const char* kBadHexNumber = "Bad hexadecimal number";
constexpr const char* kBadBasedNumber = "Bad based number";
constexpr const char* kNumericOverflow = "Numeric overflow";
constexpr const char* kMissingCloseQuote = "Missing close quote";
constexpr const char* kBadStringEscape = "Bad string escape sequence";
// Reported when a local reference names a routine other than ctx.routine_name.
// kBadLocalLabelNumber below is reported when no digit, or an unreadable number, follows the
// prefix letters.
constexpr const char* kIncorrectRoutineName = "Incorrect routine name";
constexpr const char* kSyntaxAfterLocalLabel = "Syntax error following local label definition";
constexpr const char* kBadLocalLabelNumber = "Bad local label number";
// Our addition: a label whose value differs between the two passes.
constexpr const char* kPhaseError = "Phase error: '%.*s' moved between passes";

// ---- Expressions -----------------------------------------------------------
constexpr const char* kUndefinedSymbol = "Undefined symbol";
// %i takes an int column. The texts below, through kExpectedStringOrConstant, differ only in the
// kind of expression expected.
constexpr const char* kExpectedConstant = "Expected constant expression at column %i";
constexpr const char* kExpectedConstantOrAddress = "Expected constant or address expression at column %i";
constexpr const char* kExpectedAddress = "Expected address expression at column %i";
constexpr const char* kExpectedRegisterRelative = "Expected register relative expression at column %i";
constexpr const char* kExpectedString = "Expected string expression at column %i";
constexpr const char* kExpectedStringOrConstant = "Expected string or constant expression at column %i";
constexpr const char* kBadExpressionType = "Bad expression type";
constexpr const char* kBadFpConstant = "Bad floating point constant";
constexpr const char* kExternalsNotValid = "Externals not valid in expressions";
constexpr const char* kExternalAreaSymbol = "External area relocatable symbol used";
constexpr const char* kUnknownOperand = "Unknown operand";
constexpr const char* kUnknownSymbolType = "Unknown or wrong type of global/local symbol";
constexpr const char* kSymbolMissing = "Symbol missing";
constexpr const char* kBadOperator = "Bad operator";
constexpr const char* kDivisionByZero = "Division by zero";
constexpr const char* kStringTooShort = "String too short for operation";
constexpr const char* kStringOverflow = "String overflow";
constexpr const char* kBadOperandType = "Bad operand type";
constexpr const char* kIndexOnPcRelative = ":INDEX: cannot be used on a PC Relative Expression";
constexpr const char* kUnexpectedOperator = "Unexpected operator";
constexpr const char* kUnexpectedOperand = "Unexpected operand";
constexpr const char* kUnexpectedUnary = "Unexpected unary operator";
constexpr const char* kMissingOpenBracket = "Missing open bracket";
constexpr const char* kExpressionStackError = "Expression stack error";
// Our additions: an expression that ends where an operand was expected, and
// an unbalanced "(" (reported as ordinary errors, not as an internal failure).
constexpr const char* kMissingOperand = "Missing operand";
constexpr const char* kMissingCloseBracket = "Missing close bracket";

// ---- Instruction encoder ---------------------------------------------------
constexpr const char* kFpRegOutOfRange = "Floating point register number out of range";
constexpr const char* kCoproNumberOutOfRange = "Coprocessor number out of range";
constexpr const char* kCoproRegOutOfRange = "Coprocessor register number out of range";
constexpr const char* kBadSymbol = "Bad symbol";
constexpr const char* kBadRegisterName = "Bad register name symbol";
constexpr const char* kMissingComma = "Missing comma";
// %08X expects an unsigned int and prints eight upper-case, zero-filled hex digits: 260 gives
// "Immediate value 0x00000104 is out of range".
constexpr const char* kImmediateOutOfRange = "Immediate value 0x%08X is out of range";
constexpr const char* kBadRotator = "Bad rotator";
constexpr const char* kMissingHash = "Missing hash";
constexpr const char* kBadShiftName = "Bad shift name";
constexpr const char* kUnknownShiftName = "Unknown shift name";
constexpr const char* kShiftOutOfRange = "Shift option out of range";
constexpr const char* kMissingOpenSquare = "Missing open square bracket";
constexpr const char* kMissingCloseSquare = "Missing close square bracket";
constexpr const char* kBadPsrDesignator = "Bad CPSR or SPSR designator";
constexpr const char* kDataTransferOffset = "Data transfer offset out of range";
constexpr const char* kAoutExternal = "a.out can't handle external adresses except for branches";
constexpr const char* kBadRegisterRange = "Bad register range";
constexpr const char* kRegisterMultiply = "Register occurs multiply in LDM/STM list";
constexpr const char* kBadRegisterListSymbol = "Bad register list symbol";
constexpr const char* kBranchOutOfRange = "Branch offset out of range";
constexpr const char* kBranchUnaligned = "B/BL to unaligned destination";
constexpr const char* kAdrExternal = "ADR/L cannot be used on extenal symbols";
constexpr const char* kAdrlWithPc = "ADRL can't be used with PC";
constexpr const char* kFpNumberNotFound = "Floating point number not found";
constexpr const char* kFpOverflow = "Floating point overflow";
constexpr const char* kCoproOperationOutOfRange = "Coprocessor operation out of range";
constexpr const char* kReservedNv = "Reserved instruction (using NV condition)";
constexpr const char* kCodeInDataArea = "Code generated in data area";
constexpr const char* kTstpInadvisable = "TSTP/TEQP/CMNP/CMPP inadvisable in 32-bit PC configurations";
constexpr const char* kReservedPcAsRs = "Reserved instruction (using PC as Rs)";
constexpr const char* kTranslatePreIndexed = "Translate not allowed in pre-indexed form";
constexpr const char* kReservedRmRnPost = "Reserved instruction (Rm = Rn with post-indexing)";
constexpr const char* kPcWriteback = "Undefined effect (PC + writeback)";
constexpr const char* kDestWrittenBack = "Undefined effect (destination same as written-back base)";
constexpr const char* kUselessPcWriteback = "Useless instruction (PC can't be written back)";
constexpr const char* kUnsafeUserWriteback = "Unsafe instruction (forced user mode xfer with write-back to base)";
constexpr const char* kUnsafePsrPc = "Unsafe instruction (PSR bits may pollute PC value)";
constexpr const char* kMulRdRm = "Undefined effect (Rd = Rm in MUL/MLA instruction)";
constexpr const char* kMulPsrDest = "Useless instruction (PSR is destination)";
constexpr const char* kMulPcOperand = "Dubious instruction (PC used as an operand)";
constexpr const char* kNotOnTargetCpu = "Instruction not supported on targeted CPU";
constexpr const char* kRdHiRdLo = "Effect of RdHi = RdLo is undefined";
constexpr const char* kLongMulR15 = "Long multiply instructions do not take R15 as an operand";
constexpr const char* kSwpPc = "Unsafe instruction (PC as source or destination)";
constexpr const char* kSwpPcBase = "Undefined effect (PC-relative SWP)";
constexpr const char* kMrsMsr26 = "MRS/MSR invalid in 26-bit PC configurations";
constexpr const char* kMrsFlgCtl = "CPSR/SPSR_flg and CPSR/SPSR_ctl are illegal in MRS";
constexpr const char* kMsrCtl = "Effect of writing to C/SPSR_ctl not guaranteed on future processors";
// This text is too long for one source line, so the literal continues on the next line unchanged.
constexpr const char* kMsrImmWhole =
    "Writing an 8-bit immediate value to the whole C/SPSR is not guaranteed on future processors";
constexpr const char* kMcrPc = "Undefined effect (PC or PC+PSR may be transferred)";
constexpr const char* kFpStatusPc = "Undefined effect (use of PC/PSR)";
constexpr const char* kBankedAfterLdm = "Use of banked R8-R14 after forced user-mode LDM";
constexpr const char* kBankedAfterModeChange = "Use of banked R8-R14 after in-line mode change";
// Our addition: extended and packed literals cannot be held in the pool.
constexpr const char* kFpLiteralPrecision = "Literal of this precision not supported";

// ---- Directives, areas, literal pools (those used so far) ------------------
constexpr const char* kAreaDirectiveMissing = "Area directive missing";
// Contains no conversion, so the row of dollar signs prints as written, whether the text goes out
// through "%s" or as a format.
constexpr const char* kFakingArea = "Faking declaration of area AREA |$$$$$$$|";
constexpr const char* kStructureMismatch = "Structure mismatch";
// read_body() in macros.cpp passes this to error_not_closed(), together with "MACRO", the
// definition's line and its place, when input ends before MEND.
constexpr const char* kUnmatchedConditional = "Unmatched conditional or macro";
// Our addition: the line after the location naming the construct left open.
constexpr const char* kNotClosedFormat = "    (%s at line %lu in %s is not closed)";
constexpr const char* kAssertionFailed = "Assertion failed";
constexpr const char* kBadGlobalName = "Bad global name";
constexpr const char* kGlobalExists = "Global name already exists";
constexpr const char* kLocalsOutsideMacros = "Locals not allowed outside macros";
constexpr const char* kBadLocalName = "Bad local name";
constexpr const char* kLocalExists = "Local name already exists";
constexpr const char* kBadGet = "Bad GET or INCLUDE";
constexpr const char* kBadSymbolType = "Bad symbol type";
constexpr const char* kRegisterValueOutOfRange = "Register value out of range";
constexpr const char* kRegisterSymbolDefined = "Register symbol already defined";
constexpr const char* kTooLateRegisterList = "Too late to define symbol as register list";
constexpr const char* kTooLateOrigin = "Too late to set origin now";
constexpr const char* kOrgForcedAlign = "ORG base forced to word boundary";
constexpr const char* kBadAlignment = "Bad alignment boundary";
constexpr const char* kEntryAlreadySet = "Entry address already set";
constexpr const char* kZofAttributeNotRecognised = "ZOF symbol attribute not recognised";
constexpr const char* kBadUnknownAttribute = "Bad or unknown attribute";
constexpr const char* kImportedNameExists = "Imported name already exists";
constexpr const char* kBadImportedName = "Bad imported name";
constexpr const char* kBadExportedSymbolType = "Bad exported symbol type";
constexpr const char* kBadExportedName = "Bad exported name";
constexpr const char* kUndefinedExported = "Undefined exported symbol";
constexpr const char* kTooLateBanFp = "Too late to ban floating point";
constexpr const char* kTooLateOutputFormat = "Too late to change output format";
constexpr const char* kAreaNameMissing = "Area name missing";
constexpr const char* kBadAreaAttribute = "Bad area attribute or alignment";
constexpr const char* kCodeAndNoinit = "Illegal combination of code and zero initialised";
constexpr const char* kBaseRegisterInUse = "Register already in use as an AREA base";
constexpr const char* kNonZeroInNoinit = "Non-zero data within uninitialised area";
constexpr const char* kLiteralPoolTooDistant = "Literal pool too distant (use LTORG to dump it within 4KB)";
constexpr const char* kAreaNumberOutOfRange = "Area number out of range";
constexpr const char* kStrongNotAout = "STRONG directive not suported by a.out";
constexpr const char* kTooManyCodeAreasAout = "Too many code areas for a.out";
constexpr const char* kTooManyDataAreasAout = "Too many data areas for a.out";
constexpr const char* kTooManyBssAreasAout = "Too many bss areas for a.out";
constexpr const char* kAoutWeak = "Weak symbols not permitted in a.out";
// parse_prototype() in macros.cpp reports the prototype texts from here through
// kBadParameterDefault, all but kMacroExists, and gives up on the definition. dir_macro() then
// marks its input as ended.
constexpr const char* kIllegalLabelParameter = "Illegal label parameter start in macro prototype";
constexpr const char* kBadMacroName = "Bad macro name";
// dir_macro() reports a repeated name at its prototype. It still reads over the body up to MEND
// without keeping it, and leaves the first definition in place.
constexpr const char* kMacroExists = "Macro already exists";
constexpr const char* kInvalidParameterSeparator = "Invalid parameter separator in macro prototype";
constexpr const char* kIllegalParameterStart = "Illegal parameter start in macro prototype";
constexpr const char* kIllegalParameter = "Illegal parameter in macro prototype";
constexpr const char* kBadParameterDefault = "Bad macro parameter default value";
// read_body() reports this once a kept body passes kMaxBody (4095) bytes, counting one newline per
// line. Later lines are still read up to MEND but are not kept.
constexpr const char* kMacroTooBig = "Macro definition too big";
// A MACRO opcode inside a body being kept is reported once. The inner MEND then ends the outer
// definition, since read_body() stops at the first MEND.
constexpr const char* kMacroNested = "Macro definitions cannot be nested";
// dir_macro() raises this as fatal when MACRO is assembled while an expansion is running.
constexpr const char* kMacroInExpansion = "macro definition attempted within expansion";
// parse_arguments() uses this for an unclosed quote or a bad separator after a quoted value.
// call_macro() uses it for a macro name run together with the characters after it.
constexpr const char* kErrorInMacroParameters = "Error in macro parameters";
// Reported when a call gives more values than the prototype has parameters. An empty operand field
// passes and leaves every value empty rather than defaulted.
constexpr const char* kTooManyParameters = "Too many actual parameters";
// end_macro_expansion() raises this as fatal when a Get entry sits above the innermost macro entry
// on the structure stack. It then returns without ending the expansion.
constexpr const char* kUnexpectedGet = "unexpected GET on structure stack";
// dir_mend() reports this for kDirMend when structure entries lie above the innermost macro entry,
// but it still ends the expansion.
constexpr const char* kMendInConditional = "MEND not allowed within conditionals";
// Reported by dir_mend() only while assembling, when the current input is not a macro body.
constexpr const char* kNoMacroExpansion = "No current macro expansion";
// Our additions: guards against input that would never end or fill memory.
constexpr const char* kAreaTooLarge = "Area too large";
constexpr const char* kTooManyIterations = "Too many iterations of WHILE loop";
constexpr const char* kTooManyLines = "Too many lines in one pass (endless loop or macro recursion?)";
constexpr const char* kObjectTooLarge = "Object too large";

}  // namespace zel::as::msg
