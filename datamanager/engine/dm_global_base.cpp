/*
 * Keeps one engine instance's identity and resources for a server state and turns the engine's
 * integer answers into DMError values. Initialize builds the registration name, allocates the
 * scratch buffers and goes on to IsamInitialize, which registers the name and then starts the ISAM
 * layer. After that IsamSync selects the instance by that name before engine work, and Release
 * runs IsamExit before it empties the fields. The lock span, start and close go through the
 * dmEngineCalls table, while registering, switching and unregistering call the engine directly.
 */
#include "datamanager/engine/dm_global_base.h"

#include <cstring>
#include <new>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/engine_calls.h"
#include "foundation/c_string_routines.h"
#include "foundation/posix_fs.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"

DMGlobalBase::DMGlobalBase(const char* typeTag) { StringCopy(fTypeTag, kDMTypeTagSize, typeTag); }

DMGlobalBase::DMGlobalBase(const DMGlobalBase& source) {
  CopyFields(source);
  AllocateTempBuffers();
}

DMGlobalBase& DMGlobalBase::operator=(const DMGlobalBase& source) {
  if (this == &source) return *this;
  CopyFields(source);
  for (bool& inUse : fTempInUse) inUse = false;
  return *this;
}

DMGlobalBase::~DMGlobalBase() = default;

void DMGlobalBase::CopyFields(const DMGlobalBase& source) {
  std::memcpy(fTypeTag, source.fTypeTag, sizeof fTypeTag);
  fInstance = source.fInstance;
  std::memcpy(fIXRegName, source.fIXRegName, sizeof fIXRegName);
  fPathStyle = source.fPathStyle;
  std::memcpy(fUserName, source.fUserName, sizeof fUserName);
  std::memcpy(fServerName, source.fServerName, sizeof fServerName);
  fFileOpenMode = source.fFileOpenMode;
  fDataFile = source.fDataFile;
  std::memcpy(fAntiAltSeq, source.fAntiAltSeq, sizeof fAntiAltSeq);
  fIsamRegistered = source.fIsamRegistered;
  // Lock levels and the synced block belong to one object's own calls, so they are not taken over;
  // the next IsamSync here has to switch by name.
  fISAMLockDepth = 0;
  fSyncedBlock = nullptr;
}

// A buffer that cannot be had stays null with the ones after it, and is
// never handed out; the step that asks for one then finds none free.
void DMGlobalBase::AllocateTempBuffers() {
  bool failed = false;
  for (int i = 0; i < kDMScratchBuffers; ++i) {
    fTempBuffers[i].reset(failed ? nullptr : new (std::nothrow) char[kDMScratchSize]);
    if (fTempBuffers[i] == nullptr) failed = true;
    fTempInUse[i] = false;
  }
}

void DMGlobalBase::SetFileOpenMode(FileOpenMode mode) {
  fFileOpenMode = mode == kFileOpenExclusive ? kFileOpenExclusive : kFileOpenShared;
}

DMError DMGlobalBase::Initialize(std::int32_t instance, std::int16_t pathStyle, const char* user,
                                 const char* server) {
  fInstance = instance;
  fSyncedBlock = nullptr;
  // The cast keeps the hex form well defined for negative numbers: 26 gives "TAVODM000001aRN", and
  // -1 gives eight digits, 16 characters in all, still inside the 20 the field holds.
  StringCopyVarg(fIXRegName, kIXRegNameSize, "TAVODM%07xRN", static_cast<unsigned>(fInstance));
  // As unsigned, a negative style becomes large (-1 is 65535), so one comparison refuses both ends
  // of the range.
  if (static_cast<std::uint16_t>(pathStyle) >= kPathStyleCount) return dmError(kDMInternal, kDMFnInitialize);
  fPathStyle = pathStyle;
  StringCopy(fUserName, kEngineUserNameSize, user);
  StringCopy(fServerName, kEngineServerNameSize, server);
  // A shortage here does not fail Initialize; it shows later, when GetTempBuffer answers null.
  AllocateTempBuffers();
  return IsamInitialize();
}

