// The engine's stored definition of an open data file, read whole: the
// member-file control block's checks, key information and size estimate
// all start from it.
#pragma once

#include <cstdint>
#include <memory>

#include "isam/store/definition_image.h"

struct StoredIFIL {
  std::unique_ptr<std::uint8_t[]> image;
  isam::ifilview view;   // points into `image`
};

enum class StoredIFILRead { kRead, kEngineFailed, kNoMemory };

// Reads the definition of engine file `filno`; kEngineFailed leaves the
// engine's error in the instance.
StoredIFILRead dmReadStoredIFIL(std::int16_t filno, StoredIFIL& out);
