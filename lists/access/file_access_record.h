// FileAccess's reads of one record for the length of a read: a record
// handed in is held (HeldRecord) and given back after it; one named by its
// identifier is read into a view and nothing is held.
#pragma once

#include "lists/access/file_access.h"
#include "lists/records/held_record.h"

// False (nothing read) for a null record.
template <typename Read>
bool FileAccess::ReadRecord(char** record, std::int16_t file, Read read) const {
  const HeldRecord held(*this, file, record);
  if (!held.IsValid()) return false;
  read(held);
  return true;
}

template <typename Read>
bool FileAccess::ReadRecord(std::int16_t file, std::int32_t id, Read read) const {
  const HeldRecord record(*this, file, id);
  if (!record.IsValid()) return false;
  read(record);
  return true;
}
