// Conversion of data records between the little-endian order they have in
// the file and the host layout (numbers most significant byte first) they
// have in memory, by the record layout cached in the file's control block.
#pragma once

#include <cstdint>
#include <span>

#include "isam/control/file_control.h"

// Caches a record layout in the control block: a copy of its stored image
// (native order, as the definition block holds it once converted) and the
// decoded form the conversions use. An empty image drops the layout.
// Returns: IX_NO_ERROR, or the error with the cache as it was.
// Errors: IX_DEF_TOO_LARGE image shorter than its map says; IX_DEF_ALLOC no
// memory.
int ixsetlayout(wfils& file, std::span<const uint8_t> image);

// Counts the layouts ixsetlayout has cached or dropped: what was worked out
// from a file's layout stands while the count is the same.
uint64_t ixlayoutepoch();

// Converts the first `length` bytes of `record` towards `direction`
// (isam::kToHost after a read, isam::kToDisk before a write) when the file
// has a cached layout and the instance's profile leaves conversion on;
// otherwise changes nothing. `*reversed` (when given) tells whether any
// byte moved.
// Returns: IX_NO_ERROR, or the conversion error with the record as it was.
// Errors: IX_FIELD_NO_LENGTH, IX_DEF_TOO_LARGE, IX_SEG_BEYOND_RECORD.
int ixrecconv(const wfils& file, uint8_t* record, uint32_t length, int direction, bool* reversed);
