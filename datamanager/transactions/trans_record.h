// The records of a company file's transaction list ("trnpr"): a 24-byte
// head (8 bytes for the engine, serial, op code, member file, record
// identifier, image length) and the image behind it. The first record,
// serial 1, is the info record, whose 2-byte image holds the list's status.
//
// Records are byte arrays in host layout; the engine writes the numbers of
// the head to the file little-endian by the member's record layout, and
// the image byte for byte (it is already in its member's on-disk order).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_order.h"

// What an entry undoes.
enum TransRecordOpCode : std::int16_t {
  kTransOpNone = 0,  // the info record
  kTransOpAdd = 1,
  kTransOpUpdate = 2,
  kTransOpDelete = 3,
};

// The list's status byte: what a process was doing when it last wrote it.
enum TransListStatus : std::uint8_t {
  kTransListIdle = 0,         // no transaction; at most a committed transaction's entries
  kTransListOpen = 1,         // a transaction is open: its entries are before-images
  kTransListCommitting = 2,   // a commit is emptying the list
  kTransListRollingBack = 3,  // a rollback is replaying the list
};

// The info record's image: the status and a zero byte.
struct TransListInfo {
  std::uint8_t fStatus = kTransListIdle;
  std::uint8_t fReserved = 0;
};

inline constexpr std::size_t kTransSerialOffset = 8;
inline constexpr std::size_t kTransOpCodeOffset = 12;
inline constexpr std::size_t kTransMemberOffset = 14;
inline constexpr std::size_t kTransRecordIDOffset = 16;
inline constexpr std::size_t kTransImageLengthOffset = 20;
inline constexpr std::size_t kTransHeadSize = 24;
// A whole record of the list, and so the largest image with its head.
inline constexpr std::uint32_t kTransRecordMax = 6400;
inline constexpr std::uint32_t kTransImageMax = kTransRecordMax - kTransHeadSize;

inline constexpr std::int32_t kTransInfoSerial = 1;
inline constexpr std::uint32_t kTransInfoImageLength = 2;
inline constexpr std::uint32_t kTransInfoRecordLength = kTransHeadSize + kTransInfoImageLength;

// The head of one record, decoded.
struct TransRecord {
  std::int32_t fSerial = 0;
  std::int16_t fOpCode = kTransOpNone;
  std::int16_t fMemberFile = 0;
  std::uint32_t fRecordID = 0;
  std::uint32_t fImageLength = 0;

  // Reads the head of `record` (at least kTransHeadSize bytes).
  static TransRecord Load(const std::uint8_t* record) {
    TransRecord head;
    head.fSerial = static_cast<std::int32_t>(codec::load_be32(record + kTransSerialOffset));
    head.fOpCode = static_cast<std::int16_t>(codec::load_be16(record + kTransOpCodeOffset));
    head.fMemberFile = static_cast<std::int16_t>(codec::load_be16(record + kTransMemberOffset));
    head.fRecordID = codec::load_be32(record + kTransRecordIDOffset);
    head.fImageLength = codec::load_be32(record + kTransImageLengthOffset);
    return head;
  }
  // Writes the head into `record`, the engine's 8 bytes zero.
  void Store(std::uint8_t* record) const {
    for (std::size_t i = 0; i < kTransSerialOffset; ++i) record[i] = 0;
    codec::store_be32(record + kTransSerialOffset, static_cast<std::uint32_t>(fSerial));
    codec::store_be16(record + kTransOpCodeOffset, static_cast<std::uint16_t>(fOpCode));
    codec::store_be16(record + kTransMemberOffset, static_cast<std::uint16_t>(fMemberFile));
    codec::store_be32(record + kTransRecordIDOffset, fRecordID);
    codec::store_be32(record + kTransImageLengthOffset, fImageLength);
  }
};

// The info record with `info` as its image, kTransInfoRecordLength bytes.
inline void BuildTransInfoRecord(std::uint8_t* record, TransListInfo info) {
  TransRecord head;
  head.fSerial = kTransInfoSerial;
  head.fImageLength = kTransInfoImageLength;
  head.Store(record);
  record[kTransHeadSize] = info.fStatus;
  record[kTransHeadSize + 1] = info.fReserved;
}
