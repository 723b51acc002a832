/*
 * Reads, writes and deletes resources in one open engine file, packing each as a key, a
 * zero-terminated name and the data. InsertResource and UpdateResource share PutResource, which
 * builds that image in memory and hands it to the engine whole. GetResource takes the image apart
 * again and returns only the data.
 */
#include "datamanager/engine/isam_res_fcb.h"

#include <cstring>
#include <memory>
#include <new>

#include "datamanager/engine/dm_codes.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/store/resource_header.h"
#include "isam/store/resources.h"

namespace {

// Looked up by type and number without reading the data, with or without
// the resource locked.
constexpr int kProbe = IX_GR_INFO | IX_GR_EXACT;
constexpr int kProbeLocked = kProbe | IX_GR_LOCK;

// {type, number, name and zero, data} in a new block; null when memory is short.
std::unique_ptr<std::uint8_t[]> buildImage(std::uint32_t type, std::uint32_t number, const char* name,
                                           const void* data, std::uint32_t length, std::uint32_t& size) {
  const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  // The 1 is the name's terminator, present even for a null or empty name: name "Abc" with 10
  // bytes of data takes IX_RES_KEY + 14.
  const std::size_t total = IX_RES_KEY + nameLength + 1 + length;
  size = 0;
  // The size goes to the engine as 32 bits, so a larger total is refused before the cast below
  // could cut it.
  if (total > UINT32_MAX || (length > 0 && data == nullptr)) return nullptr;
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[total]);
  if (!image) return nullptr;
  std::memcpy(image.get(), &type, sizeof type);
  std::memcpy(image.get() + 4, &number, sizeof number);
  if (nameLength > 0) std::memcpy(image.get() + IX_RES_KEY, name, nameLength);
  image[IX_RES_KEY + nameLength] = 0;
  if (length > 0) std::memcpy(image.get() + IX_RES_KEY + nameLength + 1, data, length);
  size = static_cast<std::uint32_t>(total);
  return image;
}

}  // namespace

DMError IsamResFCB::GetResource(std::uint32_t type, std::uint32_t number, void* buffer, std::uint32_t bufferLength,
                                std::uint32_t* length, LockType lock) {
  // Stays 0 on every failure except kDMBufferTooSmall, which is found after the length is known.
  if (length != nullptr) *length = 0;
  const ixresid id{type, number, nullptr, 0};
  std::uint32_t info[3] = {};
  // GETRES answers 0 for failure, with the reason in ixerror. This first call fetches only the
  // resource's size and takes the lock if one is wanted; the second reads the bytes without the
  // lock flag.
  if (GETRES(fFileNumber, id, info, sizeof info, lock == kResLock ? kProbeLocked : kProbe) == 0) {
    const int e = ixerror();
    if (e == IX_RES_NOT_FOUND) return dmError(kDMNotFound, kDMFnGetResource);
    return dmEngineError(kDMFnGetResource, kIxFnRESREAD, e);
  }
  const std::uint32_t total = info[2];
  // Guarantees at least one byte behind the key, so the subtraction in the name search cannot wrap
  // around.
  if (total <= IX_RES_KEY) return dmError(kDMInternal, kDMFnGetResource);
  const std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[total]);
  if (!image) return dmError(kDMNoMemory, kDMFnGetResource);
  if (GETRES(fFileNumber, id, image.get(), total, IX_GR_EXACT) == 0) {
    return dmEngineError(kDMFnGetResource, kIxFnRESREAD, ixerror());
  }
  // The name ends inside the bytes read, or the resource is not one this system wrote.
  const auto* name = image.get() + IX_RES_KEY;
  const void* zero = std::memchr(name, 0, total - IX_RES_KEY);
  if (zero == nullptr) return dmError(kDMInternal, kDMFnGetResource);
  const auto* data = static_cast<const std::uint8_t*>(zero) + 1;
  // What is left behind the name's zero: with a total of IX_RES_KEY + 14 and the name "Abc", 14 -
  // 4 = 10 bytes.
  const auto dataLength = static_cast<std::uint32_t>(image.get() + total - data);
  if (dataLength < 1) return dmError(kDMInternal, kDMFnGetResource);
  // Reported before the buffer is looked at, so a caller can pass a null buffer to learn the size,
  // or retry with a larger one after kDMBufferTooSmall.
  if (length != nullptr) *length = dataLength;
  if (buffer == nullptr) return {};
  if (dataLength > bufferLength) return dmError(kDMBufferTooSmall, kDMFnGetResource);
  std::memcpy(buffer, data, dataLength);
  return {};
}

DMError IsamResFCB::InsertResource(std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                                   std::uint32_t length) {
  return PutResource(false, type, number, name, data, length);
}

DMError IsamResFCB::UpdateResource(std::uint32_t type, std::uint32_t number, const char* name, const void* data,
                                   std::uint32_t length) {
  return PutResource(true, type, number, name, data, length);
}

DMError IsamResFCB::PutResource(bool update, std::uint32_t type, std::uint32_t number, const char* name,
                                const void* data, std::uint32_t length) {
  const std::int32_t dmFunction = update ? kDMFnUpdateResource : kDMFnInsertResource;
  std::uint32_t size = 0;
  const auto image = buildImage(type, number, name, data, length, size);
  if (!image) return dmError(kDMNoMemory, dmFunction);
  // Both calls take the same image, with type and number read from its front, so only the function
  // and the error codes differ between insert and update.
  const int e = update ? UPDRES(fFileNumber, image.get(), size) : ADDRES(fFileNumber, image.get(), size);
  if (e != 0) return dmEngineError(dmFunction, update ? kIxFnUPDRES : kIxFnADDRES, e);
  return {};
}

DMError IsamResFCB::RemoveResource(std::uint32_t type, std::uint32_t number) {
  // A missing resource is not singled out here as it is in GetResource; any failure comes back as
  // an engine error carrying the engine's code.
  if (const int e = DELRES(fFileNumber, type, number); e != 0) {
    return dmEngineError(kDMFnRemoveResource, kIxFnRESREAD, e);
  }
  return {};
}
