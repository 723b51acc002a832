// Byte edits on the Handles that hold a queue's events, with the failures
// the queues report as kIMNoMemory. A Handle here may be NULL (absent) or
// empty; the edits refuse an absent Handle and offsets outside its bytes.
#pragma once

#include <cstdint>

namespace im_bytes {

// The Handle's bytes, NULL when it is absent or empty.
std::uint8_t* Data(char** h);
std::int32_t Size(char** h);

// Inserts n bytes from data at offset at (0 <= at <= size). False, with the
// Handle unchanged, when the Handle is absent, at is out of range, or the
// Handle cannot grow.
bool Insert(char** h, std::int32_t at, void const* data, std::int32_t n);

// Removes n bytes at offset at (at + n <= size). False, with the Handle
// unchanged, when the range is outside the Handle or it cannot be resized.
bool Erase(char** h, std::int32_t at, std::int32_t n);

// Makes the Handle hold exactly n bytes from data. False when it is absent
// or cannot be resized (then unchanged).
bool Assign(char** h, void const* data, std::int32_t n);

// Reverses n bytes in place: a number between most and least significant
// byte first.
void Reverse(std::uint8_t* p, int n);

}  // namespace im_bytes
