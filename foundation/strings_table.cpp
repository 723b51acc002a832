/*
 * Turns the raw bytes of a strings file into a key and value map. The bytes are first decoded to
 * whole code points, using the byte-order mark to pick the encoding, and the first character that
 * is not white space then selects the XML or the old-style parser. StoreStringsEntry converts an
 * entry back to UTF-8 for the map.
 */
#include "foundation/strings_table.h"

#include <cstdint>
#include <new>
#include <utility>

#include "codec/byte_order.h"
#include "foundation/strings_table_forms.h"
#include "foundation/utf8.h"

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

bool decode_utf8(std::string_view bytes, std::u32string* text) {
  text->reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const int32_t c = utf8::Decode(bytes, &pos);
    if (c < 0) return false;
    text->push_back(static_cast<char32_t>(c));
  }
  return true;
}

bool decode_utf16(std::string_view bytes, bool big_endian, std::u32string* text) {
  if (bytes.size() % 2 != 0) return false;
  text->reserve(bytes.size() / 2);
  auto unit_at = [&](size_t i) -> char32_t {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + i;
    return big_endian ? codec::load_be16(p) : codec::load_le16(p);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const char32_t unit = unit_at(i);
    // A high half consumes its partner below, so a low half met here has none.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
    if (unit < 0xD800 || unit > 0xDBFF) {
      text->push_back(unit);
      continue;
    }
    if (i + 2 >= bytes.size()) return false;
    const char32_t low = unit_at(i + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
    // step of i then passes over the low half.
    text->push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    i += 2;
  }
  return true;
}

bool decode(std::string_view bytes, std::u32string* text) {
  if (starts_with(bytes, "\xFF\xFE")) return decode_utf16(bytes.substr(2), false, text);
  if (starts_with(bytes, "\xFE\xFF")) return decode_utf16(bytes.substr(2), true, text);
  if (starts_with(bytes, "\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3), text);
  // Bytes without a mark are taken as UTF-8, so UTF-16 must carry one to be recognised.
  return decode_utf8(bytes, text);
}

bool is_white(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

void StoreStringsEntry(std::u32string_view key, std::u32string_view value, StringsTable* out) {
  std::string utf8_key;
  for (char32_t c : key) utf8::Append(c, utf8_key);
  std::string& slot = (*out)[std::move(utf8_key)];
  // A repeated key finds its old text in the slot, and Append would add to it; clearing first lets
  // the last value win.
  slot.clear();
  for (char32_t c : value) utf8::Append(c, slot);
}

bool ParseStringsTable(std::string_view bytes, StringsTable* out) {
  out->clear();
  try {
    // Binary property lists are not read.
    if (starts_with(bytes, "bplist")) return false;
    std::u32string text;
    if (!decode(bytes, &text)) return false;
    size_t first = 0;
    while (first < text.size() && is_white(text[first])) ++first;
    // The old-style form cannot begin with '<': its top level is a
    // dictionary, and data values are never a whole table.
    const bool xml = first < text.size() && text[first] == '<';
    const bool ok = xml ? ParseXmlPropertyList(text, out) : ParseOldStyleStrings(text, out);
    // A parser may have stored entries before it met the error, so they are dropped to keep a
    // failed table empty.
    if (!ok) out->clear();
    return ok;
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
}
