/*
 * Runs CndxLexer over short literal texts and compares the resulting token sequences with
 * hand-written ones. scan drives LexScan until the end token or a too-long token and flattens each
 * result into a Tok; expect_tokens compares that list with the wanted one, first by length and
 * then entry by entry. The tests feed these helpers tables of numbers, character and text
 * constants, names, operators, blanks and over-long tokens. A text that fits no constant form is
 * expected to fall apart into smaller tokens, not to raise an error, so several rows list the
 * pieces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/expr/cndx_lexer.h"

namespace isam::expr {
namespace {

// One token in comparable form. A payload field keeps its default unless the token kind carries
// it, so a row names just the payload that matters and the comparison still covers the whole
// struct.
struct Tok {
  std::int32_t token;
  std::uint32_t word = 0;
  double real = 0.0;
  std::string text = {};  // field name or unescaped text constant
};

std::vector<Tok> scan(std::string_view text) {
  CndxLexer lexer(text);
  std::vector<Tok> out;
  // The bound keeps a lexer that never reports the end from hanging the test: after 64 tokens the
  // loop stops and the length comparison fails. A test text must therefore yield fewer than 65
  // tokens.
  for (int guard = 0; guard < 64; ++guard) {
    CndxTokenValue v;
    const std::int32_t t = lexer.LexScan(&v);
    if (t == kTokEnd) break;
    Tok tok{t};
    // Payloads are picked by token kind, because the other members of v say nothing about this
    // token and would make the comparison depend on leftovers.
    if (t == kTokSigned || t == kTokUnsigned) tok.word = v.word;
    if (t == kTokReal) tok.real = v.real;
    if (t == kTokFieldName) tok.text = std::string(v.name);
    if (t == kTokText) tok.text = v.text;
    out.push_back(tok);
    // The token is stored before the break, so a too-long token shows up as the last entry, and
    // scan asks for nothing after it.
    if (t == kTokTooLong) break;
  }
  return out;
}

void expect_tokens(std::string_view text, const std::vector<Tok>& want) {
  SCOPED_TRACE(std::string(text));
  const std::vector<Tok> got = scan(text);
  // This has to be an ASSERT: the loop below indexes got with the positions of want and would run
  // past its end if fewer tokens came back.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].token, want[i].token);
    EXPECT_EQ(got[i].word, want[i].word);
    EXPECT_DOUBLE_EQ(got[i].real, want[i].real);
    EXPECT_EQ(got[i].text, want[i].text);
  }
}

// A decimal number takes the first kind that holds it: signed up to 2147483647, unsigned up to
// 4294967295, real beyond. The suffix u forces unsigned within 32 bits but cannot hold back the
// step to real. Hex digits keep their bit pattern and stay signed without the suffix, even
// 0x80000000. In "1.5e+" no digit follows the sign, so the real ends before the e, which becomes a
// name, and the plus stands alone.
TEST(ExprLexer, NumberForms) {
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      {"0", {{kTokSigned, 0}}},
      {"2147483647", {{kTokSigned, 2147483647u}}},
      {"2147483648", {{kTokUnsigned, 2147483648u}}},
      {"4294967295", {{kTokUnsigned, 4294967295u}}},
      {"4294967296", {{kTokReal, 0, 4294967296.0}}},
      {"007", {{kTokSigned, 7}}},  // leading zeros are not octal
      {"12u", {{kTokUnsigned, 12}}},
      {"5U", {{kTokUnsigned, 5}}},
      {"4294967296U", {{kTokReal, 0, 4294967296.0}}},
      {"0x7fffffff", {{kTokSigned, 0x7fffffffu}}},
      {"0x80000000", {{kTokSigned, 0x80000000u}}},
      {"0XFFu", {{kTokUnsigned, 255}}},
      {"0x123456789", {{kTokSigned, 0x12345678u}, {kTokSigned, 9}}},  // at most 8 hex digits
      {"0x", {{kTokSigned, 0}, {kTokFieldName, 0, 0, "x"}}},
      {"1.5", {{kTokReal, 0, 1.5}}},
      {"1.", {{kTokReal, 0, 1.0}}},
      {".25", {{kTokReal, 0, 0.25}}},
      {"1.5e2", {{kTokReal, 0, 150.0}}},
      {"2.5E-1", {{kTokReal, 0, 0.25}}},
      {"1.5e+1", {{kTokReal, 0, 15.0}}},
      // An exponent needs a digit after the point; "1e5" is no real at all.
      {"1.e5", {{kTokReal, 0, 1.0}, {kTokFieldName, 0, 0, "e5"}}},
      {"1e5", {{kTokSigned, 1}, {kTokFieldName, 0, 0, "e5"}}},
      {"1.5e+", {{kTokReal, 0, 1.5}, {kTokFieldName, 0, 0, "e"}, {'+'}}},
      {"1.5U", {{kTokReal, 0, 1.5}, {kTokFieldName, 0, 0, "U"}}},
  };
  for (const Case& c : cases) expect_tokens(c.text, c.tokens);
}

// A character constant arrives as a signed number. If the closing quote is not where the form
// needs it, just the opening quote is returned and scanning goes on behind it: 'ab' gives a quote,
// the name ab and a quote. For \x, one or two hex digits are accepted; none or three break the
// constant up in the same way.
TEST(ExprLexer, CharacterConstants) {
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      {"'A'", {{kTokSigned, 65}}},
      {"'\xe9'", {{kTokSigned, 0xe9}}},  // bytes are 0 to 255
      {"'\\0'", {{kTokSigned, 48}}},     // an escaped digit stands for itself
      {"'\\n'", {{kTokSigned, 10}}},
      {"'\\N'", {{kTokSigned, 10}}},
      {"'\\a'", {{kTokSigned, 7}}},
      {"'\\b'", {{kTokSigned, 8}}},
      {"'\\f'", {{kTokSigned, 12}}},
      {"'\\r'", {{kTokSigned, 13}}},
      {"'\\t'", {{kTokSigned, 9}}},
      {"'\\V'", {{kTokSigned, 11}}},
      {"'\\q'", {{kTokSigned, 'q'}}},
      {"'\\x41'", {{kTokSigned, 65}}},
      {"'\\X7f'", {{kTokSigned, 127}}},
      {"'\\x4'", {{kTokSigned, 4}}},
      {"'\\''", {{kTokSigned, 39}}},
      {"'\\' 1", {{kTokSigned, 39}, {kTokSigned, 1}}},  // backslash-quote without its closing quote
      {"'\\x'", {{'\''}, {'\\'}, {kTokFieldName, 0, 0, "x"}, {'\''}}},
      {"'\\x123'", {{'\''}, {'\\'}, {kTokFieldName, 0, 0, "x123"}, {'\''}}},
      {"''", {{'\''}, {'\''}}},
      {"'ab'", {{'\''}, {kTokFieldName, 0, 0, "ab"}, {'\''}}},
  };
  for (const Case& c : cases) expect_tokens(c.text, c.tokens);
}

// Text arrives unescaped, with escape letters accepted in either case. A raw line feed may stand
// inside a text, but a backslash before a line feed may not: that constant is broken up from its
// opening quote on, as an unterminated one is.
TEST(ExprLexer, TextConstantsAndEscapes) {
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      {"\"\"", {{kTokText, 0, 0, ""}}},
      {"\"a\\tb\"", {{kTokText, 0, 0, "a\tb"}}},
      {"\"\\a\\B\\f\\N\\r\\t\\v\"", {{kTokText, 0, 0, "\a\b\f\n\r\t\v"}}},
      {"\"\\\"q\\\\\"", {{kTokText, 0, 0, "\"q\\"}}},
      {"\"\\x41\\x4A\"", {{kTokText, 0, 0, "AJ"}}},
      {"\"\\x414\"", {{kTokText, 0, 0, "A4"}}},    // two hex digits at most
      {"\"\\x4gZ\"", {{kTokText, 0, 0, "\x04Z"}}},  // a lone digit takes the next byte along
      {"\"\\xgA\"", {{kTokText, 0, 0, "A"}}},       // no digit: backslash, x and g dropped
      {"\"\\x4\"", {{kTokText, 0, 0, "\x04"}}},
      {"\"ab\\x00cd\"", {{kTokText, 0, 0, "ab"}}},  // the copy ends at its first zero byte
      {"\"a\nb\"", {{kTokText, 0, 0, "a\nb"}}},
      {"\"abc", {{'"'}, {kTokFieldName, 0, 0, "abc"}}},
      {"\"a\\\nb\"", {{'"'}, {kTokFieldName, 0, 0, "a"}, {'\\'}, {kTokFieldName, 0, 0, "b"}, {'"'}}},
  };
  for (const Case& c : cases) expect_tokens(c.text, c.tokens);
}

// Function names are keywords only in lower case and as whole words, so ATOI and atoix remain
// field names. Digits and points may continue a name.
TEST(ExprLexer, NamesKeywordsAndOperators) {
  expect_tokens("abc_1.x _a ATOI atoix atoi",
                {{kTokFieldName, 0, 0, "abc_1.x"},
                 {kTokFieldName, 0, 0, "_a"},
                 {kTokFieldName, 0, 0, "ATOI"},
                 {kTokFieldName, 0, 0, "atoix"},
                 {kTokAtoi}});
  expect_tokens("atoi atol abs labs atof fabs ceil floor fmod strlen strcmp stricmp strncmp strnicmp memcmp",
                {{kTokAtoi}, {kTokAtol}, {kTokAbs}, {kTokLabs}, {kTokAtof}, {kTokFabs}, {kTokCeil},
                 {kTokFloor}, {kTokFmod}, {kTokStrlen}, {kTokStrcmp}, {kTokStricmp}, {kTokStrncmp},
                 {kTokStrnicmp}, {kTokMemcmp}});
  // Without blanks the longest operator wins: ">===" reads as ">=" and "==". "<>" is no operator
  // of its own and gives two tokens, and the final point is a token because no digit follows it.
  expect_tokens("&&||<=>===!=<>!=&|^~+-*/%(),#.",
                {{kTokLogAnd}, {kTokLogOr}, {kTokLE}, {kTokGE}, {kTokEQ}, {kTokNE}, {kTokLT},
                 {kTokGT}, {kTokNE}, {'&'}, {'|'}, {'^'}, {'~'}, {'+'}, {'-'}, {'*'}, {'/'},
                 {'%'}, {'('}, {')'}, {','}, {'#'}, {'.'}});
  expect_tokens("= !", {{'='}, {'!'}});
  // A byte above 127 that starts no token is returned as its unsigned value, 195 here, so it
  // cannot turn into a negative token code.
  expect_tokens("\xc3", {{0xc3}});
}

