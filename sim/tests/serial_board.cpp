// The simulated board: the board's side of the serial protocol over a
// SimTarget, with the monitor's host services forwarded to the debugger.
#include "sim/tests/serial_board.h"

#include "sim/kalmon.h"
#include "sim/serial_protocol.h"
#include "sim/serial_target.h"
#include "sim/sim_coproc.h"
#include "sim/sim_state.h"

#include <bit>

namespace zel::test {

using namespace serial;

namespace {

// Appends the word in little-endian order: 0x11223344 becomes 44 33 22 11.
void put_word(std::vector<uint8_t>& m, uint32_t w) {
  for (int i = 0; i < 4; ++i) m.push_back(uint8_t(w >> (8 * i)));
}

// The monitor SWIs that go to the host as service requests; forward returns 0 for every other
// number, leaving it to the simulator.
bool forwarded(uint32_t swi) {
  switch (swi) {
    case KSWI_PUTCHAR: case KSWI_PUTSTRING: case KSWI_GETCHAR: case KSWI_SYSTEM: case KSWI_ENVIRONMENT:
    case KSWI_ERRNO: case KSWI_TIME: case KSWI_REMOVE: case KSWI_RENAME: case KSWI_OPEN: case KSWI_CLOSE:
    case KSWI_WRITE: case KSWI_READ: case KSWI_SEEK: case KSWI_LENGTH: case KSWI_ISATTY: case KSWI_TMPNAME:
      return true;
    default:
      return false;
  }
}

// An unterminated string is cut to this many bytes.
constexpr uint32_t kStringLimit = 0x10000;  // longest string the board forwards

}  // namespace

// Opens the simulator with hooks into this board; capturing_ is true only during this first open,
// so its banner text is kept in banner_ and later console output is dropped. The SWI hook is
// installed after the open.
SerialBoard::SerialBoard(ByteLink& link, SerialBoardOptions options) : link_(link), options_(options) {
  host_.write_char = capture_char;
  host_.poll = poll_stop;
  host_.host_arg = this;
  RDI_ConfigBlock config;
  config.byte_order = options_.byte_order;
  capturing_ = true;
  sim_.RDI_open(0, &config, &host_);
  capturing_ = false;
  sim_.state()->swi_hook = swi_hook;
  sim_.state()->swi_hook_arg = this;
}

SerialBoard::~SerialBoard() { sim_.RDI_close(); }

void SerialBoard::capture_char(void* arg, int c) {
  auto* b = static_cast<SerialBoard*>(arg);
  if (b->capturing_) b->banner_.push_back(char(c));
}

// While the program runs the only message the host may send is a stop.
int SerialBoard::poll_stop(void* arg) {
  auto* b = static_cast<SerialBoard*>(arg);
  int r = b->link_.recv(0);
  if (r == kLinkClosed) {
    b->closed_ = true;
    return 1;
  }
  if (r != kMsgInfo) return 0;
  uint32_t code;
  return b->word(code) && code == RDISignal_Stop ? 1 : 0;
}

// pending_ holds at most one byte pushed back by after_resync_byte, with -1 meaning none. A
// timeout fails the field, but only kLinkClosed marks the board closed.
bool SerialBoard::byte(uint8_t& b) {
  if (pending_ >= 0) {
    b = uint8_t(pending_);
    pending_ = -1;
    return true;
  }
  int r = link_.recv(options_.field_timeout_ms);
  if (r == kLinkClosed) closed_ = true;
  if (r < 0) return false;
  b = uint8_t(r);
  return true;
}

// Assembles four bytes with the low byte first; if a byte is missing, it returns false with w only
// partly filled.
bool SerialBoard::word(uint32_t& w) {
  w = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!byte(b)) return false;
    w |= uint32_t(b) << (8 * i);
  }
  return true;
}

void SerialBoard::reply(std::vector<uint8_t> bytes) {
  bytes.insert(bytes.begin(), kReplyStart);
  link_.send(bytes.data(), bytes.size());
}

// Waits with no limit for each message code; a message cut short makes handle fail, but serving
// ends only once the link is closed.
void SerialBoard::serve() {
  while (!closed_) {
    uint8_t code;
    if (pending_ < 0) {
      int r = link_.recv(-1);
      if (r == kLinkClosed) return;
      if (r < 0) continue;
      code = uint8_t(r);
    } else {
      code = uint8_t(pending_);
      pending_ = -1;
    }
    if (!handle(code) && closed_) return;
  }
}

