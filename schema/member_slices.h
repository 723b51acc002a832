#pragma once

#include <cstddef>
#include <span>

#include "schema/member_files.h"

namespace schema {

// Where each member file's rows begin in a table whose rows carry their
// member file number: member n owns rows first[n] up to first[n + 1].
struct MemberSlices {
  int first[kMemberFileCount + 2];
};

// True when every row names a member file and the members appear in number
// order, the precondition of sliceByMember.
template <typename Row, std::size_t N>
constexpr bool rowsGroupedByMember(const Row (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!isMemberFileNumber(rows[i].member)) return false;
    if (i > 0 && rows[i].member < rows[i - 1].member) return false;
  }
  return true;
}

template <typename Row, std::size_t N>
constexpr MemberSlices sliceByMember(const Row (&rows)[N]) {
  MemberSlices slices{};
  std::size_t row = 0;
  for (int n = 0; n <= kMemberFileCount + 1; ++n) {
    while (row < N && rows[row].member < n) ++row;
    slices.first[n] = static_cast<int>(row);
  }
  return slices;
}

// The rows of member n in a table sliced by sliceByMember; empty for a
// number outside 1..47.
template <typename Row, std::size_t N>
constexpr std::span<const Row> memberRows(const Row (&rows)[N], const MemberSlices& slices, int n) {
  if (!isMemberFileNumber(n)) return {};
  const int first = slices.first[n];
  return {rows + first, static_cast<std::size_t>(slices.first[n + 1] - first)};
}

}  // namespace schema
