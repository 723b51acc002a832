/*
 * Parses condition texts against a small field layout and checks the trees, the result codes and
 * the nesting bound. Accepted texts go through ixcxparse, and render turns the tree into one
 * compact string, so a single comparison covers opcodes, classes, conversions and shape. Refused
 * texts go through both ixcxparse and cndxparse, which must agree on the code. The remaining tests
 * cover where parsing stops, a null layout, and the difference between nesting depth and mere
 * length.
 */
#include <gtest/gtest.h>

#include <string>

#include "isam/expr/cndx_parser.h"
#include "isam/tests/support/expr_fixture.h"

namespace isam::expr {
namespace {

using fixture::render;
using fixture::small_layout;

// In the small layout u is f0 (unsigned), name f1 (text), amount f2
// (signed), rate f3 (real).
TEST(ExprParse, TreesCarryOpcodesClassesAndConversions) {
  // In the expected strings a node reads opcode/class(operands), a field f with its number, and a
  // constant s, u, r or t for signed, unsigned, real or text. Classes are 2 signed, 3 unsigned, 4
  // real and 5 text. The root, 81 to 84, follows the class of the whole expression. Conversion
  // nodes are 6 signed to real, 7 signed to unsigned, 8 unsigned to real, 9 unsigned to signed and
  // 10 real to signed; an underscore marks an operand that was left out.
  struct Case {
    const char* text;
    const char* tree;
  };
  // In "u + 1 > -1" the constant 1 is converted and the sum uses the unsigned opcode 35, yet its
  // result has class 2, so -1 needs no conversion and the comparison is the signed one. Bitwise
  // results keep class 3, as "u & 3" shows. Negation of a constant remains a node, 27 over s1. In
  // the three-argument comparisons node 12 joins the two texts, which leaves the function node
  // with two operands.
  const Case cases[] = {
      // precedence and associativity
      {"amount+amount*amount", "81/2(34/2(f2/2,40/2(f2/2,f2/2)))"},
      {"amount-amount-amount", "81/2(37/2(37/2(f2/2,f2/2),f2/2))"},
      {"!amount==amount", "81/2(55/2(30/2(f2/2),f2/2))"},
      {"amount||amount&&amount|amount^amount&amount==amount<amount+amount*-amount",
       "81/2(77/2(f2/2,73/2(f2/2,69/2(f2/2,71/2(f2/2,67/2(f2/2,55/2(f2/2,49/2(f2/2,34/2(f2/2,"
       "40/2(f2/2,27/2(f2/2)))))))))))"},
      {"(amount)", "81/2(f2/2)"},
      // operand classes and conversions
      {"u == 4294967295", "81/2(56/2(f0/3,u4294967295))"},
      {"u + 1 > -1", "81/2(61/2(35/2(f0/3,7/3(s1)),27/2(s1)))"},
      {"amount < u", "81/2(50/2(7/3(f2/2),f0/3))"},
      {"rate > amount", "81/2(63/2(f3/4,6/4(f2/2)))"},
      {"rate >= u", "81/2(66/2(f3/4,8/4(f0/3)))"},
      {"rate % 2", "83/2(48/4(f3/4,6/4(s2)))"},
      {"u & 3", "82/2(68/3(f0/3,7/3(s3)))"},
      {"amount | 1", "81/2(69/2(f2/2,s1))"},
      {"u ^ u", "82/2(72/3(f0/3,f0/3))"},
      {"u && rate", "81/2(75/2(8/4(f0/3),f3/4))"},
      {"u || 1", "81/2(78/2(f0/3,7/3(s1)))"},
      {"amount && amount", "81/2(73/2(f2/2,f2/2))"},
      // a text operand of && or || is left out
      {"name && 1", "81/2(73/2(_,s1))"},
      {"name || rate", "81/2(77/2(_,10/2(f3/4)))"},
      {"!name", "81/2(33/2(f1/5))"},
      {"!u", "81/2(31/2(f0/3))"},
      {"!rate", "81/2(32/2(f3/4))"},
      {"name", "84/2(f1/5)"},
      {"rate", "83/2(f3/4)"},
      {"u", "82/2(f0/3)"},
      {"~u", "81/2(29/2(9/2(f0/3)))"},
      {"~rate", "81/2(29/2(10/2(f3/4)))"},
      {"-u", "81/2(27/2(9/2(f0/3)))"},
      {"-rate", "83/2(28/4(f3/4))"},
      // functions
      {"strncmp(name, \"ab\", 2)", "81/2(14/2(12/5(f1/5,t\"ab\"),s2))"},
      {"strnicmp(name, name, rate)", "81/2(13/2(12/5(f1/5,f1/5),10/2(f3/4)))"},
      {"memcmp(name, name, u)", "81/2(85/2(12/5(f1/5,f1/5),9/2(f0/3)))"},
      {"strcmp(name, \"x\")", "81/2(16/2(f1/5,t\"x\"))"},
      {"stricmp(\"a\", name)", "81/2(15/2(t\"a\",f1/5))"},
      {"strlen(name)", "81/2(17/2(f1/5))"},
      {"fmod(amount, 2)", "83/2(18/4(6/4(f2/2),6/4(s2)))"},
      {"floor(rate)", "83/2(19/4(f3/4))"},
      {"ceil(u)", "83/2(20/4(8/4(f0/3)))"},
      {"fabs(rate)", "83/2(21/4(f3/4))"},
      {"labs(rate)", "81/2(22/2(10/2(f3/4)))"},
      {"abs(u)", "81/2(23/2(9/2(f0/3)))"},
      {"atol(name)", "81/2(24/2(f1/5))"},
      {"atoi(name)", "81/2(25/2(f1/5))"},
      {"atof(name)", "83/2(26/4(f1/5))"},
      // constants
      {"2147483647", "81/2(s2147483647)"},
      {"2147483648", "82/2(u2147483648)"},
      {"4294967296", "83/2(r4294967296.000000)"},
      {"0x80000000", "81/2(s-2147483648)"},
      {"0x80000000U", "82/2(u2147483648)"},
      {"'\\x41'", "81/2(s65)"},
      {"\"q\"", "84/2(t\"q\")"},
  };
  const FieldCatalog layout = small_layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConditionTree tree;
    // The ASSERT leaves the test on a refused text, because a tree without a root must not reach
    // render.
    ASSERT_EQ(ixcxparse(&layout, c.text, &tree), kParseOK);
    EXPECT_EQ(render(tree, tree.root()), c.tree);
  }
}

// A comma or right parenthesis that no open parenthesis or call claims ends the condition, and the
// rest is not examined, not even the unbalanced "((". A too-long token counts as the end as well.
TEST(ExprParse, StopsAtEndCommaOrRightParenthesis) {
  const FieldCatalog layout = small_layout();
  const std::string long_name(100, 'z');
  const std::string cases[] = {"amount) b", "amount, junk ((", "amount ) )", "amount " + long_name};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ConditionTree tree;
    ASSERT_EQ(ixcxparse(&layout, text, &tree), kParseOK);
    EXPECT_EQ(render(tree, tree.root()), "81/2(f2/2)");
  }
}

