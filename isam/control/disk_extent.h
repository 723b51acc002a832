// What a physical file really holds, as the bound of every walk over its
// nodes or records and the check that its header's extent is believable.
//
// A header may claim any logical end; a damaged one claims gigabytes for a
// file of a few hundred bytes, and a walk or a growth sized by that claim
// runs for minutes or fills the disk. The size the operating system reports
// is kept in the control block and asked for again only when the header
// claims more than was last seen, which a sound file does only right after
// it grew (here or in another process).
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// The bytes the physical file of `file` holds (its superfile host's or
// host index's for a member): the cached size, refreshed with fstat when
// the header's logical end lies beyond it. 0 for a member without its host
// or a file without a descriptor that was never measured.
uint64_t ixdiskbytes(wfils& file);

// The last byte a walk over the physical file of `file` may reach: its
// logical end, but never past the bytes the file holds. 0 for an empty
// file or a member without its host.
uint32_t ixwalkend(wfils& file);

// The growth the engine itself leaves unwritten at the end of a file: the
// space reserved by a growth without fill (extension size 0, or a piece
// larger than the extension) that was not yet written when the process
// stopped, with room for the page alignment of index nodes.
uint64_t ixunwrittenslack(const isam::FileHeader& header);

// Whether the header of an opened standalone file or superfile host claims
// no more than its bytes plus ixunwrittenslack. Measures the file (fstat)
// and keeps the size. False also when the file cannot be measured.
bool ixextentsound(wfils& file);
