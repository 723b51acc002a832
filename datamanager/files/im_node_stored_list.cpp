/*
 * Converts user records between the lock file's little-endian form and native order, and supplies
 * the three-way compares for searching the list. Both conversions copy all 52 bytes first and then
 * rewrite just the user id and node kind, so the other bytes pass unchanged. The compares put the
 * stored element before the key: a negative result means the element sorts lower.
 */
#include "datamanager/files/im_node_stored_list.h"

#include <bit>
#include <cstring>

#include "codec/byte_order.h"
#include "foundation/c_string_routines.h"

void IMNodeStoredFromDisk(const std::uint8_t* disk, IMNodeStored& node) {
  std::memcpy(node.bytes, disk, IMNodeStored::kSize);
  node.Set32(IMNodeStored::kUserID, static_cast<std::int32_t>(codec::load_le32(disk + IMNodeStored::kUserID)));
  node.Set16(IMNodeStored::kNodeKind, static_cast<std::int16_t>(codec::load_le16(disk + IMNodeStored::kNodeKind)));
}

void IMNodeStoredToDisk(const IMNodeStored& node, std::uint8_t* disk) {
  std::memcpy(disk, node.bytes, IMNodeStored::kSize);
  codec::store_le32(disk + IMNodeStored::kUserID, static_cast<std::uint32_t>(node.Get32(IMNodeStored::kUserID)));
  codec::store_le16(disk + IMNodeStored::kNodeKind, static_cast<std::uint16_t>(node.Get16(IMNodeStored::kNodeKind)));
}

void IMNodeStoredFlipBytes(IMNodeStored& node) {
  // Swapping is its own inverse, so the to-disk conversion also turns a disk image back into
  // native order.
  if constexpr (std::endian::native == std::endian::big) {
    std::uint8_t disk[IMNodeStored::kSize];
    IMNodeStoredToDisk(node, disk);
    std::memcpy(node.bytes, disk, IMNodeStored::kSize);
  }
}

int dmCompareFoldedField(const std::uint8_t* field, std::size_t width, const char* text) {
  // The extra byte leaves room for a terminator when a name fills its field without a zero.
  char held[256 + 1] = {};
  StringNCopy(held, static_cast<int>(sizeof held), reinterpret_cast<const char*>(field),
              static_cast<int>(width < 256 ? width : 256));
  return stricmp(held, text);
}

short IMNodeStoredList::UserIDCompare(MUList const*, void const* element, void const* key, void*) {
  std::int32_t held = 0;
  std::int32_t wanted = 0;
  std::memcpy(&held, static_cast<const std::uint8_t*>(element) + IMNodeStored::kUserID, sizeof held);
  std::memcpy(&wanted, key, sizeof wanted);
  // Compared, not subtracted: a difference could overflow, and 65536 narrowed to short would read
  // as equal.
  return static_cast<short>(held < wanted ? -1 : held > wanted ? 1 : 0);
}

short IMNodeStoredList::UserNameCompare(MUList const*, void const* element, void const* key, void*) {
  return static_cast<short>(dmCompareFoldedField(static_cast<const std::uint8_t*>(element) + IMNodeStored::kUserName,
                                                 IMNodeStored::kUserNameWidth, static_cast<const char*>(key)));
}

short IMNodeStoredList::ExatchMatchCompare(MUList const*, void const* element, void const* key, void*) {
  const int c = std::memcmp(element, key, IMNodeStored::kSize);
  return static_cast<short>(c < 0 ? -1 : c > 0 ? 1 : 0);
}
