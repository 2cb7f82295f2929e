// The names that rewritten definitions list, and comment-safe lists.
#include <gtest/gtest.h>

#include "cdown/params.h"

namespace zel::cdown {
namespace {

// Each case pairs a parameter text with its expected name: pointers, arrays, grouped
// function-pointer declarators and comments around the name all yield the identifier, an empty
// text yields empty, and unbalanced parentheses still yield a word.
TEST(ParameterName, DeclaratorShapes) {
  struct Case {
    const char* parameter;
    const char* name;
  } cases[] = {
      {"int x", "x"},
      {"char *s", "s"},
      {"char **argv", "argv"},
      {"char *argv[]", "argv"},
      {"int m[3][4]", "m"},
      {"int m[N + 1]", "m"},
      {"struct node *next", "next"},
      {"int (*cmp)(int a, int b)", "cmp"},
      {"int (*table)[10]", "table"},
      {"void (*(*get)(int))(char)", "get"},
      {"int count /* of items */", "count"},
      {"/* leading */ unsigned long\n    total", "total"},
      {"int va_alist", "va_alist"},
      {"", ""},
      {"int (*broken", "broken"},
      {"int )(", "int"},
  };
  for (const Case& c : cases) EXPECT_EQ(parameter_name(c.parameter), c.name) << c.parameter;
}

TEST(StripCommentMarkers, RemovesOpenersAndClosers) {
  EXPECT_EQ(strip_comment_markers("int a /* n */, char *b"), "int a  n , char *b");
  EXPECT_EQ(strip_comment_markers("int */a"), "int a");
  EXPECT_EQ(strip_comment_markers("a / * b"), "a / * b");
  EXPECT_EQ(strip_comment_markers("/**/"), "");
}

// A list counts as empty when nothing but blanks, line ends and comments remain; "void" or a lone
// "*" does not.
TEST(EmptyList, OnlyBlanksAndComments) {
  EXPECT_TRUE(is_empty_list(""));
  EXPECT_TRUE(is_empty_list(" \n\t/* int a, int b */ "));
  EXPECT_FALSE(is_empty_list("/* a */ void"));
  EXPECT_FALSE(is_empty_list("*"));
}

}  // namespace
}  // namespace zel::cdown
