// The engine-instance half of a server state: the type tag that marks a
// live state, the engine instance it works on (registration name, path
// style, engine names), its record-sized scratch buffers, the company data
// file path, the nested ISAM lock and the inverse alternate collating table.
//
// The engine keeps one current instance for the whole process and is not
// reentrant: a state's instance must be made current (IsamSync) before any
// engine call of a step, and no other step may run before that step ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dmtypes/dm_error.h"
#include "foundation/path_strings.h"
#include "isam/core/registry.h"

// 0 exclusive, 1 shared; other values are stored as 1 where a state takes them.
using FileOpenMode = std::int32_t;
inline constexpr FileOpenMode kFileOpenExclusive = 0;
inline constexpr FileOpenMode kFileOpenShared = 1;

inline constexpr int kDMTypeTagSize = 32;
inline constexpr int kIXRegNameSize = 21;          // 20 characters and the terminator
inline constexpr int kEngineUserNameSize = 16;
inline constexpr int kEngineServerNameSize = 32;
inline constexpr int kEngineServerTextSize = 128;  // user "@" server, at most 127 characters
inline constexpr int kDMScratchBuffers = 3;
inline constexpr int kDMScratchSize = 6400;        // the largest record
inline constexpr int kAntiAltSeqSize = 256;
inline constexpr std::int16_t kPathStyleCount = 3; // 0 as is, 1 relative DOS form, 2 relative ':' form

struct ixinstblk;

class DMGlobalBase {
 public:
  // Every other field zero or empty; no scratch buffers until Initialize.
  explicit DMGlobalBase(const char* typeTag);
  // Shares the source's engine instance: tag, instance, registration name,
  // path style, names, open mode, data file and inverse table copied; three
  // new scratch buffers, none borrowed; lock depth 0.
  DMGlobalBase(const DMGlobalBase& source);
  // As the copy, but keeps this object's own scratch buffers (none borrowed).
  DMGlobalBase& operator=(const DMGlobalBase& source);
  // Frees the scratch buffers; the engine instance is left alone, since
  // copies of this state share it.
  virtual ~DMGlobalBase();

  // Stores the open mode (0 exclusive, any other value shared).
  virtual void SetFileOpenMode(FileOpenMode mode);
  FileOpenMode GetFileOpenMode() const { return fFileOpenMode; }

  // Names the instance "TAVODM%07xRN" after `instance`, keeps the path style
  // and names (names cut to their fields), allocates the scratch buffers and
  // starts the engine instance. Path style 3 or more (as unsigned): kDMInternal
  // (kDMFnInitialize) before anything is registered; else IsamInitialize's result.
  DMError Initialize(std::int32_t instance, std::int16_t pathStyle, const char* user, const char* server);
  // Registers the instance under its name and starts its ISAM layer. Registration: no memory
  // kDMNoMemory, name taken kDMNameRegistered, else kDMEngineCallFailed (kDMFnIsamInitialize,
  // kIxFnREGISAM); start: refused kDMEngineStartRefused, else kDMEngineCallFailed
  // (kDMFnIsamInitialize, kIxFnINTISAMX).
  DMError IsamInitialize();
  // Makes this state's instance current; kDMEngineCallFailed (kDMFnIsamSync, kIxFnSWTISAM) when it
  // is not registered.
  DMError IsamSync() const {
    // The block this state made current is still current and still its own
    // instance while no instance was freed since: the switch by name would
    // find it again and change nothing. Inline: every entry function asks it.
    if (fSyncedBlock != nullptr && fSyncedBlock == ixWNGV && fSyncedFrees == ixregistry_frees) return {};
    return IsamSwitch();
  }
  // Requires this state's instance to be current. Closes its files and unregisters it:
  // kDMEngineCallFailed (kDMFnIsamExit, kIxFnUNRISAM). kDMNoRegistration (kDMFnIsamExit), touching
  // no engine state, when this state never registered one (an empty name, or a start that failed
  // before or at the registration).
  DMError IsamExit();
  // IsamExit, then every field emptied (the tag too, so the state no longer
  // passes the handle check) and the scratch buffers freed; IsamExit's result.
  DMError Release();

  // Whether the tag this state was made with is the terminated string `tag`
  // (as far as the tag's kDMTypeTagSize bytes reach). Inline: every entry function's handle
  // check asks it of a literal tag, whose length is then known.
  bool HasTypeTag(const char* tag) const {
    if (tag == nullptr) return false;
    constexpr auto kSize = static_cast<std::size_t>(kDMTypeTagSize);
    const std::size_t length = std::char_traits<char>::length(tag);
    return std::memcmp(fTypeTag, tag, length < kSize ? length + 1 : kSize) == 0;
  }
  // The registration name names an instance this state (or its source) registered.
  bool IsIsamRegistered() const { return fIsamRegistered; }
  std::int32_t GetInstance() const { return fInstance; }
  const char* GetIXRegName() const { return fIXRegName; }
  std::int16_t GetPathStyle() const { return fPathStyle; }
  // Replaces the registration name; kDMInternal for a null name or one of 21 characters or more.
  DMError SetIXRegName(const char* name);
  // The user name, and "@" and the server name when there is one ("@" only
  // behind a user name).
  void BuildEngineServerText(char (&text)[kEngineServerTextSize]) const;

  // Borrows the first free scratch buffer (slot 0, 1 or 2). All borrowed, or
  // none allocated: null and slot -1. Every borrow is given back with
  // ReleaseTempBuffer on every path; DMScratchBuffer does that.
  char* GetTempBuffer(std::int16_t* slot);
  // Gives a slot back; a slot outside 0..2 or not borrowed is ignored.
  void ReleaseTempBuffer(std::int16_t slot);

