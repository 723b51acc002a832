// Record and position requests: 33, 65, 57, 58, 15 to 23, 26 to 29, 32 and
// 77 to 80, and the first read of the card file after an open.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "codec/byte_order.h"
#include "foundation/timer.h"
#include "schema/member_files.h"
#include "server/handlers/handler_support.h"

using namespace server_handlers;

namespace {

// A record of a find: the record (size 0 when none came back), then the
// position only when the client asked for it.
void AnswerFound(CMessage& message, char** record, std::int16_t file, bool wantPos, std::int32_t position) {
  // This discards the request, so callers must have read their arguments before they come here.
  message.Empty();
  AddServerRecord(message, record, file);
  // Whether the position is present depends on the request alone, so the client knows the reply's
  // shape in advance. When no record was found it is sent as 0, whatever the operation left in the
  // variable.
  if (wantPos) message.AddLong(record != nullptr ? position : 0);
}

using WalkOperation = char** (DM::*)(DMHandle, std::int16_t, std::int16_t, std::int32_t*);
using KeyedFindOperation = char** (DM::*)(DMHandle, std::int16_t, std::int16_t, void*, std::int32_t*);

// 16 to 19: s file; s index; b wantPos.
void WalkIndex(DM_GLOBAL* state, CMessage& message, WalkOperation operation) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const bool wantPos = Next<bool>(message);
  std::int32_t position = 0;
  // A null pointer tells the operation that no position is wanted; the local then stays 0 and is
  // not sent.
  char** const record = (Manager().*operation)(HandleOf(state), file, index, wantPos ? &position : nullptr);
  AnswerFound(message, record, file, wantPos, position);
}

// 26 to 29: s file; s index; P key; b wantPos. The key is handed over in
// a buffer of at least the longest key, so that a short block is never
// read past.
void FindByKey(DM_GLOBAL* state, CMessage& message, KeyedFindOperation operation) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const auto block = Next<CPointer>(message);
  const bool wantPos = Next<bool>(message);
  // This request carries no key length, so 0 is given and the buffer's own minimum applies: a
  // 10-byte block still gets at least 142 bytes.
  KeyBuffer key(block, 0);
  // There are no key flags in these requests, so the key is converted in every case, unlike in the
  // key finders, where a flag decides. It has to happen before the search, which compares in host
  // order.
  CNetworkToHostByteOrderHelper::IndexKey(file, index, key.data());
  std::int32_t position = 0;
  char** const record =
      (Manager().*operation)(HandleOf(state), file, index, key.data(), wantPos ? &position : nullptr);
  AnswerFound(message, record, file, wantPos, position);
}

using FlagOperation = bool (DM::*)(DMHandle, std::int16_t, std::int32_t, std::uint16_t);

// 78 to 80: s file; l ID; us flag bits.
void RecordFlag(DM_GLOBAL* state, CMessage& message, FlagOperation operation) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  const auto bits = Next<std::uint16_t>(message);
  // Setting, getting and clearing differ only in the operation passed in, so a change to the
  // arguments read here affects all three requests.
  AnswerBool(message, (Manager().*operation)(HandleOf(state), file, id, bits));
}

}  // namespace

void ServerDM::DMGetRecordCount(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t count = Manager().DMGetRecordCount(HandleOf(state), file);
  message.Empty();
  message.AddLong(count);
}

void ServerDM::DMVerifyFile(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  AnswerBool(message, Manager().DMVerifyFile(HandleOf(state), file));
}

void ServerDM::DMGetCurrentPosition(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  // Starts at 0 because the position is sent even when the call fails. The client tells a real 0
  // from a failure by the bool before it.
  std::int32_t position = 0;
  const bool ok = Manager().DMGetCurrentPosition(HandleOf(state), file, index, &position);
  message.Empty();
  message.Add(ok);
  message.AddLong(position);
}

void ServerDM::DMSetCurrentPosition(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto index = Next<std::int16_t>(message);
  const std::int32_t position = NextLong(message);
  AnswerBool(message, Manager().DMSetCurrentPosition(HandleOf(state), file, index, position));
}

