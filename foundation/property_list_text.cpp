/*
 * Turns a dictionary into readable ASCII text and back. Writing recurses between write_entries and
 * write_value, appending to one string; reading mirrors this with read_entries and read_value,
 * which move a shared cursor through the text. Both sides count nesting from 1 and refuse what
 * lies deeper than kMaxPropertyDepth, so the reader accepts every depth the writer produces. A
 * failure at any level is passed straight up, and the caller receives a result only when the whole
 * text was handled.
 */
#include "foundation/property_list_text.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <new>

namespace {

constexpr char kHeader[] = "zv-preferences 1\n";
// The last line: a file cut short anywhere lacks it and reads as damaged.
constexpr char kTrailer[] = "end\n";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::int64_t kSecondsPerDay = 86400;

// ---- calendar of the date values (proleptic Gregorian, floor division) ----

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division rounds toward zero, so one is taken off when there is a remainder and the signs
  // differ: -1 / 86400 gives 0 and becomes -1, the day before 1970.
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Counts days from 1970-01-01 in eras of 400 years, each 146097 days long. For 1970-01-01 itself,
// y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years run from March here, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  // The fraction yields the days before each month counted from March: 0 for March, 31 for April,
  // 61 for May.
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, also used to check dates that were read.
void civil_from_days(std::int64_t z, std::int64_t* y, std::int64_t* m, std::int64_t* d) {
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 is 145999, which gives year 399 and not 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0: day 306 gives 1532 / 153 = 10, which is January.
  std::int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

// Dates are kept to years of at most four digits so that the text stays
// fixed-width and every stored date converts without overflow.
constexpr std::int64_t kMinDateSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t kMaxDateSeconds = 253402300799;  // 9999-12-31T23:59:59Z

// ---- writer ----------------------------------------------------------------

void write_quoted(std::string const& text, std::string* out) {
  out->push_back('"');
  // Bytes are taken as unsigned because their high half indexes kHexDigits; a negative char would
  // index before the table.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out->push_back(static_cast<char>(c));
    } else {
      // Quotes, backslashes, control characters and bytes from 0x7f up are escaped, so a string
      // never breaks a line or ends early: a newline becomes \x0a, a quote \x22.
      out->append("\\x");
      out->push_back(kHexDigits[c >> 4]);
      out->push_back(kHexDigits[c & 0xf]);
    }
  }
  out->push_back('"');
}

bool write_value(PropertyValue const& v, int depth, std::string* out);

bool write_entries(PropertyValue const& dict, int depth, char const* separator, std::string* out) {
  // Keys and items are parallel lists: the item at index i belongs to the key at index i.
  auto const& keys = dict.Keys();
  auto const& items = dict.Items();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out->append(separator);
    write_quoted(keys[i], out);
    out->append(" = ");
    if (!write_value(items[i], depth, out)) return false;
  }
  return true;
}

bool write_value(PropertyValue const& v, int depth, std::string* out) {
  if (depth > kMaxPropertyDepth) return false;
  char buf[64];
  switch (v.GetKind()) {
    case PropertyValue::Kind::String:
      out->append("string ");
      write_quoted(*v.GetString(), out);
      return true;
    case PropertyValue::Kind::Integer: {
      std::int64_t n = 0;
      v.GetInteger(&n);
      // to_chars ignores the locale and, for the real numbers below, picks the shortest digits
      // that read back to the same value. The buffer has room for the longest result of either
      // kind, so the error code is not consulted.
      auto r = std::to_chars(buf, buf + sizeof buf, n);
      out->append("integer ").append(buf, r.ptr);
      return true;
    }
    case PropertyValue::Kind::Real: {
      double x = 0;
      v.GetReal(&x);
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      out->append("real ").append(buf, r.ptr);
      return true;
    }
    case PropertyValue::Kind::Boolean: {
      bool b = false;
      v.GetBoolean(&b);
      out->append(b ? "boolean true" : "boolean false");
      return true;
    }
    case PropertyValue::Kind::Date: {
      std::int64_t s = 0;
      v.GetDate(&s);
      // One date outside the four-digit years makes the whole write fail.
      if (s < kMinDateSeconds || s > kMaxDateSeconds) return false;
      // Rounding down keeps secs within 0 to 86399 for dates before 1970: s = -1 gives day -1 and
      // second 86399, written as 1969-12-31T23:59:59Z.
      std::int64_t days = floor_div(s, kSecondsPerDay);
      std::int64_t secs = s - days * kSecondsPerDay;
      std::int64_t y = 0, m = 0, d = 0;
      civil_from_days(days, &y, &m, &d);
      std::snprintf(buf, sizeof buf, "date %04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64
                    ":%02" PRId64 ":%02" PRId64 "Z",
                    y, m, d, secs / 3600, secs / 60 % 60, secs % 60);
      out->append(buf);
      return true;
    }
    case PropertyValue::Kind::Data:
      out->append("data <");
      for (unsigned char c : *v.GetData()) {
        out->push_back(kHexDigits[c >> 4]);
        out->push_back(kHexDigits[c & 0xf]);
      }
      out->push_back('>');
      return true;
    case PropertyValue::Kind::Array: {
      out->append("array (");
      bool first = true;
      for (auto const& item : *v.GetArray()) {
        if (!first) out->append(", ");
        first = false;
        if (!write_value(item, depth + 1, out)) return false;
      }
      out->push_back(')');
      return true;
    }
    case PropertyValue::Kind::Dictionary:
      out->append("dictionary {");
      if (!write_entries(v, depth + 1, "; ", out)) return false;
      out->push_back('}');
      return true;
  }
  return false;
}

