// Conversion of the host data that requests and replies carry as blocks of
// bytes: CHostToNetworkByteOrderHelper just before a block is appended to a
// reply, CNetworkToHostByteOrderHelper just after one is read from a request.
//
// Record images and keys are held in memory in their wire layout on every
// build (their numbers are read through big-endian accessors, and the
// record fix-up converts bit fields), so their operations leave the bytes as
// they are; the handlers still call them where a record or key crosses the
// wire, so that one place would change if that layout ever did. What the
// program holds as native numbers really converts on a little-endian host:
// lists of identifiers and 16-bit lists, the counts of string tables and the
// fixed records of fixed_records.h. Each conversion reverses the bytes of
// each number, so both directions are the same operation.
#pragma once

#include <cstdint>

#include "foundation/c_pointer.h"
#include "message/fixed_records.h"

class ByteOrderConversion {
 public:
  // Record images and keys: unchanged (see above). A reader that takes a
  // record's bytes where a request holds them, converting nothing, checks
  // kRecordsKeepWireLayout, so that it too would change if HRecord did.
  static constexpr bool kRecordsKeepWireLayout = true;
  static void HRecord(char** /*record*/, short /*member_file*/) {}
  static void GenRecHdr(char** /*record*/) {}
  static void RecordIdIndex(void* /*key*/) {}
  static void IndexKey(short /*member_file*/, std::int32_t /*index*/, void* /*key*/) {}

  // Items of item_size bytes after the first skip bytes: item count = (size
  // - skip) / item_size; a trailing partial item is left alone. Nothing for
  // a null block or an item size of 0 or 1.
  static void HList(char** list, std::uint32_t item_size, std::uint32_t skip = 0);
  static void PList(void* block, std::uint32_t size, std::uint32_t item_size,
                    std::uint32_t skip = 0);

  static void VersionInfo(VER_INFO& record);
  static void DMConfig(DMINIT_STRUCT& record);
  // Nothing for null.
  static void NodeStored(IMNodeStored* record);
  // Every whole 52-byte record of the Handle.
  static void NodeStoredList(char** records);

  // A 16-bit count followed by zero-terminated strings: only the count is a
  // number. Nothing for a block shorter than 2 bytes.
  static void StringTable(char** table);
  static void StringTable(CPointer& table);
};

class CHostToNetworkByteOrderHelper : public ByteOrderConversion {};
class CNetworkToHostByteOrderHelper : public ByteOrderConversion {};
