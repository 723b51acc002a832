#include "datamanager/transactions/trans_list_create.h"

#include "codec/byte_order.h"
#include "datamanager/engine/dm_global_base.h"
#include "datamanager/members/isam_fcb.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/transactions/trans_record.h"

DMError DMTransListCreate(DMGlobalBase& state) {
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
      std::uint8_t record[kTransInfoRecordLength];
      BuildTransInfoRecord(record, TransListInfo{});
      std::uint32_t position = 0;
      result = list.InsertRecord(record, kTransInfoRecordLength, &position);
      // The engine writes the serial it took into the record; a list whose
      // counter had moved on would otherwise hold its info record under another key.
      if (result.fErrorCode == 0 && codec::load_be32(record + kTransSerialOffset) != kTransInfoSerial) {
        codec::store_be32(record + kTransSerialOffset, kTransInfoSerial);
        result = list.UpdateRecord(position, record, kTransInfoRecordLength, &position);
      }
    }
  }
  list.CloseFile();
  return result;
}
