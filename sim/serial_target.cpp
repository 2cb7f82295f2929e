// The serial target's RDI procedures: open and level negotiation, the
// request/reply messages, resynchronisation and the execute loop with its
// service requests.
#include "sim/serial_target.h"

#include "sim/kalmon.h"
#include "sim/sim_coproc.h"
#include "sim/serial_protocol.h"

#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstring>

namespace zel {

using namespace serial;

namespace {

// Drives a board running the monitor over a ByteLink. Each RDI procedure becomes a request
// message, and its reply starts with kReplyStart and ends with a status byte. Any send failure,
// wrong start byte or missing byte goes through resync, which resets the board's line and reports
// RDI_Err_Reset. RDI_open must come first: it picks the host, opens the line, reads the banner and
// fixes rdi_level_, on which the later point, run and information messages depend. During execute
// and step, run answers the board's service requests through the KalmonServices console and file
// table, reaching board memory in small pieces through Remote.
constexpr uint32_t kPiece = 256;        // bytes per read or write message
// Remote splits every service access to board memory into RDI_read or RDI_write calls of this
// size, so a 200-byte read goes as 64, 64, 64 and 8.
constexpr uint32_t kServicePiece = 64;  // bytes per memory access of a service
// Caps the size handed to temp_name; the program's own buffer size can lower it further.
constexpr uint32_t kTempNameLimit = 80; // bytes of a temporary name with its zero
// While a run waits for the board, get wakes this often to look for a stop request.
constexpr int kPollSliceMs = 50;        // how often a waiting execute looks for a stop
constexpr uint32_t kFailed = 0xFFFFFFFFu;

// Appends w least significant byte first: 0x12345678 becomes 78 56 34 12.
void put_word(std::vector<uint8_t>& m, uint32_t w) {
  for (int i = 0; i < 4; ++i) m.push_back(uint8_t(w >> (8 * i)));
}

// Words per register as RDI_CPread and RDI_CPwrite count them: eight registers of four words, then
// two status words of one word each, so a full mask is 34 words.
std::vector<uint8_t> fp_description() {
  std::vector<uint8_t> d(8, 4);
  d.push_back(1);
  d.push_back(1);
  return d;
}

// A host buffer seen as target memory at address 0, zero beyond its end, so
// that a string fetched from the board (or sent inline) reads as the
// monitor's services expect.
class BufferMemory final : public TargetMemory {
 public:
  explicit BufferMemory(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool read(uint32_t address, void* buffer, uint32_t size) override {
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < size; ++i) {
      // Computed in 64 bits so that an address near the top cannot wrap back into the buffer.
      // Everything past the end reads as 0, which gives a string sent without its zero byte the
      // terminator the services look for.
      uint64_t a = uint64_t(address) + i;
      out[i] = a < bytes_.size() ? bytes_[a] : 0;
    }
    return true;
  }
  // Writes are refused, so a service that tries to store into a host copy fails instead of
  // changing it.
  bool write(uint32_t, const void*, uint32_t) override { return false; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

// The board's memory, reached with RDI_read/RDI_write in small pieces.
class SerialTarget::Remote final : public TargetMemory {
 public:
  explicit Remote(SerialTarget& t) : t_(t) {}
  // Stops at the first failed piece and returns false; the bytes of earlier pieces may already be
  // in buffer.
  bool read(uint32_t address, void* buffer, uint32_t size) override {
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < size;) {
      uint32_t n = std::min(size - done, kServicePiece);
      if (t_.RDI_read(address + done, out + done, &n) != RDI_Err_None) return false;
      done += n;
    }
    return true;
  }
  bool write(uint32_t address, const void* buffer, uint32_t size) override {
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (uint32_t done = 0; done < size;) {
      uint32_t n = std::min(size - done, kServicePiece);
      if (t_.RDI_write(in + done, address + done, &n) != RDI_Err_None) return false;
      done += n;
    }
    return true;
  }

 private:
  SerialTarget& t_;
};

// One decoded service-request argument, of the kind read_arg recorded. For a block, value is its
// length and the data is either in bytes (inline_data true) or at address in board memory.
struct SerialTarget::Arg {
  uint8_t kind = kArgEnd;
  uint32_t value = 0;          // byte or word; a block's length
  bool inline_data = false;
  uint32_t address = 0;        // a block in the board's memory
  std::vector<uint8_t> bytes;  // an inline block
};

// services_ runs on null_host_ until RDI_open supplies a host. A link handed in through the
// options is taken over here, so open_line later keeps it instead of opening a device.
// Coprocessors 1 and 2 start with the floating-point description, so CPread works before any
// DescribeCoPro.
SerialTarget::SerialTarget(SerialTargetOptions options)
    : options_(std::move(options)), services_(&null_host_, options_.console) {
  link_ = std::move(options_.link);
  descriptions_[1] = descriptions_[2] = fp_description();
}

SerialTarget::~SerialTarget() = default;

std::unique_ptr<RDI_ProcTable> make_serial_target(SerialTargetOptions options) {
  return std::make_unique<SerialTarget>(std::move(options));
}

// Formats through the host's debug_print; with no host or no printer, the text is dropped.
void SerialTarget::log(const char* format, ...) {
  if (!host_ || !host_->debug_print) return;
  va_list args;
  va_start(args, format);
  host_->debug_print(host_->debug_arg, format, args);
  va_end(args);
}

// Logs only with RDILog_Calls. The header takes a and mask, then the values follow four to a line,
// each group starting on a new line; for example, count 5 puts a line break before values 0 and 4.
void SerialTarget::log_values(const char* header, uint32_t a, uint32_t mask, const uint32_t* values,
                              uint32_t count) {
  if (!(log_level_ & RDILog_Calls)) return;
  log(header, unsigned(a), (unsigned long)mask);
  for (uint32_t i = 0; i < count; ++i) log("%c%.8lx", i % 4 == 0 ? '\n' : ' ', (unsigned long)values[i]);
  log("\n");
}

// With the byte log on, every call starts a new line.
void SerialTarget::begin_call() {
  if (log_level_ & RDILog_Bytes) log("\n");
}

// Without a link every send fails, and the callers turn that into resync and RDI_Err_Reset.
bool SerialTarget::send(const std::vector<uint8_t>& bytes) {
  if (!link_) return false;
  if (log_level_ & RDILog_Bytes)
    for (uint8_t b : bytes) log(">%02x ", b);
  return link_->send(bytes.data(), bytes.size());
}

// Reads one byte. When not running, the wait is bounded by reply_timeout_ms, and a negative value
// waits for ever. When running, the time-out is ignored and the wait wakes every kPollSliceMs to
// check for a stop. A stop, asked through stop_requested_ or through the host's poll, is sent as
// Info 256 at most once, since stop_sent_ stays set until run clears it.
bool SerialTarget::get(uint8_t& b, bool running) {
  if (!link_) return false;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.reply_timeout_ms);
  for (;;) {
    if (running && !stop_sent_) {
      // exchange consumes the request, so the same stop is not sent again on the next wake-up.
      bool asked = stop_requested_.exchange(false);
      if (!asked && host_ && host_->poll) asked = host_->poll(host_->host_arg) != 0;
      if (asked) {
        // Between messages: the board's last byte has been read and nothing
        // of ours is half sent.
        std::vector<uint8_t> m{kMsgInfo};
        put_word(m, RDISignal_Stop);
        if (!send(m)) return false;
        stop_sent_ = true;
      }
    }
    // Slice -1 waits without end; it is used when not running and the time-out is negative.
    int slice = -1;
    if (running) {
      slice = kPollSliceMs;
    } else if (options_.reply_timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The deadline has already passed, so the reply is overdue.
      if (left < 0) return false;
      slice = int(left);
    }
    int r = link_->recv(slice);
    if (r == kLinkClosed) return false;
    if (r == kLinkTimeout) {
      // A time-out before the deadline, such as an interrupted poll, just waits again for the time
      // left.
      if (!running && options_.reply_timeout_ms >= 0 && Clock::now() >= deadline) return false;
      continue;
    }
    b = uint8_t(r);
    if (log_level_ & RDILog_Bytes) log("<%02x ", b);
    return true;
  }
}

// Assembles four bytes least significant first; w is left partial when a byte fails.
bool SerialTarget::get_word(uint32_t& w, bool running) {
  w = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!get(b, running)) return false;
    w |= uint32_t(b) << (8 * i);
  }
  return true;
}

