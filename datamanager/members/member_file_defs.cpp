/*
 * Derives member definitions and size limits from the schema's member table, and joins engine
 * paths to member names. The two size queries scan the table from row 1 on each call and store
 * nothing; a definition request first needs a record size from the current state.
 */
#include "datamanager/members/member_file_defs.h"

#include <algorithm>
#include <cstring>

#include "datamanager/engine/state_links.h"
#include "schema/member_file_table.h"

bool dmGetMEMFCBInit(std::int16_t n, MEMFCBInit* out) {
  std::uint32_t size = 0;
  if (!dmCurrentDefRecSize(n, &size)) return false;
  return schema::fillMEMFCBInit(n, size, out);
}

void dmGetTransFileIsamFCBInit(IsamFCBInit* out) {
  if (out != nullptr) *out = schema::gTransFileIsamFCBInit;
}

std::int16_t dmGetMaxKeySize() {
  int longest = 0;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    const schema::MemberTableRow& row = schema::gMEMFCBInitList[n];
    // The clamp keeps the key-length loop within kMaxIndexesPerFile entries, whatever count a row
    // carries.
    const int indexes = std::min<int>(row.fIndexCount, kMaxIndexesPerFile);
    for (int k = 0; k < indexes; ++k) longest = std::max<int>(longest, row.fKeyLengths[k]);
  }
  return static_cast<std::int16_t>(longest + 4);
}

std::int16_t dmGetMaxZeroRecSize() {
  int largest = 36;
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    largest = std::max<int>(largest, schema::gMEMFCBInitList[n].fZeroRecSize);
  }
  return static_cast<std::int16_t>(largest);
}

bool dmBuildMemberPath(const char* enginePath, const char* memberName, char (&buffer)[kMemberPathMax + 1],
                       const char* extension) {
  buffer[0] = '\0';
  const std::size_t hostLength = std::strlen(enginePath);
  const std::size_t nameLength = std::strlen(memberName);
  const std::size_t extensionLength = std::strlen(extension);
  // The terminator is not counted because the buffer has one byte more than the limit: a 250-byte
  // path and a 5-byte name make 256 with the separator, leaving 3 for the extension.
  if (hostLength + 1 + nameLength + extensionLength > kMemberPathMax) return false;
  std::memcpy(buffer, enginePath, hostLength);
  buffer[hostLength] = '!';
  std::memcpy(buffer + hostLength + 1, memberName, nameLength);
  std::memcpy(buffer + hostLength + 1 + nameLength, extension, extensionLength + 1);
  return true;
}