void ServerDM::DMUseRecord(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  // The hold taken by this read is not given back here: it belongs to the client, whose later
  // release request ends it in DMReleaseRecord.
  char** const record = Manager().DMUseRecord(HandleOf(state), file, id);
  message.Empty();
  AddServerRecord(message, record, file);
}

// Neither of these two touches the message or calls the manager.
void ServerDM::DMUseRecordXtd(DM_GLOBAL*, CMessage&) {}
void ServerDM::DMReadRecord(DM_GLOBAL*, CMessage&) {}

// The DM:: qualifier picks the Data Manager's operation; the ServerDM function of the same name is
// the handler itself, with other parameters.
void ServerDM::DMFirstRecord(DM_GLOBAL* state, CMessage& message) { WalkIndex(state, message, &DM::DMFirstRecord); }
void ServerDM::DMLastRecord(DM_GLOBAL* state, CMessage& message) { WalkIndex(state, message, &DM::DMLastRecord); }
void ServerDM::DMNextRecord(DM_GLOBAL* state, CMessage& message) { WalkIndex(state, message, &DM::DMNextRecord); }
void ServerDM::DMPrevRecord(DM_GLOBAL* state, CMessage& message) { WalkIndex(state, message, &DM::DMPrevRecord); }

void ServerDM::DMGTERecord(DM_GLOBAL* state, CMessage& message) { FindByKey(state, message, &DM::DMGTERecord); }
void ServerDM::DMGTRecord(DM_GLOBAL* state, CMessage& message) { FindByKey(state, message, &DM::DMGTRecord); }
void ServerDM::DMLTERecord(DM_GLOBAL* state, CMessage& message) { FindByKey(state, message, &DM::DMLTERecord); }
void ServerDM::DMLTRecord(DM_GLOBAL* state, CMessage& message) { FindByKey(state, message, &DM::DMLTRecord); }

void ServerDM::DMSetFldChanged(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto field = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  AnswerBool(message, Manager().DMSetFldChanged(HandleOf(state), field, id));
}

void ServerDM::DMSetRecHandle(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  // Owned from the moment it is read, so a refused record is freed on return. The block precedes
  // the ID in the request, and the two reads must keep that order.
  OwnedHandle record(Next<char**>(message));
  const std::int32_t id = NextLong(message);
  // Converted in place before the call, because on success this very block becomes the server's
  // record data.
  CNetworkToHostByteOrderHelper::HRecord(record.get(), file);
  const bool ok = Manager().DMSetRecHandle(HandleOf(state), file, record.get(), id);
  // On success the server keeps the block as the record's data.
  if (ok) record.release();
  AnswerBool(message, ok);
}

void ServerDM::DMGetRecordPosition(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  // The reply has no separate success flag; the manager's return value is sent as it is.
  const std::int32_t position = Manager().DMGetRecordPosition(HandleOf(state), file, id);
  message.Empty();
  message.AddLong(position);
}

void ServerDM::DMSetRecordFlag(DM_GLOBAL* state, CMessage& message) {
  RecordFlag(state, message, &DM::DMSetRecordFlag);
}
void ServerDM::DMGetRecordFlag(DM_GLOBAL* state, CMessage& message) {
  RecordFlag(state, message, &DM::DMGetRecordFlag);
}
void ServerDM::DMClearRecordFlag(DM_GLOBAL* state, CMessage& message) {
  RecordFlag(state, message, &DM::DMClearRecordFlag);
}

