// The debug interface between debugger front ends and targets: the procedure
// table every target implements, the host interface a front end hands to the
// target, and the shared codes (status, information, point types, register
// masks). A target is an object implementing RDI_ProcTable; the simulator's is
// made by make_sim_target() (sim_target.h), the serial target's elsewhere.
//
// Nothing here knows about any particular target.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace zel {

// Status codes, returned by every procedure and as the stop status of
// RDI_execute and RDI_step.
enum : int32_t {
  RDI_Err_None = 0,
  RDI_Err_Reset = 1,
  RDI_Err_Undefined = 2,
  RDI_Err_SWI = 3,
  RDI_Err_PrefetchAbort = 4,
  RDI_Err_DataAbort = 5,
  RDI_Err_AddressException = 6,
  RDI_Err_IRQ = 7,
  RDI_Err_FIQ = 8,
  RDI_Err_Error = 9,
  RDI_Err_BranchThroughZero = 10,
  RDI_Err_UnknownCoPro = 135,
  RDI_Err_BadCoProState = 137,
  RDI_Err_BreakpointReached = 143,
  RDI_Err_WatchpointAccessed = 144,
  RDI_Err_NoSuchPoint = 145,
  RDI_Err_UserInterrupt = 147,
  RDI_Err_IncompatibleLevel = 149,
  RDI_Err_CommandLineTooLong = 150,  // RDI_Set_Cmdline: the text does not fit the target's area
  RDI_Err_LittleEndian = 240,
  RDI_Err_BigEndian = 241,
  RDI_Err_Unimplemented = 254,
};

// Information codes of RDI_info. What `first` and `second` point at:
//   Target: two uint32_t out; Points, Step, MMU, ErrorP, Get_Log_Level: one
//   uint32_t out; Vector_Catch, Set_RDI_Level, Set_Thread, Set_Log_Level: one
//   uint32_t in; Cycles: twelve uint32_t out; Set_Cmdline: a NUL-terminated
//   char string in; DescribeCoPro: first a uint32_t coprocessor number, second
//   an RDI_CoProDesc; Signal_Stop: nothing.
enum : uint32_t {
  RDI_Info_Target = 0,
  RDI_Info_Points = 1,
  RDI_Info_Step = 2,
  RDI_Info_MMU = 3,
  RDISignal_Stop = 256,
  RDIVector_Catch = 384,
  RDI_Info_Cycles = 512,
  RDIErrorP = 513,
  RDI_Set_Cmdline = 768,
  RDI_Set_RDI_Level = 769,
  RDI_Set_Thread = 770,
  RDI_DescribeCoPro = 1024,
  RDI_Get_Log_Level = 2048,
  RDI_Set_Log_Level = 2049,
};

// Point types (low bits of a breakpoint or watchpoint type); above 7 every
// address matches.
enum : uint32_t {
  RDIPoint_EQ = 0, RDIPoint_GT = 1, RDIPoint_GE = 2, RDIPoint_LT = 3, RDIPoint_LE = 4,
  RDIPoint_IN = 5, RDIPoint_OUT = 6, RDIPoint_MASK = 7,
};

// Register masks of RDI_CPUread/RDI_CPUwrite: bits 0-14 R0-R14, then these.
enum : uint32_t {
  RDIReg_R15 = 1u << 15,   // R15 with the 26-bit PSR merged in
  RDIReg_PC = 1u << 16,
  RDIReg_CPSR = 1u << 17,
  RDIReg_SPSR = 1u << 18,
};
constexpr uint32_t RDIMode_Curr = 255;

// Log level bits.
enum : uint32_t { RDILog_Calls = 1, RDILog_Bytes = 2, RDILog_Trace = 4 };

// RDI_open type bit 0: reset only.
constexpr uint32_t RDIOpen_ResetOnly = 1;