// A 0x7F alone asks for the banner; a run of them closed by 0x00 is a
// resynchronisation.
void SerialBoard::after_resync_byte() {
  for (;;) {
    int r = link_.recv(50);
    if (r == kLinkClosed) {
      closed_ = true;
      return;
    }
    if (r == kMsgResync) continue;
    if (r == 0) {
      link_.set_speed(0);
      return;
    }
    if (r == kLinkTimeout) {
      std::vector<uint8_t> m(banner_.begin(), banner_.end());
      m.push_back(0);
      link_.send(m.data(), m.size());
      return;
    }
    pending_ = r;
    return;
  }
}

// Words per register: for coprocessors 1 and 2, registers 0-7 take 4 words, 8 and 9 take 1 and the
// rest none; other coprocessors use their sizes table, where sizes[0] is the register count and
// sizes[1 + reg] the word count.
uint32_t SerialBoard::cp_words(uint32_t cpnum, uint32_t reg) {
  if (cpnum == 1 || cpnum == 2) return reg < 8 ? 4 : reg < 10 ? 1 : 0;
  const uint8_t* sizes = sim_.state() ? sim_.state()->coproc[cpnum & 15].sizes : nullptr;
  if (!sizes || reg >= sizes[0]) return 0;
  return sizes[1 + reg];
}

