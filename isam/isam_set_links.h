// What the ISAM file sets need of engine layers that come later: the
// alternate collating tables and pad bytes kept in index files' definition
// blocks, and the batches and sets that end with the ISAM level. Each
// function is the one place where that layer answers.
#pragma once

#include <cstdint>

// Gives index `keyno` the alternate collating sequence `table`
// (IX_ALT_SEQUENCE_ENTRIES values). Until index files keep definition
// blocks the sequence is held in the index's control block only, which is
// what key transformation reads. 0, 26 not open, 82 no memory.
int ixsetidxseq(int keyno, const std::int16_t* table);

// Gives index `keyno` the key pad byte `pad` (header offset 60) and writes
// its header. 0, 26 not open, 62 shared or read-only, or the write error.
int ixsetidxpad(int keyno, std::uint8_t pad);

// Frees every batch and every set of the current instance; there are none
// until batch retrieval and sets by key prefix exist.
void ixfreeretrievals();
