// File specifications: a ':' path text and the item reference derived from
// it, kept in step; and the system's rules for taking paths apart and
// joining them.
//
// The item reference (FSSpec) names an item that exists or is about to be
// created in an existing folder; the object reference (FSRef) names an item
// that existed when it was made. Both hold the item's canonical ':' path
// (posix_fs.h), which is what the file layer resolves on every use.
//
// Codes are those of fs_codes.h. Text is Mac Roman.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/fs_codes.h"
#include "foundation/kv_string.h"

inline constexpr int kFileSpecPathSize = 1024;  // path text with its terminator
inline constexpr int kSystemNameMax = 31;       // names the system builds itself

struct FSSpec {
  int16_t vRefNum;                 // volume number from 1; 0 for none
  char path[kFileSpecPathSize];    // canonical path; empty for none
};

struct FSRef {
  int16_t vRefNum;
  char path[kFileSpecPathSize];
};

// Standard folders below the data root, found with GetFolder.
inline constexpr uint32_t kDocumentsFolderType = 0x646F6373;  // 'docs'
inline constexpr uint32_t kDesktopFolderType = 0x6465736B;    // 'desk'

class FileSpec {
 public:
  // The empty specification: zero reference, empty path, result 0, in step.
  FileSpec();
  // From a full path; NULL, empty or too long (1024 characters or more)
  // gives the empty specification.
  FileSpec(char const* path);
  FileSpec(FileSpec const& other);
  // Folder and name joined (see Set(folder, name)).
  FileSpec(char const* folder, char const* name);
  FileSpec(FileSpec const& folder, char const* name);
  FileSpec(FileSpec const* folder, char const* name);
  FileSpec(FileSpec const& folder, CKVString name);
  FileSpec(FSSpec const& folder, char const* name);
  // With NULL the name alone is taken as the full path.
  FileSpec(FSSpec const* folder, char const* name);

  FileSpec& operator=(FileSpec const& other);
  FileSpec& operator=(char const* path);
  FileSpec& operator=(FSSpec const& spec);

  void Empty();

  // Setters clear the specification first and answer false, leaving it
  // empty, when the resulting path would have 1024 characters or more. The
  // platform's verdict on the path is kept in GetFSError(): 0 for an
  // existing item, kFsNotFound for a missing item in an existing folder,
  // another code for a missing folder or volume or a refused path.
  bool Set(char const* path);
  bool SetFullFileName(char const* path) { return Set(path); }
  bool Set(FileSpec const& other);
  bool Set(FSSpec const& spec);
  // Joins folder and name (BuildFullFileNameFromPathAndName); an empty folder
  // means the Documents folder.
  bool Set(char const* folder, char const* name);
  bool Set(FileSpec const& folder, char const* name);
  bool Set(FSSpec const& folder, char const* name);
  bool SetName(char const* name);           // same folder, new name
  bool SetDirectory(char const* folder);    // new folder, same name
  bool AddName(char const* name);           // name one level below this path
  // Inserts a folder between the folder part and the name; an empty folder
  // changes nothing. True unless the result does not fit.
  bool AddSubDirectory(char const* folder);
  // Replaces the name base, keeping folder part and extension.
  bool SetNameBase(char const* base);
  // Replaces the extension: every '.' of ext is dropped and one put in
  // front; the base is cut so that the name keeps to 31 characters; an empty
  // ext removes the extension. False, nothing changed, when the name base is
  // empty.
  bool SetExtension(char const* ext);

  // Reading; each regenerates the text from the reference first when the
  // reference was handed out writable.
  operator char const*() const;
  char const* AccessFilePath() const { return *this; }
  CKVString GetFullFileName() const;
  bool IsEmpty() const;
  bool IsNotEmpty() const { return !IsEmpty(); }
  CKVString GetName() const;
  CKVString GetNameBase() const;
  CKVString GetExtension() const;
  FileSpec GetDirectory() const;
  // The folder part; for a folder path, the folder above it.
  CKVString GetParentDirectory() const;
  bool IsInSync() const { return mInSync != 0; }
  int32_t GetFSError() const { return mError; }
  int16_t GetVRefNum() const { return mSpec.vRefNum; }
  CKVString GetFSName() const;

