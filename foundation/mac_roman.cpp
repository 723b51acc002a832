#include "foundation/mac_roman.h"

#include <algorithm>
#include <array>
#include <new>

#include "foundation/mac_roman_table.h"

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

constexpr bool ascii_half_is_identity() {
  for (int b = 0; b < 128; ++b)
    if (kToUnicode[b] != b) return false;
  return true;
}
static_assert(ascii_half_is_identity(), "the lower half of Mac Roman is ASCII");

constexpr bool upper_half_is_one_to_one() {
  for (size_t i = 1; i < kReverse.size(); ++i)
    if (kReverse[i - 1].code_point == kReverse[i].code_point || kReverse[i].code_point < 0x80)
      return false;
  return true;
}
static_assert(upper_half_is_one_to_one(), "each Mac Roman byte has its own character");

// Decodes one UTF-8 sequence at text[*pos], advancing *pos. Returns the code
// point, or -1 for a malformed, overlong or surrogate sequence.
int32_t decode_utf8(std::string_view text, size_t* pos) {
  const auto lead = static_cast<unsigned char>(text[*pos]);
  int extra;
  int32_t cp;
  int32_t min;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - *pos <= static_cast<size_t>(extra)) return -1;
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[*pos + i]);
    if ((next & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *pos += static_cast<size_t>(extra) + 1;
  return cp;
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Mac Roman reaches no character beyond the basic multilingual plane.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

char32_t ToUnicode(unsigned char byte) { return kToUnicode[byte]; }

int FromUnicode(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point > 0xFFFF) return -1;
  const auto it = std::lower_bound(
      kReverse.begin(), kReverse.end(), code_point,
      [](const ReverseEntry& e, char32_t cp) { return e.code_point < cp; });
  return it != kReverse.end() && it->code_point == code_point ? it->byte : -1;
}

bool AppendUtf8(const char* text, size_t length, std::string& out) {
  const size_t old_size = out.size();
  try {
    out.reserve(old_size + length * 3);
    for (size_t i = 0; i < length; ++i)
      append_utf8(ToUnicode(static_cast<unsigned char>(text[i])), out);
  } catch (const std::bad_alloc&) {
    out.resize(old_size);
    return false;
  }
  return true;
}

bool AppendFromUtf8(std::string_view utf8, std::string& out) {
  try {
    out.reserve(out.size() + utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
      const int32_t cp = decode_utf8(utf8, &pos);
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
  if (complete != nullptr) *complete = i == count;
  return written;
}

}  // namespace mac_roman