DMError DMGlobalBase::IsamInitialize() {
  switch (const int registered = REGISAM(fIXRegName)) {
    case 0:
      break;
    case IX_NO_MEMORY:
      return dmError(kDMNoMemory, kDMFnIsamInitialize);
    case IX_INSTANCE_EXISTS:
      return dmError(kDMNameRegistered, kDMFnIsamInitialize);
    default:
      return dmEngineError(kDMFnIsamInitialize, kIxFnREGISAM, registered);
  }
  // Set before the start is tried: if the start fails, the name is still registered, and IsamExit
  // must be able to unregister it.
  fIsamRegistered = true;

  char serverText[kEngineServerTextSize];
  BuildEngineServerText(serverText);
  const int started = dmEngineCalls().startIsam(serverText);
  if (started == 0) return {};
  if (started == kIxStartRefused) return dmError(kDMEngineStartRefused, kDMFnIsamInitialize);
  return dmEngineError(kDMFnIsamInitialize, kIxFnINTISAMX, started);
}

void DMGlobalBase::BuildEngineServerText(char (&text)[kEngineServerTextSize]) const {
  // User "anna" with server "srv" gives "anna@srv"; without a server "anna", without a user "srv".
  // The fields hold at most 15 and 31 characters, so the text needs no more than 47.
  StringCopy(text, kEngineServerTextSize, fUserName);
  if (fServerName[0] == '\0') return;
  if (fUserName[0] != '\0') StringConcat(text, kEngineServerTextSize, "@");
  StringConcat(text, kEngineServerTextSize, fServerName);
}

DMError DMGlobalBase::IsamSwitch() const {
  // Cleared first, so that a failed switch leaves nothing for IsamSync's shortcut to match.
  fSyncedBlock = nullptr;
  const int switched = SWTISAM(fIXRegName);
  if (switched != 0) return dmEngineError(kDMFnIsamSync, kIxFnSWTISAM, switched);
  fSyncedBlock = ixWNGV;
  // The address alone does not identify an instance, since a freed block's memory may be used
  // again for a new one; a changed count of frees makes IsamSync switch by name again.
  fSyncedFrees = ixregistry_frees;
  return {};
}

DMError DMGlobalBase::IsamExit() {
  // Both tests come before any engine call, because closeIsam names no instance and would close
  // the files of whichever one is current.
  if (fIXRegName[0] == '\0' || !fIsamRegistered) return dmError(kDMNoRegistration, kDMFnIsamExit);
  dmEngineCalls().closeIsam();
  // Cleared even if UNRISAM then fails, so a second IsamExit answers kDMNoRegistration and does
  // not close files again.
  fIsamRegistered = false;
  const int unregistered = UNRISAM(fIXRegName);
  if (unregistered != 0) return dmEngineError(kDMFnIsamExit, kIxFnUNRISAM, unregistered);
  return {};
}

DMError DMGlobalBase::Release() {
  // Has to run first, as it needs the registration name and flag; its error is kept, and the
  // fields are emptied whether or not it succeeded.
  const DMError result = IsamExit();
  std::memset(fTypeTag, 0, sizeof fTypeTag);
  fInstance = 0;
  std::memset(fIXRegName, 0, sizeof fIXRegName);
  fSyncedBlock = nullptr;
  fPathStyle = 0;
  std::memset(fUserName, 0, sizeof fUserName);
  std::memset(fServerName, 0, sizeof fServerName);
  for (int i = 0; i < kDMScratchBuffers; ++i) {
    fTempBuffers[i].reset();
    fTempInUse[i] = false;
  }
  fFileOpenMode = kFileOpenExclusive;
  ClearDataFile();
  fISAMLockDepth = 0;
  ClearAntiAltSeq();
  return result;
}

DMError DMGlobalBase::SetIXRegName(const char* name) {
  // A name that is too long is refused, not cut, because the engine finds instances by name: 20
  // characters fit, 21 do not.
  if (name == nullptr || std::strlen(name) >= static_cast<std::size_t>(kIXRegNameSize)) {
    return dmError(kDMInternal, 0);
  }
  StringCopy(fIXRegName, kIXRegNameSize, name);
  // The remembered block was found under the old name, so IsamSync must look up the new one.
  fSyncedBlock = nullptr;
  return {};
}

char* DMGlobalBase::GetTempBuffer(std::int16_t* slot) {
  for (int i = 0; i < kDMScratchBuffers; ++i) {
    if (fTempInUse[i] || fTempBuffers[i] == nullptr) continue;
    fTempInUse[i] = true;
    if (slot != nullptr) *slot = static_cast<std::int16_t>(i);
    return fTempBuffers[i].get();
  }
  // ReleaseTempBuffer ignores -1, which lets DMScratchBuffer give its slot back without asking
  // whether it got one.
  if (slot != nullptr) *slot = -1;
  return nullptr;
}

