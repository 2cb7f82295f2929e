// Literal pools end to end: a generated program with thousands of pools
// (LTORG after most blocks, empty pools, pools at the ends of areas, a data
// area between code areas) is assembled, linked and run on the simulator.
// Every integer load stores what it loaded into a results area, which the
// test compares with the values the source asked for; FP loads are skipped
// at run time and checked in memory through the address the program stores.
#include <cstring>
#include <random>
#include <sstream>

#include "objfmt/zif.h"
#include "sim/tests/sim_fixture.h"
#include "support/byte_order.h"
#include "testlib/run_tool.h"

namespace zel::test {
namespace {

// What one result word of the program means.
struct Expect {
  enum class Kind { Value, SingleAt, DoubleAt } kind;
  uint32_t value = 0, value2 = 0;  // the loaded word, or the FP literal's words (high first)
};

struct Generated {
  std::string source;
  std::vector<Expect> results;
  unsigned pools = 0;  // LTORGs and area ends
};

// Values a load may ask for: MOV- and MVN-able ones, arbitrary words, and
// words asked for before (shared with an earlier entry when within reach).
class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint32_t seed) : rng_(seed) {}

  Generated make(unsigned blocks, unsigned areas) {
    out_ << "; generated\n"
            "        AREA |code0|, CODE, READONLY\n"
            "        ENTRY\n"
            "main    MOV     r9, lr\n"
            "        LDR     r10, =results\n";
    unsigned since_pool = 0;
    for (unsigned b = 0; b < blocks; ++b) {
      block(b);
      ++since_pool;
      // Most blocks end in a pool; a run of blocks never outgrows reach.
      if (pick(10) < 6 || since_pool == 6) {
        out_ << "        B       over" << b << "\n        LTORG\n";
        if (pick(8) == 0) out_ << "        LTORG\n";  // a second, always empty
        out_ << "over" << b << "\n";
        ++g_.pools;
        since_pool = 0;
      }
      unsigned area = (b + 1) * areas / blocks;
      if (area != (b * areas) / blocks && area < areas) {
        // The area ends (its pool is placed there); a data area without
        // literals comes between it and the next code area.
        out_ << "        B       start" << area << "\n"
             << "        AREA |gap" << area << "|, DATA\n"
             << "        DCD     " << area << "\n"
             << "        AREA |code" << area << "|, CODE, READONLY\n"
             << "start" << area << "\n";
        ++g_.pools;
        since_pool = 0;
      }
    }
    out_ << "        LDR     r0, =results\n"
            "        MOV     pc, r9\n";
    for (const auto& [name, value] : forward_)
      out_ << name << "     EQU     0x" << std::hex << value << std::dec << "\n";
    out_ << "        AREA |results_area|, DATA\n"
            "results % "
         << 4 * g_.results.size() << "\n        END\n";
    ++g_.pools;
    g_.source = out_.str();
    return std::move(g_);
  }

 private:
  uint32_t pick(uint32_t n) { return uint32_t(rng_() % n); }

  uint32_t value() {
    switch (pick(6)) {
      case 0: return pick(256) << (2 * pick(16));                     // MOV-able
      case 1: return ~(pick(256) << (2 * pick(12)));                  // MVN-able
      case 2:
        if (!earlier_.empty()) {
          uint32_t back = pick(std::min<uint32_t>(40, uint32_t(earlier_.size())));
          return earlier_[earlier_.size() - 1 - back];
        }
        [[fallthrough]];
      default: {
        uint32_t v = uint32_t(rng_());
        earlier_.push_back(v);
        return v;
      }
    }
  }

  void load(unsigned rd, uint32_t v, const std::string& operand) {
    out_ << "        LDR     r" << rd << ", =" << operand << "\n"
         << "        STR     r" << rd << ", [r10], #4\n";
    g_.results.push_back({Expect::Kind::Value, v});
  }

