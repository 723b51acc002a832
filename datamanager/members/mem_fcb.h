// The member-file control block of one of the 47 member files for one
// connection, with the records that connection holds in memory: an IsamFCB
// plus the member's number, its zero record, the record position per index
// and one RECCTL slot per record held.
//
// Slots live in one resizable block. A slot pointer handed out stays valid
// while the list is pinned: every operation that hands one out pins the list
// and leaves it pinned, and ReleaseRecCtl unpins. The list grows and shrinks
// only while nothing is pinned, in blocks of 4 slots, never below 4 once it
// exists; slots never move within it.
#pragma once

#include <cstdint>

#include "datamanager/members/isam_fcb.h"
#include "dmtypes/dm_error.h"
#include "dmtypes/member_file_init.h"
#include "dmtypes/recctl.h"
#include "foundation/mu_memory.h"

inline constexpr std::int16_t kMaxRecCtlPins = 32767;
inline constexpr std::uint32_t kRecCtlBlock = 4;   // slots are added and dropped in blocks of this many
// A released slot among the first kSpareRecCtls keeps its record's block
// (up to kSpareRecordLimit bytes) and handle for the next record it holds.
inline constexpr std::uint32_t kSpareRecCtls = 4;
inline constexpr std::uint32_t kSpareRecordLimit = 16384;

class MEMFCB : public IsamFCB {
 public:
  MEMFCB() = default;
  // Frees the records held and the slot list.
  ~MEMFCB() override;

  // IsamFCB::Clear, then the member file number `member`; the zero record,
  // the record positions, the slot list (its records freed) and the pins cleared.
  void Clear(std::int16_t member);
  // IsamFCB::CopyFrom, with the member file number and zero record; the
  // slots are this connection's own and stay as they are.
  void CopyFrom(DMGlobalBase* owner, const MEMFCB& other);

  // IsamFCB::OpenFile, whose error is the result; then the member's number
  // and zero record from `init` (the name cut to 11 characters). kDMNoMemory (kDMFnMemOpenFile)
  // when the block cannot be initialised again.
  DMError OpenFile(DMGlobalBase* owner, const MEMFCBInit* init);
  // As OpenFile for an engine file that is open already.
  bool Initialize(DMGlobalBase* owner, const MEMFCBInit* init, std::int16_t filno);
  // A closed block: success. Without force, refused (kDMFnMemCloseFile) inside a
  // transaction (kDMInTransaction), while the connection holds lock slot 60 (kDMUserFileLocked) or
  // with records held (kDMRecordsInUse), nothing changed. Otherwise the engine files are
  // closed and the block released; a forced close that overrode one of those
  // refusals still reports the first of them, else the close's own result.
  DMError CloseFile(bool force);
  // Frees every record held and the slot list, closes nothing in the engine,
  // and clears the block keeping its member file number.
  void Release();

  std::int16_t GetMemberFileNumber() const { return fMemberFile; }
  std::uint16_t GetZeroRecSize() const { return fZeroRecSize; }
  const char* GetZeroRecName() const { return fZeroRecName; }

  // Record positions of indexes 0..21 (outside: 0, or nothing).
  std::uint32_t GetRecPosForIndex(std::int16_t index) const;
  void SetRecPosForIndex(std::int16_t index, std::uint32_t position);
  void ClearRecPosForIndex(std::int16_t index) { SetRecPosForIndex(index, 0); }

  // The record identifier of the record at the engine's current position of
  // the data file; 0 when there is none or it cannot be read.
  std::uint32_t GetCurrentRecordID();

  // Marks every connection on the same company file as the last mover of
  // `index` (-1: every index) of this member.
  void SetIdxLastAccessAllClients(std::int16_t index, const DMGlobalBase* client) override;

  // Lookups answer a pinned slot, or null (nothing left pinned) when none
  // matches, the key is 0 or the pins are at their limit. The first match
  // in slot order counts, whatever its flags.
  RECCTL* GetRecCtlByRecID(std::uint32_t id);
  RECCTL* GetRecCtlByRecPos(std::uint32_t position);
  RECCTL* GetRecCtlByIndex(std::int16_t slot);
  bool IsRecCtlInUse(std::uint32_t id);
  // A pinned free slot, growing the list when every slot is in use; null
  // when it cannot grow (pinned, or no memory).
  RECCTL* GetNewRecCtl();
  // Unpins and shrinks the list when it can. A free slot outside the first
  // kSpareRecCtls, or whose block is over kSpareRecordLimit, frees its block.
  void ReleaseRecCtl(RECCTL* slot);
  // Slots whose flags are not 0; -1 when the pins are at their limit.
  std::int32_t GetNumRecCtlInUse() const;
  // The number, counting from 1, of the last slot in use; 0 for none.
  std::uint32_t GetNumRecCtlInUseWithHoles() const;
  std::uint32_t GetRecCtlCapacity() const;

