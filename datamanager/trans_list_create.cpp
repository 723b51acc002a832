#include "datamanager/trans_list_create.h"

#include "codec/byte_order.h"
#include "datamanager/dm_global.h"
#include "datamanager/isam_fcb.h"
#include "datamanager/member_file_defs.h"

namespace {

// The info record: the 24-byte head of every list entry (8 bytes for the
// engine, serial, op code, member file, record identifier, image length),
// then its image, the status byte and a zero byte. Numbers are in host
// layout, as the engine takes a record image; it writes them to the file
// little-endian by the member's record layout.
constexpr std::uint32_t kInfoRecordSerial = 1;
constexpr std::size_t kSerialOffset = 8;
constexpr std::size_t kImageLengthOffset = 20;
constexpr std::size_t kInfoImageOffset = 24;
constexpr std::uint32_t kInfoImageLength = 2;
constexpr std::uint32_t kInfoRecordLength = kInfoImageOffset + kInfoImageLength;
constexpr std::uint8_t kStatusIdle = 0;

}  // namespace

DMError DMTransListCreate(DM_GLOBAL& state) {
  IsamFCBInit init;
  dmGetTransFileIsamFCBInit(&init);
  IsamFCB list;
  const DMError opened = list.OpenFile(&state, &init);
  if (opened.fErrorCode != 0) return opened;

  DMError result;
  {
    const DMIsamLockHold lock(state);
    result = lock.error();
    if (result.fErrorCode == 0) {
      std::uint8_t record[kInfoRecordLength] = {};
      codec::store_be32(record + kSerialOffset, kInfoRecordSerial);
      codec::store_be32(record + kImageLengthOffset, kInfoImageLength);
      record[kInfoImageOffset] = kStatusIdle;
      std::uint32_t position = 0;
      result = list.InsertRecord(record, kInfoRecordLength, &position);
      // The engine writes the serial it took into the record; a list whose
      // counter had moved on would otherwise hold its info record under another key.
      if (result.fErrorCode == 0 && codec::load_be32(record + kSerialOffset) != kInfoRecordSerial) {
        codec::store_be32(record + kSerialOffset, kInfoRecordSerial);
        result = list.UpdateRecord(position, record, kInfoRecordLength, &position);
      }
    }
  }
  list.CloseFile();
  return result;
}
