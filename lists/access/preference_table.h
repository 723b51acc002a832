// Where each company and user preference lives: the record it is read from,
// the 16-bit word's record offset and the bit (0 least significant).
#pragma once

#include <cstdint>

enum class PreferenceSource : std::uint8_t { kCompany, kUser };

inline constexpr std::int8_t kPreferenceWholeWord = -1;  // 1 when the word is not 0
inline constexpr std::int8_t kPreferenceNoBit = -2;      // always 0

struct PreferenceRow {
  std::int16_t number;
  PreferenceSource source;
  std::uint16_t wordOffset;
  std::int8_t bit;
};

// The row of a preference number, or nullptr for a number without one.
const PreferenceRow* findPreference(int number);

// Every row, in ascending number order (for the tests and the settings' own walk).
const PreferenceRow* preferenceRowsBegin();
const PreferenceRow* preferenceRowsEnd();
