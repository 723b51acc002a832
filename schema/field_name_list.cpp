#include "schema/field_name_list.h"

#include <cstring>

namespace schema {

bool takeFieldName(FieldNameCursor& cursor, const char** name) {
  *name = nullptr;
  if (cursor.next == nullptr) return true;
  if (cursor.end == nullptr || cursor.next >= cursor.end) return false;
  const auto room = static_cast<std::size_t>(cursor.end - cursor.next);
  const void* zero = std::memchr(cursor.next, 0, room);
  if (zero == nullptr) return false;
  if (cursor.memberEndTag != nullptr && std::strcmp(cursor.next, cursor.memberEndTag) == 0) return false;
  *name = cursor.next;
  cursor.next = static_cast<const char*>(zero) + 1;
  return true;
}

}  // namespace schema