// Writes the client's copy into the server's record, then gives back the client's hold. With one
// hold from the client's read, the inner use makes two, the inner release returns to one and the
// last release ends it. If the record cannot be had, the copy is dropped but the last release
// still runs, and its result alone is the answer.
void ServerDM::DMReleaseRecord(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  {
    // The client's copy is read where the request holds it, with no block
    // of its own to fill and free: the request stays unchanged until the
    // reply is written over it below.
    static_assert(CNetworkToHostByteOrderHelper::kRecordsKeepWireLayout,
                  "a record converted from the wire needs a block of its own");
    const auto copy = Next<std::span<const std::uint8_t>>(message);
    DM& manager = Manager();
    // This use of the server's copy takes its own hold, given back at once.
    if (char** const held = manager.DMUseRecord(HandleOf(state), file, id); held != nullptr) {
      const std::int32_t heldSize = muHandleSize(held);
      // The smaller size wins, so the server's block is neither overrun nor resized. With 80 bytes
      // held, a copy of 100 fills just those 80, and a copy of 60 leaves the last 20 as they were.
      // The sign is tested before the cast, since a negative size would turn into a huge unsigned
      // one.
      const std::size_t n = heldSize > 0 ? std::min(copy.size(), static_cast<std::size_t>(heldSize)) : 0;
      if (n > 0) std::memcpy(*held, copy.data(), n);
      manager.DMReleaseRecord(HandleOf(state), file, id);
    }
  }
  // The hold that the client's read took.
  AnswerBool(message, Manager().DMReleaseRecord(HandleOf(state), file, id));
}

void ServerDM::DMNewRecord(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const auto kind = Next<std::int16_t>(message);
  const bool wantID = Next<bool>(message);
  // Stays 0 unless the manager stores an ID. The reply contains it whenever the client asked for
  // it, even if no record was made.
  std::int32_t id = 0;
  const bool ok = Manager().DMNewRecord(HandleOf(state), file, kind, wantID ? &id : nullptr);
  message.Empty();
  message.Add(ok);
  if (wantID) message.AddLong(id);
}

// Leaves the message as it came in.
void ServerDM::DMNewNumberedRecord(DM_GLOBAL*, CMessage&) {}

void ServerDM::DMDeleteRecord(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  const auto file = Next<std::int16_t>(message);
  const std::int32_t id = NextLong(message);
  AnswerBool(message, Manager().DMDeleteRecord(HandleOf(state), file, id));
}

// ---- the first read of the card file --------------------------------------------

namespace {

// The walk and the releases share this file number; they must agree, or a hold would be given back
// on a record of another file.
constexpr std::int16_t kCardFile = 11;
constexpr std::int16_t kCardWalkIndex = 2;
// Gives back the hold that a step of the walk took. The walk returns the record but not its ID, so
// the ID is read from the record's bytes, most significant first: 00 00 01 02 is 258. The size is
// tested first, so that a block too short to contain an ID is not read.
void ReleaseRead(DM& manager, DMHandle handle, char** record) {
  if (muHandleSize(record) < schema::kRecordIdOffset + schema::kRecordIdLength) return;
  const auto* const bytes = reinterpret_cast<const std::uint8_t*>(*record);
  const auto id = static_cast<std::int32_t>(codec::load_be32(bytes + schema::kRecordIdOffset));
  manager.DMReleaseRecord(handle, kCardFile, id);
}

}  // namespace

// Reads through the card file once so that later requests find its records already cached. It runs
// after a successful open and only while the opener is the sole user. With another count it
// returns without setting the flag, so a later open can still do the work; once the walk has
// finished, even over an empty file, the flag stops a repeat.
void ServerDM::SpeedupInitialFileAccess(DMHandle handle) {
  DM& manager = Manager();
  if (fInitialFileAccessDone || manager.DMCountUsers(handle) != 1) return;
  Timer timer;
  timer.StartTimer();
  std::int32_t position = 0;
  int count = 0;
  for (char** record = manager.DMFirstRecord(handle, kCardFile, kCardWalkIndex, &position); record != nullptr;
       record = manager.DMNextRecord(handle, kCardFile, kCardWalkIndex, &position)) {
    // Released before the next step, so the walk does not pile up holds over the whole file. The
    // next step needs only the file and index, not this record.
    ReleaseRead(manager, handle, record);
    ++count;
  }
  timer.StopTimer();
  // Large enough for any count: the fixed text takes 20 characters and an int at most 11, which
  // makes 32 with the terminator.
  char label[64];
  std::snprintf(label, sizeof label, "cached %d card records", count);
  timer.LogDuration(label);
  fInitialFileAccessDone = true;
}