// The configuration handed to RDI_open.
struct RDI_ConfigBlock {
  uint32_t byte_order = 2;   // 0 little, 1 big, 2 no preference
  uint32_t memory_size = 0;  // bytes, 0 = the target's default
  uint32_t serial_port = 1;  // serial target only
  uint32_t line_speed = 0;   // serial target only
};

// One register range of an RDI_DescribeCoPro description.
struct RDI_CoProRegDesc {
  uint16_t lowest;
  uint16_t highest;
  uint8_t size_bytes;
  uint8_t access;
  uint8_t detail[4];
};
struct RDI_CoProDesc {
  uint32_t count;
  const RDI_CoProRegDesc* entries;
};

// What a target needs of the front end. Any member may be null: output is
// then dropped, input reads as end of file.
struct HostInterface {
  void (*debug_print)(void* debug_arg, const char* format, va_list args) = nullptr;
  void (*debug_pause)(void* debug_arg) = nullptr;
  void* debug_arg = nullptr;
  void (*write_char)(void* host_arg, int c) = nullptr;
  int (*read_char)(void* host_arg) = nullptr;                                // -1 at end of input
  int32_t (*write)(void* host_arg, const char* buffer, int32_t count) = nullptr;  // count written
  char* (*read_line)(void* host_arg, char* buffer, int32_t size) = nullptr;   // null at end of input
  void* host_arg = nullptr;
  // Called about every 8192 sequential fetches during a run so that a break
  // key can reach a long simulation. Returns nonzero to ask the target to
  // stop (as RDISignal_Stop would); it may also call RDI_info(RDISignal_Stop).
  int (*poll)(void* host_arg) = nullptr;
  // Called when the target meets a host failure it cannot survive (memory for
  // the simulated machine exhausted): the message and the exit status the
  // process is expected to end with. If it returns, the target stops the
  // run and reports RDI_Err_DataAbort.
  void (*fatal)(void* host_arg, const char* message, int exit_status) = nullptr;
};

// The procedure table. Every procedure returns an RDI status (0 success).
class RDI_ProcTable {
 public:
  virtual ~RDI_ProcTable() = default;
  virtual int32_t RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) = 0;
  virtual int32_t RDI_close() = 0;
  virtual int32_t RDI_read(uint32_t source, void* dest, uint32_t* nbytes) = 0;
  virtual int32_t RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) = 0;
  virtual int32_t RDI_CPUread(uint32_t mode, uint32_t mask, uint32_t* values) = 0;
  virtual int32_t RDI_CPUwrite(uint32_t mode, uint32_t mask, const uint32_t* values) = 0;
  // Coprocessor registers are packed by their sizes in words: the caller
  // gives room for every selected one (floating point: four words per
  // register, then the status words; 34 words at most).
  virtual int32_t RDI_CPread(uint32_t cpnum, uint32_t mask, uint32_t* values) = 0;
  virtual int32_t RDI_CPwrite(uint32_t cpnum, uint32_t mask, const uint32_t* values) = 0;
  virtual int32_t RDI_setbreak(uint32_t address, uint32_t type, uint32_t bound, uint32_t* handle) = 0;
  virtual int32_t RDI_clearbreak(uint32_t handle) = 0;
  virtual int32_t RDI_setwatch(uint32_t address, uint32_t type, uint32_t datatype, uint32_t bound,
                               uint32_t* handle) = 0;
  virtual int32_t RDI_clearwatch(uint32_t handle) = 0;
  virtual int32_t RDI_execute(uint32_t* handle) = 0;
  virtual int32_t RDI_step(uint32_t count, uint32_t* handle) = 0;
  virtual int32_t RDI_info(uint32_t code, void* first, void* second) = 0;
  // Point enquiry; a target without it answers RDI_Err_Unimplemented.
  virtual int32_t RDI_pointinq(uint32_t* address, uint32_t type, uint32_t datatype, uint32_t* bound) {
    (void)address, (void)type, (void)datatype, (void)bound;
    return RDI_Err_Unimplemented;
  }
};

}  // namespace zel
