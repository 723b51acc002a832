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

  // The data of resource (type, number): its length into `length` (0 first), and, when `buffer` is
  // given, the data into it. kDMNotFound (kDMFnGetResource) no such resource; kDMEngineCallFailed
  // (kDMFnGetResource, kIxFnRESREAD, e) the engine fails; kDMNoMemory (kDMFnGetResource) no memory;
  // kDMInternal (kDMFnGetResource) a resource without data or without a terminated name;
  // kDMBufferTooSmall (kDMFnGetResource) data longer than `bufferLength`.
  DMError GetResource(std::uint32_t type, std::uint32_t number, void* buffer, std::uint32_t bufferLength,
                      std::uint32_t* length, LockType lock);
  // Adds a resource of `name` (null: empty) and `length` bytes of `data`: kDMNoMemory
  // (kDMFnInsertResource) no memory; kDMEngineCallFailed (kDMFnInsertResource, kIxFnADDRES, e)
  // refused (IX_RES_EXISTS: it exists).
  DMError InsertResource(std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                         std::uint32_t length);
  // Replaces a resource's name and data: kDMNoMemory (kDMFnUpdateResource); kDMEngineCallFailed
  // (kDMFnUpdateResource, kIxFnUPDRES, e), IX_RES_NOT_FOUND for none.
  DMError UpdateResource(std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                         std::uint32_t length);
  // kDMEngineCallFailed (kDMFnRemoveResource, kIxFnRESREAD, e), IX_RES_NOT_FOUND for none.
  DMError RemoveResource(std::uint32_t type, std::uint32_t number);

 private:
  // The image built and added (update: rewritten).
  DMError PutResource(bool update, std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                      std::uint32_t length);

  std::int16_t fFileNumber;
};
