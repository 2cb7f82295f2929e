// The serial target against a scripted board: the exact bytes of open and
// level negotiation, resynchronisation after a wrong or missing reply,
// service requests and their replies, the byte log, port mapping, and the
// bounds the host keeps on the board's memory and its own buffers. Then the
// host against the simulated board over a socket pair.
#include "sim/kalmon.h"
#include "sim/serial_protocol.h"
#include "sim/serial_target.h"
#include "sim/tests/encode.h"
#include "sim/tests/serial_board.h"
#include "testlib/run_tool.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <sys/socket.h>
#include <thread>

namespace zel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// "5F 00" -> {0x5F, 0x00}; "w:300" -> the word 300, least significant first;
// "s:text" -> the characters.
Bytes bytes(const std::string& text) {
  Bytes out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(i, end - i);
    i = end + 1;
    if (item.empty()) continue;
    if (item.rfind("w:", 0) == 0) {
      uint32_t w = uint32_t(std::stoul(item.substr(2), nullptr, 0));
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
    } else if (item.rfind("s:", 0) == 0) {
      out.insert(out.end(), item.begin() + 2, item.end());
    } else {
      out.push_back(uint8_t(std::stoul(item, nullptr, 16)));
    }
  }
  return out;
}

Bytes resync_bytes() {
  Bytes b(255, 0x7F);
  b.push_back(0);
  return b;
}

// A board that follows a script: each step waits for exactly the bytes the
// host must send, then answers with its canned reply. A silent board times
// out at once (the target is given a zero reply time-out).
class ScriptLink final : public serial::ByteLink {
 public:
  struct Step {
    Bytes expect;
    Bytes reply;
  };
  void add(const Bytes& expect, const Bytes& reply) { steps_.push_back({expect, reply}); }
  bool send(const uint8_t* data, size_t count) override {
    sent.insert(sent.end(), data, data + count);
    pending_.insert(pending_.end(), data, data + count);
    while (!steps_.empty() && pending_.size() >= steps_.front().expect.size()) {
      const Step& s = steps_.front();
      if (!std::equal(s.expect.begin(), s.expect.end(), pending_.begin())) break;
      pending_.erase(pending_.begin(), pending_.begin() + long(s.expect.size()));
      in_.insert(in_.end(), s.reply.begin(), s.reply.end());
      steps_.pop_front();
    }
    return true;
  }
  int recv(int) override {
    if (in_.empty()) return serial::kLinkTimeout;
    int b = in_.front();
    in_.pop_front();
    return b;
  }
  void set_speed(uint32_t code) override { speeds.push_back(code); }
  void drain() override { in_.clear(); }

  // Bytes the host sent that no step expected, and steps never reached.
  const Bytes& unexpected() const { return pending_; }
  size_t steps_left() const { return steps_.size(); }
  void answer(const Bytes& reply) { in_.insert(in_.end(), reply.begin(), reply.end()); }

  Bytes sent;
  std::vector<uint32_t> speeds;

 private:
  std::deque<Step> steps_;
  Bytes pending_;
  std::deque<uint8_t> in_;
};

// What the target writes to the console and the log.
struct Host {
  HostInterface hi;
  std::string console, log;
  int polls_wanted = 0;
  Host() {
    hi.debug_print = [](void* a, const char* f, va_list args) {
      char b[512];
      std::vsnprintf(b, sizeof b, f, args);
      static_cast<Host*>(a)->log += b;
    };
    hi.debug_arg = this;
    hi.write_char = [](void* a, int c) { static_cast<Host*>(a)->console.push_back(char(c)); };
    hi.poll = [](void* a) {
      auto* h = static_cast<Host*>(a);
      return h->polls_wanted > 0 ? (--h->polls_wanted, 1) : 0;
    };
    hi.host_arg = this;
  }
};

