/*
 * Walks a packed list of names, finding each terminator with a bounded search before a string is
 * compared or handed out. The cursor moves only on success.
 */
#include "schema/field_name_list.h"

#include <cstring>

namespace schema {
namespace {

// The terminator of the string at the cursor, or null when it is not inside the list.
const char* terminatorAt(const FieldNameCursor& cursor) {
  if (cursor.next == nullptr || cursor.end == nullptr || cursor.next >= cursor.end) return nullptr;
  const auto room = static_cast<std::size_t>(cursor.end - cursor.next);
  return static_cast<const char*>(std::memchr(cursor.next, 0, room));
}

}  // namespace

bool atTag(const FieldNameCursor& cursor, const char* tag) {
  // The terminator test comes first, so strcmp stops at a NUL known to lie before `end`.
  return tag != nullptr && terminatorAt(cursor) != nullptr && std::strcmp(cursor.next, tag) == 0;
}

bool takeTag(FieldNameCursor& cursor, const char* tag) {
  if (!atTag(cursor, tag)) return false;
  cursor.next = terminatorAt(cursor) + 1;
  return true;
}

bool takeFieldName(FieldNameCursor& cursor, const char** name) {
  *name = nullptr;
  if (cursor.next == nullptr) return true;
  const char* zero = terminatorAt(cursor);
  if (zero == nullptr) return false;
  if (cursor.memberEndTag != nullptr && std::strcmp(cursor.next, cursor.memberEndTag) == 0) return false;
  *name = cursor.next;
  // In a list of "ab" and "cd", taking "ab" moves the cursor 3 bytes; after "cd" it equals `end`
  // and the next call fails.
  cursor.next = zero + 1;
  return true;
}

}  // namespace schema
