// The header in front of every variable-length record, free space, space
// index node and resource of a variable-length data file or a superfile.
//
// On disk (little-endian): u16 marker, u32 total length of the space (this
// header included), u32 used length (data bytes, 0 in free space); in a
// superfile host and its members two more u32: the owning file's member
// ordinal and the link to the member's previously allocated record. A
// record's data start right after its header.
//
// Every header read from disk is checked before anything is done with it:
// its marker, and its lengths against the space it claims and against the
// end of the physical file. A damaged header fails the call; no length from
// it is ever used to read or write.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

inline constexpr uint32_t IX_VHDR_SHORT = 10;      // standalone variable-length file
inline constexpr uint32_t IX_VHDR_SUPER = 18;      // superfile host and members

// Markers (offset 0).
inline constexpr uint16_t IX_VMARK_IN_USE = 0xFAFA;
inline constexpr uint16_t IX_VMARK_FREE = 0xFDFD;
inline constexpr uint16_t IX_VMARK_MEMBER_FREE = 0xFCFC;   // given back by a superfile member
inline constexpr uint16_t IX_VMARK_NODE = 0xFBBF;          // space-index node of a data file
inline constexpr uint16_t IX_VMARK_RESOURCE = 0xFEFE;

// The host-order copy of a record header.
struct vrfmt {
  uint16_t marker = 0;
  uint32_t total = 0;      // space length, header included
  uint32_t used = 0;       // data bytes
  uint32_t ordinal = 0;    // 18-byte form: owning file's member ordinal
  uint32_t link = 0;       // 18-byte form: member's previously allocated record

  bool operator==(const vrfmt&) const = default;
};

// Header length of the file's records: 18 when its superfile kind is
// nonzero, else 10.
uint32_t ixvhdrlen(const wfils& file);

// Decodes and encodes `length` (10 or 18) header bytes; in the 10-byte form
// ordinal and link are not stored (and decode as 0).
vrfmt ixvhdrdecode(const uint8_t* bytes, uint32_t length);
void ixvhdrencode(const vrfmt& header, uint8_t* bytes, uint32_t length);

// Returns: IX_NO_ERROR for one of the five markers, else IX_VAR_MARKER.
int chkvhdr(const vrfmt& header);

// Reads and checks the header at `position` of the file's physical file
// (a member's goes to its host). A shared file's header is read again
// before a position or length is refused for lying past the end, since
// another process may have grown the file.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: IX_VAR_POS_ZERO position 0; IX_WRONG_FILE_TYPE the file is neither
// a variable-length file nor a superfile participant; IX_POS_PAST_END the
// header would lie past the physical file's logical end; IX_VAR_MARKER a bad
// marker, or a total shorter than the header or reaching past the logical
// end; IX_NO_FIT a used length that does not fit the total; a transfer error.
int getvhdr(wfils& file, uint32_t position, vrfmt& header);

// Writes the header at `position`.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_VAR_POS_ZERO position 0; IX_WRONG_FILE_TYPE as getvhdr; the
// transfer error.
int putvhdr(wfils& file, uint32_t position, const vrfmt& header);

// Writes the header at `position` and the `length` bytes of `body` right
// after it. Up to IX_VHDR_BODY_ROOM bytes of body go with the header in one
// transfer, larger ones first and the header after them, as two. Callers
// that write a space's bytes before the header that declares them get the
// same bytes either way: no sync separates the two writes, so the disk
// never promised their order, and one transfer leaves a process that ends
// between them no half to be found.
// Returns: IX_NO_ERROR or the error.
// Errors: as putvhdr; the transfer error of either write.
inline constexpr uint32_t IX_VHDR_BODY_ROOM = 4096;
int putvhdrbody(wfils& file, uint32_t position, const vrfmt& header, const uint8_t* body, uint32_t length);

// True when the file keeps its contents as variable-length records: a
// variable-length data file, or any participant of a superfile.
bool ixvarfile(const wfils& file);
