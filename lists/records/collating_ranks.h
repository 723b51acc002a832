// A collating order written as bytes: each character's rank in the two
// passes of the collating comparison (lists/access/collating_compare.h
// makes them from a company file's weights), and a text's key by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct CollatingRanks {
  unsigned char first[256];   // upper-cased, the first pass
  unsigned char second[256];  // as the texts stand, the second
};

// The text's key into out (2 × (size + 1) bytes, the count returned): the
// first pass's rank of each character and of the end, then the second's.
inline std::size_t WriteCollatingKey(CollatingRanks const& ranks, std::string_view text, std::uint8_t* out) {
  std::uint8_t* at = out;
  for (char const c : text) *at++ = ranks.first[static_cast<unsigned char>(c)];
  *at++ = ranks.first[0];
  for (char const c : text) *at++ = ranks.second[static_cast<unsigned char>(c)];
  *at++ = ranks.second[0];
  return static_cast<std::size_t>(at - out);
}
