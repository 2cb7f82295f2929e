// Unit tests of linker internals: numbers and the symbol table.
#include <gtest/gtest.h>

#include "link/options.h"
#include "link/symbols.h"

namespace zel::link {
namespace {

// Each case gives the text, whether parse_number accepts it, and the value it must yield. For
// example, "4095M" is 4095·2^20 = 0xFFF00000 and still fits in 32 bits, while "4096M" is 2^32 and
// is refused, like "0x100000000". Suffixes work in either case but only once ("1KK" fails), and a
// bare "0x" is accepted as 0.
TEST(Numbers, FormsLimitsAndSuffixes) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"", true, 0},          {"0x10", true, 16},        {"&ff", true, 255},          {"12", true, 12},
      {"4K", true, 4096},     {"2m", true, 0x200000},    {"4095M", true, 0xFFF00000}, {"4096M", false, 0},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu}, {"0x100000000", false, 0}, {"12Q", false, 0}, {"1KK", false, 0},
      {"0x", true, 0},        {"-1", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(parse_number(c.text, v), c.ok) << c.text;
    // On refusal only the return value is checked, so whatever parse_number leaves in v then is
    // not part of what is tested.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The No-case reference is found by "Foo" and by "FOO". The local "foo" is never what find_global
// returns. A plain global "Bar" is found by "bar" only when find_global is passed true.
TEST(SymbolTable, CaseRulesForGlobals) {
  SymbolTable t;
  Symbol ref;
  ref.name = "Foo";
  ref.attributes = 2 | 0x8;  // No-case reference
  SymbolId id = t.add(ref);
  Symbol local;
  local.name = "foo";
  local.local = true;
  t.add(local);
  EXPECT_EQ(t.find_global("Foo", false), id);
  EXPECT_EQ(t.find_global("FOO", false), id);  // meets the No-case reference
  Symbol plain;
  plain.name = "Bar";
  plain.attributes = 2;
  SymbolId bar = t.add(plain);
  EXPECT_EQ(t.find_global("bar", false), kNoSymbol);
  EXPECT_EQ(t.find_global("bar", true), bar);
}

}  // namespace
}  // namespace zel::link
