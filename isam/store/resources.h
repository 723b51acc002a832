// Resources: named, numbered blocks of bytes kept inside an engine file in
// one chain sorted by (type, number), which begins at the anchor whose
// position is header offset 12 (0: resources not enabled).
//
// A resource's data, as callers hand them in and get them back, are in host
// order: u32 type, u32 number, the zero-terminated name, the contents. The
// engine's own resources (type 0, numbers 1 to 5) have their contents
// converted too. Types and numbers are unsigned; type 0 is the engine's
// (number 0 the anchor, 1 and 3 definition blocks, 5 the conditional-index
// list).
//
// A shared file's resources are guarded by record locks on their positions
// while a change or a locked read walks the chain.
#pragma once

#include <cstdint>

// Number asking ADDRES for the next free number of the type.
inline constexpr uint32_t IX_RES_NEXT_NUMBER = 0xFFFFFFFFu;

// GETRES modes, and the flag bits that may be added to them.
inline constexpr int IX_GR_EXACT = 2;          // id: type and number (not both 0)
inline constexpr int IX_GR_TYPE = 4;           // id: type (not 0): the first of it
inline constexpr int IX_GR_FIRST_USER = 8;     // the first resource whose type is not 0
inline constexpr int IX_GR_NAME = 16;          // id: a name (not empty): the first with it
inline constexpr int IX_GR_POSITION = 32;      // id: a position: the resource there
inline constexpr int IX_GR_AFTER = 128;        // id: type and number: the next one in chain order
inline constexpr int IX_GR_LOCK = 0x0001;      // search under record locks
inline constexpr int IX_GR_INFO = 0x0040;      // hand out type, number and used length only
inline constexpr int IX_GR_FLAG_0100 = 0x0100; // carried by callers, without effect here
inline constexpr uint32_t IX_GR_INFO_SIZE = 12;

// What GETRES looks for; the fields the mode does not use are ignored.
struct ixresid {
  uint32_t type = 0;
  uint32_t number = 0;
  const char* name = nullptr;
  uint32_t position = 0;
};

// Enables resources on an open file: makes the anchor and stores its
// position in the header.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_RES_ENABLED; IX_RES_SHARED open shared or read-only;
// the space, header and transfer errors.
int ENARES(int filno);

// Adds a resource of `length` data bytes (at least the type and number;
// the type and number come from the data; number IX_RES_NEXT_NUMBER takes
// the last number of the type plus 1, or 0 for the first of its type).
// A failed add leaves the chain as it was.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; chkredf's; IX_RES_EMPTY_KEY fewer than 8 bytes;
// IX_RES_NOT_ENABLED; IX_RES_EXISTS that type and number exist;
// IX_RES_HEADER a damaged chain; lock, space, conversion and transfer errors.
int ADDRES(int filno, const void* data, uint32_t length);

// Finds a resource by `mode` and copies its data into `buffer` (or, with
// IX_GR_INFO, u32 type, u32 number, u32 used length). A buffer shorter than
// what is handed out receives its first bytes and the position is returned
// with IX_RES_BUFFER. With IX_GR_LOCK and IX_GR_INFO the found resource
// stays locked for the caller (released with LOKREC mode 0).
// Returns: its position, or 0 with the error.
// Errors: IX_RES_SEARCH_MODE unknown mode; IX_RES_EMPTY_KEY an empty id;
// IX_RES_NOT_ENABLED; IX_RES_NOT_FOUND; IX_RES_HEADER a damaged chain; lock,
// conversion and transfer errors.
uint32_t GETRES(int filno, const ixresid& id, void* buffer, uint32_t length, int mode);

// Replaces the data of the resource whose type and number start `data`: in
// place when they fit its space, else moved to a new space right after it
// in the chain.
// Returns: IX_NO_ERROR, or ADDRES's errors with IX_RES_NOT_FOUND when there
// is none.
int UPDRES(int filno, const void* data, uint32_t length);

// Deletes the resource (type, number) and gives its space back.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; chkredf's; IX_RES_EMPTY_KEY for the anchor (0, 0);
// IX_RES_NOT_ENABLED; IX_RES_NOT_FOUND; IX_RES_HEADER; lock and transfer
// errors.
int DELRES(int filno, uint32_t type, uint32_t number);
