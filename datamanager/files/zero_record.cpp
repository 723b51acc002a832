/*
 * Builds a member file's zero record in a stack buffer and adds it to an open file through the
 * engine. The leading type and number are in native order, while the value 1 stored behind the
 * name is little-endian.
 */
#include "datamanager/files/zero_record.h"

#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/engine/engine_calls.h"
#include "datamanager/engine/dm_codes.h"

void dmBuildZeroRecImage(const MEMFCBInit& init, std::uint8_t (&image)[kZeroRecImageSize]) {
  std::memset(image, 0, sizeof image);
  const std::uint32_t type = kZeroRecTypeBase + static_cast<std::uint32_t>(init.fMemberFileNumber);
  const std::uint32_t number = kZeroRecNewNumber;
  std::memcpy(image, &type, sizeof type);
  std::memcpy(image + 4, &number, sizeof number);
  // The table's names are 11 characters; the last byte stays the terminator.
  std::memcpy(image + 8, init.fZeroRecName, kZeroRecNameSize - 1);
  codec::store_le32(image + kZeroRecNextRecordAt, 1);
}

DMError dmAddZeroRec(const MEMFCBInit& init, std::int16_t filno) {
  std::uint8_t image[kZeroRecImageSize];
  dmBuildZeroRecImage(init, image);
  // A nonzero engine result comes back wrapped with the codes of this function and the failed
  // call.
  if (const int e = dmEngineCalls().addResource(filno, image, kZeroRecImageSize); e != 0) {
    return dmEngineError(kDMFnAddZeroRec, kIxFnADDRES, e);
  }
  return {};
}
