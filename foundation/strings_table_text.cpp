// The old-style text form of string tables:
//   /* comment */  "key" = "value";  bare_key = bare.value;  "same";
// optionally inside { }, with arrays ( a, b ), dictionaries { k = v; } and
// data < 0fa3 > as values that a string table skips.
#include "foundation/strings_table_forms.h"

namespace {

constexpr bool is_white(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// '/' counts as a bare character, so white space must separate a bare word from a comment that
// follows it. "key //" ends the word at the space, while "key//" is read whole as the word.
constexpr bool is_bare(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// The value of a hex digit in either case, or -1 for other characters, so one call both tests and
// converts.
constexpr int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

constexpr bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A recursive-descent parser with one cursor, mPos, that only moves forward. Each Parse method
// leaves it just past what it consumed. After a false result the position means nothing and the
// whole parse is given up.
class OldStyleParser {
 public:
  explicit OldStyleParser(std::u32string_view text) : mText(text) {}

  bool ParseTable(StringsTable* out) {
    if (!SkipSpace()) return false;
    // Without an opening brace the entries run to the end of the text, which close 0 stands for.
    // With one, only white space and comments may follow the closing brace.
    if (Peek() != '{') return ParseEntries(out, 0, 1);
    ++mPos;
    if (!ParseEntries(out, '}', 1) || !SkipSpace()) return false;
    return AtEnd();
  }

 private:
  bool AtEnd() const { return mPos >= mText.size(); }
  // The 0 given at the end is also what a real NUL character gives, so callers that compare with
  // it must test AtEnd as well, as Take does.
  char32_t Peek() const { return AtEnd() ? 0 : mText[mPos]; }
  bool Take(char32_t c) {
    if (Peek() != c || AtEnd()) return false;
    ++mPos;
    return true;
  }

  // White space and comments; false on a comment that never ends.
  bool SkipSpace() {
    for (;;) {
      while (!AtEnd() && is_white(mText[mPos])) ++mPos;
      if (mText.substr(mPos, 2) == U"//") {
        while (!AtEnd() && mText[mPos] != '\n' && mText[mPos] != '\r') ++mPos;
      } else if (mText.substr(mPos, 2) == U"/*") {
        const size_t end = mText.find(U"*/", mPos + 2);
        if (end == std::u32string_view::npos) return false;
        mPos = end + 2;
      } else {
        return true;
      }
    }
  }

  // Entries up to close ('}'), or up to the end of the text for close 0.
  // Only string values go into out; out null keeps nothing.
  bool ParseEntries(StringsTable* out, char32_t close, int depth) {
    std::u32string key;
    std::u32string value;
    for (;;) {
      if (!SkipSpace()) return false;
      if (close == 0 && AtEnd()) return true;
      if (close != 0 && Take(close)) return true;
      // Every entry needs a key, so a stray ';' fails here: ParseString finds no bare character.
      if (!ParseString(&key) || !SkipSpace()) return false;
      bool is_string = true;
      if (Take(';')) {
        value = key;  // "key"; stands for "key" = "key";
      } else {
        // The entries of the table have depth 1 and their values depth 2. Each further array or
        // dictionary adds one, up to the limit tested in ParseValue.
        if (!Take('=') || !ParseValue(depth + 1, &value, &is_string) || !SkipSpace() || !Take(';'))
          return false;
      }
      if (out != nullptr && is_string) StoreStringsEntry(key, value, out);
    }
  }

  bool ParseValue(int depth, std::u32string* text, bool* is_string) {
    // The only depth test of this parser. Every nested array and dictionary comes through here, so
    // it bounds the recursion on deeply nested input.
    if (depth > kMaxStringsTableDepth || !SkipSpace()) return false;
    *is_string = false;
    // A nested dictionary is checked in full, but the null table drops its entries, so its keys
    // cannot mix with those of the outer table.
    if (Take('{')) return ParseEntries(nullptr, '}', depth);
    if (Take('(')) return ParseArray(depth);
    if (Take('<')) return ParseData();
    *is_string = true;
    return ParseString(text);
  }

  bool ParseArray(int depth) {
    std::u32string ignored;
    bool is_string;
    if (!SkipSpace()) return false;
    if (Take(')')) return true;
    for (;;) {
      if (!ParseValue(depth + 1, &ignored, &is_string) || !SkipSpace()) return false;
      if (Take(')')) return true;
      if (!Take(',') || !SkipSpace()) return false;
      if (Take(')')) return true;  // a trailing comma
    }
  }

  bool ParseData() {
    size_t digits = 0;
    for (;;) {
      if (AtEnd()) return false;
      const char32_t c = mText[mPos++];
      // Two digits make a byte, so < 0fa3 > passes with four digits and < 0fa > fails with three.
      if (c == '>') return digits % 2 == 0;
      if (hex_value(c) >= 0) {
        ++digits;
      } else if (!is_white(c)) {
        return false;
      }
    }
  }

  bool ParseString(std::u32string* text) {
    text->clear();
    if (Take('"')) return ParseQuoted(text);
    while (!AtEnd() && is_bare(mText[mPos])) text->push_back(mText[mPos++]);
    // A bare word needs at least one character. An empty string must be written as "", which
    // ParseQuoted accepts.
    return !text->empty();
  }

  bool ParseQuoted(std::u32string* text) {
    for (;;) {
      if (AtEnd()) return false;
      const char32_t c = mText[mPos++];
      if (c == '"') return true;
      if (c != '\\') {
        text->push_back(c);
        continue;
      }
      char32_t escaped;
      if (!ParseEscape(&escaped)) return false;
      text->push_back(escaped);
    }
  }

  // After a backslash.
  bool ParseEscape(char32_t* c) {
    if (AtEnd()) return false;
    const char32_t e = mText[mPos++];
    switch (e) {
      case 'a': *c = 0x07; return true;
      case 'b': *c = 0x08; return true;
      case 'f': *c = 0x0C; return true;
      case 'n': *c = 0x0A; return true;
      case 'r': *c = 0x0D; return true;
      case 't': *c = 0x09; return true;
      case 'v': *c = 0x0B; return true;
      case 'U':
        return ParseUnicodeEscape(c);
      default:
        break;
    }
    // One to three octal digits: \101 gives 1, then 1 * 8 + 0 = 8, then 8 * 8 + 1 = 65, the letter
    // A. The largest, \777, is 511 and so still a scalar value.
    if (e >= '0' && e <= '7') {
      char32_t value = e - '0';
      for (int i = 1; i < 3 && Peek() >= '0' && Peek() <= '7' && !AtEnd(); ++i)
        value = value * 8 + (mText[mPos++] - '0');
      *c = value;
      return true;
    }
    *c = e;  // \" \' \\ and any other character stand for themselves
    return true;
  }

  // \U and one to four hex digits: a UTF-16 unit; a high surrogate must be
  // followed by \U and its low half.
  bool ParseUnicodeEscape(char32_t* c) {
    char32_t unit;
    // A low half that comes first has no partner and fails, which keeps surrogates out of the
    // stored strings.
    if (!ParseHexUnit(&unit) || is_low_surrogate(unit)) return false;
    if (!is_high_surrogate(unit)) {
      *c = unit;
      return true;
    }
    // The two halves join into one character. \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    char32_t low;
    if (mText.substr(mPos, 2) != U"\\U") return false;
    mPos += 2;
    if (!ParseHexUnit(&low) || !is_low_surrogate(low)) return false;
    *c = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    return true;
  }

  bool ParseHexUnit(char32_t* unit) {
    int digits = 0;
    *unit = 0;
    // Stops at the fourth digit or the first other character: \U00e9a is 0xE9 followed by the
    // letter a, but \U41b is the single unit 0x41B.
    while (digits < 4 && !AtEnd() && hex_value(mText[mPos]) >= 0) {
      *unit = *unit * 16 + static_cast<char32_t>(hex_value(mText[mPos++]));
      ++digits;
    }
    return digits > 0;
  }

  std::u32string_view mText;
  size_t mPos = 0;
};

}  // namespace

bool ParseOldStyleStrings(std::u32string_view text, StringsTable* out) {
  return OldStyleParser(text).ParseTable(out);
}
