// The resources stored inside one engine file: named, numbered blocks of
// bytes by type and number, such as the company file's version record and
// each member's zero record.
//
// An image handed to the engine is the type and number (32-bit each, in the
// engine's host order), the name with its zero, then the data. Every
// operation requires the engine instance that opened the file to be current.
#pragma once

#include <cstdint>

#include "dmtypes/dm_error.h"

// 1 locks the resource while GetResource looks it up; any other value does not.
enum LockType : std::int16_t { kResNoLock = 0, kResLock = 1 };

class IsamResFCB {
 public:
  explicit IsamResFCB(std::int16_t filno = -1) : fFileNumber(filno) {}

  void SetFileNumber(std::int16_t filno) { fFileNumber = filno; }
  std::int16_t GetFileNumber() const { return fFileNumber; }

  // The data of resource (type, number): its length into `length` (0
  // first), and, when `buffer` is given, the data into it. -101 (5040) no
  // such resource; -3000 (5040, 7022, e) the engine fails; -1 (5040) no
  // memory; -9999 (5040) a resource without data or without a terminated
  // name; -30 (5040) data longer than `bufferLength`.
  DMError GetResource(std::uint32_t type, std::uint32_t number, void* buffer, std::uint32_t bufferLength,
                      std::uint32_t* length, LockType lock);
  // Adds a resource of `name` (null: empty) and `length` bytes of `data`:
  // -1 (5041) no memory; -3000 (5041, 7001, e) refused (405: it exists).
  DMError InsertResource(std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                         std::uint32_t length);
  // Replaces a resource's name and data: -1 (5043); -3000 (5043, 7064, e), 408 for none.
  DMError UpdateResource(std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                         std::uint32_t length);
  // -3000 (5042, 7022, e), 408 for none.
  DMError RemoveResource(std::uint32_t type, std::uint32_t number);

 private:
  // The image built and added (update: rewritten).
  DMError PutResource(bool update, std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                      std::uint32_t length);

  std::int16_t fFileNumber;
};
