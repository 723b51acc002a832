#pragma once

#include <cstdint>

namespace schema {

// The record length of member file n before rounding (the fixed part for a
// variable-length member); 0 outside 1..47.
std::uint32_t baseRecordLength(int n);

// The default record length a connection gives member file n: the base
// length, rounded up to a multiple of 16 for fixed-length members; 0 outside
// 1..47. This is the record size of every member's layout and engine file.
std::uint32_t defaultRecordLength(int n);

// The typical record length of member file n whose record length is
// recordLength: fixed for the text members, else the record length itself.
std::uint32_t typicalRecordLength(int n, std::uint32_t recordLength);

}  // namespace schema