// ---- reader ----------------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over text it does not own, which must outlive it. After a failed read the cursor may
// stand mid-value, so the caller gives up the whole text.
class Reader {
 public:
  Reader(char const* begin, char const* end) : mPos(begin), mEnd(end) {}

  bool at_end() {
    skip_space();
    return mPos == mEnd;
  }

  // Entries of a dictionary up to the closing character, or for the top
  // level (close '\0') up to the trailer word that ends the text.
  bool read_entries(PropertyValue* dict, char close, int depth) {
    skip_space();
    bool first = true;
    for (;;) {
      skip_space();
      // The end is tested before a key is required, which lets an empty dictionary through. A
      // separator must be followed by another key, so "; }" is refused.
      if (close == '\0' ? at_trailer() : consume(close)) return true;
      // Entries at the top level need no semicolon; the writer puts each on its own line.
      if (!first && close != '\0' && !consume(';')) return false;
      first = false;
      std::string key;
      if (!read_quoted(&key)) return false;
      skip_space();
      if (!consume('=')) return false;
      PropertyValue value = PropertyValue::Boolean(false);
      if (!read_value(&value, depth)) return false;
      dict->Set(key, std::move(value));
    }
  }

 private:
  void skip_space() {
    while (mPos != mEnd && (*mPos == ' ' || *mPos == '\t' || *mPos == '\n' || *mPos == '\r')) ++mPos;
  }

  bool at_trailer() {
    // Leaves out the newline and the terminating null of kTrailer, comparing just "end"; a key
    // starts with a quote and cannot be mistaken for it.
    constexpr std::string_view word(kTrailer, sizeof kTrailer - 2);
    if (static_cast<std::size_t>(mEnd - mPos) < word.size() || std::string_view(mPos, word.size()) != word)
      return false;
    mPos += word.size();
    return at_end();
  }

  bool consume(char c) {
    if (mPos == mEnd || *mPos != c) return false;
    ++mPos;
    return true;
  }

  // A bare word or number: up to space or punctuation.
  std::string_view token() {
    skip_space();
    char const* start = mPos;
    // Colons, signs and points do not stop the scan, so a date or a real number comes out as one
    // token. The result is empty when punctuation comes first, and the callers refuse that.
    while (mPos != mEnd && *mPos != ' ' && *mPos != '\t' && *mPos != '\n' && *mPos != '\r' &&
           *mPos != ',' && *mPos != ';' && *mPos != ')' && *mPos != '}' && *mPos != '(' &&
           *mPos != '{' && *mPos != '<' && *mPos != '"' && *mPos != '=')
      ++mPos;
    return {start, static_cast<std::size_t>(mPos - start)};
  }

  // Two hex digits, appended to *out as one byte.
  bool read_hex_byte(std::string* out) {
    if (mEnd - mPos < 2) return false;
    int hi = hex_value(mPos[0]);
    int lo = hex_value(mPos[1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi << 4 | lo));
    mPos += 2;
    return true;
  }

  bool read_quoted(std::string* out) {
    skip_space();
    if (!consume('"')) return false;
    while (mPos != mEnd) {
      unsigned char c = static_cast<unsigned char>(*mPos++);
      if (c == '"') return true;
      if (c == '\\') {
        if (mPos == mEnd) return false;
        char e = *mPos++;
        // The writer produces only the \x form; the short escapes are accepted as well when
        // reading.
        switch (e) {
          case '"': out->push_back('"'); break;
          case '\\': out->push_back('\\'); break;
          case 'n': out->push_back('\n'); break;
          case 'r': out->push_back('\r'); break;
          case 't': out->push_back('\t'); break;
          case 'x':
            if (!read_hex_byte(out)) return false;
            break;
          default:
            return false;
        }
      } else if (c < 0x20 || c >= 0x7f) {
        return false;
      } else {
        out->push_back(static_cast<char>(c));
      }
    }
    return false;
  }

  template <typename T>
  static bool parse_number(std::string_view text, T* out) {
    if (text.empty()) return false;
    // The token must be used up entirely: "12x" stops at the x and is refused, as is a number too
    // large for the type.
    auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
  }