// Whatever the reason for refusal, the tree must end up empty and cndxparse must return null.
TEST(ExprParse, RefusedTextsGiveTheirCodeAndNoTree) {
  struct Case {
    std::string text;
    std::int16_t code;
  };
  // Some rows fail because of how the text is split: "1e3" is the number 1 followed by the name
  // e3, two operands side by side. A too-long token after "==" acts as the end and leaves the
  // operator without its right side. The binary bitwise operators take no real operand, although
  // "~rate" is accepted through a conversion. The last row also lacks its closing parentheses, but
  // the depth bound is hit before that can be noticed.
  const Case cases[] = {
      {"", kParseSyntax},
      {"   ", kParseSyntax},
      {"+amount", kParseSyntax},  // there is no unary +
      {"amount =1", kParseSyntax},
      {"amount b", kParseSyntax},
      {"amount (", kParseSyntax},
      {"(amount", kParseSyntax},
      {"(amount, amount)", kParseSyntax},
      {"()", kParseSyntax},
      {"amount +", kParseSyntax},
      {"amount ? 1", kParseSyntax},
      {"1e3", kParseSyntax},
      {"'ab'", kParseSyntax},
      {"\"open", kParseSyntax},
      {"amount == " + std::string(100, 'z'), kParseSyntax},
      // names
      {"nosuch == 1", kParseSyntax},
      {"Amount == 1", kParseSyntax},  // names compare with case
      {"blob == 1", kParseSyntax},    // a type without an expression class
      // types
      {"name + 1", kParseSyntax},
      {"name < \"a\"", kParseSyntax},
      {"name == name", kParseSyntax},
      {"-name", kParseSyntax},
      {"~name", kParseSyntax},
      {"name & 1", kParseSyntax},
      {"rate & 1", kParseSyntax},
      {"rate ^ u", kParseSyntax},
      // function calls
      {"strlen", kParseSyntax},
      {"strlen name", kParseSyntax},
      {"strlen(name", kParseSyntax},
      {"strlen(amount)", kParseSyntax},
      {"strcmp(name)", kParseSyntax},
      {"strcmp(name, name, name)", kParseSyntax},
      {"strcmp(\"a\" \"b\")", kParseSyntax},
      {"strncmp(name, name, name)", kParseSyntax},
      {"abs(name)", kParseSyntax},
      {"fmod(name, 1)", kParseSyntax},
      // nesting
      {std::string(200, '(') + "1" + std::string(200, ')'), kParseTooDeep},
      {std::string(200, '!') + "1", kParseTooDeep},
      {std::string(200, '-') + "1", kParseTooDeep},
      {"strlen(" + std::string(200, '(') + "name", kParseTooDeep},
  };
  const FieldCatalog layout = small_layout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConditionTree tree;
    EXPECT_EQ(ixcxparse(&layout, c.text, &tree), c.code);
    EXPECT_TRUE(tree.empty());
    // Given a value beforehand so that the comparison below never reads an uninitialized variable,
    // even if the call writes nothing.
    std::int16_t code = -1;
    EXPECT_EQ(cndxparse(&layout, c.text, &code), nullptr);
    EXPECT_EQ(code, c.code);
  }
}

