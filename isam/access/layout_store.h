// Storing a record layout in its data file (slots 1 and 2 of the file's
// definition block) and handing it out again.
#pragma once

#include <cstdint>
#include <span>

#include "isam/store/isam_definition.h"
#include "isam/store/layout_image.h"

// Stores `rows` as the record layout of open data file `filno`: the map as
// slot 1 (from then on the file's records are converted by it), then the
// names as slot 2. Both are built before either is written.
// Returns: IX_NO_ERROR or the engine error of the first step that failed.
// Errors: build_layout_map's and build_layout_names's (nothing written), then
// the block layer's.
int PUTLAYOUT(int filno, std::span<const DATOBJ> rows);

// `aGETLAYOUT`: hands out the record layout of data file `filno` in `kind`
// (isam/store/layout_image.h; bit 0x0100 ignored) into `buffer` of `length`
// bytes, kind 4 positioning its rows under `alignment` (-1: the map's own).
// The bytes are written only when they fit.
// Returns: the length the kind needs; 0 with the engine error set on an
// error; 0 with no error for a kind-4 layout of no fields.
// Errors: IX_BAD_MODE a kind that is not 1 to 4; the read errors of a slot
// that the kind needs (kinds 3 and 4 need both); layout_rows's for a damaged
// stored layout.
std::int32_t aGETLAYOUT(int filno, std::uint32_t length, void* buffer, int alignment, int kind);
std::int32_t GETLAYOUT(int filno, std::uint32_t length, void* buffer, int kind);