bool SerialBoard::handle(uint8_t code) {
  uint8_t b;
  uint32_t a, n, mask, h;
  switch (code) {
    case kMsgResync:
      after_resync_byte();
      return true;
    case kMsgOpen: {
      uint8_t type, speed = 0;
      if (!byte(type) || !word(a)) return false;
      if ((type & kOpenFull) && !byte(speed)) return false;
      RDI_ConfigBlock config;
      config.byte_order = options_.byte_order;
      int32_t status = sim_.RDI_open(type & kOpenResetOnly, &config, &host_);
      // A host with no byte-order preference gets the board's byte order as the status:
      // RDI_Err_LittleEndian plus byte_order.
      if (status == 0 && (type & kOpenNoPreference)) status = RDI_Err_LittleEndian + int32_t(options_.byte_order);
      // Only a full open resets the RDI level and the address-to-handle map; a reset-only open
      // keeps them.
      if (!(type & kOpenResetOnly)) level_ = 0, by_address_.clear();
      reply({uint8_t(status)});
      // The speed changes only after the reply, so the reply goes out at the old speed.
      if (type & kOpenFull) link_.set_speed(speed);
      return true;
    }
    case kMsgClose:
      reply({0});
      return true;
    case kMsgRead: {
      if (!word(a) || !word(n)) return false;
      // Reads are capped at 0x10000 bytes; the reply carries the data and the status byte, plus
      // the count actually read only when the status is nonzero.
      n = std::min(n, 0x10000u);
      std::vector<uint8_t> data(n);
      uint32_t got = n;
      int32_t status = sim_.RDI_read(a, data.data(), &got);
      data.push_back(uint8_t(status));
      if (status) put_word(data, got);
      reply(std::move(data));
      return true;
    }
    case kMsgWrite: {
      if (!word(a) || !word(n)) return false;
      // An oversized write is refused before its data is read, so those bytes stay on the link and
      // are taken as noise.
      if (n > 0x10000u) return false;
      std::vector<uint8_t> data(n);
      for (uint8_t& d : data)
        if (!byte(d)) return false;
      uint32_t put = n;
      int32_t status = sim_.RDI_write(data.data(), a, &put);
      std::vector<uint8_t> m{uint8_t(status)};
      if (status) put_word(m, put);
      reply(std::move(m));
      return true;
    }
    case kMsgCPURead: {
      if (!byte(b) || !word(mask)) return false;
      // The mask is cut to 19 bits to match values[19]; one word per set bit is sent, in bit
      // order.
      mask &= 0x7FFFF;
      uint32_t values[19] = {};
      int32_t status = sim_.RDI_CPUread(b, mask, values);
      std::vector<uint8_t> m;
      for (int i = 0; i < std::popcount(mask); ++i) put_word(m, values[i]);
      m.push_back(uint8_t(status));
      reply(std::move(m));
      return true;
    }
    case kMsgCPUWrite: {
      if (!byte(b) || !word(mask)) return false;
      mask &= 0x7FFFF;
      uint32_t values[19] = {};
      for (int i = 0; i < std::popcount(mask); ++i)
        if (!word(values[i])) return false;
      reply({uint8_t(sim_.RDI_CPUwrite(b, mask, values))});
      return true;
    }
    case kMsgCPRead: {
      if (!byte(b) || !word(mask)) return false;
      uint32_t values[128] = {};
      int32_t status = sim_.RDI_CPread(b, mask & 0x3FF, values);
      bool fp = b == 1 || b == 2;
      std::vector<uint8_t> m;
      // k indexes values word by word across the selected registers; four-word floating-point
      // registers are converted from the RDI layout to the raw one, and all words are sent as
      // zeros when the read failed.
      uint32_t k = 0;
      for (uint32_t r = 0; r < 32; ++r) {
        if (!((mask >> r) & 1)) continue;
        uint32_t words = cp_words(b, r);
        if (fp && words == 4) {
          uint32_t raw[4] = {};
          if (status == 0) fp_rdi_to_raw(values + k, raw);
          for (uint32_t w : raw) put_word(m, w);
          k += 4;
        } else {
          for (uint32_t w = 0; w < words; ++w, ++k) put_word(m, status == 0 && k < 128 ? values[k] : 0);
        }
      }
      m.push_back(uint8_t(status));
      reply(std::move(m));
      return true;
    }
    case kMsgCPWrite: {
      if (!byte(b) || !word(mask)) return false;
      bool fp = b == 1 || b == 2;
      std::vector<uint32_t> values;
      // Words are read per selected register, as many as cp_words gives; the four raw words of a
      // floating-point register are converted to the RDI layout before they are passed on.
      for (uint32_t r = 0; r < 32; ++r) {
        if (!((mask >> r) & 1)) continue;
        uint32_t words = cp_words(b, r), raw[4];
        for (uint32_t w = 0; w < words; ++w) {
          uint32_t v;
          if (!word(v)) return false;
          if (fp && words == 4) raw[w] = v;
          else values.push_back(v);
        }
        if (fp && words == 4) {
          uint32_t rdi[4];
          fp_raw_to_rdi(raw, rdi);
          values.insert(values.end(), rdi, rdi + 4);
        }
      }
      values.resize(values.size() + 4);
      reply({uint8_t(sim_.RDI_CPwrite(b, mask, values.data()))});
      return true;
    }
    case kMsgSetBreak:
    case kMsgSetWatch: {
      uint8_t type, datatype = 0;
      uint32_t bound = 0;
      if (!word(a) || !byte(type)) return false;
      if (code == kMsgSetWatch && !byte(datatype)) return false;
      if (point_has_bound(type) && !word(bound)) return false;
      // The level-1 and enquiry flags are stripped off before the type reaches the simulator.
      uint32_t plain = type & ~uint32_t(kFlagLevel1 | kPointEnquiry);
      std::vector<uint8_t> m;
      if (type & kPointEnquiry) {
        int32_t status = sim_.RDI_pointinq(&a, plain, datatype, &bound);
        put_word(m, a);
        put_word(m, bound);
        m.push_back(uint8_t(status));
      } else {
        h = 0;
        int32_t status = code == kMsgSetBreak ? sim_.RDI_setbreak(a, plain, bound, &h)
                                              : sim_.RDI_setwatch(a, plain, datatype, bound, &h);
        // A level-1 host is sent the handle; a level-0 host names points by address, so on success
        // the handle is stored under that address, and a later point at the same address replaces
        // the entry.
        if (type & kFlagLevel1) put_word(m, h);
        else if (status == 0) by_address_[a] = h;
        m.push_back(uint8_t(status));
      }
      reply(std::move(m));
      return true;
    }
    case kMsgClearBreak:
    case kMsgClearWatch: {
      if (!word(h)) return false;
      // At level 0 the word is an address: it is mapped to its handle and the entry removed, and
      // an unknown address becomes handle 0xFFFFFFFF, which the simulator then rejects.
      if (level_ == 0) {
        auto it = by_address_.find(h);
        if (it != by_address_.end()) {
          h = it->second;
          by_address_.erase(it);
        } else {
          h = 0xFFFFFFFFu;
        }
      }
      reply({uint8_t(code == kMsgClearBreak ? sim_.RDI_clearbreak(h) : sim_.RDI_clearwatch(h))});
      return true;
    }
    case kMsgExecute:
    case kMsgStep: {
      uint8_t flags;
      uint32_t count = 1;
      if (!byte(flags)) return false;
      if (code == kMsgStep && !word(count)) return false;
      // running_ is set only for the length of the call, so forward sends service requests only
      // while a run or step is under way.
      running_ = true;
      h = 0xFFFFFFFFu;
      int32_t status = code == kMsgExecute ? sim_.RDI_execute(&h) : sim_.RDI_step(count, &h);
      running_ = false;
      // A link that closed during the run gets no reply.
      if (closed_) return false;
      std::vector<uint8_t> m;
      if (flags & kFlagLevel1) put_word(m, h);
      m.push_back(uint8_t(status));
      reply(std::move(m));
      return true;
    }
    case kMsgInfo:
      return handle_info();
    case kMsgServiceReply: {  // out of place: read and drop it
      if (!byte(b)) return false;
      if (b == kResultByte) return byte(b);
      if (b == kResultWord) return word(a);
      return true;
    }
    default:
      return true;  // noise: wait for the host to resynchronise
  }
}

