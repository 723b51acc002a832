// Independent check of an engine file or a whole company file as it lies on
// disk. It reads the bytes by its own reading of the format, never through
// the engine, so that a fault in the engine's writing shows up here instead
// of being read back the same wrong way.
//
// What is checked depends on the header at offset 0:
//   - every header: the fields of the format (see disk_header.h);
//   - an index file: the tree of its host index and of each further member;
//   - a fixed-length data file: the deleted chain, the resource chain, and
//     the active count against the record slots;
//   - a variable-length data file: its records tile the file, its space
//     index names exactly its free records, its resource chain;
//   - a superfile host: all of that for the host, then every member through
//     the member-name index (see disk_superfile.h).
#pragma once

#include <string>

#include "testing/disk_bytes.h"
#include "testing/disk_report.h"

namespace testing_support {

// Checks the file's bytes; the report's problems are empty when it is sound.
DiskReport check_disk_file(DiskBytes file);

// Reads the file at path and checks it; an unreadable file is one problem.
DiskReport check_disk_path(const std::string& path);

}  // namespace testing_support
