// The requests a client sends to make and open a company file in the
// Databases folder, for the server's tests, its fuzz target and its
// benchmark: request 31 with no collating sequence, the schema's field
// names (filler names included) and no conditions; request 9.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datamanager/tests/support/company_file_lists.h"
#include "message/message.h"

// A 16-bit count (big-endian), then the strings, each with its zero.
inline std::vector<std::uint8_t> countedStringTable(const std::vector<std::string>& strings) {
  const PackedList packed = pack(strings);
  std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(strings.size() >> 8),
                                     static_cast<std::uint8_t>(strings.size())};
  block.insert(block.end(), packed.bytes.get(), packed.bytes.get() + packed.length);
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

// A shared open needs transactions; an exclusive one may go without.
inline CMessage companyFileOpenRequest(const char* name, bool exclusive, std::int16_t userKind = 1) {
  CMessage request(9);
  request.Add(CKVString("client"));
  request.Add(CKVString(name));
  request.Add(exclusive);
  request.Add(!exclusive);  // transactions
  request.Add(userKind);
  return request;
}
