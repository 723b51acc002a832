// Access marker files: a small file beside a company file or its lock file
// that tells other openers, in any process, whether it is used exclusively
// ('E') or shared ('S'). It holds five bytes: the letter and four blanks.
//
// Every holder keeps the marker open with a shared deny lock, so the marker
// can be removed only when nobody holds it: whoever can remove an existing
// marker knows it is stale and starts afresh; whoever cannot reads it; the
// last holder to close it removes it. A marker is created and locked on one
// descriptor and checked to still be the file its path names, so two openers
// can never both believe they made it.
#pragma once

#include <cstdint>

#include "foundation/file.h"
#include "foundation/path_strings.h"

// The two parts of a marker's name around its number; a NULL extension
// adds nothing.
extern char const* ACCESSFILE_FILEBASE;  // "Access"
extern char const* ACCESSFILE_FILEEXT;   // ".flk"

// The Finder type and creator that new markers get: those of the current
// connection's lock files, set by the data manager when it makes a
// connection current. Type 0 (the start) means none.
void SetLockFileFinderInfo(uint32_t type, uint32_t creator);

class AccessFile : public File {
 public:
  AccessFile();
  // Closes and removes the marker as Close() does, then forgets it.
  ~AccessFile() override;

  void SetAccessFileID(int32_t number) { mNumber = number; }
  int32_t GetAccessFileID() const { return mNumber; }
  // The marker's full ':' path; false, and the path emptied, when it has
  // more than 259 characters.
  bool SetAccessFileName(char const* path) { return mPath.Set(path); }
  char const* GetAccessFileName() const { return mPath; }
  // "Access" + number as "%02d" + ".flk", and the same with number + 50.
  FileStr BuildLockAccessFileName() const;
  FileStr BuildDataAccessFileName() const;
  // Forgets path and number; an open marker stays open and is not removed.
  void Clear();

  using File::Open;
  // open_shared or open_exclusive; true when the marker is held afterwards.
  bool Open(bool shared);
  // Makes a new marker holding 'E'; false when someone holds one.
  bool open_exclusive();
  // Makes a new marker holding 'S', or joins a held one that holds 'S'.
  bool open_shared();
  // Rewrites a held marker's letter to 'S', so that shared openers may join
  // from now on; false when not open or the write fails.
  bool MarkShared() { return IsOpen() && write_mark('S'); }
  // Closes the marker when open, then, with a path set, removes it and
  // returns the removal's result (kFsBusy while another holder has it);
  // with no path, the close result. The path stays set.
  int16_t Close() override;

 private:
  FileStr build_name(int32_t number) const;
  // Writes the letter and four blanks and gives a new marker its type.
  bool write_mark(char letter);

  DirStr mPath;
  int32_t mNumber = 0;
};
