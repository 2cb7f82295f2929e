// The dynamic macros of command lines, over nodes built by the reader.
#include <gtest/gtest.h>

#include "make/make_plan.h"
#include "make/make_reader.h"
#include "make/make_tables.h"

namespace zel::make {
namespace {

TEST(DynamicMacros, Forms) {
  MakeContext ctx;
  ASSERT_TRUE(read_makefile(ctx, "x.obj: x.c defs.h\ndata.dat:\nsub/y.c: a\n"));
  NodeId x = find_node(ctx, "x.obj"), data = find_node(ctx, "data.dat"), y = find_node(ctx, "sub/y.c");
  struct Case {
    NodeId node;
    const char* line;
    const char* expected;
  } cases[] = {
      {x, "cc $< -o $@", "cc x.c -o x.obj"},
      {x, "[$?]", "[x.c defs.h]"},
      {x, "$* $*.lst", "x x.lst"},
      {data, "$* $*.o $<", "data.dat data.o data.dat"},  // .dat is no known suffix
      {y, "$* $*.obj", "sub/y sub/y.obj"},
      {x, "$$HOME $$$@ a$ $x $(", "$HOME $x.obj a$ $x $("},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_dynamic(ctx, c.node, c.node == x ? "x.c defs.h" : "", c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace zel::make
