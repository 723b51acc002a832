// The zero record of a member file: the engine resource that keeps the
// member's next record identifier and next set identifier.
#pragma once

#include <cstdint>

#include "dmtypes/dm_error.h"
#include "dmtypes/member_file_init.h"

inline constexpr std::uint32_t kZeroRecImageSize = 36;
inline constexpr std::uint32_t kZeroRecTypeBase = 70000;      // resource type: base + member file number
inline constexpr std::uint32_t kZeroRecNewNumber = 0xFFFFFFFFu;  // resource number of a record being added
inline constexpr std::uint32_t kZeroRecNextRecordAt = 20;
inline constexpr std::uint32_t kZeroRecNextSetAt = 28;

// The image of a new member's zero record: type and number in the engine's
// host order (it stores them itself), the zero-record name, the next record
// identifier 1 and the next set identifier 0, both little-endian.
void dmBuildZeroRecImage(const MEMFCBInit& init, std::uint8_t (&image)[kZeroRecImageSize]);

// Adds the new member's zero record to the open engine file `filno` through
// the engine calls in force; kDMEngineCallFailed (kDMFnAddZeroRec, kIxFnADDRES, the engine's error) on failure.
DMError dmAddZeroRec(const MEMFCBInit& init, std::int16_t filno);