// Any byte other than kReplyStart counts as a failure, and callers resynchronise.
bool SerialTarget::start_reply(bool running) {
  uint8_t b;
  return get(b, running) && b == kReplyStart;
}

// Returns the line to 9600 baud and sends 255 0x7F bytes and a 0x00, which the board takes as
// resynchronisation and does not answer; whatever arrives is then drained. Always reports
// RDI_Err_Reset, even without a link or when the send fails, so every broken exchange looks the
// same to the caller.
int32_t SerialTarget::resync() {
  if (!link_) return RDI_Err_Reset;
  link_->set_speed(0);
  std::vector<uint8_t> m(kResyncCount, kMsgResync);
  m.push_back(0);
  send(m);
  link_->drain();
  return RDI_Err_Reset;
}

// Reads the trailing status byte. If ok is false (an earlier part of the reply failed) or the byte
// is missing, it resynchronises.
int32_t SerialTarget::finish(bool ok) {
  uint8_t status;
  if (!ok || !get(status)) return resync();
  return status;
}

// For messages whose reply is only kReplyStart and the status.
int32_t SerialTarget::simple(const std::vector<uint8_t>& message) {
  if (!send(message)) return resync();
  return finish(start_reply());
}

void SerialTarget::read_banner() {
  // Streamed out in pieces so that noise or a wrong speed cannot grow it
  // without bound; a 0x7F in place of the 0x00 starts the text again.
  std::string text;
  // Hands the text to the host's write_char one character at a time; without write_char it is
  // dropped.
  auto flush = [&] {
    for (char c : text)
      if (host_->write_char) host_->write_char(host_->host_arg, static_cast<unsigned char>(c));
    text.clear();
  };
  uint8_t b;
  bool started = false;
  // Ends at the 0x00 or when a byte does not arrive in time; 0x7F bytes before any text are
  // skipped.
  while (get(b)) {
    if (b == kMsgResync) {
      if (started) text.clear();
      continue;
    }
    if (b == 0) break;
    started = true;
    text.push_back(char(b));
    // Long text goes out in 256-byte pieces, so at most that much is ever held.
    if (text.size() >= 256) flush();
  }
  flush();
}

