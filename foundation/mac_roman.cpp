/*
 * Converts text between Mac Roman bytes and UTF-8 or UTF-16. Going to Unicode is a plain index
 * into kToUnicode and has a result for every byte. Going back runs through FromUnicode, which
 * searches kReverse, the upper half of the same table sorted by code point, and can fail. Both
 * tables are checked at compile time, because the search relies on their form.
 */
#include "foundation/mac_roman.h"

#include <algorithm>
#include <array>
#include <new>

#include "foundation/mac_roman_table.h"
#include "foundation/utf8.h"

namespace mac_roman {
namespace {

struct ReverseEntry {
  char16_t code_point;
  unsigned char byte;
};

// Bytes below 0x80 are ASCII and map to themselves; the upper half is looked
// up in this table, sorted by code point at compile time.
constexpr std::array<ReverseEntry, 128> make_reverse_table() {
  std::array<ReverseEntry, 128> table{};
  for (int b = 0; b < 128; ++b)
    table[b] = {kToUnicode[b + 128], static_cast<unsigned char>(b + 128)};
  std::sort(table.begin(), table.end(),
            [](const ReverseEntry& x, const ReverseEntry& y) { return x.code_point < y.code_point; });
  return table;
}
constexpr std::array<ReverseEntry, 128> kReverse = make_reverse_table();

// FromUnicode returns values below 0x80 without a lookup, which is right only while the table
// agrees.
constexpr bool ascii_half_is_identity() {
  for (int b = 0; b < 128; ++b)
    if (kToUnicode[b] != b) return false;
  return true;
}
static_assert(ascii_half_is_identity(), "the lower half of Mac Roman is ASCII");

// Sorting puts equal code points side by side, so comparing neighbours finds every duplicate. With
// a duplicate, the search could return only one of the two bytes.
constexpr bool upper_half_is_one_to_one() {
  for (size_t i = 1; i < kReverse.size(); ++i)
    if (kReverse[i - 1].code_point == kReverse[i].code_point || kReverse[i].code_point < 0x80)
      return false;
  return true;
}
static_assert(upper_half_is_one_to_one(), "each Mac Roman byte has its own character");

}  // namespace

char32_t ToUnicode(unsigned char byte) { return kToUnicode[byte]; }

int FromUnicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point > 0xFFFF) return -1;
  const auto it = std::lower_bound(
      kReverse.begin(), kReverse.end(), code_point,
      [](const ReverseEntry& e, char32_t cp) { return e.code_point < cp; });
  // lower_bound stops at the first entry not below code_point, which may be the end or a different
  // character; both give -1.
  return it != kReverse.end() && it->code_point == code_point ? it->byte : -1;
}

bool AppendUtf8(const char* text, size_t length, std::string& out) {
  const size_t old_size = out.size();
  try {
    // Table entries are 16-bit units, and UTF-8 needs at most 3 bytes for those, so 10 input bytes
    // reserve 30.
    out.reserve(old_size + length * 3);
    for (size_t i = 0; i < length; ++i)
      utf8::Append(ToUnicode(static_cast<unsigned char>(text[i])), out);
  } catch (const std::bad_alloc&) {
    out.resize(old_size);
    return false;
  }
  return true;
}

bool AppendFromUtf8(std::string_view utf8, std::string& out) {
  try {
    // Each character takes one Mac Roman byte and at least one UTF-8 byte, so the input size is
    // enough.
    out.reserve(out.size() + utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
      // Decode advances pos; the loop has no other step. A negative result ends the conversion
      // just as an unmapped character does.
      const int32_t cp = ::utf8::Decode(utf8, &pos);
      const int byte = cp < 0 ? -1 : FromUnicode(static_cast<char32_t>(cp));
      if (byte < 0) return false;
      out.push_back(static_cast<char>(byte));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool AppendUtf16(const char* text, size_t length, std::u16string& out) {
  const size_t old_size = out.size();
  try {
    out.reserve(old_size + length);
    // Where char is signed, bytes from 0x80 up are negative, and without the cast they would index
    // before the table.
    for (size_t i = 0; i < length; ++i)
      out.push_back(kToUnicode[static_cast<unsigned char>(text[i])]);
  } catch (const std::bad_alloc&) {
    out.resize(old_size);
    return false;
  }
  return true;
}

size_t FromUtf16(const char16_t* units, size_t count, char* dest, size_t capacity,
                 bool* complete) {
  size_t written = 0;
  size_t i = 0;
  for (; i < count && written < capacity; ++i) {
    // A surrogate half never maps: Mac Roman lies inside the basic plane.
    const int byte = FromUnicode(units[i]);
    if (byte < 0) break;
    dest[written++] = static_cast<char>(byte);
  }
  // Filling dest exactly still counts as complete: 4 units with capacity 4 give true, with
  // capacity 3 false.
  if (complete != nullptr) *complete = i == count;
  return written;
}

}  // namespace mac_roman
