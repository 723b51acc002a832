// Storing an ISAM definition in its data file (slot 0 of the file's
// definition block) and reading it back.
//
// The ISAM error (`isam_err`, with the file number it concerns in
// `isam_fil`) is set by every operation here, 0 on success.
#pragma once

#include <cstdint>

#include "isam/store/definition_image.h"
#include "isam/store/isam_definition.h"

// `setifil`: fills `blk` for `def`: the extensions (null: empty, i.e. the
// instance defaults) and the carried value and texts, each copied bounded.
// 418 when an extension has more than 7 characters, else 0.
int setifil(ifilblk& blk, ifil* def, const char* data_ext, const char* index_ext,
            std::uint32_t value, const char* text32, const char* text10);

// Stores the definition in an existing data file that is not open: opens it
// under a free number (shared and read-only bits removed), enables resources
// when it has none, stores slot 0 and closes it again. Returns 0 or the ISAM
// error (its file number 0): 107 more than 32 indexes; 46 no free number;
// the open's errors; the resource layer's; those of ixrstdef; a close error
// when everything before it succeeded.
int PUTIFIL(ifil* def);
int PUTIFILX(ifil* def, const char* data_ext, const char* index_ext, const char* text10);
int PUTIFILz(ifilblk& blk);

// `ixrstdef`: stores `def` as slot 0 of open data file `filno`, with the
// extensions in use at creation (null: none), and marks the header's feature
// word as holding the long form (writing the header when the mark is new).
// Returns 0 or the ISAM error, also the engine error, its file number
// `filno`: cptifil's errors, the block layer's, a header write error.
int ixrstdef(int filno, const ifil* def, const char* data_ext, const char* index_ext);

// Reads the definition of open data file `filno`. Returns the length it needs:
// slot 0's length, plus 12 per index for a short form, less the 16 bytes of
// extensions, which are not handed out. When `buffer` holds at least that many
// bytes the image is copied there (a short form widened in it) and `view`
// rebuilt over it, its data file number and resulting file number -1; `view`
// then points into `buffer`. Returns 0 with the ISAM error (also the engine
// error) set when the slot cannot be read or the image is damaged (makifil's
// errors), and IX_NO_BUFFER when `buffer` comes without `view`.
std::int32_t GETIFIL(int filno, std::uint32_t length, std::uint8_t* buffer, isam::ifilview* view);
