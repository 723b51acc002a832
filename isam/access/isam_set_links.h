// What the ISAM file sets need of other engine layers: the alternate
// collating tables and pad bytes kept in index files' definition blocks,
// and the batches and sets that end with the ISAM level.
// Each function is the one place where that layer answers.
#pragma once

#include <cstdint>

// Gives index `keyno` the alternate collating sequence `table`
// (IX_ALT_SEQUENCE_ENTRIES values), stored in its index file's definition
// block and cached: SETALTSEQ.
int ixsetidxseq(int keyno, const std::int16_t* table);

// Gives index `keyno` the key pad byte `pad` (header offset 60), the header
// written and flushed: SETVARBYTS.
int ixsetidxpad(int keyno, std::uint8_t pad);

// Frees every batch (unlocking its records) and every set of the current
// instance (FREBAT, FRESET).
void ixfreeretrievals();