// Reuses an existing link, whether given in the options or opened earlier. A port_path option wins
// over the configuration's port number. For example, port 5 has no device: open_error_ names it
// and the call reports RDI_Err_Unimplemented.
int32_t SerialTarget::open_line(const RDI_ConfigBlock* config) {
  if (link_) return RDI_Err_None;
  std::string path = options_.port_path;
  if (path.empty()) {
    uint32_t port = config ? config->serial_port : 1;
    path = serial_device_for_port(port);
    if (path.empty()) {
      char text[64];
      std::snprintf(text, sizeof text, "no serial device for port 0x%x", unsigned(port));
      open_error_ = text;
      return RDI_Err_Unimplemented;
    }
    // Logs the port in its address form, so port 1 is shown as 1016, the decimal of 0x3F8.
    if (log_level_ & RDILog_Calls) log("Using port %d\n", int(port < 2 ? 0x3F8 : port == 2 ? 0x2F8 : port));
  } else if (log_level_ & RDILog_Calls) {
    log("Using port %s\n", path.c_str());
  }
  auto line = open_serial_line(path, open_error_);
  if (!line) return RDI_Err_Unimplemented;
  link_ = std::move(line);
  return RDI_Err_None;
}

int32_t SerialTarget::RDI_open(uint32_t type, const RDI_ConfigBlock* config, const HostInterface* host) {
  begin_call();
  // Takes the new host, else the one from an earlier open, else null_host_, so host_ is never null
  // once RDI_open has run.
  host_ = host ? host : host_ ? host_ : &null_host_;
  services_.set_host(host_);
  bool full = !(type & RDIOpen_ResetOnly);
  if (log_level_ & RDILog_Calls) log("RDI_open: type = %d\n", int(type));
  // A full open discards descriptions from earlier DescribeCoPro calls and restores the
  // floating-point ones.
  if (full) descriptions_[1] = descriptions_[2] = fp_description();
  uint32_t order = config ? config->byte_order : 2;
  // Only the reset bit of the caller's type reaches the board: bits 2 and 3
  // are the byte-order field, and a stray bit 3 would read as "no
  // preference".
  uint8_t t = uint8_t(type & RDIOpen_ResetOnly);
  // Byte order 2 asks for no preference, 1 for big-endian, and anything else sets no bit
  // (little-endian). For example, a full open with order 2 sends type 2 | 8 = 0x0A.
  t |= order == 2 ? kOpenNoPreference : order == 1 ? kOpenBigEndian : 0;
  if (full) {
    t |= kOpenFull;
    // A line that cannot be opened is reported to the host's fatal with exit status 1; if fatal
    // returns, the error code goes back to the caller.
    if (int32_t e = open_line(config)) {
      if (host_->fatal) host_->fatal(host_->host_arg, open_error_.c_str(), 1);
      return e;
    }
    // The banner exchange always runs at 9600 baud: the speed is reset and old input drained
    // before the lone 0x7F that asks for the banner.
    line_speed_ = config ? config->line_speed : 0;
    link_->set_speed(0);
    link_->drain();
    if (!send({kMsgResync})) return resync();
    read_banner();
  }
  // A reset-only open needs a link from an earlier open or from the options.
  if (!link_) return RDI_Err_Unimplemented;
  std::vector<uint8_t> m{kMsgOpen, t};
  put_word(m, 0);
  if (full) m.push_back(uint8_t(line_speed_));
  if (!send(m) || !start_reply()) return resync();
  uint8_t status;
  if (!get(status)) return resync();
  // The board changes speed after the reply of a full open, so the host follows only now.
  if (full) link_->set_speed(line_speed_);
  // Reset-only opens and failing statuses end here. Only a successful full open (status 0, or
  // 240/241 giving the board's byte order) goes on to negotiate the level.
  if (!full || (status != 0 && status != RDI_Err_LittleEndian && status != RDI_Err_BigEndian)) return status;

  uint32_t target[2] = {};
  int32_t e = RDI_info(RDI_Info_Target, &target[0], &target[1]);
  if (e) return e;
  // For example, target word 0x120 gives highest (0x120 >> 5) & 7 = 1 and lowest (0x120 >> 8) & 7
  // = 1, so level 1 is set. A board whose highest is 0 stays at level 0, and one whose lowest
  // exceeds 1 is incompatible.
  uint32_t highest = (target[0] >> 5) & 7, lowest = (target[0] >> 8) & 7;
  rdi_level_ = 0;
  if (highest >= 1) {
    if (lowest > 1) return RDI_Err_IncompatibleLevel;
    uint32_t level = 1;
    if ((e = RDI_info(RDI_Set_RDI_Level, &level, nullptr))) return e;
    rdi_level_ = 1;
  }
  // The stored vector catch is sent again on every full open. The status returned is still the
  // open's, so 240/241 reach the caller.
  if ((e = RDI_info(RDIVector_Catch, &vector_catch_, nullptr))) return e;
  return status;
}

int32_t SerialTarget::RDI_close() {
  begin_call();
  if (log_level_ & RDILog_Calls) log("RDI_close\n");
  // Files the program left open are closed even when there is no line.
  services_.close_all();
  if (!link_) return RDI_Err_None;
  return simple({kMsgClose});
}

