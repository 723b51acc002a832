/*
 * Turns the member and index tables into an `ifil` definition held in one block owned by the
 * caller. Both builders clear the block, fill the file part, then append the indexes with a
 * running segment counter, so the segments of one index follow those of the index before it.
 */
#include "schema/engine_indexes.h"

#include "schema/member_files.h"
#include "schema/member_indexes.h"

namespace schema {
namespace {

// `fil` points into the arrays beside it, so a reused block is reset first; a refused member
// number then leaves no earlier definition behind.
void clearBlock(MemberDefinitionBlock& block) {
  block.fil = ifil{};
  for (iidx& x : block.indexes) x = iidx{};
  for (iseg& s : block.segments) s = iseg{};
}

void fillFile(const IsamFCBInit& init, const char* fileName, MemberDefinitionBlock& block) {
  ifil& f = block.fil;
  f.file_name = fileName;
  f.data_filno = -1;
  f.record_length = static_cast<std::uint16_t>(init.fRecordLength);
  f.data_extension = kMemberDataExtension;
  f.data_mode = static_cast<std::uint16_t>(init.fFileMode | kMemberPermanentMode);
  f.index_count = 0;
  f.index_extension = kMemberIndexExtension;
  f.index_mode = kMemberPermanentMode;
  f.indexes = block.indexes;
}

// Appends one index after those already in the block; `usedSegments` counts
// the segment slots taken so far.
void appendIndex(const IndexDefinition& def, const std::int16_t* altSequence, int& usedSegments,
                 MemberDefinitionBlock& block) {
  ifil& f = block.fil;
  if (f.index_count >= kMaxIndexesPerFile) return;
  iidx& x = block.indexes[f.index_count++];
  x = iidx{};
  // The length grows from here with each copied segment: the {88, 4} index of member 5 allows
  // duplicates and ends at kDupPositionLength + 4.
  x.key_length = def.allowsDuplicates() ? kDupPositionLength : 0;
  x.duplicates = def.allowsDuplicates() ? 1 : 0;
  x.null_key = def.hasNullKeyFlag() ? 1 : 0;
  x.segments = block.segments + usedSegments;
  x.alt_sequence = def.usesAlternateSequence() ? altSequence : nullptr;
  for (const KeySegment& s : def.segmentList()) {
    // Member 7 takes 106 of the 120 slots with its 21 indexes. A segment left out adds nothing to
    // the key length.
    if (usedSegments >= kDefinitionSegmentSlots) break;
    block.segments[usedSegments++] = iseg{static_cast<std::int16_t>(s.offset), static_cast<std::int16_t>(s.length),
                                          static_cast<std::int16_t>(s.mode)};
    x.key_length = static_cast<std::int16_t>(x.key_length + s.length);
    ++x.segment_count;
  }
}

}  // namespace

bool buildMemberDefinition(int n, const MEMFCBInit& init, const char* fileName,
                           const std::int16_t* altSequence, MemberDefinitionBlock& block) {
  clearBlock(block);
  if (!isMemberFileNumber(n)) return false;
  fillFile(init, fileName, block);
  int usedSegments = 0;
  // Each k up to memberIndexCount(n) has a definition, so the pointer is never null here.
  for (int k = 1; k <= memberIndexCount(n); ++k)
    appendIndex(*memberIndex(n, k), altSequence, usedSegments, block);
  return true;
}

void buildTransListDefinition(const IsamFCBInit& init, const char* fileName, MemberDefinitionBlock& block) {
  clearBlock(block);
  fillFile(init, fileName, block);
  int usedSegments = 0;
  appendIndex(kTransListIndex, nullptr, usedSegments, block);
}

}  // namespace schema