  // Holds a record image read from the file: takes a free slot, copies the
  // image into a new data block, takes its record identifier and change
  // stamp, marks it in use once and converts it to host layout (DMAlterRec).
  // `data` is the slot's data block, null on failure. kDMInternal (kDMFnCreateNewRecCtl) no slot
  // or an image shorter than the record header; kDMNoMemory (kDMFnCreateNewRecCtl) no memory;
  // DMAlterRec's errors. A failure leaves no slot taken.
  DMError CreateNewRecCtl(const void* record, std::uint32_t length, std::uint32_t position, char**& data);
  // The slot CreateNewRecCtl would take next, pinned, when it keeps a block
  // of exactly `length` bytes from the record it held last, so that a read
  // can go straight into it; null (nothing pinned) otherwise. The slot stays
  // free: HoldReadRecord fills it, UnlockRecCtlList gives it back unchanged
  // but for its block's bytes.
  RECCTL* GetSpareRecCtl(std::uint32_t length);
  // CreateNewRecCtl for the record read into the block of `slot`, a slot
  // GetSpareRecCtl handed out: the same fields, conversion, failures and unpin.
  DMError HoldReadRecord(RECCTL* slot, std::uint32_t position, char**& data);

  // Flag bits of the record held with `id`. Not held: kDMInternal (kDMFnSetRecordFlag,
  // kDMFnClearRecordFlag, kDMFnGetRecordFlag); GetRecordPosition: kDMNotFound (kDMFnGetRecordPosition).
  DMError SetRecordFlag(std::uint32_t id, std::uint16_t bits);
  DMError ClearRecordFlag(std::uint32_t id, std::uint16_t bits);
  DMError GetRecordFlag(std::uint32_t id, std::uint16_t bits, bool& set);
  DMError GetRecordPosition(std::uint32_t id, std::uint32_t& position);

  // Any record held new or changed.
  bool HasChangedRecsInUse() const;
  // Any record held at all.
  bool HasRecsInUse() const { return GetNumRecCtlInUseWithHoles() != 0; }
  // Frees every record held and every block kept; the list keeps its capacity.
  void CloseAllRecsInUse();

  // Grows by one block of 4 past the blocks the capacity spans; refused while pinned.
  bool ExpandRecCtlList();
  // Drops free blocks of 4 at the end (see the rule in the source); only
  // while nothing is pinned.
  bool ReduceRecCtlList();

  // The pin and unpin steps on their own.
  bool IsRecCtlListLocked() const { return fPinCount > 0; }
  RECCTL* LockRecCtlList();
  void UnlockRecCtlList();

 private:
  // The slots, valid while pinned; null for an empty list.
  RECCTL* Slots() const;
  template <typename Match>
  RECCTL* FindSlot(Match match);
  // CreateNewRecCtl's part once the image of `length` bytes is in the
  // block of `slot` (pinned): the slot holds it or is given back.
  DMError HoldImage(RECCTL* slot, std::uint32_t length, std::uint32_t position, char**& data);
  void FreeSlotList();
  // Frees the blocks that free slots from `from` on keep.
  void DropSpareData(std::uint32_t from);

  std::int16_t fMemberFile = 0;
  std::uint16_t fZeroRecSize = 0;
  char fZeroRecName[kZeroRecNameSize] = {};
  std::uint32_t fRecPositions[kIsamKeyPositionCount] = {};
  // Reading the slots locks the block without changing the list.
  mutable MUMemory fSlots{0};
  std::int16_t fPinCount = 0;
  RECCTL* fPinned = nullptr;   // the slots' address while the pin count is above 0
};

// RECCTL's two operations. They live here, beside the block that hands
// slots out, so that the slot type stays a plain struct.

// Clears the slot. Its data block stays with it for the next record it
// holds: the MEMFCB's ReleaseRecCtl, which follows, frees it or keeps it.
void RecCtlRelease(RECCTL& slot);
// One more use of a held record: data = its block (null first). kDMInternal (kDMFnIncrementRefCnt)
// a slot in use without the in-use flag, or unused and not new; kDMTooManyUses
// (kDMFnIncrementRefCnt) at 255 uses, the slot unchanged.
DMError RecCtlIncrementRefCnt(RECCTL& slot, char**& data);
