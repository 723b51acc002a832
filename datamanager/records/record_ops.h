// The steps under the Data Manager's record operations: the common record
// finder, the write of one held record, the making of a new record, and the
// check that a position a client hands in is one of the member's records.
//
// A held record is a RECCTL slot of its member's block (mem_fcb.h): its data
// block in host layout, owned by the server, and the change stamp the record
// had when read or last written. A write succeeds only while the stored
// record still carries the slot's identifier and stamp (optimistic locking).
//
// Every step requires `state` to be the current state with its engine
// instance current (DMSync), and the block to be open.
#pragma once

#include <cstdint>

#include "datamanager/state/dm_global.h"
#include "dmtypes/dm_error.h"
#include "dmtypes/recctl.h"

// The common finder of the record finders and the batch reads. Records its
// outcome on `state` and answers the held record's data block (the server's;
// the caller must not free it), null on failure. Checks, nothing moved:
// kDMFileNotOpen a closed block or a number outside 1..47; kDMBadArgument
//  index 0 with a type other than first and next, or a key-based type
// (0 to 4) without key; kDMBatchIndex a plain find on a batch-marked
// index; kDMNotBatchIndex a batch find on an index not batch-marked;
// kDMBatchPosition a position pointer on a batch-marked index;
// kDMZeroRecordID index 1 with identifier 0 as key; kDMInternal
//  next or previous without a start (the pointer's position, else the
// index's record position); kDMBadArgument (kDMFnGetRecord) a start
// handed in that is no record of the member. An equal find on index 1 of a
// record held already takes one more use of it (kDMTooManyUses at 255)
// without a search, and without recording a success. Otherwise the find
// (IsamFCB::FindRecord; its not-found as kDMNotFound (kDMFnGetRecord),
// its other errors as they are); its position goes to the pointer, else
// to the index's record position (an equal find on an index not
// batch-marked stores none); a failure stores 0 there. A record found that
// is held already gets one more use and its held data is answered.
char** dmGetRecord(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                   std::int32_t* position, bool batch, std::int16_t significantKeyLength);

// The read of a walk that never writes (a list): the find of dmGetRecord
// with no position pointer and no batch, with its checks, errors and record
// position alike, but nothing is held and no use taken (so no
// kDMTooManyUses). The record's bytes go to `buffer` (kDMScratchSize
// bytes) in host layout, as a held read gives them (DMAlterRec's errors
// when they cannot be converted), and their count to *length (0 on
// failure); a record the connection holds gives its held bytes. With `storedKey`
// (kIsamWorkKeySize bytes) the walked index's stored key at the record
// goes there, as DMBuildKey gives it; an equal find on index 1 that meets a
// held record searches nothing, leaves the key as it was and records no
// outcome. kDMBadArgument for a null buffer or length. Records the outcome
// on `state`; false on failure.
bool dmViewRecord(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key, FindRecordType type,
                  void* buffer, std::uint32_t* length, void* storedKey);

// dmViewRecord for the batch read of a batch-marked index: the find of
// dmGetRecord with `batch` and no position pointer (its batch checks and
// errors alike), the bytes as dmViewRecord gives them; no stored key.
// The batch's record bytes reach the caller's buffer without a held slot.
bool dmViewRecordBatch(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* key,
                       FindRecordType type, std::int16_t significantKeyLength, void* buffer,
                       std::uint32_t* length);

// The read of a list walk at a position its own key walk found: the
// record at `position` that the stored key of `index` names
// (IsamFCB::ReadRecordOfKey, its errors), not held, no use taken, and no
// position of the connection or the engine moved. The bytes go to `buffer`
// (kDMScratchSize bytes) in host layout as dmViewRecord gives them (a
// record the connection holds gives its held bytes), their count to
// *length (0 on failure). kDMBadArgument for a null buffer or length.
// Records the outcome on `state`; false on failure.
bool dmViewRecordOfKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* storedKey,
                       std::int32_t position, void* buffer, std::uint32_t* length);

