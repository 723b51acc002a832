// The text form of a preferences file: a header line, one line per key
// (sorted by key), and a last line "end" that shows the file is whole:
//
//   zv-preferences 1
//   "Port" = integer 5000
//   "Running" = string "4711"
//   "Flags" = array (boolean true, real 0.5, date 2026-12-15T20:10:54Z)
//   "Blob" = data <00ff10>
//   "Map" = dictionary {"a" = string "x\x8e"; "b" = integer -3}
//   end
//
// Keys and strings are double-quoted; bytes outside printable ASCII, '"'
// and '\' are written as \xHH (\n, \r, \t, \" and \\ are read as well).
// Reals use the shortest text that reads back to the same double (inf and
// nan included); dates are UTC.
#pragma once

#include <optional>
#include <string>

#include "foundation/property_value.h"

// The text of a dictionary. Values nested deeper than kMaxPropertyDepth are
// not written (the caller gets false and nothing).
bool WritePropertyListText(PropertyValue const& dictionary, std::string* out);

// The dictionary of a text. Anything that is not exactly this form (a
// damaged or truncated file, a wrong header, nesting deeper than
// kMaxPropertyDepth) gives no value.
std::optional<PropertyValue> ReadPropertyListText(std::string const& text);

inline constexpr int kMaxPropertyDepth = 32;