// A null layout is allowed: names fail as unknown, while an expression made only of constants
// still parses. The second call reuses the tree of the failed one.
TEST(ExprParse, WithoutLayoutNoFieldResolves) {
  ConditionTree tree;
  EXPECT_EQ(ixcxparse(nullptr, "amount == 1", &tree), kParseSyntax);
  EXPECT_EQ(ixcxparse(nullptr, "1 == 1", &tree), kParseOK);
}

TEST(ExprParse, NestingWithinTheBoundAndLongFlatChainsParse) {
  ConditionTree tree;
  EXPECT_EQ(ixcxparse(nullptr, std::string(100, '(') + "1" + std::string(100, ')'), &tree), kParseOK);

  // Right-nested operators hold pending operands, so they reach the bound
  // sooner than parentheses alone.
  std::string nested;
  // Builds 1+(1+(...1)). Each level leaves a 1 and a plus waiting for the parenthesis to close, so
  // 100 levels exceed the bound that 100 plain parentheses stay within.
  for (int i = 0; i < 100; ++i) nested += "1+(";
  nested += "1" + std::string(100, ')');
  EXPECT_EQ(ixcxparse(nullptr, nested, &tree), kParseTooDeep);

  // A long left-associative chain is deep as a tree but shallow to parse.
  std::string chain = "1";
  for (int i = 0; i < 20000; ++i) chain += "+1";
  ASSERT_EQ(ixcxparse(nullptr, chain, &tree), kParseOK);
  // The exact count also shows that the tree keeps nothing from the earlier parses into it.
  EXPECT_EQ(tree.steps().size(), 40002u);  // 20001 constants, 20000 sums, the truth test
}

}  // namespace
}  // namespace isam::expr