TEST(ExprLexer, BlanksAndZeroBytes) {
  expect_tokens("\t\n\v\f\r a ", {{kTokFieldName, 0, 0, "a"}});
  // A zero byte reads as a blank, also inside a text constant.
  expect_tokens(std::string_view("a\0b", 3), {{kTokFieldName, 0, 0, "a"}, {kTokFieldName, 0, 0, "b"}});
  // The explicit length 5 is needed because a plain literal would end at the zero byte. Unlike the
  // escape \x00, which cuts the text short, the raw byte becomes a blank and the text goes on.
  expect_tokens(std::string_view("\"a\0b\"", 5), {{kTokText, 0, 0, "a b"}});
}

// The longest accepted token has 99 characters, whatever its kind.
TEST(ExprLexer, TokenOfHundredCharactersEndsTheText) {
  const std::string name99(99, 'n');
  const std::string name100(100, 'n');
  expect_tokens(name99, {{kTokFieldName, 0, 0, name99}});
  expect_tokens(name100 + " a", {{kTokTooLong}});
  // The quotes count toward the limit: 97 characters and two quotes make 99 and pass, while 98 and
  // two make 100 and fail.
  expect_tokens("\"" + std::string(97, 't') + "\"", {{kTokText, 0, 0, std::string(97, 't')}});
  expect_tokens("\"" + std::string(98, 't') + "\"", {{kTokTooLong}});
  expect_tokens(std::string(100, '7'), {{kTokTooLong}});
}

}  // namespace
}  // namespace isam::expr
