// Whole-file and catalog operations on items named by object reference:
// Finder type and creator, sizes and dates, existence, creation inside a
// folder, reading and writing whole files, paths, the error note on the
// Desktop, and opening an item's access to the group (and others when the
// setting asks for it, posix_fs.h).
//
// Names are Mac Roman, one component each: a name with ':' or one the file
// layer refuses gives kFsBadName. Results are the codes of fs_codes.h.
#pragma once

#include <cstdint>

#include "foundation/file_reference.h"
#include "foundation/kv_string.h"

// Path styles of FSMakePath.
inline constexpr int kPosixPathStyle = 0;
inline constexpr int kColonPathStyle = 1;

class CFile {
 public:
  // Getters put 0 in their output when the read fails.
  static int16_t FSGetType(FSRef const& ref, uint32_t& type);
  static int16_t FSGetCreator(FSRef const& ref, uint32_t& creator);
  // The data size; resource forks are empty here.
  static int16_t FSGetSize(FSRef const& ref, uint64_t& size);
  // Seconds since 1 January 1904 UTC, low 32 bits.
  static int16_t FSGetModDateAsUInt32(FSRef const& ref, uint32_t& date);
  static bool IsAFile(FSRef const& ref);
  // The name; untouched on failure.
  static int16_t FSGetObjectName(FSRef const& ref, CKVString& name);
  // The item's path in the style (POSIX converted to Mac Roman, or ':' with
  // a folder ending in ':'); emptied when none can be made or it exceeds
  // 2047 bytes. Always 0.
  static int16_t FSMakePath(FSRef const& ref, int style, CKVString& path);
  static int16_t FSMakeFSSpec(FSRef const* ref, FSSpec* spec);

  // Looks name up in folder and hands back its reference. False only when
  // the item is absent (kFsNotFound); any other failure counts as present
  // and leaves found untouched.
  static bool FSObjectExists(FSRef const& folder, CKVString const& name, FSRef& found);
  // The item's parent folder; false only when the item is absent.
  static bool FSObjectExists(FSRef const& item, FSRef& parent);

  static int16_t FSSetType(FSRef const& ref, uint32_t type);
  static int16_t FSSetCreator(FSRef const& ref, uint32_t creator);
  static bool FSSetTypeAndCreator(FSRef const& ref, uint32_t type, uint32_t creator);
  // Renames in place; ref then names the renamed item.
  static int16_t FSSetName(FSRef& ref, CKVString const& name);
  static int16_t FSMakeAccessibleToAll(FSRef const& ref);

  // Create-if-missing: only an absent name is created (its result
  // returned); an existing item gives 0 and its reference; any other lookup
  // failure is returned as it is.
  static int16_t FSCreateDirectory(FSRef const& folder, CKVString const& name, FSRef& made);
  static int16_t FSCreateFile(FSRef const& folder, CKVString const& name, FSRef& made);
  // As above, then sets type and creator (also on an existing file;
  // failures of that step ignored).
  static int16_t FSCreateFile(FSRef const& folder, CKVString const& name, uint32_t creator,
                              uint32_t type, FSRef& made);

  // Creates name in folder holding the length bytes of data, whole or not
  // at all (CreateFileWhole of posix_fs.h): unlike FSCreateFile, an
  // existing name is refused with kFsExists and left as it was; a failed
  // write leaves no file. made names the new file.
  static int16_t FSCreateFileWithData(FSRef const& folder, CKVString const& name, char const* data,
                                      uint32_t length, FSRef& made);
  // Moves item into folder under its own name; moved then names it there.
  // kFsExists when the folder holds that name already (nothing is
  // replaced); the platform's refusal for a folder on another file system.
  static int16_t FSMoveObject(FSRef const& item, FSRef const& folder, FSRef& moved);
  // Copies the file item into folder under its own name, whole or not at
  // all; copied names the copy. kFsExists when the name is taken (nothing is
  // replaced), kFsPermission when item is not a regular file.
  static int16_t FSCopyFile(FSRef const& item, FSRef const& folder, FSRef& copied);

  // The whole data of the file in a block from new[] (the caller deletes it
  // with delete[]) and its size; NULL and size 0 when any step fails or the
  // file does not fit in 31 bits. An empty file gives a 0-byte block.
  static char* ReadFile(FSRef const& ref, int32_t& size);
  // Writes length bytes from offset 0; bytes beyond them stay.
  static int16_t WriteFile(FSRef const& ref, char const* data, uint32_t length);

  // Replaces the note called name on the Desktop with one holding text
  // (type 'TEXT', creator 'ttxt'). Nothing is reported.
  static void LogError(char const* name, char const* text);
};

// Each adds owner and group access to the item, returning the first failure.
int16_t MakeFileAccessibleToAll(FSRef const* ref);
int16_t MakeFileAccessibleToAll(FSSpec const* spec);
int16_t MakeAccessibleToAll(FSSpec* spec);
int16_t MakeAccessibleToAll(FileSpec const& spec);

// The ':' path of the folder that holds the running program, at most 259
// characters; empty when it lies on no volume or is longer.
CKVString GetPathToBundle();
// The same into buffer; false, buffer untouched, when it cannot be had.
bool GetPathToBundle(char* buffer, int size);
