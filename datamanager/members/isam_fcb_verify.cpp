// The member-file control block's checks of the member as a whole: its
// record count and whether its stored definition and indexes match the block.
#include <memory>
#include <new>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/isam_fcb.h"
#include "datamanager/engine/stored_ifil.h"
#include "isam/access/cond_index.h"
#include "isam/store/definition_image.h"
#include "isam/access/definition_store.h"
#include "isam/tree/node_buffer.h"
#include "isam/record/record_io.h"

StoredIFILRead dmReadStoredIFIL(std::int16_t filno, StoredIFIL& out) {
  const std::int32_t size = GETIFIL(filno, 0, nullptr, nullptr);
  if (size <= 0) return StoredIFILRead::kEngineFailed;
  out.image.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  if (!out.image) return StoredIFILRead::kNoMemory;
  if (GETIFIL(filno, static_cast<std::uint32_t>(size), out.image.get(), &out.view) == 0) {
    return StoredIFILRead::kEngineFailed;
  }
  return StoredIFILRead::kRead;
}

DMError IsamFCB::GetNumRecords(std::uint32_t* count) const {
  *count = 0;
  const std::uint32_t counted = IsVariable() ? IDXENT(fFileNumber + 1) : DATENT(fFileNumber);
  // DATENT answers its error number as the count on failure: only the
  // error the counters leave in the engine tells.
  if (const int e = LastEngineError(); e != 0) return dmEngineError(kDMFnGetNumRecords, kIxFnDATENT, e);
  *count = counted;
  return {};
}

DMError IsamFCB::VerifyFile(IsamFCBVerifyLevel level) const {
  const DMError mismatch = dmError(kDMVerifyFailed, kDMFnVerifyFile);
  StoredIFIL definition;
  if (dmReadStoredIFIL(fFileNumber, definition) != StoredIFILRead::kRead) return mismatch;
  const ifil& stored = definition.view.def;
  if (stored.record_length != static_cast<std::uint16_t>(fRecordLength)) return mismatch;
  // The engine reads a fixed-length record by its data file's own record
  // length, into buffers sized by the defined one.
  if (!IsVariable() && !ReadsDefinedLength()) return mismatch;
  if (stored.index_count != fIndexCount) return mismatch;
  for (int i = 0; i < fIndexCount; ++i) {
    const int expected = fKeyLengths[i] + (fDupsAllowed[i] != 0 ? 4 : 0);
    if (stored.indexes[i].key_length != expected) return mismatch;
  }
  if (level <= kIsamVerifyStructure) return {};

  std::uint32_t records = 0;
  if (GetNumRecords(&records).fErrorCode != 0) return mismatch;
  for (int i = 0; i < fIndexCount; ++i) {
    if (stored.indexes[i].null_key != 0) continue;
    const int keyno = fFileNumber + 1 + i;
    const std::uint32_t entries = IDXENT(keyno);
    if (LastEngineError() != 0) return mismatch;
    // A conditional index holds only the records its condition admits.
    if (entries != records && GETCIDX(keyno, 0, nullptr) == 0) return mismatch;
  }
  return {};
}
