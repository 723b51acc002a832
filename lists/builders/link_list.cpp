// Link lists: every record of one member file whose key on one index begins
// with given bytes, in index order or its reverse.
#include <cstdint>

#include "lists/access/file_access.h"
#include "lists/builders/file_order_walk.h"
#include "lists/builders/list_builder.h"
#include "lists/records/held_record.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"

namespace {

// Where a record of the two member files that window restrictions affect
// keeps the window it was entered in.
std::int32_t SourceWindowOffset(std::int16_t file) { return file == 7 ? 108 : 130; }

}  // namespace

bool ListBuilder::BuildLinkList(std::int16_t file, int index, void const* key, int length, bool ascending,
                                bool restrict) {
  if (key == nullptr) length = 0;
  bool const restricted = restrict && SourceRestrictionsApply(file);
  FileAccess const& access = mAccess;

  if (mCriteria.GetCriteriaCount() == 0 && !restricted && access.KeyIDSearchSupported(file, index)) {
    if (!ascending) {
      for (std::int32_t id = access.LastKeyMatchID(file, index, key, length, kCmprEQ); id != 0;
           id = access.PrevKeyMatchID(file, index, key, length, kCmprEQ)) {
        AddToList(id);
      }
      return true;
    }
    // Adding an identifier reads nothing: the steps are taken ahead of it.
    // Where they found the records is noted for the sort that will read them.
    bool const sorted = mSorter.SortCount() >= 1 && mSorter.GetFileId() == file;
    std::int32_t const first = access.FirstKeyMatchID(file, index, key, length, kCmprEQ);
    if (first == 0) return true;
    AddToList(first);
    std::int32_t ids[FileAccess::kKeyStepsAtMost];
    std::int32_t positions[FileAccess::kKeyStepsAtMost];
    for (bool more = true; more;) {
      int const n = access.NextKeyMatchIDs(file, index, key, length, ids, FileAccess::kKeyStepsAtMost, &more,
                                           sorted ? positions : nullptr);
      for (int i = 0; i < n; ++i) AddToList(ids[i]);
      if (sorted && n > 0) access.NoteKeyPositions(file, ids, positions, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Only the criteria read the records: they are read in file order after
  // the key walk, and listed in the index's.
  if (ascending && !restricted) {
    file_order::Range const range{file, index, key, length, nullptr, 0, GetFileOrderMost(), true};
    if (file_order::Walk(
            access, range, [](HeldRecord const&) { return true; },
            [this](RecordView const& record, std::int32_t) { return mCriteria.PassCriteria(record); },
            [this](std::int32_t id, std::uint8_t) { AddToList(id); })) {
      return true;
    }
  }

  // A list never writes: the records are read, not held.
  RecordView record;
  bool found = ascending ? access.FirstRecordMatch(file, index, key, length, kCmprEQ, record)
                         : access.LastRecordMatch(file, index, key, length, kCmprEQ, record);
  while (found) {
    std::int32_t const id = record.GetRecordId();
    bool keep = mCriteria.PassCriteria(record);
    if (keep && restricted) {
      keep = !IsWindowPasswordRestricted(HeldRecord(access, record).GetShort(SourceWindowOffset(file)));
    }
    if (keep) AddToList(id);
    found = ascending ? access.NextRecordMatch(file, index, key, length, kCmprEQ, record)
                      : access.PrevRecordMatch(file, index, key, length, kCmprEQ, record);
  }
  return true;
}