  static bool parse_field(std::string_view text, std::size_t at, std::size_t width, std::int64_t* out) {
    if (at + width > text.size()) return false;
    // from_chars would accept a minus sign, so "-1" could pass as a two-character field without
    // this test.
    for (std::size_t i = at; i < at + width; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return parse_number(text.substr(at, width), out);
  }

  static bool parse_date(std::string_view t, std::int64_t* out) {
    std::int64_t y, mo, d, h, mi, s;
    // The length is tested first because the fixed positions after it are indexed directly.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != 'Z')
      return false;
    if (!parse_field(t, 0, 4, &y) || !parse_field(t, 5, 2, &mo) || !parse_field(t, 8, 2, &d) ||
        !parse_field(t, 11, 2, &h) || !parse_field(t, 14, 2, &mi) || !parse_field(t, 17, 2, &s))
      return false;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
    // Catches days the month does not have by converting there and back: 2023-02-30 returns as
    // 2023-03-02, and the day differs.
    std::int64_t days = days_from_civil(y, mo, d);
    std::int64_t by = 0, bm = 0, bd = 0;
    civil_from_days(days, &by, &bm, &bd);
    if (bd != d || bm != mo) return false;
    *out = days * kSecondsPerDay + h * 3600 + mi * 60 + s;
    return true;
  }

  bool read_value(PropertyValue* out, int depth) {
    if (depth > kMaxPropertyDepth) return false;
    std::string_view kind = token();
    skip_space();
    if (kind == "string") {
      std::string text;
      if (!read_quoted(&text)) return false;
      *out = PropertyValue::String(std::move(text));
      return true;
    }
    if (kind == "integer") {
      std::int64_t n = 0;
      if (!parse_number(token(), &n)) return false;
      *out = PropertyValue::Integer(n);
      return true;
    }
    if (kind == "real") {
      double x = 0;
      if (!parse_number(token(), &x)) return false;
      *out = PropertyValue::Real(x);
      return true;
    }
    if (kind == "boolean") {
      std::string_view word = token();
      if (word != "true" && word != "false") return false;
      *out = PropertyValue::Boolean(word == "true");
      return true;
    }
    if (kind == "date") {
      std::int64_t s = 0;
      if (!parse_date(token(), &s)) return false;
      *out = PropertyValue::Date(s);
      return true;
    }
    if (kind == "data") {
      if (!consume('<')) return false;
      std::string bytes;
      for (;;) {
        if (mPos == mEnd) return false;
        if (*mPos == '>') {
          ++mPos;
          break;
        }
        // Digits come strictly in pairs without spaces: <0aff> is two bytes, while <0af> fails
        // when the second pair meets the closing bracket.
        if (!read_hex_byte(&bytes)) return false;
      }
      *out = PropertyValue::Data(std::move(bytes));
      return true;
    }
    if (kind == "array") {
      if (!consume('(')) return false;
      std::vector<PropertyValue> items;
      skip_space();
      // An empty array is settled here because the loop below begins with an item; for the same
      // reason a comma before the closing parenthesis is refused.
      if (consume(')')) {
        *out = PropertyValue::Array();
        return true;
      }
      for (;;) {
        PropertyValue item = PropertyValue::Boolean(false);
        if (!read_value(&item, depth + 1)) return false;
        items.push_back(std::move(item));
        skip_space();
        if (consume(')')) break;
        if (!consume(',')) return false;
      }
      *out = PropertyValue::Array(std::move(items));
      return true;
    }
    if (kind == "dictionary") {
      if (!consume('{')) return false;
      PropertyValue dict = PropertyValue::Dictionary();
      if (!read_entries(&dict, '}', depth + 1)) return false;
      *out = std::move(dict);
      return true;
    }
    return false;
  }

  char const* mPos;
  char const* mEnd;
};

}  // namespace

bool WritePropertyListText(PropertyValue const& dictionary, std::string* out) {
  if (dictionary.GetKind() != PropertyValue::Kind::Dictionary) return false;
  try {
    // Built in a local string, so *out keeps its old content when a value cannot be written.
    std::string text = kHeader;
    if (!write_entries(dictionary, 1, "\n", &text)) return false;
    // The newline separates entries and does not follow the last one, so it is added here to put
    // the trailer on its own line.
    if (!dictionary.Keys().empty()) text.push_back('\n');
    text.append(kTrailer);
    *out = std::move(text);
    return true;
  } catch (std::bad_alloc const&) {
    return false;
  }
}

std::optional<PropertyValue> ReadPropertyListText(std::string const& text) {
  constexpr std::size_t header_length = sizeof kHeader - 1;
  // The header must match to its newline, so text with another number there is refused, as is text
  // shorter than the header.
  if (text.compare(0, header_length, kHeader) != 0) return std::nullopt;
  try {
    Reader reader(text.data() + header_length, text.data() + text.size());
    PropertyValue dict = PropertyValue::Dictionary();
    if (!reader.read_entries(&dict, '\0', 1)) return std::nullopt;
    return dict;
  } catch (std::bad_alloc const&) {
    return std::nullopt;
  }
}