class SerialScript : public ::testing::Test {
 protected:
  SerialScript() {
    auto owned = std::make_unique<ScriptLink>();
    link = owned.get();
    SerialTargetOptions options;
    options.link = std::move(owned);
    options.reply_timeout_ms = 0;
    options.console.out = stderr;
    target = std::make_unique<SerialTarget>(std::move(options));
  }
  // A full open with no byte-order preference, against a board whose target
  // word is t.
  void script_open(uint32_t t) {
    link->add(bytes("7F"), bytes("s:KALMON 20 s:9 00"));
    link->add(bytes("00 0A w:0 00"), bytes("5F 00"));
    link->add(bytes("12 w:0"), bytes("5F w:" + std::to_string(t) + " w:0x4B7A5331 00"));
    if ((t >> 5) & 7) link->add(bytes("12 w:769 w:1"), bytes("5F 00"));
    link->add(bytes("12 w:384 w:0"), bytes("5F 00"));
  }
  int32_t open() {
    RDI_ConfigBlock config;
    return target->RDI_open(10, &config, &host.hi);
  }
  void opened(uint32_t t) {
    script_open(t);
    ASSERT_EQ(open(), 0);
    link->sent.clear();
  }
  Host host;
  ScriptLink* link;
  std::unique_ptr<SerialTarget> target;
};

