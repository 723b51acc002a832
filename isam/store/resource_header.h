// The header in front of every resource stored in an engine file.
//
// On disk (little-endian), at the resource's position:
//   0 u16 marker 0xFEFE      2 u32 space (header included)   6 u32 used
//  10 u32 owner (member ordinal)   14 u32 next   18 u32 previous
//  22 u32 type   26 u32 number   30 the zero-terminated name, then the contents
// The first 22 bytes are the header proper; "used" counts the resource data
// from offset 22 on (type, number, name and contents). In a variable-length
// file the first 10 bytes double as the variable-record header, and in a
// superfile owner and next fill the two further words of its 18-byte form.
//
// Every header read from disk is checked before any of its numbers is used:
// the marker, the lengths against each other and the links and the space
// against the end of the physical file.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

inline constexpr uint16_t IX_RES_MARKER = 0xFEFE;
inline constexpr uint32_t IX_RES_HDR = 22;          // header proper; the data start here
inline constexpr uint32_t IX_RES_KEY = 8;           // type and number at the start of the data
inline constexpr uint32_t IX_RES_HDR_KEY = IX_RES_HDR + IX_RES_KEY;
inline constexpr uint32_t IX_RES_ANCHOR_DATA = 9;   // type 0, number 0, empty name

// The host-order copy of a resource header with its type and number.
struct ixreshdr {
  uint16_t marker = IX_RES_MARKER;
  uint32_t space = 0;
  uint32_t used = 0;
  uint32_t owner = 0;
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t type = 0;
  uint32_t number = 0;
};

// (type, number) order of the chain: unsigned, type first.
inline bool ixreskeyless(uint32_t t1, uint32_t n1, uint32_t t2, uint32_t n2) {
  return t1 != t2 ? t1 < t2 : n1 < n2;
}

// Encodes the 22 bytes of the header proper.
void ixresencode(const ixreshdr& header, uint8_t* bytes);

// `getrhdr`: reads and checks the header, type and number at `position` of
// the file's physical file (a member's goes to its host).
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: IX_RES_HEADER when the position or the space leaves the physical
// file, the marker is not 0xFEFE, the data do not fit the space or hold no
// type and number, or a link leaves the file; the transfer error.
int getrhdr(wfils& file, uint32_t position, ixreshdr& header);

// Bytes getrhdrahead reads past the type and number at most.
inline constexpr uint32_t IX_RES_MOST_AHEAD = 32;

// `getrhdr` that reads the `extra` bytes (at most IX_RES_MOST_AHEAD) after
// the type and number into `ahead` in the same transfer, where they lie
// inside the physical file as its header copy stands; `read` tells whether
// they were read. They are bytes of the resource only as far as its used
// length says. Returns and errors as getrhdr's.
int getrhdrahead(wfils& file, uint32_t position, ixreshdr& header, uint8_t* ahead, uint32_t extra, bool& read);

// `putrhdr`: writes the 22 bytes of the header proper at `position`. Every
// change of a chain's links goes through it, so it moves the chain epoch on
// first, whether the write succeeds or not.
int putrhdr(wfils& file, uint32_t position, const ixreshdr& header);

// Moved on at every change of the links of any resource chain of any file:
// a resource found where it stood under an earlier epoch may have moved or
// gone since.
uint64_t ixreschainepoch();

// Whether `position` can hold a resource header inside the physical file
// as its header copy stands.
bool ixresinside(wfils& file, uint32_t position);
