// Where a resource's space comes from and where it goes back to, by the
// kind of file that holds it.
//
// A standalone fixed-length file or index appends whole records (or whole
// nodes) at its end; a variable-length file, a superfile host and a member
// take a new variable-length record of their physical file. Internal to the
// resource layer.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// `ixresspc`: reserves the space of a resource of `length` data bytes
// (type, number, name and contents), growing the physical file under its
// header lock and writing the header. Sets `position` and `space` (header
// included). 0, or: IX_FILE_TOO_LARGE / IX_VAR_TOO_LONG the file would
// pass 4 GB, the header lock's, the variable-record layer's, extension and
// transfer errors.
int ixresspc(wfils& file, uint32_t length, uint32_t& position, uint32_t& space);

// The growth of ixresspc for a standalone fixed-length file or index, in
// the header copy only: for a caller that holds the physical file's header
// lock and writes the header itself.
int ixresgrow(wfils& file, uint32_t length, uint32_t& position, uint32_t& space);

// Whether the file's resources are whole records or nodes at its end
// (ixresgrow) rather than variable-length records.
bool ixresgrid(const wfils& file);

// Gives the space of the unlinked resource at `position`, whose header was
// `header`, back: in a standalone fixed-length
// file each record of it joins the deleted-record chain; in a standalone
// index its header keeps its space with the links cleared (nodes are not
// reused); a superfile member marks it as space given back to its host; a
// variable-length file or a host frees the variable record.
// Returns: IX_NO_ERROR or the error.
struct ixreshdr;
int ixresfree(wfils& file, uint32_t position, const ixreshdr& header);
