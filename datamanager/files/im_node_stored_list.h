// The users of one company file as the lock file lists them: a list of
// IMNodeStored records (52 bytes each, numbers in native order) with the
// compare functions its searches use, and the conversion of a record
// between that native form and the lock file's own, whose user id and node
// kind are little-endian.
#pragma once

#include <cstdint>

#include "foundation/mu_array_list.h"
#include "message/fixed_records.h"

// Bytes of one record on disk and in the list.
inline constexpr short kIMNodeStoredSize = static_cast<short>(IMNodeStored::kSize);

// Fills a record from its 52 lock-file bytes (user id and node kind
// little-endian).
void IMNodeStoredFromDisk(const std::uint8_t* disk, IMNodeStored& node);
// Writes a record as its 52 lock-file bytes.
void IMNodeStoredToDisk(const IMNodeStored& node, std::uint8_t* disk);
// Swaps exactly the user id and the node kind between native order and the
// lock file's little-endian order (nothing on a little-endian host). The
// lock file's readers and writers above convert on their own; this is the
// same step for an image that is already in place.
void IMNodeStoredFlipBytes(IMNodeStored& node);

class IMNodeStoredList : public MUArrayList {
 public:
  static constexpr short kGrowthStep = 16;

  IMNodeStoredList() : MUArrayList(kIMNodeStoredSize, kGrowthStep) {}

  // Element: an IMNodeStored. Key: a 32-bit user id. Signed three-way.
  static short UserIDCompare(MUList const* list, void const* element, void const* key, void* user_data);
  // Key: a zero-terminated name, compared with the element's user name
  // (within its 26 bytes) with only a to z folded to upper case.
  static short UserNameCompare(MUList const* list, void const* element, void const* key, void* user_data);
  // Key: a whole IMNodeStored; all 52 bytes compared byte-wise.
  static short ExatchMatchCompare(MUList const* list, void const* element, void const* key, void* user_data);

  // The record at index; false when the index is out of range.
  bool GetNode(short index, IMNodeStored& node) const {
    return GetData(index, node.bytes, kIMNodeStoredSize);
  }
  // Index of the first record with the user id; -1 when none.
  short FindUserID(std::int32_t userID) const {
    return SequentialSearch(&userID, &UserIDCompare, nullptr);
  }
};

// Compares a zero-terminated text with a text field of width bytes (its
// characters up to the first zero), folding only a to z: -1, 0 or 1.
int dmCompareFoldedField(const std::uint8_t* field, std::size_t width, const char* text);
