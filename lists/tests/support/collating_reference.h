// The collating order of two texts written the plain way, as the list
// engine first compared them: through CKVString copies, upper-cased whole,
// a weight looked up per character. Tests check the allocation-free
// comparison and the sort against it.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kv_string.h"

namespace lists_testing {

// -1, 0 or 1, by weights (256, or null for all zero).
inline int ReferenceCollatingCompare(std::int16_t const* weights, CKVString const& a, CKVString const& b) {
  int const lengthA = a.GetSizeOfString();
  int const lengthB = b.GetSizeOfString();
  int const n = lengthA < lengthB ? lengthA : lengthB;
  auto pass = [&](CKVString const& x, CKVString const& y) {
    for (int i = 0; i <= n; ++i) {
      int const wx = weights != nullptr ? weights[static_cast<unsigned char>(x.GetAt(i))] : 0;
      int const wy = weights != nullptr ? weights[static_cast<unsigned char>(y.GetAt(i))] : 0;
      if (wx != wy) return wx < wy ? -1 : 1;
    }
    return 0;
  };
  if (int const upper = pass(a.ToUpper(), b.ToUpper()); upper != 0) return upper;
  if (int const exact = pass(a, b); exact != 0) return exact;
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

// A collating sequence like a company file's: the terminator first, then
// digits, then letters with each accented letter weighing as its base
// letter and lower case before upper case. x and y weigh the same in
// either case, so that texts differing only there are equal.
inline std::array<std::int16_t, 256> LetterWeights() {
  std::array<std::int16_t, 256> w{};
  for (int c = 1; c < 256; ++c) w[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(1000 + c);
  for (int d = 0; d < 10; ++d) w[static_cast<std::size_t>('0' + d)] = static_cast<std::int16_t>(10 + d);
  for (int l = 0; l < 26; ++l) {
    w[static_cast<std::size_t>('a' + l)] = static_cast<std::int16_t>(100 + 2 * l);
    w[static_cast<std::size_t>('A' + l)] = static_cast<std::int16_t>(101 + 2 * l);
  }
  w['y'] = w['x'];
  w['Y'] = w['X'];
  w[0x8E] = w['e'];  // é
  w[0x83] = w['E'];  // É
  w[0x8A] = w['a'];  // ä
  w[0x80] = w['A'];  // Ä
  return w;
}

}  // namespace lists_testing