TEST_F(SerialScript, OpenNegotiatesTheLevel) {
  struct Case {
    uint32_t t;
    int32_t result;
    uint32_t level;
  } cases[] = {{0x00, 0, 0}, {0x20, 0, 1}, {0x120, 0, 1}, {0x220, RDI_Err_IncompatibleLevel, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    SerialScript::SetUp();
    auto owned = std::make_unique<ScriptLink>();
    link = owned.get();
    SerialTargetOptions options;
    options.link = std::move(owned);
    options.reply_timeout_ms = 0;
    target = std::make_unique<SerialTarget>(std::move(options));
    host.console.clear();
    if (c.result == 0) {
      script_open(c.t);
    } else {
      link->add(bytes("7F"), bytes("s:KALMON 20 s:9 00"));
      link->add(bytes("00 0A w:0 00"), bytes("5F 00"));
      link->add(bytes("12 w:0"), bytes("5F w:" + std::to_string(c.t) + " w:0 00"));
    }
    EXPECT_EQ(open(), c.result);
    EXPECT_EQ(host.console, "KALMON 9");
    EXPECT_EQ(link->steps_left(), 0u);
    EXPECT_TRUE(link->unexpected().empty());
    EXPECT_EQ(target->rdi_level(), c.level);
  }
}

TEST_F(SerialScript, OpenSendsByteOrderAndSpeedAndChangesSpeedAfterTheReply) {
  link->add(bytes("7F"), bytes("7F 7F s:NOISE 7F s:KALMON 00"));
  link->add(bytes("00 06 w:0 03"), bytes("5F 00"));
  link->add(bytes("12 w:0"), bytes("5F w:0 w:0 00"));
  link->add(bytes("12 w:384 w:0"), bytes("5F 00"));
  RDI_ConfigBlock config;
  config.byte_order = 1;
  config.line_speed = 3;
  EXPECT_EQ(target->RDI_open(10, &config, &host.hi), 0);
  // A 0x7F in the banner starts the text again.
  EXPECT_EQ(host.console, "KALMON");
  EXPECT_EQ(link->speeds, (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(link->steps_left(), 0u);

  // A reset-only open is the short message, without banner or speed.
  link->sent.clear();
  link->add(bytes("00 05 w:0"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_open(1, &config, &host.hi), 0);
  EXPECT_EQ(link->sent, bytes("00 05 w:0"));
}

TEST_F(SerialScript, WrongOrMissingReplyResynchronises) {
  opened(0);
  // G2: a read answered with "A".
  link->add(bytes("02 w:0x8000 w:4"), bytes("41"));
  uint8_t buffer[4];
  uint32_t n = 4;
  EXPECT_EQ(target->RDI_read(0x8000, buffer, &n), RDI_Err_Reset);
  Bytes expected = bytes("02 w:0x8000 w:4");
  Bytes resync = resync_bytes();
  expected.insert(expected.end(), resync.begin(), resync.end());
  EXPECT_EQ(link->sent, expected);
  EXPECT_EQ(link->speeds.back(), 0u);

  // A board that stops answering half way through a reply.
  link->sent.clear();
  link->add(bytes("04 FF w:0x3"), bytes("5F w:1"));
  uint32_t values[2];
  EXPECT_EQ(target->RDI_CPUread(255, 3, values), RDI_Err_Reset);
  EXPECT_EQ(Bytes(link->sent.end() - 256, link->sent.end()), resync);
}

TEST_F(SerialScript, ReadAndWriteGoInPiecesAndAFailedPieceNeverOverrunsTheBuffer) {
  opened(0);
  Bytes first(256, 0xAB);
  Bytes reply = bytes("5F");
  reply.insert(reply.end(), first.begin(), first.end());
  reply.push_back(0);
  link->add(bytes("02 w:0x8000 w:256"), reply);
  // The second piece fails; the board claims more than was asked.
  Bytes second = bytes("5F");
  second.insert(second.end(), 10, 0xCD);
  Bytes tail = bytes("05 w:0x1000");
  second.insert(second.end(), tail.begin(), tail.end());
  link->add(bytes("02 w:0x8100 w:10"), second);
  std::vector<uint8_t> buffer(266 + 8, 0xEE);
  uint32_t n = 266;
  EXPECT_EQ(target->RDI_read(0x8000, buffer.data(), &n), RDI_Err_DataAbort);
  EXPECT_EQ(n, 266u);
  EXPECT_EQ(buffer[255], 0xAB);
  EXPECT_EQ(buffer[256], 0xCD);
  EXPECT_EQ(buffer[266], 0xEE);  // guard untouched

  link->add(bytes("03 w:0x9000 w:2 01 02"), bytes("5F 05 w:1"));
  uint8_t data[2] = {1, 2};
  n = 2;
  EXPECT_EQ(target->RDI_write(data, 0x9000, &n), RDI_Err_DataAbort);
  EXPECT_EQ(n, 1u);
}

TEST_F(SerialScript, PointsCarryHandlesOnlyAtLevelOne) {
  opened(0);
  uint32_t handle = 0;
  link->add(bytes("0A w:0x8004 00"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_setbreak(0x8004, 0, 0, &handle), 0);
  EXPECT_EQ(handle, 0x8004u);
  uint32_t address = 0x8004, bound = 0;
  EXPECT_EQ(target->RDI_pointinq(&address, 0, 0, &bound), RDI_Err_Unimplemented);

  SetUp();
  auto owned = std::make_unique<ScriptLink>();
  link = owned.get();
  SerialTargetOptions options;
  options.link = std::move(owned);
  options.reply_timeout_ms = 0;
  target = std::make_unique<SerialTarget>(std::move(options));
  opened(0x20);
  link->add(bytes("0A w:0x8000 85 w:0x10"), bytes("5F w:7 00"));
  EXPECT_EQ(target->RDI_setbreak(0x8000, 5, 0x10, &handle), 0);
  EXPECT_EQ(handle, 7u);
  link->add(bytes("0B w:7"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_clearbreak(7), 0);
  link->add(bytes("10 80"), bytes("5F w:7 8F"));
  EXPECT_EQ(target->RDI_execute(&handle), RDI_Err_BreakpointReached);
  EXPECT_EQ(handle, 7u);
  link->add(bytes("0C w:0x9000 C0 04"), bytes("5F w:0x9000 w:0 00"));
  address = 0x9000;
  EXPECT_EQ(target->RDI_pointinq(&address, 0, 4, &bound), 0);
  EXPECT_EQ(link->steps_left(), 0u);
}

TEST_F(SerialScript, ServiceRequestsAreServedAndAnswered) {
  opened(0);
  ScratchDir dir;
  dir.write("a_file_of_three_hundred_bytes", std::string(300, 'x'));
  std::string name = dir.file("a_file_of_three_hundred_bytes");
  ASSERT_GT(name.size(), 32u);
  // G3: open ":tt" inline; then open a long name fetched from the board's
  // memory, ask its length (300: a word), and an unknown SWI.
  link->add(bytes("10 00"), bytes("21 w:0x66 0B 03 3A 74 74 w:4"));
  Bytes request = bytes("21 w:0x66 0B");
  request.push_back(uint8_t(name.size()));
  Bytes tail = bytes("w:0x9000 w:0");
  request.insert(request.end(), tail.begin(), tail.end());
  link->add(bytes("13 01 01"), request);
  Bytes read_reply = bytes("5F");
  read_reply.insert(read_reply.end(), name.begin(), name.end());
  read_reply.push_back(0);
  link->add(bytes("02 w:0x9000 w:" + std::to_string(name.size())), read_reply);
  link->add(bytes("13 01 02"), bytes("21 w:0x6C 02 w:2"));
  link->add(bytes("13 02 w:300"), bytes("21 w:0x99 00"));
  link->add(bytes("13 00"), bytes("21 w:0 01 41"));
  link->add(bytes("13 00"), bytes("5F 00"));
  uint32_t handle = 0;
  EXPECT_EQ(target->RDI_execute(&handle), 0);
  EXPECT_EQ(handle, 0xFFFFFFFFu);
  EXPECT_EQ(host.console, "KALMON 9A");
  EXPECT_EQ(link->steps_left(), 0u);
  EXPECT_TRUE(link->unexpected().empty()) << link->unexpected().size();
}

TEST_F(SerialScript, ServicesNeverWriteBeyondTheProgramsBuffers) {
  opened(0);
  uint32_t handle;
  // A temporary name into a 4-byte buffer: nothing written, result 0.
  link->add(bytes("10 00"), bytes("21 w:0x6F 2A w:0x9000 w:1 w:4"));
  link->add(bytes("13 01 00"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_execute(&handle), 0);
  EXPECT_EQ(link->steps_left(), 0u);

  // The command line is cut to the program's buffer.
  const char* line = "abcdefgh";
  EXPECT_EQ(target->RDI_info(RDI_Set_Cmdline, const_cast<char*>(line), nullptr), 0);
  link->add(bytes("10 00"), bytes("21 w:0x10 0A w:0xF00 w:4"));
  link->add(bytes("03 w:0xF00 w:4 61 62 63 00"), bytes("5F 00"));
  link->add(bytes("13 00"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_execute(&handle), 0);
  EXPECT_EQ(link->steps_left(), 0u);
  EXPECT_TRUE(link->unexpected().empty());
}

TEST_F(SerialScript, StopGoesOutBetweenMessagesOnly) {
  opened(0);
  uint32_t handle;
  // Asked before the run: the stop follows the whole execute message.
  target->request_stop();
  link->add(bytes("10 00 12 w:256"), bytes("5F 93"));
  EXPECT_EQ(target->RDI_execute(&handle), RDI_Err_UserInterrupt);
  EXPECT_EQ(link->sent, bytes("10 00 12 w:256"));

  // Asked by the host's poll while a service is being answered: the whole
  // service reply goes first, and the stop is sent once.
  link->sent.clear();
  host.polls_wanted = 5;
  link->add(bytes("10 00 12 w:256"), bytes("21 w:0x60 00"));
  link->add(bytes("13 01 00"), bytes("5F 93"));
  EXPECT_EQ(target->RDI_execute(&handle), RDI_Err_UserInterrupt);
  EXPECT_EQ(link->sent, bytes("10 00 12 w:256 13 01 00"));
}

TEST_F(SerialScript, ByteLogShowsEveryByte) {
  opened(0);
  uint32_t level = RDILog_Bytes | RDILog_Calls;
  target->RDI_info(RDI_Set_Log_Level, &level, nullptr);
  link->add(bytes("01"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_close(), 0);
  EXPECT_EQ(host.log, "\nRDI_close\n>01 <5f <00 ");
}

TEST_F(SerialScript, CoprocessorsNeedADescriptionAndFloatsAreConverted) {
  opened(0);
  uint32_t values[8];
  EXPECT_EQ(target->RDI_CPread(4, 1, values), RDI_Err_UnknownCoPro);
  // F0 as a double (w3 bits 31-29 = 3), then the FPSR; bits beyond the
  // description are not asked for.
  link->add(bytes("06 01 w:0x101"), bytes("5F w:0x3FF00000 w:0 w:0 w:0x60000000 w:0x1234 00"));
  EXPECT_EQ(target->RDI_CPread(1, 0x80000101, values), 0);
  EXPECT_EQ(std::vector<uint32_t>(values, values + 5), (std::vector<uint32_t>{1, 0x3FF00000, 0, 0, 0x1234}));
  link->add(bytes("07 01 w:1 w:0x3FF00000 w:0 w:0 w:0x60000000"), bytes("5F 00"));
  EXPECT_EQ(target->RDI_CPwrite(1, 1, values), 0);
  EXPECT_EQ(link->steps_left(), 0u);
}

TEST(SerialTimeout, ASilentBoardCountsAsALostReply) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  serial::FdLink board(fds[1], true);
  SerialTargetOptions options;
  options.link = std::make_unique<serial::FdLink>(fds[0], true);
  options.reply_timeout_ms = 100;
  SerialTarget target(std::move(options));
  uint8_t buffer[4];
  uint32_t n = 4;
  EXPECT_EQ(target.RDI_read(0x8000, buffer, &n), RDI_Err_Reset);
  Bytes heard;
  for (int b; (b = board.recv(0)) >= 0;) heard.push_back(uint8_t(b));
  Bytes expected = bytes("02 w:0x8000 w:4");
  Bytes resync = resync_bytes();
  expected.insert(expected.end(), resync.begin(), resync.end());
  EXPECT_EQ(heard, expected);
}

TEST(SerialPort, NumbersMapToDevices) {
  struct Case {
    uint32_t port;
    const char* device;
  } cases[] = {{0, "/dev/ttyS0"}, {1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {0x3F8, "/dev/ttyS0"},
               {0x2F8, "/dev/ttyS1"}, {0x3E8, "/dev/ttyS2"}, {0x2E8, "/dev/ttyS3"}, {5, ""}};
  for (const auto& c : cases) EXPECT_EQ(serial::serial_device_for_port(c.port), c.device) << c.port;
}

// The host against the simulated board, over a socket pair.
class SerialBoardPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    board_link = std::make_unique<serial::FdLink>(fds[1], true);
    board = std::make_unique<SerialBoard>(*board_link);
    board_thread = std::thread([this] { board->serve(); });
    SerialTargetOptions options;
    options.link = std::make_unique<serial::FdLink>(fds[0], true);
    options.reply_timeout_ms = 5000;
    target = std::make_unique<SerialTarget>(std::move(options));
  }
  void TearDown() override {
    target.reset();  // closes the host's end: the board's serve() returns
    board_thread.join();
  }
  void load(std::initializer_list<uint32_t> words, std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> image;
    for (uint32_t w : words)
      for (int k = 0; k < 4; ++k) image.push_back(uint8_t(w >> (8 * k)));
    image.insert(image.end(), data.begin(), data.end());
    uint32_t n = uint32_t(image.size());
    ASSERT_EQ(target->RDI_write(image.data(), 0x8000, &n), 0);
    uint32_t pc = 0x8000;
    ASSERT_EQ(target->RDI_CPUwrite(RDIMode_Curr, RDIReg_PC, &pc), 0);
  }
  Host host;
  std::unique_ptr<serial::FdLink> board_link;
  std::unique_ptr<SerialBoard> board;
  std::thread board_thread;
  std::unique_ptr<SerialTarget> target;
};

TEST_F(SerialBoardPair, RunsAProgramWithBreakpointsStepsAndConsoleOutput) {
  RDI_ConfigBlock config;
  EXPECT_EQ(target->RDI_open(10, &config, &host.hi), RDI_Err_LittleEndian);
  EXPECT_EQ(host.console, board->banner());
  EXPECT_EQ(target->rdi_level(), 1u);
  host.console.clear();
  // r0 = 'h'; putchar; r0 = 'i'; putchar; write string at 0x8100 (long: by
  // address); exit.
  std::string text(40, 'z');
  text += "\n";
  std::vector<uint8_t> data(0x100 - 8 * 4, 0);
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
  load({mov_imm(0, 'h'), swi(KSWI_PUTCHAR), mov_imm(0, 'i'), swi(KSWI_PUTCHAR), mov_imm(0, 0x8100),
        swi(KSWI_PUTSTRING), swi(KSWI_EXIT), 0},
       data);
  uint32_t handle = 0, point = 0;
  ASSERT_EQ(target->RDI_setbreak(0x8008, 0, 0, &point), 0);
  EXPECT_EQ(target->RDI_execute(&handle), RDI_Err_BreakpointReached);
  EXPECT_EQ(handle, point);
  EXPECT_EQ(host.console, "h");
  uint32_t pc;
  ASSERT_EQ(target->RDI_CPUread(RDIMode_Curr, RDIReg_PC, &pc), 0);
  EXPECT_EQ(pc, 0x8008u);
  ASSERT_EQ(target->RDI_clearbreak(point), 0);
  EXPECT_EQ(target->RDI_step(1, &handle), 0);
  uint32_t r0;
  ASSERT_EQ(target->RDI_CPUread(RDIMode_Curr, 1, &r0), 0);
  EXPECT_EQ(r0, uint32_t('i'));
  EXPECT_EQ(target->RDI_execute(&handle), 0);
  EXPECT_EQ(host.console, "hi" + text);
  uint32_t counters[12];
  EXPECT_EQ(target->RDI_info(RDI_Info_Cycles, counters, nullptr), 0);
  EXPECT_EQ(counters[0], 0u);
  EXPECT_GT(counters[1], 0u);
}

TEST_F(SerialBoardPair, ProgramFilesAreTheHostsAndAStopEndsALoop) {
  RDI_ConfigBlock config;
  config.byte_order = 0;
  ASSERT_EQ(target->RDI_open(10, &config, &host.hi), 0);
  ScratchDir dir;
  std::string name = dir.file("out.txt");
  std::vector<uint8_t> data(0x100 - 12 * 4, 0);
  data.insert(data.end(), name.begin(), name.end());
  data.push_back(0);
  data.resize(data.size() + (0x200 - 0x100 - name.size() - 1), 0);
  std::string body = "written over the line";
  data.insert(data.end(), body.begin(), body.end());
  // open(name, 5) -> r4; write(r4, 0x8200, n); close(r4); then loop for ever.
  load({mov_imm(0, 0x8100), mov_imm(1, 5), swi(KSWI_OPEN), mov_reg(4, 0), mov_imm(1, 0x8200),
        mov_imm(2, uint32_t(body.size())), swi(KSWI_WRITE), mov_reg(0, 4), swi(KSWI_CLOSE), 0xEAFFFFFE, 0, 0},
       data);
  uint32_t handle, point;
  ASSERT_EQ(target->RDI_setbreak(0x8024, 0, 0, &point), 0);
  EXPECT_EQ(target->RDI_execute(&handle), RDI_Err_BreakpointReached);
  EXPECT_EQ(dir.read("out.txt"), body);
  ASSERT_EQ(target->RDI_clearbreak(point), 0);
  // The loop runs until the host's poll asks for a stop.
  host.polls_wanted = 1;
  EXPECT_EQ(target->RDI_execute(&handle), RDI_Err_UserInterrupt);
  ASSERT_EQ(target->RDI_CPUread(RDIMode_Curr, RDIReg_PC, &handle), 0);
  EXPECT_EQ(handle, 0x8024u);
}

}  // namespace
}  // namespace zel::test