  // Nested ISAM lock: the engine's lock span starts at the first level (failure kDMEngineCallFailed
  // (kDMFnLockISAM, kIxFnLKISAM), depth unchanged) and ends when the depth returns to 0. Each
  // successful LKISAM is paired with one UnlockISAM on every path; DMIsamLockHold does that.
  DMError LKISAM();
  // Nothing at depth 0.
  void UnlockISAM();
  // Frees the locks gathered so far inside the span; kDMInternal (kDMFnResetISAMLock) at depth 0,
  // kDMEngineCallFailed (kDMFnResetISAMLock, kIxFnLKISAM) when the engine refuses; the depth stays.
  DMError ResetISAMLock();
  std::int16_t GetISAMLockDepth() const { return fISAMLockDepth; }

  // Stores the company data file path; a path of 260 characters or more is
  // refused (false) and leaves no path, since a cut path names another file.
  bool SetDataFile(const char* path);
  const char* GetDataFile() const { return fDataFile; }
  void ClearDataFile() { fDataFile.Set(""); }
  // The data file path in the form the engine opens it.
  DirStr GetIsamDataFile() const { return ConvertDataFileToIsamRelative(fDataFile); }
  // Style 0 as it is; 1 and 2 without the volume, then in the relative DOS
  // (1) or ':' (2) form.
  DirStr ConvertDataFileToIsamRelative(const DirStr& path) const;
  // The name the engine opens the company file by. The engine's files are
  // POSIX paths, so with path style 0 the ':' path is resolved through the
  // file layer's volumes (a bare or ':'-led name against the default
  // folder): the engine and the file layer then name the same file. Styles
  // 1 and 2 hand their relative forms over as they are. Empty when there is
  // no data file, the path does not resolve, or the POSIX path does not fit.
  DirStr GetEngineDataFile() const { return EngineFormOf(fDataFile); }
  // The same for any ':' path of a company file.
  DirStr EngineFormOf(const DirStr& path) const;

  // The inverse of a 256-entry alternate collating sequence: table[seq[i]] =
  // i. A null sequence, a value outside 0..255 or a repeated value (the
  // sequence is not a permutation) leaves the table all zero (not set).
  void InitAntiAltSeq(const std::int16_t* sequence);
  void ClearAntiAltSeq();
  bool IsAntiAltSeqInitialized() const { return fAntiAltSeq[0] != 0 || fAntiAltSeq[1] != 0; }
  // The inverse table; kDMInternal (kDMFnGetAntiAltSeq) when it is not set.
  DMError GetAntiAltSeq(const std::uint8_t** table) const;

 private:
  void CopyFields(const DMGlobalBase& source);
  void AllocateTempBuffers();

  char fTypeTag[kDMTypeTagSize] = {};
  std::int32_t fInstance = 0;
  char fIXRegName[kIXRegNameSize] = {};
  std::int16_t fPathStyle = 0;
  char fUserName[kEngineUserNameSize] = {};
  char fServerName[kEngineServerNameSize] = {};
  std::unique_ptr<char[]> fTempBuffers[kDMScratchBuffers];
  bool fTempInUse[kDMScratchBuffers] = {};
  DirStr fDataFile;
  std::int16_t fISAMLockDepth = 0;
  std::uint8_t fAntiAltSeq[kAntiAltSeqSize] = {};
  FileOpenMode fFileOpenMode = kFileOpenExclusive;
  // The registration name names an instance that this state, or the state it
  // was copied from, registered. Without it IsamExit must not touch the
  // engine: the current instance, or one of the same name, is another's.
  bool fIsamRegistered = false;
  // IsamSync's switch by name, which notes the block it made current.
  DMError IsamSwitch() const;
  // The instance block IsamSync last made current under fIXRegName, and the
  // registry's count of freed instances then; null after any change of the name.
  mutable const ixinstblk* fSyncedBlock = nullptr;
  mutable unsigned long fSyncedFrees = 0;
};

// One scratch buffer of a state, borrowed for as long as the object lives.
class DMScratchBuffer {
 public:
  explicit DMScratchBuffer(DMGlobalBase& state) : fState(state), fData(state.GetTempBuffer(&fSlot)) {}
  ~DMScratchBuffer() { fState.ReleaseTempBuffer(fSlot); }
  DMScratchBuffer(const DMScratchBuffer&) = delete;
  DMScratchBuffer& operator=(const DMScratchBuffer&) = delete;

  // Null when the state had none free.
  char* get() const { return fData; }
  std::int16_t slot() const { return fSlot; }

 private:
  DMGlobalBase& fState;
  std::int16_t fSlot = -1;
  char* fData;
};

// One level of a state's nested ISAM lock, held for as long as the object
// lives when it was obtained.
class DMIsamLockHold {
 public:
  explicit DMIsamLockHold(DMGlobalBase& state) : fState(state), fError(state.LKISAM()) {}
  ~DMIsamLockHold() {
    if (fError.fErrorCode == 0) fState.UnlockISAM();
  }
  DMIsamLockHold(const DMIsamLockHold&) = delete;
  DMIsamLockHold& operator=(const DMIsamLockHold&) = delete;

  // LKISAM's result; the lock is held only when its code is 0.
  const DMError& error() const { return fError; }

 private:
  DMGlobalBase& fState;
  DMError fError;
};
