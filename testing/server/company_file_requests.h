// The requests a client sends to make and open a company file in the
// Databases folder, for the server's tests, its fuzz target and its
// benchmark: request 31 with no collating sequence, the schema's field
// names (filler names included) and no conditions; request 9; and a card
// record as requests and replies carry it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "message/message.h"
#include "testing/datamanager/company_file_lists.h"
#include "testing/hex_bytes.h"

// A 16-bit count (big-endian), then the strings, each with its zero.
inline std::vector<std::uint8_t> countedStringTable(const std::vector<std::string>& strings) {
  const PackedList packed = pack(strings);
  std::vector<std::uint8_t> block(2 + packed.length);
  block[0] = static_cast<std::uint8_t>(strings.size() >> 8);
  block[1] = static_cast<std::uint8_t>(strings.size());
  std::copy(packed.bytes.get(), packed.bytes.get() + packed.length, block.begin() + 2);
  return block;
}

// Requires a current state (the member definitions size records by it).
inline CMessage companyFileCreateRequest(const char* name) {
  std::vector<std::string> names = {kMemberTag, kListTag};
  const std::vector<std::string> fields = schemaFieldNames(true);
  names.insert(names.end(), fields.begin(), fields.end());
  const std::vector<std::uint8_t> nameBlock = countedStringTable(names);
  const std::vector<std::uint8_t> expressionBlock = countedStringTable(unconditionalExpressions());
  CMessage request(31);
  request.Add(CKVString(name));
  request.Add(CPointer());
  request.Add(CPointer(nameBlock.data(), static_cast<std::uint32_t>(nameBlock.size())));
  request.Add(CPointer(expressionBlock.data(), static_cast<std::uint32_t>(expressionBlock.size())));
  return request;
}

// Request 9 as a client named "client" sends it.
inline CMessage companyFileOpenRequestWith(const char* name, bool exclusive, bool transactions,
                                           std::int16_t userKind) {
  CMessage request(9);
  request.Add(CKVString("client"));
  request.Add(CKVString(name));
  request.Add(exclusive);
  request.Add(transactions);
  request.Add(userKind);
  return request;
}

// A shared open needs transactions; an exclusive one may go without.
inline CMessage companyFileOpenRequest(const char* name, bool exclusive, std::int16_t userKind = 1) {
  return companyFileOpenRequestWith(name, exclusive, !exclusive, userKind);
}

// An exclusive open with transactions: records change without the user
// file lock, each change inside a transaction.
inline CMessage companyFileEditRequest(const char* name) { return companyFileOpenRequestWith(name, true, true, 1); }

// Request id with its elements: the shorts, then the longs.
inline CMessage requestOf(std::int32_t id, std::initializer_list<short> shorts,
                          std::initializer_list<std::int32_t> longs = {}) {
  CMessage m(id);
  for (short s : shorts) m.Add(s);
  for (std::int32_t l : longs) m.AddLong(l);
  return m;
}
template <typename T>
CMessage withElement(CMessage m, T value) {
  m.Add(value);
  return m;
}

// A card record (member file 11) as it travels in an H: its 16-byte header
// (8 bytes nothing writes, the ID, the record kind, the change stamp) and
// the rest of the record's 448 bytes, all zero but the four bytes at 16
// when `marked`.
inline std::string cardRecordHex(std::uint32_t id, std::uint16_t stamp, bool marked) {
  char header[64];
  std::snprintf(header, sizeof header, "0E 000001C0 0000000000000000 %08X 0203 %04X", id, stamp);
  return header + std::string(marked ? "41444121" : "00000000") + std::string(2 * (448 - 20), '0');
}

// Request m with the client's copy of card `id` as read (stamp 0) added as
// its H: the data of 21, or the copy a release (22) hands back.
inline CMessage withCardCopy(CMessage m, std::uint32_t id, bool marked) {
  std::vector<std::uint8_t> bytes = testing_support::hexBytes(cardRecordHex(id, 0, marked));
  bytes.erase(bytes.begin(), bytes.begin() + 5);  // the H's type and size
  char** copy = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
  std::memcpy(*copy, bytes.data(), bytes.size());
  m.Add(copy);
  muDisposeHandle(copy);
  return m;
}
