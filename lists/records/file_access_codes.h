// The list engine's own error numbers of its file access (lists/access),
// and the small types its matchers and lookups take. A Data Manager not
// found (kDMNotFound) never sets one of these errors.
#pragma once

#include <cstdint>

#include "lists/records/cmpr_type.h"

// Batches.
inline constexpr int kFANextBatchFailed = 1209;    // NextRecordBatch, batch matchers
inline constexpr int kFAFirstBatchFailed = 1211;   // FirstRecordBatch, FirstRecordMatchBatch
// Record positioning by key.
inline constexpr int kFAGTEPositionFailed = 1215;  // GTERecord, EQL/GTERecordBatch, FirstRecordMatch(Batch)
inline constexpr int kFAGTPositionFailed = 1216;   // GTRecord, FirstRecordMatch
inline constexpr int kFALTEPositionFailed = 1217;  // LTERecord, LastRecordMatch
inline constexpr int kFALTPositionFailed = 1218;   // LTRecord, LastRecordMatch
// Index positions.
inline constexpr int kFAGetPositionFailed = 1261;  // GetCurrentIndexPosition
inline constexpr int kFASetPositionFailed = 1262;  // SetCurrentIndexPosition, SetIndexPositionToRecordId, FirstCashInSet
// Index facts.
inline constexpr int kFANoKeyLength = 1312;        // GetKeyLength: no such (member file, index)
// Key wrappers: key buffer missing or smaller than the stored key.
inline constexpr int kFAGTEKeyBuffer = 1314;
inline constexpr int kFAGTKeyBuffer = 1315;
inline constexpr int kFALTEKeyBuffer = 1316;
inline constexpr int kFALTKeyBuffer = 1317;
inline constexpr int kFAFirstKeyBuffer = 1318;
inline constexpr int kFALastKeyBuffer = 1319;
inline constexpr int kFANextKeyBuffer = 1320;
inline constexpr int kFAPrevKeyBuffer = 1321;
// The index has no record-identifier position.
inline constexpr int kFAFirstKeyIDNoPosition = 1322;
inline constexpr int kFALastKeyIDNoPosition = 1323;
inline constexpr int kFANextKeyIDNoPosition = 1324;
inline constexpr int kFAPrevKeyIDNoPosition = 1325;
inline constexpr int kFAFirstKeyMatchIDNoPosition = 1326;
inline constexpr int kFALastKeyMatchIDNoPosition = 1327;
inline constexpr int kFANextKeyMatchIDNoPosition = 1328;
inline constexpr int kFAPrevKeyMatchIDNoPosition = 1329;
// Record positions and batch marks.
inline constexpr int kFARecordPositionFailed = 1333;  // GetRecordPosition, FirstCashInSet
inline constexpr int kFAIndexBatchFailed = 1340;      // StartIndexBatch, EndIndexBatch

// Key flags of the Data Manager's key operations.
inline constexpr std::uint16_t kFAKeyValueIn = 0x1;      // the key given is in value form
inline constexpr std::uint16_t kFAKeyValueOut = 0x2;     // the key found comes back in value form
inline constexpr std::uint16_t kFAKeyValueOutAlt = 0x4;  // as 0x2, alternate collating sequence undone too

// The kind of a linked (default) account, 0..23; -1 none.
using LinkedAccountType = int;
inline constexpr LinkedAccountType kNoLinkedAccount = -1;
inline constexpr LinkedAccountType kLinkedAccountTypeCount = 24;

// The address slot of a card, 1..5.
using AddressType = int;

// The longest search key a key matcher uses, and a record matcher.
inline constexpr int kFAKeyMatchLength = 260;
inline constexpr int kFARecordMatchLength = 256;