  operator FSSpec const*() const { return &mSpec; }
  operator FSSpec const&() const { return mSpec; }
  // Writable: from now on the reference is the master and the text follows
  // it on the next read.
  operator FSSpec*();
  operator FSSpec&();

  // Whether the item exists; the last result becomes 0 or kFsNotFound.
  bool Exists() const;
  // Creates the folder unless it exists, then gives it owner and group
  // access; true when it exists afterwards with its access set.
  bool CreateDirectory() const;
  bool IsDirectory() const;
  // The object reference of an existing item; the result is recorded.
  bool GetFSRef(FSRef& ref) const;
  FSRef GetFSRef() const;

  // ---- Text routines. A destination of size bytes includes the
  // terminator; to refuse is to answer false and leave it unchanged. ----

  // NULL destination or size below 1: false. NULL source or n 0: zero
  // fill, true. Else copies min(strlen(src), n) characters, refusing when
  // they do not fit, and zero-fills the rest.
  static bool NCopyString(char* buffer, int size, char const* src, std::size_t n);
  static bool CopyString(char* buffer, int size, char const* src);
  // Appends min(strlen(src), n) characters, refusing when they do not fit.
  static bool NConcatString(char* buffer, int size, char const* src, std::size_t n);
  static bool ConcatString(char* buffer, int size, char const* src);
  static bool AppendDirSlashToPath(char* buffer, int size);
  static bool GetDirectoryFromString(char* buffer, int size, char const* path);
  static CKVString GetDirectoryFromString(char const* path);
  static bool GetFileNameFromString(char* buffer, int size, char const* path);
  static CKVString GetFileNameFromString(char const* path);
  static bool GetFileNameBaseFromString(char* buffer, int size, char const* path);
  static CKVString GetFileNameBaseFromString(char const* path);
  // Without the '.'.
  static CKVString GetFileNameExtFromString(char const* path);
  // With the '.'.
  static bool GetFileNameExtFromString(char* buffer, int size, char const* path);
  static bool BuildFileNameFromBaseAndExt(char* buffer, int size, char const* base, char const* ext);
  static bool BuildFileNameFromBaseAndExt(CKVString& name, char const* base, char const* ext);
  // Folder + ':' (unless the folder ends in one) + name, a name of more than
  // 31 characters shortened to 31 keeping its extension; empty when the
  // result would exceed 1024 characters or both are empty.
  static CKVString BuildFullFileNameFromPathAndName(char const* folder, char const* name);
  static CKVString RemoveExtension(char const* text);
  static bool EndsInDirectorySeperator(CKVString const& text);
  static bool IsDirectorySeperator(CKVString const& text);
  static CKVString RemoveTrailingDirSeperator(char const* text);
  static void RemoveDirSlashFromPath(CKVString& text);
  static CKVString GetDirectorySeperator() { return ":"; }
  static CKVString GetAltDirectorySeperator() { return ":"; }

 private:
  // Copies the text in (refusing what does not fit) and derives the reference.
  bool SetFromText(char const* path);
  void SyncFSSpec();
  void SyncFromFSSpec() const;
  void Refresh() const {
    if (mInSync == 0) SyncFromFSSpec();
  }

  FSSpec mSpec;
  mutable char mPath[kFileSpecPathSize];
  mutable int32_t mError;
  mutable int32_t mInSync;
};

// The full ':' path of a reference, ending in ':' for a folder; empty when
// none can be made. The result (0, or kFsNotFound for an item that does not
// exist yet) goes to *error when error is not NULL.
CKVString GetFullFileName(FSSpec const& spec, int* error);

// The reference of a standard folder below the data root ('docs', 'desk'),
// made when it is missing; a zero reference for any other type.
FSSpec GetFolder(uint32_t folder_type);

// The full path of the default folder, ending in ':'.
CKVString GetCurrentDirectory(bool resolve_placeholder);

// The canonical path of a reference resolved to POSIX; kFsBadName for none.
int16_t PosixPathOfSpec(char const* canonical, std::string* posix);