// dmViewRecordOfKey for a reader of the `count` byte ranges at `ranges` (pairs of offset and
// length) only: where the engine reads them alone (IsamFCB::ReadRecordRangesOfKey) and nothing of
// the view's whole read would change them or fail (no held copy of the record, no fix-up touching
// them), only they are written to `buffer`, at their offsets, *length is the record length and
// *partial true; else dmViewRecordOfKey itself, *partial false. kDMBadArgument for a null buffer,
// length or partial. Records the outcome on `state`; false on failure.
bool dmViewRecordRangesOfKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index, const void* storedKey,
                             std::int32_t position, const std::uint32_t* ranges, std::size_t count, void* buffer,
                             std::uint32_t* length, bool* partial);

// dmViewRecordRangesOfKey of `records` records one after another, as that many calls make them:
// record b's stored key is the `keyStride` bytes at storedKeys + b * keyStride, its position
// positions[b]; its bytes go to `buffer` at at[b], the sum of the lengths before it (the caller
// gives kDMScratchSize bytes of room a record), its length to lengths[b] and partials[b] as the
// call gives them. Stops at the first record whose read fails, whose outcome stays on `state`;
// answers the records read (kDMBadArgument and none for a null array of a batch of some).
std::size_t dmViewRecordsRangesOfKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index,
                                     const std::uint8_t* storedKeys, std::size_t keyStride,
                                     const std::int32_t* positions, std::size_t records, const std::uint32_t* ranges,
                                     std::size_t count, std::uint8_t* buffer, std::uint32_t* at,
                                     std::uint32_t* lengths, bool* partials);

// Before dmViewRecordOfKey's reads at `count` ascending `positions` of `file`: has the engine load
// ahead what they will need (IsamFCB::PrefetchRecords). Only a hint: nothing is answered and the
// outcome on `state` stays as it was.
void dmPrefetchRecords(DM_GLOBAL& state, std::int16_t file, const std::int32_t* positions, std::size_t count);

// Writes one held record back: the new record inserted, or the existing one rewritten, under the
// nested ISAM lock, its before-image first handed to the transaction controller. The bytes written
// carry the slot's identifier and the slot's stamp + 1, whatever the held bytes say. Errors:
// DMAlterRec's; kDMInternal (kDMFnForceRec) no scratch buffer; kDMNoMemory (kDMFnForceRec) more
// than 6400 bytes in file layout; LKISAM's; kDMChangedByOther (kDMFnForceRec) when the stored
// record at the slot's position carries another identifier or another stamp than the slot's;
// AddTrans's (kDMOutsideTransaction kDMOutsideTransaction; kDMTransAborted kDMTransAborted is
// success without writing); the engine's. After a successful write the slot takes the new stamp
// (and, for a new record, its position, the new flag cleared); otherwise it keeps the stamp it had.
// The held record is in host layout afterwards, except after a successful write with a use count of
// 0 (the slot is about to be freed).
DMError dmForceRec(DM_GLOBAL& state, MEMFCB& block, RECCTL& slot);

// A new record of `kind` held with use count 0, the new flag, stamp 0 and
// position 0, zero-filled to the member's record length with its identifier
// and kind in the header. `allocate`: the identifier comes from the zero
// record (dmGetNextRecID) and goes to *id when given; else *id is the
// identifier asked for. Errors: kDMNoWriteAccess (kDMFnCreateNewRecord);
// dmGetNextRecID's; numbered: kDMBadArgument (kDMFnCreateNewRecord) an
// identifier of 0 or below, kDMRecordExists (kDMFnCreateNewRecord) one
// stored or held already, the lookup's other errors, dmReSyncNextRecID's;
// kDMNoFreeSlot (kDMFnCreateNewRecord), kDMNoMemory (
// kDMFnCreateNewRecord).
DMError dmCreateNewRecord(DM_GLOBAL& state, MEMFCB& block, std::int16_t kind, std::int32_t* id, bool allocate);

// Whether `position` is one of the member's records: positions this block's
// own finds left (key and record positions) are; any other is when the
// record there carries an identifier that index 1 of the member maps to
// that very position. `scratch` holds the largest record (6400 bytes).
// kDMBadArgument (dmFunction) otherwise. Leaves this block's key
// position of index 1 as it was, and has its next key walk there re-seek.
DMError dmCheckRecordPosition(MEMFCB& block, std::uint32_t position, void* scratch, std::int32_t dmFunction);