// Reads in kPiece messages. Each reply carries the n data bytes, then the status; a nonzero status
// adds a word with the count the board moved. For example, a 600-byte read whose second piece
// reports 10 gives *nbytes = 256 + 10 = 266. On success *nbytes stays as asked, and after a broken
// reply it is not updated.
int32_t SerialTarget::RDI_read(uint32_t source, void* dest, uint32_t* nbytes) {
  begin_call();
  if (log_level_ & RDILog_Calls)
    log("RDI_read: source=%.8lx dest=%p nbytes=%.8x\n", (unsigned long)source, dest, unsigned(*nbytes));
  auto* out = static_cast<uint8_t*>(dest);
  uint32_t total = *nbytes, done = 0;
  while (done < total) {
    uint32_t n = std::min(total - done, kPiece);
    std::vector<uint8_t> m{kMsgRead};
    put_word(m, source + done);
    put_word(m, n);
    if (!send(m) || !start_reply()) return resync();
    for (uint32_t i = 0; i < n; ++i)
      if (!get(out[done + i])) return resync();
    uint8_t status;
    if (!get(status)) return resync();
    if (status != 0) {
      uint32_t actual;
      if (!get_word(actual)) return resync();
      *nbytes = done + std::min(actual, n);
      return status;
    }
    done += n;
  }
  return RDI_Err_None;
}

// Mirrors RDI_read but carries the data inside each message; the reply is the status and, on
// failure, the count moved.
int32_t SerialTarget::RDI_write(const void* source, uint32_t dest, uint32_t* nbytes) {
  begin_call();
  if (log_level_ & RDILog_Calls)
    log("RDI_write: source=%p dest=%.8lx nbytes=%.8x\n", source, (unsigned long)dest, unsigned(*nbytes));
  const auto* in = static_cast<const uint8_t*>(source);
  uint32_t total = *nbytes, done = 0;
  while (done < total) {
    uint32_t n = std::min(total - done, kPiece);
    std::vector<uint8_t> m{kMsgWrite};
    put_word(m, dest + done);
    put_word(m, n);
    m.insert(m.end(), in + done, in + done + n);
    if (!send(m) || !start_reply()) return resync();
    uint8_t status;
    if (!get(status)) return resync();
    if (status != 0) {
      uint32_t actual;
      if (!get_word(actual)) return resync();
      *nbytes = done + std::min(actual, n);
      return status;
    }
    done += n;
  }
  return RDI_Err_None;
}

int32_t SerialTarget::RDI_CPUread(uint32_t mode, uint32_t mask, uint32_t* values) {
  begin_call();
  // Only bits 0-18 (R0-R14, R15, PC, CPSR, SPSR) travel. One word comes back per set bit, in bit
  // order; for example, mask 0x10003 gives R0, R1 and PC, so values needs room for every set bit.
  mask &= 0x7FFFF;
  std::vector<uint8_t> m{kMsgCPURead, uint8_t(mode)};
  put_word(m, mask);
  if (!send(m) || !start_reply()) return resync();
  uint32_t count = uint32_t(std::popcount(mask));
  for (uint32_t i = 0; i < count; ++i)
    if (!get_word(values[i])) return resync();
  // The values are logged after the status, so a failing status still logs what arrived.
  int32_t status = finish(true);
  log_values("RDI_CPUread: mode=%.8x mask=%.8lx", mode, mask, values, count);
  return status;
}

int32_t SerialTarget::RDI_CPUwrite(uint32_t mode, uint32_t mask, const uint32_t* values) {
  begin_call();
  mask &= 0x7FFFF;
  uint32_t count = uint32_t(std::popcount(mask));
  // Logged before sending, so the log shows the values even when the send fails.
  log_values("RDI_CPUwrite: mode=%.8x mask=%.8lx", mode, mask, values, count);
  std::vector<uint8_t> m{kMsgCPUWrite, uint8_t(mode)};
  put_word(m, mask);
  for (uint32_t i = 0; i < count; ++i) put_word(m, values[i]);
  return simple(m);
}

// Counts the words a mask selects under a coprocessor's description; for the floating-point one,
// mask 0x301 gives 4 + 1 + 1 = 6. Registers past the description or above 31 count nothing.
uint32_t SerialTarget::words_of(uint32_t cpnum, uint32_t mask) const {
  const auto& d = descriptions_[cpnum & 15];
  uint32_t words = 0;
  for (size_t i = 0; i < d.size() && i < 32; ++i)
    if ((mask >> i) & 1) words += d[i];
  return words;
}

