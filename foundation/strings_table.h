#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// A string table: a property-list dictionary of string keys and string
// values, both held as UTF-8.
using StringsTable = std::unordered_map<std::string, std::string>;

// Reads the bytes of a ".strings" table file into out. Accepted forms:
//  - the old-style text form ("key" = "value"; entries, with or without the
//    surrounding braces, comments, quoted or bare strings and their escapes),
//  - an XML property list whose root is a dictionary,
// each in UTF-8 (a byte-order mark is skipped) or in UTF-16 with a
// byte-order mark. Entries whose value is not a string (arrays,
// dictionaries, numbers, data, dates, booleans) are skipped; a repeated key
// keeps its last value. False, with out empty, for anything malformed,
// a binary property list, nesting deeper than kMaxStringsTableDepth, or
// memory running out.
bool ParseStringsTable(std::string_view bytes, StringsTable* out);

inline constexpr int kMaxStringsTableDepth = 32;