  void block(unsigned b) {
    unsigned loads = pick(5);  // none at all makes empty pools
    for (unsigned i = 0; i < loads; ++i) {
      unsigned rd = pick(9);
      switch (pick(8)) {
        case 0: {  // a value defined only after the loads (unknown in pass 1)
          uint32_t v = value();
          std::string name = "fwd" + std::to_string(forward_.size());
          forward_.emplace_back(name, v);
          load(rd, v, name);
          break;
        }
        case 1: {  // the address of a label beside the load, compared in the program
          std::string label = "here" + std::to_string(b) + "_" + std::to_string(i);
          out_ << label << "\n"
               << "        LDR     r" << rd << ", =" << label << "\n"
               << "        ADR     r11, " << label << "\n"
               << "        SUB     r" << rd << ", r" << rd << ", r11\n"
               << "        STR     r" << rd << ", [r10], #4\n";
          g_.results.push_back({Expect::Kind::Value, 0});
          break;
        }
        case 2: {  // an FP literal, not executed: its instruction's address is stored
          std::string label = "fp" + std::to_string(b) + "_" + std::to_string(i);
          int quarter = int(pick(8001)) - 4000;
          std::ostringstream text;
          text << quarter / 4.0;
          if (text.str().find('.') == std::string::npos) text << ".0";
          bool dbl = pick(2);
          Expect e{dbl ? Expect::Kind::DoubleAt : Expect::Kind::SingleAt};
          if (dbl) {
            double d = quarter / 4.0;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            e.value = uint32_t(bits >> 32);
            e.value2 = uint32_t(bits);
          } else {
            float f = float(quarter / 4.0);
            std::memcpy(&e.value, &f, 4);
          }
          out_ << "        B       " << label << "_done\n"
               << label << "  LDF" << (dbl ? 'D' : 'S') << "    f" << pick(8) << ", =" << text.str() << "\n"
               << label << "_done\n"
               << "        ADR     r11, " << label << "\n"
               << "        STR     r11, [r10], #4\n";
          g_.results.push_back(e);
          break;
        }
        default: {
          uint32_t v = value();
          char operand[16];
          std::snprintf(operand, sizeof operand, "0x%X", unsigned(v));
          load(rd, v, operand);
          break;
        }
      }
    }
  }

  std::mt19937 rng_;
  std::ostringstream out_;
  Generated g_;
  std::vector<uint32_t> earlier_;
  std::vector<std::pair<std::string, uint32_t>> forward_;
};

class LiteralPoolRun : public SimTest {
 public:
  ScratchDir dir_;
};

TEST_F(LiteralPoolRun, EveryLoadOfThousandsOfPoolsGetsItsValue) {
  Generated g = ProgramGenerator(20261213).make(5000, 4);
  ASSERT_GT(g.pools, 2000u);
  dir_.write("pools.s", g.source);
  RunResult as = run_tool(ZEL_TOOL_ZELASM, {dir_.file("pools.s"), "-o", dir_.file("pools.o")});
  ASSERT_EQ(as.status, 0) << as.err;
  RunResult ln = run_tool(ZEL_TOOL_ZELLINK, {"-o", dir_.file("pools"), dir_.file("pools.o")});
  ASSERT_EQ(ln.status, 0) << ln.err;
  std::vector<uint8_t> image = dir_.read_bytes("pools");
  ASSERT_GE(image.size(), zif::kHeaderSize);

  uint32_t base = load32(&image[4 * zif::kWordImageBase], ByteOrder::Little);
  uint32_t n = uint32_t(image.size());
  ASSERT_EQ(target().RDI_write(image.data(), base, &n), 0);
  set_pc(base);
  ASSERT_EQ(execute(), 0);
  ASSERT_EQ(pc(), base + 4 * zif::kWordExit) << "ended at the header's exit";
  uint32_t results = reg(0);
  ASSERT_EQ(reg(10) - results, 4 * g.results.size());

  unsigned wrong = 0;
  for (std::size_t i = 0; i < g.results.size() && wrong < 10; ++i) {
    const Expect& e = g.results[i];
    uint32_t got = peek(results + uint32_t(4 * i));
    if (e.kind == Expect::Kind::Value) {
      if (got != e.value) {
        ++wrong;
        ADD_FAILURE() << "load " << i << ": 0x" << std::hex << got << ", expected 0x" << e.value;
      }
      continue;
    }
    // An LDF from the pc with an immediate word offset.
    uint32_t word = peek(got);
    ASSERT_EQ(word & 0x0E1F0000u, 0x0C1F0000u) << "load " << i << ": " << disassemble(word, got);
    uint32_t offset = 4 * (word & 0xFF);
    uint32_t literal = (word & (1u << 23)) ? got + 8 + offset : got + 8 - offset;
    bool ok = peek(literal) == e.value && (e.kind == Expect::Kind::SingleAt || peek(literal + 4) == e.value2);
    if (!ok) {
      ++wrong;
      ADD_FAILURE() << "FP load " << i << " at 0x" << std::hex << got << ": literal 0x" << peek(literal)
                    << ", expected 0x" << e.value;
    }
  }
}

}  // namespace
}  // namespace zel::test
