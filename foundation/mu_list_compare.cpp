#include "foundation/mu_list_compare.h"

#include <cstring>

#include "foundation/c_string_routines.h"

namespace {

template <typename T>
short three_way(T a, T b) {
  if (a < b) return -1;
  if (a == b) return 0;
  return 1;
}

}  // namespace

short MUListCompareChar(char a, char b) { return three_way(a, b); }
short MUListCompareShort(short a, short b) { return three_way(a, b); }
short MUListCompareLong(long a, long b) { return three_way(a, b); }
short MUListCompareBYTE(unsigned char a, unsigned char b) { return three_way(a, b); }
short MUListCompareWORD(unsigned short a, unsigned short b) { return three_way(a, b); }
short MUListCompareDWORD(unsigned long a, unsigned long b) { return three_way(a, b); }
short MUListCompareFloat(float a, float b) { return three_way(a, b); }
short MUListCompareDouble(double a, double b) { return three_way(a, b); }

short MUListCompareString(char const* a, char const* b, bool ignore_case) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  // strcmp promises only a sign; its int result narrowed to a short could
  // come out with the wrong one, so only the sign is passed on.
  return three_way(ignore_case ? stricmp(a, b) : std::strcmp(a, b), 0);
}
