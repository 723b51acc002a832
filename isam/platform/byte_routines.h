// Small byte and name routines used throughout the engine.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies at most n - 1 characters of src into dst and always terminates;
// a null src zero-fills all n bytes. Nothing happens for n = 0.
void cpynbuf(char* dst, const char* src, std::size_t n);

// Overlapping copy of n bytes from src to dst; nothing for n <= 0.
void BlockMove(const void* src, void* dst, int32_t n);

// The whole part of log2(v): 0 for v of 0 or 1.
int16_t ixfloor_log2(uint32_t v);

// Returns: 1 when any of the n bytes differs from `byte`, else 0.
int ixcfill(const void* buffer, uint8_t byte, std::size_t n);

// Separates a superfile host's name from a member's name in a file name.
inline constexpr char IX_MEMBER_SEPARATOR = '!';

// Compares two file names: case-insensitively (ASCII letters) up to the
// member separator '!', case-sensitively from there on.
// Returns: 0 when equal, else negative or positive as a is smaller or
// greater.
int ixrt_filcmp(const char* a, const char* b);

// Compares n bytes as unsigned values. Key comparisons are built on it.
// Returns: 0 when equal, else the 1-based position of the first differing
// byte, positive when a's byte is greater and negative when it is smaller.
int IXCOMP(const void* a, const void* b, std::size_t n);

// Compares two unsigned 64-bit values given as 32-bit halves.
// Returns: -1, 0 or 1 as a is smaller than, equal to or greater than b.
int ixcmpdlng(uint32_t a_high, uint32_t a_low, uint32_t b_high, uint32_t b_low);