int32_t SerialTarget::RDI_CPread(uint32_t cpnum, uint32_t mask, uint32_t* values) {
  begin_call();
  // A coprocessor with no description is unknown.
  if (cpnum > 15 || descriptions_[cpnum].empty()) return RDI_Err_UnknownCoPro;
  const auto& d = descriptions_[cpnum];
  // Registers the description does not have are not asked for: the reply
  // could not be sized.
  if (d.size() < 32) mask &= (1u << d.size()) - 1;
  std::vector<uint8_t> m{kMsgCPRead, uint8_t(cpnum)};
  put_word(m, mask);
  if (!send(m) || !start_reply()) return resync();
  // On coprocessors 1 and 2, a four-word register arrives as the emulator's raw record and is
  // converted into the four RDI words. One-word registers, and every register of other
  // coprocessors, are copied as they come.
  bool fp = cpnum == 1 || cpnum == 2;
  uint32_t k = 0;
  for (size_t i = 0; i < d.size() && i < 32; ++i) {
    if (!((mask >> i) & 1)) continue;
    uint32_t raw[4];
    for (uint32_t w = 0; w < d[i]; ++w) {
      uint32_t v;
      if (!get_word(v)) return resync();
      if (fp && d[i] == 4) raw[w] = v;
      else values[k++] = v;
    }
    if (fp && d[i] == 4) {
      fp_raw_to_rdi(raw, values + k);
      k += 4;
    }
  }
  int32_t status = finish(true);
  if (log_level_ & RDILog_Calls) {
    log("RDI_CPread: CPnum=%.8x mask=%.8lx\n", unsigned(cpnum), (unsigned long)mask);
    for (uint32_t i = 0; i < k; ++i) log("%.8lx ", (unsigned long)values[i]);
    log("\n");
  }
  return status;
}

int32_t SerialTarget::RDI_CPwrite(uint32_t cpnum, uint32_t mask, const uint32_t* values) {
  begin_call();
  if (cpnum > 15 || descriptions_[cpnum].empty()) return RDI_Err_UnknownCoPro;
  const auto& d = descriptions_[cpnum];
  // The same mask limit as RDI_CPread, so the message carries exactly the words the description
  // sizes.
  if (d.size() < 32) mask &= (1u << d.size()) - 1;
  if (log_level_ & RDILog_Calls) log("RDI_CPwrite: CPnum=%.8x mask=%.8lx\n", unsigned(cpnum), (unsigned long)mask);
  std::vector<uint8_t> m{kMsgCPWrite, uint8_t(cpnum)};
  put_word(m, mask);
  bool fp = cpnum == 1 || cpnum == 2;
  uint32_t k = 0;
  for (size_t i = 0; i < d.size() && i < 32; ++i) {
    if (!((mask >> i) & 1)) continue;
    // Floating-point registers are turned back into the raw record form before sending.
    if (fp && d[i] == 4) {
      uint32_t raw[4];
      fp_rdi_to_raw(values + k, raw);
      for (uint32_t w : raw) put_word(m, w);
      k += 4;
    } else {
      for (uint32_t w = 0; w < d[i]; ++w) put_word(m, values[k++]);
    }
  }
  return simple(m);
}

int32_t SerialTarget::RDI_setbreak(uint32_t address, uint32_t type, uint32_t bound, uint32_t* handle) {
  begin_call();
  if (log_level_ & RDILog_Calls)
    log("RDI_setbreak: address=%.8lx type=%d bound=%.8lx ", (unsigned long)address, int(type), (unsigned long)bound);
  std::vector<uint8_t> m{kMsgSetBreak};
  put_word(m, address);
  // Bit 7 of the type byte tells the board to use level-1 handles. A bound word follows only for
  // types 5-7 (IN, OUT, MASK).
  m.push_back(uint8_t(type | (rdi_level_ ? kFlagLevel1 : 0)));
  if (point_has_bound(type)) put_word(m, bound);
  if (!send(m) || !start_reply()) return resync();
  // At level 0 the point is known by its address, which becomes the handle; at level 1 the board
  // sends its own handle before the status. *handle is set only on success.
  uint32_t h = address;
  if (rdi_level_ && !get_word(h)) return resync();
  int32_t status = finish(true);
  if (status == RDI_Err_None) *handle = h;
  if (log_level_ & RDILog_Calls) log("returns handle %.8lx\n", (unsigned long)h);
  return status;
}

int32_t SerialTarget::RDI_clearbreak(uint32_t handle) {
  begin_call();
  if (log_level_ & RDILog_Calls) log("RDI_clearbreak: handle=%.8lx\n", (unsigned long)handle);
  std::vector<uint8_t> m{kMsgClearBreak};
  put_word(m, handle);
  return simple(m);
}

int32_t SerialTarget::RDI_setwatch(uint32_t address, uint32_t type, uint32_t datatype, uint32_t bound,
                                   uint32_t* handle) {
  begin_call();
  if (log_level_ & RDILog_Calls)
    log("RDI_setwatch: address=%.8lx type=%d datatype=%d bound=%.8lx ", (unsigned long)address, int(type),
        int(datatype), (unsigned long)bound);
  std::vector<uint8_t> m{kMsgSetWatch};
  put_word(m, address);
  // As in RDI_setbreak, with the datatype byte after the type.
  m.push_back(uint8_t(type | (rdi_level_ ? kFlagLevel1 : 0)));
  m.push_back(uint8_t(datatype));
  if (point_has_bound(type)) put_word(m, bound);
  if (!send(m) || !start_reply()) return resync();
  uint32_t h = address;
  if (rdi_level_ && !get_word(h)) return resync();
  int32_t status = finish(true);
  if (status == RDI_Err_None) *handle = h;
  if (log_level_ & RDILog_Calls) log("returns handle %.8lx\n", (unsigned long)h);
  return status;
}

int32_t SerialTarget::RDI_clearwatch(uint32_t handle) {
  begin_call();
  if (log_level_ & RDILog_Calls) log("RDI_clearwatch: handle=%.8lx\n", (unsigned long)handle);
  std::vector<uint8_t> m{kMsgClearWatch};
  put_word(m, handle);
  return simple(m);
}

