/*
 * Passes alternate sequences and pad bytes on to the store layer.
 */
#include "isam/access/isam_set_links.h"

#include "isam/store/alt_sequence.h"

int ixsetidxseq(int keyno, const std::int16_t* table) { return SETALTSEQ(keyno, table); }

int ixsetidxpad(int keyno, std::uint8_t pad) { return SETVARBYTS(keyno, &pad); }
