// The byte protocol between a debugger and a board running the monitor over
// a serial line: message codes, framing bytes, the open type bits, the
// information codes carried, the service-request argument kinds, and the
// conventions of the board's side that both ends of this project share.
//
// Words travel as 4 bytes, least significant first. A reply starts with
// kReplyStart and ends with a status byte; a service request from the board
// starts with kServiceRequest.
//
// Board-side conventions (the host never depends on more than it must; the
// test board in sim/tests/serial_board.* follows them exactly):
//  - Banner: a lone 0x7F (no further byte within about 50 ms) is answered by
//    the banner text and one 0x00. A run of 0x7F ended by 0x00 is a
//    resynchronisation: the board drops what it was doing, returns to 9600
//    baud and answers nothing.
//  - Open (message 0): the type byte holds bit 0 reset only, bit 1 full open
//    (then the line-speed byte follows), bit 2 big-endian wanted, bit 3 no
//    byte-order preference; no other bit is set. The word after it is 0.
//    The status is 0, or 240/241 (the board's byte order) when there was no
//    preference. After the reply of a full open the board changes to the
//    requested line speed; a reset-only open keeps the current speed.
//  - Information 0 answers the board's target word, whose bits 7-5 give the
//    highest and bits 10-8 the lowest protocol level it speaks, and a model
//    word.
//  - Point handles at level 1 are the board's own; at level 0 a point is
//    named by its address. A point enquiry answers address and bound words.
//  - Floating-point registers travel as 16 bytes: the words w0-w3 of the
//    emulator's record, each least significant byte first.
//  - A stop (information 256) is only honoured during execute or step; it
//    ends the run with status 147.
//  - Service-request arguments, in register order: 0x00 byte R0; 0x02, 0x05,
//    0x64 string R0; 0x65 strings R0, R1; 0x66 string R0, word R1; 0x68,
//    0x6C, 0x6E word R0; 0x69 word R0, block (R1, R2); 0x6A and 0x6B words R0,
//    R1 (, R2); 0x6F words R0 (buffer), R1 (identifier), R2 (buffer size);
//    0x10 words: the address of the command-line buffer and its size. A
//    string travels without its zero byte. The result of message 19 becomes
//    the program's R0 (0x10 then sets R0 to the buffer and R1 to the memory
//    size, as the monitor does).
#pragma once

#include <cstdint>

namespace zel::serial {

enum : uint8_t {
  kMsgOpen = 0, kMsgClose = 1, kMsgRead = 2, kMsgWrite = 3, kMsgCPURead = 4, kMsgCPUWrite = 5,
  kMsgCPRead = 6, kMsgCPWrite = 7, kMsgSetBreak = 10, kMsgClearBreak = 11, kMsgSetWatch = 12,
  kMsgClearWatch = 13, kMsgExecute = 16, kMsgStep = 17, kMsgInfo = 18, kMsgServiceReply = 19,
  kMsgResync = 0x7F,
};

constexpr uint8_t kReplyStart = 0x5F;     // "_"
constexpr uint8_t kServiceRequest = 0x21; // "!"
constexpr int kResyncCount = 255;         // 0x7F bytes before the closing 0x00

// Open type byte.
enum : uint8_t { kOpenResetOnly = 1, kOpenFull = 2, kOpenBigEndian = 4, kOpenNoPreference = 8 };
// Execute/step flags and point type bits.
constexpr uint8_t kFlagLevel1 = 0x80;
constexpr uint8_t kPointEnquiry = 0x40;

// Service reply kinds and request argument kinds.
enum : uint8_t { kResultNone = 0, kResultByte = 1, kResultWord = 2 };
enum : uint8_t { kArgEnd = 0, kArgByte = 1, kArgWord = 2, kArgBlock = 3 };
constexpr uint8_t kInlineLimit = 32;      // a longer block travels as length and address
constexpr uint8_t kLongLength = 0xFF;     // a length word follows

// Line-speed codes and their rates.
constexpr uint32_t line_speed_baud(uint32_t code) {
  return code == 2 ? 19200 : code == 3 ? 38400 : 9600;
}

// True when a point type carries a bound word.
constexpr bool point_has_bound(uint32_t type) { return (type & 7) >= 5; }

}  // namespace zel::serial