int32_t SerialTarget::RDI_pointinq(uint32_t* address, uint32_t type, uint32_t datatype, uint32_t* bound) {
  begin_call();
  if (log_level_ & RDILog_Calls)
    log("RDI_pointinq: address=%.8lx type=%d datatype=%d bound=%.8lx ", (unsigned long)*address, int(type),
        int(datatype), (unsigned long)*bound);
  // Enquiry exists only at level 1. It reuses the set messages with bit 6 of the type set, and a
  // nonzero datatype selects the watchpoint form.
  if (!rdi_level_) return RDI_Err_Unimplemented;
  std::vector<uint8_t> m{datatype ? kMsgSetWatch : kMsgSetBreak};
  put_word(m, *address);
  m.push_back(uint8_t(type | kPointEnquiry | kFlagLevel1));
  if (datatype) m.push_back(uint8_t(datatype));
  if (point_has_bound(type)) put_word(m, *bound);
  if (!send(m) || !start_reply()) return resync();
  uint32_t a, b;
  // The reply always holds both words; bound is written back only for bounded types.
  if (!get_word(a) || !get_word(b)) return resync();
  int32_t status = finish(true);
  if (status == RDI_Err_None) {
    *address = a;
    if (point_has_bound(type)) *bound = b;
  }
  return status;
}

// Sends the execute or step message, then keeps reading while the board's next byte is
// kServiceRequest, serving each request in place; the first other byte must be kReplyStart. Only
// here does get run with running true, which lets a stop through and drops the reply time-out. At
// level 1 a handle word precedes the status; at level 0 the handle reported is 0xFFFFFFFF.
int32_t SerialTarget::run(const std::vector<uint8_t>& message, uint32_t* handle) {
  if (!send(message)) return resync();
  running_ = true;
  // Allows one stop message per run.
  stop_sent_ = false;
  uint8_t b;
  bool ok;
  while ((ok = get(b, true)) && b == kServiceRequest)
    if (!(ok = serve_request())) break;
  running_ = false;
  if (!ok || b != kReplyStart) return resync();
  uint32_t h = 0xFFFFFFFFu;
  if (rdi_level_ && !get_word(h)) return resync();
  uint8_t status;
  if (!get(status)) return resync();
  if (handle) *handle = h;
  return status;
}

int32_t SerialTarget::RDI_execute(uint32_t* handle) {
  begin_call();
  if (log_level_ & RDILog_Calls) log("RDI_execute\n");
  // The flag byte asks for level-1 handles.
  return run({kMsgExecute, uint8_t(rdi_level_ ? kFlagLevel1 : 0)}, handle);
}

int32_t SerialTarget::RDI_step(uint32_t count, uint32_t* handle) {
  begin_call();
  if (log_level_ & RDILog_Calls) log("RDI_step\n");
  std::vector<uint8_t> m{kMsgStep, uint8_t(rdi_level_ ? kFlagLevel1 : 0)};
  put_word(m, count);
  return run(m, handle);
}

// Fills arg from the bytes that follow a request header. A block whose length byte is at most
// kInlineLimit (32) carries its bytes inline. A larger byte is the length itself, 0xFF means a
// length word follows, and the block's address in board memory comes last. For example, 0x40 and
// an address word name a 64-byte block on the board.
bool SerialTarget::read_arg(uint8_t kind, Arg& arg) {
  arg.kind = kind;
  uint8_t b;
  switch (kind) {
    case kArgByte:
      if (!get(b)) return false;
      arg.value = b;
      return true;
    case kArgWord:
      return get_word(arg.value);
    default: {  // a block
      if (!get(b)) return false;
      if (b <= kInlineLimit) {
        arg.inline_data = true;
        arg.value = b;
        arg.bytes.resize(b);
        for (uint8_t& d : arg.bytes)
          if (!get(d)) return false;
        return true;
      }
      arg.value = b;
      if (b == kLongLength && !get_word(arg.value)) return false;
      return get_word(arg.address);
    }
  }
}

// A request is the SWI word, then a description byte with two bits per argument from the low end,
// ending at a 0 pair or after four, then the arguments; for example, 0x0E is a word, then a block.
// The reply is message 19 with no result, a byte result when the value fits in 8 bits, or a word
// otherwise.
bool SerialTarget::serve_request() {
  uint32_t swi;
  uint8_t description;
  if (!get_word(swi) || !get(description)) return false;
  std::vector<Arg> args;
  for (int i = 0; i < 4; ++i) {
    uint8_t kind = (description >> (2 * i)) & 3;
    if (kind == kArgEnd) break;
    args.emplace_back();
    if (!read_arg(kind, args.back())) return false;
  }
  bool has_result = false;
  uint32_t result = serve(swi, args, has_result);
  std::vector<uint8_t> m{kMsgServiceReply};
  if (!has_result) {
    m.push_back(kResultNone);
  } else if (result <= 0xFF) {
    m.push_back(kResultByte);
    m.push_back(uint8_t(result));
  } else {
    m.push_back(kResultWord);
    put_word(m, result);
  }
  return send(m);
}