bool SerialBoard::handle_info() {
  uint32_t code, w;
  if (!word(code)) return false;
  std::vector<uint8_t> m;
  switch (code) {
    case RDI_Info_Target: {
      uint32_t t[2] = {};
      int32_t status = sim_.RDI_info(code, &t[0], &t[1]);
      // The simulator's low five bits are kept, and the board's highest and lowest RDI levels go
      // into bits 5-7 and 8-10.
      t[0] = (t[0] & 0x1F) | (options_.highest_level & 7) << 5 | (options_.lowest_level & 7) << 8;
      put_word(m, t[0]);
      put_word(m, t[1]);
      m.push_back(uint8_t(status));
      break;
    }
    case RDI_Info_Points:
    case RDI_Info_Step:
    case RDI_Info_MMU:
    case RDIErrorP: {
      uint32_t v = 0;
      int32_t status = sim_.RDI_info(code, &v, nullptr);
      put_word(m, v);
      m.push_back(uint8_t(status));
      break;
    }
    case RDI_Info_Cycles: {
      uint32_t v[12] = {};
      int32_t status = sim_.RDI_info(code, v, nullptr);
      // Only the odd words of the twelve, v[1], v[3] and so on, are sent: six words.
      for (int i = 0; i < 6; ++i) put_word(m, v[2 * i + 1]);
      m.push_back(uint8_t(status));
      break;
    }
    case RDISignal_Stop:
      return true;  // nothing runs: no reply
    case RDIVector_Catch:
      if (!word(w)) return false;
      m.push_back(uint8_t(sim_.RDI_info(code, &w, nullptr)));
      break;
    case RDI_Set_RDI_Level:
      if (!word(w)) return false;
      level_ = w;
      m.push_back(0);
      break;
    case RDI_Set_Thread:
      if (!word(w)) return false;
      m.push_back(0);
      break;
    case RDI_DescribeCoPro: {
      uint8_t cp, first;
      if (!byte(cp)) return false;
      std::vector<RDI_CoProRegDesc> entries;
      // Each entry is its first byte followed by seven more, and a first byte of 0xFF ends the
      // list; entries then form the description that is passed to the simulator.
      while (byte(first) && first != 0xFF) {
        uint8_t e[7];
        for (uint8_t& x : e)
          if (!byte(x)) return false;
        entries.push_back({uint16_t(first | e[0] << 8), uint16_t(e[1] | e[2] << 8), e[3], e[4], {e[5], e[6], 0, 0}});
      }
      RDI_CoProDesc desc{uint32_t(entries.size()), entries.data()};
      uint32_t cpnum = cp;
      m.push_back(uint8_t(sim_.RDI_info(code, &cpnum, &desc)));
      break;
    }
    default:
      m.push_back(uint8_t(RDI_Err_Unimplemented));
      break;
  }
  reply(std::move(m));
  return true;
}

// A block of at most kInlineLimit bytes is sent inline as a length byte and its bytes, read from
// memory. A longer block is sent as its length (one byte, or kLongLength followed by a word) and
// its address.
void SerialBoard::add_block(std::vector<uint8_t>& m, uint32_t address, uint32_t length, bool from_memory) {
  if (length <= kInlineLimit) {
    m.push_back(uint8_t(length));
    std::vector<uint8_t> data(length);
    uint32_t got = length;
    sim_.RDI_read(address, data.data(), &got);
    m.insert(m.end(), data.begin(), data.end());
    return;
  }
  (void)from_memory;
  if (length < kLongLength) {
    m.push_back(uint8_t(length));
  } else {
    m.push_back(kLongLength);
    put_word(m, length);
  }
  put_word(m, address);
}

