// Status codes of the debugger and their texts: the command layer's negative
// codes, the core's positive codes (17 standing for the current stop) and the
// stop statuses of a run. One table each; front ends print through these.
//
// Nothing here prints: callers get text back and decide where it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::dbg {

// Command-layer codes.
enum CmdError : int {
  kErrTerminated = -1,
  kErrNotStarted = -2,
  kErrSyntax = -3,
  kErrBadTermination = -4,
  kErrNoLog = -5,
  kErrAlreadyLogging = -6,
  kErrCannotOpen = -7,
  kErrTransfer = -8,
  kErrNoFile = -9,
  kErrTypeCmd = -10,
  kErrBadFormat = -11,
  kErrNoDebugData = -12,
  kErrMissingBrace = -13,
  kErrMultipleBreaks = -14,
  kErrNoBreaks = -15,
  kErrMultipleWatches = -17,
  kErrNoWatches = -18,
  kErrIncompleteBreak = -20,
  kErrNoImage = -21,
  kErrUnknownCoproCmd = -22,
  kErrCoproRegister = -23,
  kErrSplitImage = -24,
};

// Core codes (the ones the code names; the table covers 1-87).
enum CoreError : int {
  kOk = 0,
  kInterrupted = 1,
  kOverflow = 2,
  kFileNotFound = 3,
  kNoActivation = 4,
  kWorkspaceFull = 5,
  kCompoundType = 6,
  kBaseOfStack = 8,
  kTopOfStack = 9,
  kBadDebugField = 10,
  kNotAVariable = 11,
  kBreakNotFound = 12,
  kWatchNotFound = 13,
  kLineNotFound = 14,
  kWrongTableFormat = 15,
  kStopReport = 17,
  kTooManyBreaks = 18,
  kReadFailed = 19,
  kWriteFailed = 20,
  kCoproDescription = 21,
  kUnknownCopro = 22,
  kCoproNotWritable = 23,
  kCoproWriteFailed = 24,
  kCoproReadFailed = 25,
  kFpNotAvailable = 26,
  kInfiniteLoop = 27,
  kBadPcUpdate = 28,
  kCantGo = 30,
  kWrongByteSex = 31,
  kRdiError = 32,
  kImageFormat = 33,
  kTooManyLines = 34,
  kImageShort = 35,
  kFileReadFailure = 36,
  kTableFormat = 37,
  kWrongVersion = 38,
  kNotImplemented = 39,
  kNoSymbolTable = 40,
  kNameNotFound = 41,
  kAmbiguous = 42,
  kNoCodeForLine = 43,
  kNoCodeInModule = 44,
  kFileNotInDebug = 45,
  kUnknownLocation = 47,
  kSyntax = 48,
  kActivationMeaningless = 49,
  kIncompleteDebug = 50,
  kTypeError = 52,
  kTypeViolation = 53,
  kDivisionByZero = 54,
  kUnknownField = 55,
  kFieldExpected = 56,
  kBoundsViolation = 57,
  kRegisterAddress = 58,
  kNotVariableIdent = 59,
  kNoUpperBound = 60,
  kNoLowerBound = 61,
  kInvalidCount = 63,
  kUnexpectedEnd = 64,
  kEmptyExpression = 65,
  kExpressionTooComplex = 66,
  kBadEscape = 67,
  kBadCharConstant = 68,
  kMissingQuote = 69,
  kIntegralExpected = 70,
  kUnexpectedSymbol = 71,
  kUnknownName = 72,
  kAssignmentNotPermitted = 73,
  kMismatchedParens = 74,
  kNotLvalue = 75,
  kMismatchedBrackets = 76,
  kExpectedComma = 77,
  kTypeExpected = 78,
  kFunctionExpected = 79,
  kAggregateReturn = 80,
  kBadTermination = 81,
  kBadSort = 82,
  kStackCorrupt = 83,
  kNoReturn = 84,
  kCommandLineTooLong = 85,
  kInvalidMode = 86,
  kInternal = 87,
};

// Stop statuses of a run.
enum StopStatus : int {
  kStopNotStarted = 0,
  kStopBreakpoint = 1,
  kStopWatchpoint = 2,
  kStopStepped = 3,
  kStopInterrupted = 4,
  kStopTerminated = 5,
  kStopWatchDiscarded = 6,
  kStopBranchZero = 7,
  kStopUndefined = 8,
  kStopSwi = 9,
  kStopPrefetch = 10,
  kStopAborted = 11,
  kStopAddress = 12,
  kStopIrq = 13,
  kStopFiq = 14,
  kStopTargetError = 15,
  kStopCallFailed = 16,
  kStopCallReturned = 17,
  kStopUnknownBreak = 18,
};

// Text of a command-layer code (negative) or a core code (positive). Code 17
// gives `stop_text`; codes 66-72 add ": " and `detail` when it is not empty.
std::string error_text(int code, std::string_view stop_text = {}, std::string_view detail = {});

// Fixed description of a stop status; statuses needing data (1 with a
// number, 2, 15) are completed by the core.
std::string stop_status_text(int status);

// Maps a result of RDI_execute / RDI_step to a stop status.
int stop_status_from_rdi(int32_t result, bool single_step);

}  // namespace zel::dbg
