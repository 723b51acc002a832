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
// Returns: IX_NO_ERROR, or IX_NAME_TOO_LONG when an extension has more than 7
// characters.
int setifil(ifilblk& blk, ifil* def, const char* data_ext, const char* index_ext,
            std::uint32_t value, const char* text32, const char* text10);

// Stores the definition in an existing data file that is not open: opens it
// under a free number (shared and read-only bits removed), enables resources
// when it has none, stores slot 0 and closes it again.
// Returns: IX_NO_ERROR or the ISAM error (its file number 0).
// Errors: IX_TOO_MANY_INDEXES more than 32 indexes; IX_FILNO_IN_USE no free
// number; the open's; the resource layer's; those of ixrstdef; a close error
// when everything before it succeeded.
int PUTIFIL(ifil* def);
int PUTIFILX(ifil* def, const char* data_ext, const char* index_ext, const char* text10);
int PUTIFILz(ifilblk& blk);

// `ixrstdef`: stores `def` as slot 0 of open data file `filno`, with the
// extensions in use at creation (null: none), and marks the header's feature
// word as holding the long form (writing the header when the mark is new).
// Returns: IX_NO_ERROR or the ISAM error, also the engine error, its file
// number `filno`.
// Errors: cptifil's; the block layer's; a header write error.
int ixrstdef(int filno, const ifil* def, const char* data_ext, const char* index_ext);

// Reads the definition of open data file `filno`. When `buffer` holds at
// least the length it needs the image is copied there (a short form widened
// in it) and `view` rebuilt over it, its data file number and resulting file
// number -1; `view` then points into `buffer`.
// Returns: the length it needs: slot 0's length, plus 12 per index for a
// short form, less the 16 bytes of extensions, which are not handed out; 0
// with the ISAM error (also the engine error) set on an error.
// Errors: the slot's read errors; makifil's for a damaged image; IX_NO_BUFFER
// `buffer` comes without `view`.
std::int32_t GETIFIL(int filno, std::uint32_t length, std::uint8_t* buffer, isam::ifilview* view);