// Static trampoline for the simulator's SWI hook, with the board as its argument.
int SerialBoard::swi_hook(void* arg, SimState& st, uint32_t number) {
  return static_cast<SerialBoard*>(arg)->forward(st, number);
}

// Returns 1 when the board has dealt with the SWI, and 0 to leave it to the simulator; with the
// link closed, it stops the run instead of forwarding.
int SerialBoard::forward(SimState& st, uint32_t number) {
  if (!running_ || !forwarded(number)) return 0;
  if (closed_) {
    st.run_state = kRunStop;
    return 1;
  }
  uint32_t* R = st.R;
  auto string_length = [&](uint32_t address) {
    uint32_t n = 0;
    uint8_t c;
    uint32_t one = 1;
    while (n < kStringLimit && sim_.RDI_read(address + n, &c, &one) == 0 && c != 0) ++n;
    return n;
  };
  std::vector<uint8_t> args;
  uint8_t description = 0;
  int field = 0;
  // Each argument kind takes two bits of description, the first argument lowest: two words give
  // kArgWord | kArgWord << 2.
  auto add = [&](uint8_t kind) { description |= uint8_t(kind << (2 * field++)); };
  auto add_word = [&](uint32_t w) { add(kArgWord); put_word(args, w); };
  auto add_string = [&](uint32_t address) { add(kArgBlock); add_block(args, address, string_length(address), true); };
  switch (number) {
    case KSWI_PUTCHAR: add(kArgByte); args.push_back(uint8_t(R[0])); break;
    case KSWI_PUTSTRING: case KSWI_SYSTEM: case KSWI_REMOVE: add_string(R[0]); break;
    case KSWI_RENAME: add_string(R[0]); add_string(R[1]); break;
    case KSWI_OPEN: add_string(R[0]); add_word(R[1]); break;
    case KSWI_CLOSE: case KSWI_LENGTH: case KSWI_ISATTY: add_word(R[0]); break;
    case KSWI_WRITE: add_word(R[0]); add(kArgBlock); add_block(args, R[1], R[2], true); break;
    case KSWI_READ: add_word(R[0]); add_word(R[1]); add_word(R[2]); break;
    case KSWI_SEEK: add_word(R[0]); add_word(R[1]); break;
    case KSWI_TMPNAME: add_word(R[0]); add_word(R[1]); add_word(R[2]); break;
    // The host is told where the command line goes and how long it may be.
    case KSWI_ENVIRONMENT: add_word(kKalmonCommandLine); add_word(kKalmonCommandLineLimit); break;
    default: break;
  }
  // The request is kServiceRequest, the SWI number, the description byte and the arguments.
  std::vector<uint8_t> m{kServiceRequest};
  put_word(m, number);
  m.push_back(description);
  m.insert(m.end(), args.begin(), args.end());
  link_.send(m.data(), m.size());
  // The host may read and write memory before it answers.
  for (;;) {
    int r = link_.recv(-1);
    if (r == kLinkClosed) {
      closed_ = true;
      st.run_state = kRunStop;
      return 1;
    }
    if (r < 0) continue;
    uint8_t kind;
    uint32_t result = 0;
    switch (r) {
      // Reads and writes are answered in full, replies included, while the request is still open.
      case kMsgRead:
      case kMsgWrite:
        handle(uint8_t(r));
        continue;
      case kMsgInfo: {
        uint32_t code;
        // A stop asked for now is only recorded with the simulator; the service still waits for
        // its reply.
        if (word(code) && code == RDISignal_Stop) sim_.request_stop();
        continue;
      }
      case kMsgServiceReply:
        if (!byte(kind)) break;
        if (kind == kResultByte) {
          uint8_t v;
          if (!byte(v)) break;
          result = v;
        } else if (kind == kResultWord && !word(result)) {
          break;
        }
        // For the environment call, R0 and R1 are set to the command line address and the memory
        // size, with 0x80000 if the size is 0, whatever the result; a kResultNone reply leaves R0
        // alone for the other calls.
        if (number == KSWI_ENVIRONMENT) {
          R[0] = kKalmonCommandLine;
          R[1] = st.memory_size ? st.memory_size : 0x80000;
        } else if (kind != kResultNone) {
          R[0] = result;
        }
        return 1;
      default:
        break;  // anything else in the middle of a service ends the wait
    }
    // A failed read or an unexpected byte ends the service with the registers unchanged, and a
    // closed link also stops the run.
    if (closed_) st.run_state = kRunStop;
    return 1;
  }
}

}  // namespace zel::test
