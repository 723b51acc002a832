// FileAccess's reads of one record: the record held (HeldRecord) for the
// read and given back after it.
#pragma once

#include "lists/file_access.h"
#include "lists/held_record.h"

// False (nothing read) for a null record.
template <typename Read>
bool FileAccess::ReadRecord(char** record, std::int16_t file, Read read) const {
  const HeldRecord held(*this, file, record);
  if (!held.IsValid()) return false;
  read(held);
  return true;
}