void DMGlobalBase::ReleaseTempBuffer(std::int16_t slot) {
  if (slot >= 0 && slot < kDMScratchBuffers) fTempInUse[slot] = false;
}

DMError DMGlobalBase::LKISAM() {
  if (fISAMLockDepth == 0) {
    const int locked = dmEngineCalls().lockSpan(kLockSpanStart);
    if (locked != 0) return dmEngineError(kDMFnLockISAM, kIxFnLKISAM, locked);
  }
  // Counted only after the engine agreed, so a failed first level leaves depth 0 and needs no
  // UnlockISAM. With two nested holds the depth goes 1, 2, 1, 0 and the engine is called only at
  // the first and last step.
  ++fISAMLockDepth;
  return {};
}

void DMGlobalBase::UnlockISAM() {
  if (fISAMLockDepth <= 0) return;
  if (--fISAMLockDepth == 0) dmEngineCalls().lockSpan(kLockSpanEnd);
}

DMError DMGlobalBase::ResetISAMLock() {
  if (fISAMLockDepth <= 0) return dmError(kDMInternal, kDMFnResetISAMLock);
  // The span stays open and the depth is unchanged, so each holder still owes its UnlockISAM.
  const int released = dmEngineCalls().lockSpan(kLockSpanRelease);
  if (released != 0) return dmEngineError(kDMFnResetISAMLock, kIxFnLKISAM, released);
  return {};
}

bool DMGlobalBase::SetDataFile(const char* path) { return fDataFile.Set(path != nullptr ? path : ""); }

DirStr DMGlobalBase::ConvertDataFileToIsamRelative(const DirStr& path) const {
  DirStr converted = path;
  if (fPathStyle == 1 || fPathStyle == 2) {
    converted.RemoveDrive();
    if (fPathStyle == 1) {
      converted.ConvertRelativeToDOS();
    } else {
      converted.ConvertRelativeToMac();
    }
  }
  return converted;
}

DirStr DMGlobalBase::EngineFormOf(const DirStr& path) const {
  DirStr name = ConvertDataFileToIsamRelative(path);
  if (fPathStyle != 0 || name[0] == '\0') return name;
  foundation::ResolvedPath resolved;
  // Set is reached only after the path resolved; if either step fails, the name becomes empty, so
  // callers never get the unresolved ':' path.
  if (foundation::ResolveMacPath(name, &resolved) != kFsNoErr || !name.Set(resolved.posix.c_str())) name.Set("");
  return name;
}

void DMGlobalBase::InitAntiAltSeq(const std::int16_t* sequence) {
  ClearAntiAltSeq();
  if (sequence == nullptr) return;
  // Counting zero entries afterwards misses a repeat of entry 0's weight
  // (the repeat overwrites the one 0 a permutation leaves), so repeats are
  // caught as they come.
  bool seen[kAntiAltSeqSize] = {};
  for (int i = 0; i < kAntiAltSeqSize; ++i) {
    const std::int16_t weight = sequence[i];
    // The range tests must stand before seen[weight], which they keep inside the array. A bad
    // entry also clears what was already filled in, so no partial inverse remains.
    if (weight < 0 || weight >= kAntiAltSeqSize || seen[weight]) {
      ClearAntiAltSeq();
      return;
    }
    seen[weight] = true;
    // A sequence starting 2, 0, 1 gives table[2] = 0, table[0] = 1 and table[1] = 2. The index is
    // at most 255 and fits the byte.
    fAntiAltSeq[weight] = static_cast<std::uint8_t>(i);
  }
}

void DMGlobalBase::ClearAntiAltSeq() { std::memset(fAntiAltSeq, 0, sizeof fAntiAltSeq); }

DMError DMGlobalBase::GetAntiAltSeq(const std::uint8_t** table) const {
  // In a full inverse just one entry is 0, so the first two cannot both be; that is how a set
  // table is told from a cleared one.
  if (!IsAntiAltSeqInitialized()) return dmError(kDMInternal, kDMFnGetAntiAltSeq);
  // Hands out this object's own array, not a copy: it lives as long as the state and changes with
  // InitAntiAltSeq or ClearAntiAltSeq.
  if (table != nullptr) *table = fAntiAltSeq;
  return {};
}
