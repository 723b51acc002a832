#pragma once

// The list engine's own error numbers that a refused list build reports.
// A list that cannot grow, or sort work that cannot be allocated.
inline constexpr int kListErrorMemory = 1;
// Selection criteria from a request that the object cannot hold or follow:
// more than 12 criteria or 13 data fields, a field or link outside the data
// fields, a link chain that does not end, a member file outside 1 to 47, a
// DataType outside -1 to 33 or a bit outside 0 to 7.
inline constexpr int kListErrorBadCriteria = 1350;
