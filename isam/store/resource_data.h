// Moving a resource's data between its place in the file (disk order) and
// a caller's buffer (host order). Internal to the resource layer.
#pragma once

#include <cstdint>
#include <span>

#include "isam/control/file_control.h"
#include "isam/store/resource_header.h"

// `ixredres`: reads min(used, length) data bytes of the resource at
// `position` into `buffer` and converts them to host order: the type and
// number, and for an engine resource (type 0, number not 0) its contents,
// all of them when the whole data were read and only the definition
// block's head when a block was cut short. `got` tells how many bytes
// came.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_RES_BUFFER the data were cut short; a conversion or transfer
// error.
int ixredres(wfils& file, uint32_t position, const ixreshdr& header, uint8_t* buffer, uint32_t length,
             uint32_t& got);

// Converts resource data in host order to disk order in place: IX_NO_ERROR or the
// conversion error (the data unchanged then).
int ixresdisk(const wfils& file, std::span<uint8_t> data);
