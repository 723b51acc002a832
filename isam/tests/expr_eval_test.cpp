/*
 * Checks the evaluation of condition expressions, from source text to a typed result or an error
 * code. Most tests pass a text through the fixture's evaluate and compare the parse code, the
 * evaluation code, the result class and the value. Others parse once with ixcxparse and call
 * cndxeval themselves, to watch the answer, the code and the stack, or to run one tree over
 * several records. The last evaluator tests build trees by hand, to reach opcodes and failures
 * that parsed text does not give. Field tests pair a FieldCatalog with raw record bytes, where the
 * place of a field can depend on the contents of those before it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "isam/expr/cndx_eval.h"
#include "isam/expr/cndx_parser.h"
#include "isam/tests/support/expr_fixture.h"

namespace isam::expr {
namespace {

using fixture::evaluate;
using fixture::Outcome;
using fixture::small_layout;
using fixture::small_record;

constexpr std::int16_t S = kClassSigned;
constexpr std::int16_t U = kClassUnsigned;

struct IntCase {
  const char* text;
  std::int16_t cls;
  std::int64_t value;  // compared as the 32 bits of the result
  // A row that names another code expects a failure, and its cls and value are then not compared.
  std::int16_t code = kEvalOK;
};

void expect_ints(const std::vector<IntCase>& cases) {
  const FieldCatalog layout = small_layout();
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = evaluate(c.text, &layout);
    // A fatal check in a helper returns from the helper, so the first text that does not parse
    // ends the rest of its table.
    ASSERT_EQ(o.parse, kParseOK);
    EXPECT_EQ(o.eval, c.code);
    if (c.code != kEvalOK) continue;
    EXPECT_EQ(o.cls, c.cls);
    // Both sides are taken as 32 unsigned bits, so an expected -1 matches 0xFFFFFFFF and signed
    // and unsigned rows share one comparison. The class check above tells them apart.
    EXPECT_EQ(o.u, static_cast<std::uint32_t>(c.value));
  }
}

TEST(ExprEval, PrecedenceAndAssociativity) {
  // Each text gives a different value if grouped the wrong way, or pins a plain result. In 1 | 2 ^
  // 3 & 6 the & goes first: 3 & 6 is 2, 2 ^ 2 is 0, 1 | 0 is 1. In 6 & 3 == 3 the comparison goes
  // first, leaving 6 & 1, which is 0. A unary operator binds tighter than +, so !0 + 1 is 2.
  expect_ints({
      {"1 + 2 * 3", S, 7},
      {"(1 + 2) * 3", S, 9},
      {"10 - 4 - 3", S, 3},
      {"100 / 10 / 5", S, 2},
      {"2 * 3 % 4", S, 2},
      {"2 + 3 * 4 - 10 / 5", S, 12},
      {"1 | 2 ^ 3 & 6", S, 1},
      {"6 & 3 == 3", S, 0},
      {"1 || 0 && 0", S, 1},
      {"(1 || 0) && 0", S, 0},
      {"1 < 2 == 1", S, 1},
      {"1 + 2 < 3 + 4", S, 1},
      {"-2 * 3", S, -6},
      {"!0 + 1", S, 2},
      {"--5", S, 5},
      {"~0", S, -1},
      {"!5", S, 0},
  });
}

TEST(ExprEval, SignedArithmeticWrapsAndTruncates) {
  // Results wrap modulo 2^32, so 65536 * 65536 is 0. Division truncates toward zero and the
  // remainder takes the sign of the left operand. A hex constant without U is signed even with the
  // top bit set: 0x80000000 is INT32_MIN. Dividing that by -1 has no 32-bit answer and is
  // undefined in C++, so the evaluator has to give INT32_MIN and remainder 0 without doing the
  // plain division.
  expect_ints({
      {"2147483647 + 1", S, INT32_MIN},
      {"-2147483647 - 2", S, INT32_MAX},
      {"65536 * 65536", S, 0},
      {"-7 / 2", S, -3},
      {"7 / -2", S, -3},
      {"-7 % 2", S, -1},
      {"7 % -2", S, 1},
      {"0x80000000 / -1", S, INT32_MIN},
      {"0x80000000 % -1", S, 0},
      {"5 % -1", S, 0},
      {"-0x80000000", S, INT32_MIN},
      {"0xFFFFFFFF == -1", S, 1},
      {"-1 < 1", S, 1},
      {"3 >= 3", S, 1},
      {"3 <= 2", S, 0},
      {"3 != 2", S, 1},
      {"2 > 3", S, 0},
      {"5 ^ 3", S, 6},
  });
}

TEST(ExprEval, UnsignedArithmeticGivesSignedResults) {
  // One unsigned operand makes the operation unsigned, but arithmetic hands its result on as
  // signed. So 0U - 1 is -1 and not above 0, while comparing it with 0U converts it back to
  // 4294967295. The binary operators |, & and ^ keep the unsigned class; ~ does not. A decimal
  // constant too big for 31 bits is unsigned without a U: 3000000000 % 7 is 4. The product
  // 3000000000U * 2 is 6000000000 - 4294967296 = 1705032704.
  expect_ints({
      {"0xFFFFFFFFU + 1", S, 0},
      {"4294967295 + 1", S, 0},
      {"0U - 1", S, -1},
      {"0U - 1 > 0", S, 0},  // the difference is signed
      {"0U - 1 > 0U", S, 1},
      {"-1 < 1U", S, 0},     // -1 converts to 4294967295
      {"4294967295U / 2", S, 2147483647},
      {"3000000000 / 3", S, 1000000000},
      {"3000000000 % 7", S, 4},
      {"3000000000U * 2", S, 1705032704},
      {"0xFFFFFFFFU > 1", S, 1},
      {"-3000000000", S, 1294967296},
      {"~0U", S, -1},
      {"0xF0U | 0x0F", U, 255},
      {"0xFFU & 0x0F", U, 15},
      {"0xFFU ^ 1", U, 254},
      {"1U && 0", S, 0},
      {"0U || 2", S, 1},
  });
}

TEST(ExprEval, RealsAndConversionsToIntegers) {
  // A real is truncated before an integer operation: ~2.9 becomes ~2, which is -3. Out of range it
  // is clamped, and NaN becomes INT32_MIN. An unsigned integer is not clamped but reread as
  // signed, so abs(3000000000) sees -1294967296 and gives 1294967296.
  expect_ints({
      {"2.5 > 2", S, 1},
      {"2.5 == 2.5", S, 1},
      {"1.0 != 1", S, 0},
      {"0.5 < 0.25", S, 0},
      {"1.0 <= 1", S, 1},
      {"1.0 >= 2", S, 0},
      {"1.5 && 0", S, 0},
      {"0.0 || 0.5", S, 1},
      {"!0.0", S, 1},
      {"~2.9", S, -3},
      {"labs(-7.9)", S, 7},
      {"abs(10000000000.0)", S, INT32_MAX},   // held to the signed range
      {"abs(-10000000000.0)", S, INT32_MIN},  // and INT32_MIN stays itself
      {"labs(atof(\"nan\"))", S, INT32_MIN},
      {"abs(-5)", S, 5},
      {"labs(4)", S, 4},
      {"abs(0x80000000)", S, INT32_MIN},
      {"abs(3000000000)", S, 1294967296},
  });

  struct RealCase {
    const char* text;
    double value;
  };
  // An integer operand is widened by its own class, so 0xFFFFFFFFU + 0.0 is 4294967295.0 and not
  // -1.0. A decimal constant that does not fit 32 bits, such as 4294967296, is real from the
  // start. On reals % works like fmod and keeps the sign of the left operand.
  const RealCase reals[] = {
      {"1.5 + 2", 3.5},
      {"1 - 0.25", 0.75},
      {"2.5 * 4", 10.0},
      {"7.0 / 2", 3.5},
      {"1 / 2.0", 0.5},
      {"-1.5", -1.5},
      {"7.5 % 2", 1.5},
      {"-7.5 % 2", -1.5},
      {"1.0e3", 1000.0},
      {"2.5E-1", 0.25},
      {".5 + 1.", 1.5},
      {"4294967296", 4294967296.0},
      {"2147483648 + 0.5", 2147483648.5},
      {"0xFFFFFFFFU + 0.0", 4294967295.0},
      {"-2147483648 + 0.0", -2147483648.0},
      {"fmod(7, 3)", 1.0},
      {"fmod(-7.5, 2)", -1.5},
      {"floor(2.5)", 2.0},
      {"floor(-2.5)", -3.0},
      {"ceil(2.1)", 3.0},
      {"ceil(-2.1)", -2.0},
      {"fabs(-3)", 3.0},
      {"fabs(3000000000)", 3000000000.0},
      {"atof(\"2.5\")", 2.5},
      {"atof(\" -1e2\")", -100.0},
      {"atof(\"x\")", 0.0},
  };
  for (const RealCase& c : reals) {
    SCOPED_TRACE(c.text);
    const Outcome o = evaluate(c.text);
    ASSERT_EQ(o.parse, kParseOK);
    ASSERT_EQ(o.eval, kEvalOK);
    EXPECT_EQ(o.cls, kClassReal);
    EXPECT_DOUBLE_EQ(o.r, c.value);
  }
}

TEST(ExprEval, DivisionByZeroAndMissingOperands) {
  // A zero divisor is an error for reals too, instead of giving infinity or NaN. A failure in an
  // inner node ends the whole evaluation, as in 1 + 1 / 0. The text operand in 1 || "t" fails
  // although the left side is already true.
  expect_ints({
      {"1 / 0", S, 0, kEvalDivideByZero},
      {"1 % 0", S, 0, kEvalDivideByZero},
      {"1U / 0", S, 0, kEvalDivideByZero},
      {"1U % 0U", S, 0, kEvalDivideByZero},
      {"1 / (2 - 2)", S, 0, kEvalDivideByZero},
      {"1 + 1 / 0", S, 0, kEvalDivideByZero},
      {"1.0 / 0", S, 0, kEvalDivideByZero},
      {"1.0 % 0", S, 0, kEvalDivideByZero},
      {"fmod(1, 0)", S, 0, kEvalDivideByZero},
      // a text operand of && or || parses and fails each evaluation
      {"\"t\" && 1", S, 0, kEvalBadNode},
      {"1 || \"t\"", S, 0, kEvalBadNode},
      {"name && 1", S, 0, kEvalBadNode},
  });
}

TEST(ExprEval, CharactersTextsAndTextFunctions) {
  // Escapes differ from C: '\0' is the digit 0 (48), \N equals \n, and \x takes at most two
  // digits, so \x414 is A followed by 4. In \xgA the g vanishes and A alone is left. Because
  // strcmp looks at length first, "b" sorts before "aa". In strncmp("ab", "abc", 3) the third step
  // sets the end of "ab", a zero, against c and gives -1; with a count of 2 that step is not
  // reached and the answer is 0. A real count is truncated, so 1.9 compares one byte.
  expect_ints({
      {"'A'", S, 65},
      {"'\\0'", S, 48},
      {"'\\n'", S, 10},
      {"'\\x41'", S, 65},
      {"'\\t' + 'a'", S, 106},
      {"!\"\"", S, 0},  // a text constant always has an address
      {"strlen(\"hello\")", S, 5},
      {"strlen(\"\")", S, 0},
      {"strlen(\"a\\tb\")", S, 3},
      {"strlen(\"\\x4gZ\")", S, 2},
      {"strlen(\"ab\\x00cd\")", S, 2},
      {"strcmp(\"\\x41\", \"A\")", S, 0},
      {"strcmp(\"\\xgA\", \"A\")", S, 0},
      {"strcmp(\"\\N\", \"\\n\")", S, 0},
      {"strcmp(\"\\x414\", \"A4\")", S, 0},
      // strcmp: length first, then signed bytes
      {"strcmp(\"b\", \"aa\")", S, -1},
      {"strcmp(\"aa\", \"b\")", S, 1},
      {"strcmp(\"abc\", \"abd\")", S, -1},
      {"strcmp(\"abc\", \"abc\")", S, 0},
      {"strcmp(\"\\x80\", \"a\")", S, -1},
      {"strcmp(\"abc\", \"ABC\")", S, 1},
      {"stricmp(\"abc\", \"ABC\")", S, 0},
      {"stricmp(\"abc\", \"ABD\")", S, -1},
      {"stricmp(\"b\", \"AA\")", S, -1},
      // strncmp: the byte just past the shorter text takes part
      {"strncmp(\"abcd\", \"abce\", 3)", S, 0},
      {"strncmp(\"abcd\", \"abce\", 4)", S, -1},
      {"strncmp(\"ab\", \"abc\", 3)", S, -1},
      {"strncmp(\"ab\", \"abc\", 2)", S, 0},
      {"strncmp(\"abc\", \"ab\", 5)", S, 1},
      {"strncmp(\"ab\", \"ab\", 9)", S, 0},
      {"strncmp(\"a\", \"b\", 0)", S, 0},
      {"strncmp(\"a\", \"b\", -1)", S, 0},
      {"strncmp(\"\\xff\", \"a\", 1)", S, -1},
      {"strnicmp(\"ABc\", \"abD\", 2)", S, 0},
      {"strnicmp(\"ABc\", \"abD\", 3)", S, -1},
      // memcmp: lengths against n first, then unsigned bytes
      {"memcmp(\"abc\", \"abd\", 2)", S, 0},
      {"memcmp(\"abc\", \"abd\", 3) < 0", S, 1},
      {"memcmp(\"ab\", \"abc\", 3)", S, -1},
      {"memcmp(\"abc\", \"ab\", 3)", S, 1},
      {"memcmp(\"\\xff\", \"\\x01\", 1) > 0", S, 1},
      {"memcmp(\"a\", \"b\", 1.9) < 0", S, 1},
      {"memcmp(\"a\", \"b\", -1)", S, 0},  // a negative count compares nothing
      {"atoi(\"  42xyz\")", S, 42},
      {"atoi(\"-17\")", S, -17},
      {"atol(\"+8\")", S, 8},
      {"atoi(\"abc\")", S, 0},
      {"atoi(\"99999999999\")", S, INT32_MAX},
      {"atol(\"-99999999999\")", S, INT32_MIN},
  });
}

TEST(ExprEval, ConditionAnswersAndEmptiesTheStack) {
  struct Case {
    const char* text;
    std::int32_t answer;
    std::int16_t code;
  };
  // Any nonzero result is answered as 1, as with 7. A failure is answered as 0, the same as a
  // false condition, so a caller has to read the code to tell them apart.
  const Case cases[] = {
      {"2 > 1", 1, kEvalOK},       {"7", 1, kEvalOK},        {"0U", 0, kEvalOK},
      {"0.0", 0, kEvalOK},         {"\"abc\"", 1, kEvalOK},  {"1 / 0", 0, kEvalDivideByZero},
      {"name && 1", 0, kEvalBadNode},
  };
  const FieldCatalog layout = small_layout();
  const std::vector<std::uint8_t> record = small_record();
  // One stack serves all the rows. A call that left entries behind, even after a failure, would
  // pass them on to the next row.
  CNDXStack stack;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConditionTree tree;
    ASSERT_EQ(ixcxparse(&layout, c.text, &tree), kParseOK);
    std::int16_t code = -1;
    EXPECT_EQ(cndxeval(tree, record, &layout, &stack, &code), c.answer);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(stack.size(), 0u);
  }
  std::int16_t code = -1;
  // An empty tree has no root to run. It is reported as a bad node, not as a condition that is
  // false.
  EXPECT_EQ(cndxeval(ConditionTree{}, record, &layout, &stack, &code), 0);
  EXPECT_EQ(code, kEvalBadNode);
}

// ---- fields ----

TEST(ExprEval, FieldsOfTheSmallLayout) {
  // u takes bytes 0 and 1, name with its delimiter 2 to 4, the pad byte is 5, amount takes 6 to 9
  // and rate 10 to 17.
  const FieldCatalog layout = small_layout();
  const std::vector<std::uint8_t> record = small_record();  // "ab" leaves a pad byte before amount
  EXPECT_EQ(evaluate("u", &layout, &record).u, 0x1234u);
  EXPECT_EQ(evaluate("name", &layout, &record).text, "ab");
  EXPECT_EQ(evaluate("amount", &layout, &record).s, -100);
  EXPECT_DOUBLE_EQ(evaluate("rate", &layout, &record).r, 2.5);
  EXPECT_EQ(evaluate("strlen(name)", &layout, &record).s, 2);

  // "a" ends at an even offset: no pad byte, and everything after moves up.
  const std::vector<std::uint8_t> shorter = {0x00, 0x07, 'a', 0x00, 0x00, 0x00, 0x01, 0x00,
                                             0xC0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Here amount lies at bytes 4 to 7, 00 00 01 00, which is 256, and rate starts at byte 8.
  // Offsets after name must therefore be worked out for each record.
  EXPECT_EQ(evaluate("amount", &layout, &shorter).s, 256);
  EXPECT_DOUBLE_EQ(evaluate("rate", &layout, &shorter).r, -2.5);

  ConditionTree tree;
  ASSERT_EQ(ixcxparse(&layout, "u == 4660 && amount < 0 && rate > 2 && strcmp(name, \"ab\") == 0", &tree),
            kParseOK);
  CNDXStack stack;
  std::int16_t code = -1;
  EXPECT_EQ(cndxeval(tree, record, &layout, &stack, &code), 1);
  EXPECT_EQ(code, kEvalOK);
  // The same tree runs on both records. Here u is 7 and not 4660, so the answer is 0 with kEvalOK:
  // a false condition, not a failure.
  EXPECT_EQ(cndxeval(tree, shorter, &layout, &stack, &code), 0);
  EXPECT_EQ(code, kEvalOK);
}

TEST(ExprEval, EveryFieldTypeReadsMostSignificantByteFirst) {
  // Columns: type, length, name. Offsets in the record below.
  const FieldDesc rows[] = {
      {8, 1, "t8"},       // 0
      {16, 1, "t16"},     // 1
      {24, 1, "t24"},     // 2
      {33, 2, "t33"},     // 4, after a pad byte
      {41, 2, "t41"},     // 6
      {51, 4, "t51"},     // 8
      {59, 4, "t59"},     // 12
      {91, 4, "t91"},     // 16
      {103, 8, "t103"},   // 20
      {128, 3, "t128"},   // 28
      {144, 4, "t144"},   // 31
      {152, 4, "t152"},   // 35
      {160, 4, "t160"},   // 39
      {168, 6, "t168"},   // 43
      {154, 0, "t154"},   // 49, 1 + 3 bytes
      {162, 0, "t162"},   // 53, 2 + 2 bytes
      {170, 0, "t170"},   // 57, 4 + 1 bytes
      {146, 0, "t146"},   // 62, "gh" and its delimiter
      {51, 4, "after"},   // 66, after a pad byte
      {67, 4, "t67"},     // 70
      {75, 4, "t75"},     // 74
      {83, 4, "t83"},     // 78
  };
  FieldCatalog layout;
  // With alignment 2 the four- and eight-byte numbers need only an even offset, and texts need
  // none, so t144 can start at byte 31.
  ASSERT_TRUE(layout.assign(rows, 2, 0));
  // Equal bytes are given to signed and unsigned types so that a wrong class shows: FF FE is -2 as
  // t33 and 65534 as t41. The 0xAA bytes are padding and must not appear in a result. A text can
  // end before its field does: t144 stops at the zero byte and gives "pq", and t152 has the length
  // byte 2, so "hi" is its value and j is ignored, yet the next field still starts after all four
  // bytes.
  const std::vector<std::uint8_t> record = {
      0x05, 0xFE, 0xFE, 0xAA, 0xFF, 0xFE, 0xFF, 0xFE,              // 0
      0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE,              // 8
      0x3F, 0xC0, 0x00, 0x00,                                      // 16
      0xC0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 20
      'x',  'y',  'z',                                             // 28
      'p',  'q',  0x00, 'r',                                       // 31
      0x02, 'h',  'i',  'j',                                       // 35
      0x00, 0x01, 'k',  'l',                                       // 39
      0x00, 0x00, 0x00, 0x02, 'm',  'n',                           // 43
      0x03, 'a',  'b',  'c',                                       // 49
      0x00, 0x02, 'd',  'e',                                       // 53
      0x00, 0x00, 0x00, 0x01, 'f',                                 // 57
      'g',  'h',  0x00, 0xAA,                                      // 62
      0x00, 0x00, 0x00, 0x07,                                      // 66
      0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,              // 70
      0x00, 0x00, 0x01, 0x00,                                      // 78
  };
  struct Case {
    const char* name;
    std::int16_t cls;
    std::int64_t word;
    double real;
    const char* text;
  };
  const Case cases[] = {
      {"t8", S, 1, 0, ""},           {"t16", S, -2, 0, ""},          {"t24", U, 254, 0, ""},
      {"t33", S, -2, 0, ""},         {"t41", U, 65534, 0, ""},       {"t51", S, -2, 0, ""},
      {"t59", U, 4294967294, 0, ""}, {"t91", kClassReal, 0, 1.5, ""}, {"t103", kClassReal, 0, -2.5, ""},
      {"t128", kClassText, 0, 0, "xyz"}, {"t144", kClassText, 0, 0, "pq"},
      {"t152", kClassText, 0, 0, "hi"},  {"t160", kClassText, 0, 0, "k"},
      {"t168", kClassText, 0, 0, "mn"},  {"t154", kClassText, 0, 0, "abc"},
      {"t162", kClassText, 0, 0, "de"},  {"t170", kClassText, 0, 0, "f"},
      {"t146", kClassText, 0, 0, "gh"},  {"after", S, 7, 0, ""},
      {"t67", S, INT32_MIN, 0, ""},      {"t75", U, 0x80000000u, 0, ""}, {"t83", U, 256, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = evaluate(c.name, &layout, &record);
    ASSERT_EQ(o.parse, kParseOK);
    ASSERT_EQ(o.eval, kEvalOK);
    EXPECT_EQ(o.cls, c.cls);
    if (c.cls == kClassReal) {
      EXPECT_DOUBLE_EQ(o.r, c.real);
    } else if (c.cls == kClassText) {
      EXPECT_EQ(o.text, c.text);
    } else {
      EXPECT_EQ(o.u, static_cast<std::uint32_t>(c.word));
    }
  }
  EXPECT_EQ(evaluate("strlen(t154)", &layout, &record).s, 3);
}

// Records are exact-size heap blocks, so a read past their end would be
// reported by AddressSanitizer as well as by a wrong answer.
TEST(ExprEval, NothingIsReadPastTheRecord) {
  const FieldCatalog layout = small_layout();
  const std::vector<std::uint8_t> full = small_record();
  const std::vector<std::uint8_t> cut9(full.begin(), full.begin() + 9);
  // name runs to the end of the record with no delimiter. It can still be read as "ab", but the
  // start of the next field cannot be found from it.
  const std::vector<std::uint8_t> undelimited = {0x12, 0x34, 'a', 'b'};
  const std::vector<std::uint8_t> one = {0x12};
  struct Case {
    const char* text;
    const std::vector<std::uint8_t>* record;
    std::int16_t code;
    std::int32_t value;
  };
  // The comparisons must not fetch a byte after name, since the record stops there. strncmp takes
  // the end as zero, which equals the end of "ab" but is below the c of "abc". memcmp over 3 bytes
  // does not call name and "ab" equal, as name has just two bytes to offer.
  const Case cases[] = {
      {"u", &cut9, kEvalOK, 0x1234},
      {"amount", &cut9, kEvalBadField, 0},  // needs bytes 6 to 9
      {"rate", &cut9, kEvalBadField, 0},
      {"u", &one, kEvalBadField, 0},
      {"amount", &undelimited, kEvalBadField, 0},  // the text's delimiter is missing
      {"strlen(name)", &undelimited, kEvalOK, 2},  // the text stops at the record's end
      {"strcmp(name, \"ab\")", &undelimited, kEvalOK, 0},
      {"strncmp(name, \"ab\", 5)", &undelimited, kEvalOK, 0},
      {"strncmp(name, \"abc\", 5)", &undelimited, kEvalOK, -1},
      {"strnicmp(\"AB\", name, 9)", &undelimited, kEvalOK, 0},
      {"memcmp(name, \"ab\", 3)", &undelimited, kEvalOK, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = evaluate(c.text, &layout, c.record);
    ASSERT_EQ(o.parse, kParseOK);
    EXPECT_EQ(o.eval, c.code);
    if (c.code == kEvalOK) {
      EXPECT_EQ(o.s, c.value);
    }
  }

  // Stated lengths and prefixes that run past the end are cut there, and a
  // prefix that would skip beyond the record does not wrap around.
  const FieldDesc rows[] = {{128, 10, "fixed"}, {154, 0, "counted"}, {170, 0, "big"}, {24, 1, "last"}};
  FieldCatalog varying;
  ASSERT_TRUE(varying.assign(rows, 2, 0));
  const std::vector<std::uint8_t> three = {'a', 'b', 'c'};
  EXPECT_EQ(evaluate("fixed", &varying, &three).text, "abc");
  EXPECT_EQ(evaluate("strncmp(fixed, \"abc\", 10)", &varying, &three).s, 0);
  // The length byte at offset 10 claims 200 bytes but two remain, so counted is cut to "xy". The
  // field after it is still placed by the claimed length, beyond the record, and fails.
  const std::vector<std::uint8_t> prefixed = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                              200, 'x', 'y'};
  EXPECT_EQ(evaluate("strlen(counted)", &varying, &prefixed).s, 2);
  EXPECT_EQ(evaluate("last", &varying, &prefixed).eval, kEvalBadField);
  std::vector<std::uint8_t> huge(16, 0);
  huge[10] = 1;  // counted: one byte
  huge[12] = 0xFF, huge[13] = 0xFF, huge[14] = 0xFF, huge[15] = 0xFF;  // big: 4 GB - 1
  EXPECT_EQ(evaluate("strlen(big)", &varying, &huge).s, 0);
  // big's prefix ends at offset 16. Adding 4294967295 in 32 bits would wrap to 15, which is inside
  // the record, and last would read a wrong byte there instead of failing.
  EXPECT_EQ(evaluate("last", &varying, &huge).eval, kEvalBadField);
}

TEST(ExprEval, MissingRecordLayoutOrField) {
  const FieldCatalog layout = small_layout();
  const std::vector<std::uint8_t> record = small_record();
  ConditionTree tree;
  ASSERT_EQ(ixcxparse(&layout, "rate > 1", &tree), kParseOK);
  CNDXStack stack;
  std::int16_t code = -1;
  // An empty span made from {} has a null address, and that gives kEvalNoRecord. The empty span
  // with an address at the end of this test gives kEvalBadField instead.
  EXPECT_EQ(cndxeval(tree, {}, &layout, &stack, &code), 0);
  EXPECT_EQ(code, kEvalNoRecord);
  // Parsing against a layout is not enough: the field is looked up again in the layout passed to
  // the evaluation, which may be absent or have fewer fields.
  EXPECT_EQ(cndxeval(tree, record, nullptr, &stack, &code), 0);
  EXPECT_EQ(code, kEvalBadField);
  // Only the first two fields: rate is beyond the layout.
  const FieldDesc rows[] = {{41, 2, "u"}, {146, 0, "name"}};
  FieldCatalog fewer;
  ASSERT_TRUE(fewer.assign(rows, 2, 0));
  EXPECT_EQ(cndxeval(tree, record, &fewer, &stack, &code), 0);
  EXPECT_EQ(code, kEvalBadField);
  // A record with an address but no bytes.
  EXPECT_EQ(cndxeval(tree, std::span<const std::uint8_t>(record.data(), 0), &layout, &stack, &code), 0);
  EXPECT_EQ(code, kEvalBadField);
}

TEST(ExprEval, TextConversionsOnlyReadShortTexts) {
  std::string digits126(124, '0');
  digits126 += "42";
  const FieldDesc rows[] = {{128, 126, "t126"}, {128, 127, "t127"}};
  FieldCatalog layout;
  ASSERT_TRUE(layout.assign(rows, 2, 0));
  std::vector<std::uint8_t> record(digits126.begin(), digits126.end());
  // t127 holds the same 126 digits and then a 7. Its result of 0 shows that a text of 127 bytes is
  // not converted at all: cutting it to 126 would give 42, and reading it whole 427.
  record.insert(record.end(), digits126.begin(), digits126.end());
  record.push_back('7');
  EXPECT_EQ(evaluate("atoi(t126)", &layout, &record).s, 42);
  EXPECT_EQ(evaluate("atol(t127)", &layout, &record).s, 0);
  EXPECT_DOUBLE_EQ(evaluate("atof(t126)", &layout, &record).r, 42.0);
  EXPECT_DOUBLE_EQ(evaluate("atof(t127)", &layout, &record).r, 0.0);
}

// ---- trees the parser does not build ----

std::int32_t add(ConditionTree& t, std::int16_t opcode, std::int16_t cls, std::int32_t left = kNoNode,
                 std::int32_t right = kNoNode) {
  // Left without children, the node is a leaf. The returned index is what a parent takes as its
  // child, so a tree is built from the leaves up.
  return t.ptPutNode(opcode, cls, left, right);
}

// Fills the node by hand, because ptPutNode takes an opcode, a class and two children but no
// constant.
std::int32_t add_real(ConditionTree& t, double v) {
  PTREE_S n;
  n.opcode = kOpReal;
  n.expr_class = kClassReal;
  n.real = v;
  return t.add(std::move(n));
}

std::int32_t add_text(ConditionTree& t, const char* s) {
  PTREE_S n;
  n.opcode = kOpText;
  n.expr_class = kClassText;
  n.text = s;
  return t.add(std::move(n));
}

TEST(ExprEval, RealToUnsignedConversion) {
  struct Case {
    double value;
    std::uint32_t expected;
  };
  // Values from zero up are held to the unsigned range, so 1e10 gives 4294967295. Negative ones
  // are held to the signed range first and then reread as unsigned: -3e9 becomes -2147483648 and
  // so 2147483648, where plain wrapping would give 1294967296.
  const Case cases[] = {
      {2.7, 2u},
      {3000000000.0, 3000000000u},
      {4294967295.0, 4294967295u},
      {1e10, 4294967295u},
      {-1.0, 4294967295u},  // negative values wrap
      {-3e9, 2147483648u},
      {std::nan(""), 2147483648u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ConditionTree t;
    const std::int32_t cast = add(t, kOpCastRU, U, add_real(t, c.value));
    ASSERT_TRUE(t.finish(cast));
    CNDXStack stack;
    // cndxrun leaves its result on the stack, where cndxeval would empty it. The value is read
    // from there, so each row has a stack of its own.
    ASSERT_EQ(cndxrun(t, t.root(), {}, nullptr, &stack), kEvalOK);
    EXPECT_EQ(stack.top_unsigned(), c.expected);
  }
}

TEST(ExprEval, HandBuiltTreesHitTheStackAndOpcodeChecks) {
  CNDXStack stack;
  std::int16_t code = -1;
  {  // text && and ||: a text with an address is true
    ConditionTree t;
    // The operand class picks the opcode: the signed form plus 3 is the one for texts. The empty
    // text counts as true here, since what is tested is its address and not its length.
    const std::int32_t both = add(t, kOpLogAnd_S + 3, S, add_text(t, "a"), add_text(t, ""));
    ASSERT_TRUE(t.finish(add(t, kOpTruth_S, S, both)));
    EXPECT_EQ(cndxeval(t, {}, nullptr, &stack, &code), 1);
    EXPECT_EQ(code, kEvalOK);
    ConditionTree u;
    const std::int32_t either = add(u, kOpLogOr_S + 3, S, add_text(u, ""), add_text(u, "b"));
    ASSERT_TRUE(u.finish(add(u, kOpTruth_S, S, either)));
    EXPECT_EQ(cndxeval(u, {}, nullptr, &stack, &code), 1);
    EXPECT_EQ(code, kEvalOK);
  }
  {  // strcmp over two numbers finds two entries where it needs four
    ConditionTree t;
    // Each text operand takes two stack entries and each number one. The count has to be checked
    // before popping, or strcmp would take entries that are not there.
    ASSERT_TRUE(t.finish(add(t, kOpStrcmp, S, add(t, kOpSigned, S), add(t, kOpSigned, S))));
    EXPECT_EQ(cndxeval(t, {}, nullptr, &stack, &code), 0);
    EXPECT_EQ(code, kEvalStackShort);
  }
  for (const std::int16_t bad : {std::int16_t{0}, std::int16_t{86}, std::int16_t{-3}}) {
    ConditionTree t;
    ASSERT_TRUE(t.finish(add(t, bad, S)));
    EXPECT_EQ(cndxeval(t, {}, nullptr, &stack, &code), 0);
    EXPECT_EQ(code, kEvalBadNode);
  }
  {  // a right-deep sum of 600 terms holds 600 values at once
    ConditionTree t;
    std::int32_t n = add(t, kOpSigned, S);
    // Each new sum has a leaf on its left and the whole earlier tree on its right. The left values
    // wait on the stack until the innermost sum is reached, so depth turns into stack use.
    for (int i = 0; i < 600; ++i) n = add(t, kOpAdd_S, S, add(t, kOpSigned, S), n);
    ASSERT_TRUE(t.finish(n));
    EXPECT_EQ(cndxeval(t, {}, nullptr, &stack, &code), 0);
    EXPECT_EQ(code, kEvalStackFull);
    EXPECT_EQ(stack.size(), 0u);
  }
}

TEST(ExprEval, LongChainsEvaluateWithoutRecursion) {
  std::string chain = "1";
  // Addition groups to the left, so this tree is 20000 levels deep. Each sum is finished before
  // the next term is pushed, and the stack that 600 right-nested terms overflow needs only two
  // places here.
  for (int i = 0; i < 20000; ++i) chain += "+1";
  const Outcome o = evaluate(chain);
  ASSERT_EQ(o.parse, kParseOK);
  ASSERT_EQ(o.eval, kEvalOK);
  EXPECT_EQ(o.s, 20001);
}

TEST(ExprCatalog, PaddingByAlignmentClass) {
  struct Case {
    std::uint8_t alignment;
    std::uint16_t type;
    std::uint32_t position;
    std::uint32_t padding;
  };
  // The boundary is the smaller of the layout's alignment and the type's own: type 59 at position
  // 1 needs 3 bytes under alignment 4 but 1 under alignment 2, and type 33 needs 1 under either.
  // Types 24, 128 and 146 get none. Type 108 is padded even under alignment 1, from 3 to 4.
  const Case cases[] = {
      {2, 59, 1, 1}, {2, 59, 2, 0}, {2, 33, 3, 1}, {2, 103, 3, 1}, {2, 146, 3, 0}, {2, 128, 3, 0},
      {2, 24, 1, 0}, {1, 59, 1, 0}, {1, 108, 3, 1}, {2, 108, 4, 0}, {4, 59, 1, 3}, {4, 33, 1, 1},
      {8, 103, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.type) + " at " + ::testing::PrintToString(c.position));
    FieldCatalog layout;
    // No fields are needed, because padding depends on the alignment, the type and the position
    // passed in.
    ASSERT_TRUE(layout.assign({}, c.alignment, 0));
    EXPECT_EQ(layout.padding(c.type, c.position), c.padding);
  }
}

}  // namespace
}  // namespace isam::expr
