#pragma once

namespace schema {

// A cursor over the client's packed field-name list: consecutive
// NUL-terminated strings in [next, end). The list comes from a client, so
// every name is taken only when its terminator lies before `end`.
struct FieldNameCursor {
  const char* next = nullptr;          // null: no list; every row gets a null name
  const char* end = nullptr;           // one past the list's last byte
  const char* memberEndTag = nullptr;  // when set, a name equal to it ends the member's names
};

// Takes the name at the cursor into *name and moves past it; with no list
// *name is null and the call succeeds. False, the cursor unchanged, when the
// list ends before a terminated name or the name is the member end tag (a
// list shorter than the schema).
bool takeFieldName(FieldNameCursor& cursor, const char** name);

// True when the cursor stands on a string terminated before `end` that
// equals `tag`; then moves past it. False, the cursor unchanged, otherwise
// (also with no list or a null tag).
bool takeTag(FieldNameCursor& cursor, const char* tag);

// The same test without moving.
bool atTag(const FieldNameCursor& cursor, const char* tag);

}  // namespace schema
