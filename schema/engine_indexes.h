#pragma once

#include <cstdint>

#include "dmtypes/member_file_init.h"
#include "isam/store/isam_definition.h"

namespace schema {

// Key segments one definition block holds, over all its indexes.
inline constexpr int kDefinitionSegmentSlots = 120;

// Engine growth steps and the index file mode of every member file.
inline constexpr std::uint16_t kMemberDataExtension = 4096;
inline constexpr std::uint16_t kMemberIndexExtension = 2048;
inline constexpr std::uint16_t kMemberPermanentMode = 0x0002;

// The engine definition of one member file: the `ifil` and the arrays its
// indexes and segments live in. It points into itself: not copyable.
struct MemberDefinitionBlock {
  MemberDefinitionBlock() = default;
  MemberDefinitionBlock(const MemberDefinitionBlock&) = delete;
  MemberDefinitionBlock& operator=(const MemberDefinitionBlock&) = delete;

  ifil fil{};
  iidx indexes[kMaxIndexesPerFile]{};
  iseg segments[kDefinitionSegmentSlots]{};
};

// Fills `block` with the definition of member file n for `init` (its record
// length and file mode): file name `fileName`, the engine choosing the file
// number, growth steps 4,096 and 2,048, the member's file mode and the index
// mode made permanent, and every index of the member with its segments, key
// length (the record position included for a duplicates index), flags and
// `altSequence` for the indexes that compare text or carry it. Indexes past
// kMaxIndexesPerFile and segments past kDefinitionSegmentSlots are left
// out. False, `block` cleared, for a number outside 1..47.
bool buildMemberDefinition(int n, const MEMFCBInit& init, const char* fileName,
                           const std::int16_t* altSequence, MemberDefinitionBlock& block);

// The definition of the transaction list "trnpr" from `init`: its one index
// over the serial number, its file mode made permanent.
void buildTransListDefinition(const IsamFCBInit& init, const char* fileName, MemberDefinitionBlock& block);

}  // namespace schema