uint32_t SerialTarget::serve(uint32_t swi, std::vector<Arg>& args, bool& has_result) {
  Remote remote(*this);
  // Arguments the board did not send read as 0.
  auto value = [&](size_t i) { return i < args.size() ? args[i].value : 0; };
  // A string or block argument as host bytes, fetched from the board when it
  // was not sent inline; at most limit bytes are fetched.
  auto bytes_of = [&](size_t i, uint32_t limit) {
    std::vector<uint8_t> out;
    // A non-block argument gives no bytes, and with limit 0 only inline data gives any; a failed
    // fetch gives none.
    if (i >= args.size() || args[i].kind != kArgBlock) return out;
    if (args[i].inline_data) return args[i].bytes;
    out.resize(std::min(args[i].value, limit));
    if (!remote.read(args[i].address, out.data(), uint32_t(out.size()))) out.clear();
    return out;
  };
  // A name becomes a host copy at address 0, at most kKalmonNameLimit bytes, with BufferMemory
  // supplying the terminating zero.
  auto string_memory = [&](size_t i) { return BufferMemory(bytes_of(i, kKalmonNameLimit)); };
  has_result = true;
  switch (swi) {
    // Characters and strings send back no result.
    case KSWI_PUTCHAR: services_.put_char(value(0)); has_result = false; return 0;
    case KSWI_PUTSTRING: {
      // Streamed: the text may be longer than any name.
      if (!args.empty() && args[0].kind == kArgBlock && !args[0].inline_data) {
        std::vector<uint8_t> piece(kServicePiece);
        for (uint32_t done = 0; done < args[0].value;) {
          uint32_t n = std::min(args[0].value - done, kServicePiece);
          // A failed read ends the text early without reporting an error.
          if (!remote.read(args[0].address + done, piece.data(), n)) break;
          for (uint32_t i = 0; i < n; ++i) services_.put_char(piece[i]);
          done += n;
        }
      } else {
        // Inline text is printed as sent; a missing or non-block argument prints nothing.
        for (uint8_t c : bytes_of(0, 0)) services_.put_char(c);
      }
      has_result = false;
      return 0;
    }
    case KSWI_GETCHAR: return services_.get_char();
    case KSWI_SYSTEM: {
      BufferMemory m = string_memory(0);
      return services_.run_command(m, 0);
    }
    case KSWI_ENVIRONMENT: {
      // Bounded by the program's buffer (when the board gives its size) and
      // the monitor's own line limit.
      uint32_t size = args.size() > 1 ? std::min(value(1), kKalmonCommandLineLimit) : kKalmonCommandLineLimit;
      if (size > 0) {
        std::string text = command_line_.substr(0, size - 1);
        text.push_back('\0');
        remote.write(value(0), text.data(), uint32_t(text.size()));
      }
      has_result = false;
      return 0;
    }
    case KSWI_ERRNO: return services_.error_number();
    case KSWI_TIME: return services_.time_seconds();
    case KSWI_REMOVE: {
      BufferMemory m = string_memory(0);
      return services_.remove_file(m, 0);
    }
    case KSWI_RENAME: {
      // Both names go into one buffer: the old one at 0, a zero, then the new one at second, each
      // cut to half the name limit. For example, old name "a.txt" puts the new name at 6, and its
      // zero comes from past the buffer's end.
      std::vector<uint8_t> both = bytes_of(0, kKalmonNameLimit / 2);
      both.push_back(0);
      uint32_t second = uint32_t(both.size());
      std::vector<uint8_t> to = bytes_of(1, kKalmonNameLimit / 2);
      both.insert(both.end(), to.begin(), to.end());
      BufferMemory m(std::move(both));
      return services_.rename_file(m, 0, second);
    }
    case KSWI_OPEN: {
      BufferMemory m = string_memory(0);
      return services_.open(m, 0, value(1));
    }
    case KSWI_CLOSE: return services_.close(value(0));
    case KSWI_WRITE: {
      // A block left on the board is read by the services through Remote in pieces; inline data is
      // written from a host copy, with its own length as the count.
      if (args.size() > 1 && args[1].kind == kArgBlock && !args[1].inline_data)
        return services_.write(value(0), remote, args[1].address, args[1].value);
      BufferMemory m(bytes_of(1, 0));
      return services_.write(value(0), m, 0, args.size() > 1 ? uint32_t(args[1].bytes.size()) : 0);
    }
    // The data read goes straight into the board's memory at R1.
    case KSWI_READ: return services_.read(value(0), remote, value(1), value(2));
    case KSWI_SEEK: return services_.seek(value(0), value(1));
    case KSWI_LENGTH: return services_.length(value(0));
    case KSWI_ISATTY: return services_.is_terminal(value(0));
    case KSWI_TMPNAME: {
      // The name goes into the program's buffer only when it fits both the
      // buffer (its size argument) and the monitor's 80-byte limit.
      uint32_t size = args.size() > 2 ? std::min(value(2), kTempNameLimit) : kTempNameLimit;
      // The buffer address is passed as r0, so success answers the buffer address and a name that
      // does not fit answers 0.
      return services_.temp_name(remote, value(0), value(1), size, value(0));
    }
    // Unknown SWIs are answered with no result.
    default:
      has_result = false;
      return 0;
  }
}

// first and second are seen as word pointers for every code but Set_Cmdline and DescribeCoPro. The
// message always starts with the code word, though the codes answered on the host side never send
// it.
int32_t SerialTarget::RDI_info(uint32_t code, void* first, void* second) {
  begin_call();
  auto* w1 = static_cast<uint32_t*>(first);
  auto* w2 = static_cast<uint32_t*>(second);
  bool calls = log_level_ & RDILog_Calls;
  std::vector<uint8_t> m{kMsgInfo};
  put_word(m, code);
  switch (code) {
    case RDI_Info_Target: {
      if (calls) log("RDI_Info_Target\n");
      uint32_t a, b;
      if (!send(m) || !start_reply() || !get_word(a) || !get_word(b)) return resync();
      int32_t status = finish(true);
      if (w1) *w1 = a;
      if (w2) *w2 = b;
      return status;
    }
    case RDI_Info_Points:
    case RDI_Info_Step:
    case RDI_Info_MMU:
    case RDIErrorP: {
      if (calls)
        log("%s", code == RDI_Info_Points ? "RDI_Info_Points\n" : code == RDI_Info_Step ? "RDI_Info_Step\n"
                  : code == RDI_Info_MMU  ? "RDI_Info_MMU\n" : "RDIErrorP\n");
      uint32_t a;
      if (!send(m) || !start_reply() || !get_word(a)) return resync();
      int32_t status = finish(true);
      if (w1) *w1 = a;
      return status;
    }
    case RDI_Info_Cycles: {
      if (calls) log("RDI_Info_Cycles\n");
      uint32_t counters[6];
      if (!send(m) || !start_reply()) return resync();
      for (uint32_t& c : counters)
        if (!get_word(c)) return resync();
      int32_t status = finish(true);
      // The board's six counters become twelve words, each a pair of 0 and then the count.
      if (w1)
        for (int i = 0; i < 6; ++i) w1[2 * i] = 0, w1[2 * i + 1] = counters[i];
      return status;
    }
    case RDISignal_Stop:
      if (calls) log("RDISignal_Stop\n");
      // Answered at once; nothing goes on the line from here, and get sends a stop only while a
      // run is waiting.
      request_stop();
      return RDI_Err_None;
    case RDIVector_Catch:
      if (calls) log("RDIVector_Catch %.8lx\n", (unsigned long)(w1 ? *w1 : 0));
      // A null pointer sends the stored value again.
      if (w1) vector_catch_ = *w1;
      put_word(m, vector_catch_);
      return simple(m);
    case RDI_Set_RDI_Level:
      if (calls) log("RDI_Set_RDI_Level %.8lx\n", (unsigned long)(w1 ? *w1 : 0));
      // The board is told the level; rdi_level_ itself is set by RDI_open once this succeeds.
      put_word(m, w1 ? *w1 : 0);
      return simple(m);
    case RDI_Set_Thread:
      if (calls) log("RDI_Set_Thread %.8lx\n", (unsigned long)(w1 ? *w1 : 0xFFFFFFFFu));
      if (!rdi_level_) return RDI_Err_Unimplemented;
      // No pointer means 0xFFFFFFFF.
      put_word(m, w1 ? *w1 : 0xFFFFFFFFu);
      return simple(m);
    case RDI_DescribeCoPro: {
      if (calls) log("RDI_DescribeCoPro\n");
      if (!rdi_level_) return RDI_Err_Unimplemented;
      if (!w1 || *w1 > 15 || !second) return RDI_Err_UnknownCoPro;
      const auto* desc = static_cast<const RDI_CoProDesc*>(second);
      // The message holds the coprocessor number, then eight bytes per entry (lowest and highest
      // as 16-bit values low byte first, size, access, the first two detail bytes), then a closing
      // 0xFF.
      m.push_back(uint8_t(*w1));
      std::vector<uint8_t> sizes;
      for (uint32_t i = 0; i < desc->count; ++i) {
        const RDI_CoProRegDesc& e = desc->entries[i];
        m.push_back(uint8_t(e.lowest));
        m.push_back(uint8_t(e.lowest >> 8));
        m.push_back(uint8_t(e.highest));
        m.push_back(uint8_t(e.highest >> 8));
        m.push_back(e.size_bytes);
        m.push_back(e.access);
        m.push_back(e.detail[0]);
        m.push_back(e.detail[1]);
        // Records each register's size in words for the later CP messages; for example, an entry
        // 0-7 of 16 bytes gives eight registers of four words. Registers in gaps get 0 words, and
        // those above 31 are not kept.
        for (uint32_t r = e.lowest; r <= e.highest && r < 32; ++r) {
          if (sizes.size() <= r) sizes.resize(r + 1, 0);
          sizes[r] = uint8_t(e.size_bytes / 4);
        }
      }
      m.push_back(0xFF);
      int32_t status = simple(m);
      // The table changes only when the board accepts the description.
      if (status == RDI_Err_None) descriptions_[*w1] = sizes;
      return status;
    }
    case RDI_Set_Cmdline: {
      const char* text = static_cast<const char*>(first);
      if (calls) log("RDI_Set_Cmdline %s\n", text ? text : "");
      // Kept for the environment service; the board is not told.
      command_line_ = text ? text : "";
      return RDI_Err_None;
    }
    // Log levels belong to the host side alone; nothing is sent.
    case RDI_Get_Log_Level:
      if (w1) *w1 = log_level_;
      return RDI_Err_None;
    case RDI_Set_Log_Level:
      if (w1) log_level_ = *w1;
      return RDI_Err_None;
    default:
      return RDI_Err_Unimplemented;
  }
}

}  // namespace zel
