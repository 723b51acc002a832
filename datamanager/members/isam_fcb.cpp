/*
 * Gives one connection its access to a member file through the ISAM engine. Opening obtains an
 * engine file number, takes over the definition, checks it and may supply the owner's inverse
 * collating table; closing returns the block to its cleared state. Record changes first require
 * the owner's ISAM lock, then work either on the engine's current record, which SetRecPos
 * establishes, or on a position passed straight to the engine. The file mode decides between the
 * calls for variable-length and fixed-length records. Engine failures come back as a DMError
 * naming the operation, the engine call and the engine's code.
 */
#include "datamanager/members/isam_fcb.h"

#include <cstring>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/member_file_defs.h"
#include "foundation/path_strings.h"
#include "isam/access/current_position.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_var_record.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/file/file_info.h"
#include "isam/store/alt_sequence.h"

namespace {

constexpr char kMemberDataExtension[] = ".dat";
// Holds the fixed part of every member's records (under 833 bytes).
constexpr std::uint32_t kPositionReadArea = 872;

bool inKeyPositions(std::int16_t index) { return index >= 0 && index < kIsamKeyPositionCount; }
// Index 0, the data file, has a key position but no batch slot, so batch arrays are reached with
// index - 1 and position arrays with the index itself.
bool inBatchIndexes(std::int16_t index) { return index >= 1 && index <= kMaxIndexesPerFile; }

}  // namespace

int IsamFCB::LastEngineError() { return ixerror(); }

IsamFCB::IsamFCB() = default;
IsamFCB::~IsamFCB() = default;

// The owner stays set as well, so the file number of -1 is what marks a block as closed.
void IsamFCB::Clear() {
  fFileNumber = -1;
  std::memset(fName, 0, sizeof fName);
  fRecordLength = 0;
  fTypicalLength = 0;
  fFileMode = 0;
  fReadsDefinedLength = false;
  fIndexCount = 0;
  std::memset(fKeyLengths, 0, sizeof fKeyLengths);
  std::memset(fDupsAllowed, 0, sizeof fDupsAllowed);
  std::memset(fKeyPositions, 0, sizeof fKeyPositions);
  for (const DMGlobalBase*& client : fLastAccessClients) client = nullptr;
  for (BATREQ& request : fBatchRequests) request = BATREQ{};
  std::memset(fBatchEntries, 0, sizeof fBatchEntries);
  // With the requests gone, nothing a cursor found sound in a buffer may carry over to the next
  // fill.
  for (BatchCursor& cursor : fBatchCursors) cursor.Restart();
}

// Key positions, last-access clients and batch state are not taken over, as they belong to each
// connection's own view. Both blocks then hold the same engine file number: CloseFile on either
// closes the files for both, while Clear only forgets them here.
void IsamFCB::CopyFrom(DMGlobalBase* owner, const IsamFCB& other) {
  fOwner = owner;
  fFileNumber = other.fFileNumber;
  std::memcpy(fName, other.fName, sizeof fName);
  fRecordLength = other.fRecordLength;
  fTypicalLength = other.fTypicalLength;
  fFileMode = other.fFileMode;
  fReadsDefinedLength = other.fReadsDefinedLength;
  fIndexCount = other.fIndexCount;
  std::memcpy(fKeyLengths, other.fKeyLengths, sizeof fKeyLengths);
  std::memcpy(fDupsAllowed, other.fDupsAllowed, sizeof fDupsAllowed);
}

bool IsamFCB::Initialize(DMGlobalBase* owner, const IsamFCBInit* init, std::int16_t filno) {
  if (init == nullptr || init->fIndexCount > kMaxIndexesPerFile) return false;
  fOwner = owner;
  std::memset(fName, 0, sizeof fName);
  // At most kMemberNameSize - 1 bytes go over the zeros, so the name stays terminated even when it
  // is cut.
  std::memcpy(fName, init->fName, strnlen(init->fName, kMemberNameSize - 1));
  fRecordLength = init->fRecordLength;
  fTypicalLength = init->fTypicalLength;
  fFileMode = init->fFileMode;
  fIndexCount = init->fIndexCount;
  std::memcpy(fKeyLengths, init->fKeyLengths, sizeof fKeyLengths);
  fFileNumber = filno;
  // The finders read the data file's record length whatever the buffer.
  fReadsDefinedLength = !IsVariable() && GETFIL(filno, IX_GF_RECORD_LENGTH) == static_cast<std::int32_t>(fRecordLength);
  // Index n is engine file filno + n, while its array slot is n - 1: with filno 12, index 2 is
  // asked for as file 14 and its flag is kept in slot 1.
  for (int n = 1; n <= fIndexCount; ++n) {
    const std::int32_t duplicates = GETFIL(filno + n, IX_GF_DUPLICATES);
    // The file number and geometry are already stored at this point, so a caller that gets false
    // must clear the block, as OpenFile does.
    if (duplicates == -1) return false;
    fDupsAllowed[n - 1] = duplicates > 0 ? 1 : 0;
    fIndexIsBatch[n - 1] = 0;
    fBatchRequests[n - 1] = BATREQ{};
  }
  return true;
}

// Joins the owner's engine path with a terminated copy of the member name and opens the result,
// leaving the choice of file number to the engine. A negative answer comes with the reason in
// engineError; a successful open sets it to 0.
int IsamFCB::OpenMemberFile(const DMGlobalBase* owner, const char* memberName, std::int16_t mode, int& engineError) {
  char member[kMemberNameSize] = {};
  std::memcpy(member, memberName, strnlen(memberName, kMemberNameSize - 1));
  const DirStr enginePath = owner->GetEngineDataFile();
  char name[kMemberPathMax + 1];
  // A cut name would open another member.
  if (enginePath[0] == '\0' || !dmBuildMemberPath(enginePath, member, name, kMemberDataExtension)) {
    engineError = IX_NAME_TOO_LONG;
    return -1;
  }
  const int filno = OPNRFILX(-1, name, mode);
  // The error is fetched straight after the failed open, before another engine call can replace
  // it.
  engineError = filno < 0 ? LastEngineError() : 0;
  return filno;
}

DMError IsamFCB::OpenFile(DMGlobalBase* owner, const IsamFCBInit* init) {
  // This answer leaves the block untouched, so the file it already has open stays usable.
  if (fFileNumber != -1) return dmError(kDMAlreadyOpen, kDMFnOpenFile);
  if (owner == nullptr || init == nullptr) return dmError(kDMInternal, kDMFnOpenFile);

  int e = 0;
  const int filno = OpenMemberFile(owner, init->fName, static_cast<std::int16_t>(init->fFileMode | kMemberOpenMode), e);
  if (filno < 0) {
    // Two engine errors have codes of their own. The rest pass through with the engine's number,
    // including IX_NAME_TOO_LONG, which OpenMemberFile sets without calling the engine.
    switch (e) {
      case IX_OPEN_FAILED:
        return dmError(kDMMemberNotFound, kDMFnOpenFile);
      case IX_FILNO_RANGE:
        return dmError(kDMFileNumberRange, kDMFnOpenFile);
      default:
        return dmEngineError(kDMFnOpenFile, kIxFnOPNRFILX, e);
    }
  }
  const auto opened = static_cast<std::int16_t>(filno);
  // A block left holding the number of a file it closed would later close
  // or use whatever the engine opens under that number next.
  auto closeAgain = [this, opened] {
    // The number comes from the open itself, not from fFileNumber, because Initialize can refuse
    // the definition before it has stored the number.
    CLRFIL(opened);
    Clear();
  };
  if (!Initialize(owner, init, opened)) {
    closeAgain();
    return dmError(kDMNoMemory, kDMFnOpenFile);
  }
  if (const DMError verified = VerifyFile(kIsamVerifyStructure); verified.fErrorCode != 0) {
    closeAgain();
    return verified;
  }
  // The first index that yields a sequence settles the table for the owner, and members opened
  // later skip this step. If no index here has one, the next member opened tries again.
  if (!owner->IsAntiAltSeqInitialized()) {
    std::int16_t sequence[IX_ALT_SEQUENCE_ENTRIES];
    for (int n = 1; n <= fIndexCount; ++n) {
      if (GETALTSEQ(fFileNumber + n, sequence) == 0) {
        owner->InitAntiAltSeq(sequence);
        break;
      }
    }
  }
  return {};
}

DMError IsamFCB::CloseFile() {
  if (fFileNumber == -1) return {};
  const int closed = CLRFIL(fFileNumber);
  // The block is cleared before the engine's answer is looked at, so even a refused close leaves
  // no stale number behind, and a second call finds nothing to close.
  Clear();
  if (closed != 0) return dmEngineError(kDMFnCloseFile, kIxFnCLRFIL, closed);
  return {};
}

std::uint32_t IsamFCB::GetRecPos() const { return GETCURP(fFileNumber); }

// When the engine already stands at the position nothing happens, not even the read that was asked
// for; ReSeek sets the position and reads regardless.
DMError IsamFCB::SetRecPos(std::uint32_t position, bool read) {
  if (position == 0) return dmError(kDMInternal, 0);
  if (position == GETCURP(fFileNumber)) return {};
  return ReSeek(position, read);
}

DMError IsamFCB::ReSeek(std::uint32_t position, bool read) {
  if (position == 0) return dmError(kDMInternal, 0);
  if (const int e = SETCURI(fFileNumber, position, nullptr, 0); e != 0) {
    return dmEngineError(kDMFnSetRecPos, kIxFnSETCURI, e);
  }
  if (!read) return {};
  // The bytes read are dropped on return; the read is done for the current keys it forms in the
  // engine.
  std::uint8_t fixedPart[kPositionReadArea];
  int e = 0;
  if (IsVariable()) {
    // The engine's re-read of the current record is for fixed-length files;
    // a variable-length record is read at its position, as far as the area holds.
    std::int32_t length = sizeof fixedPart;
    e = REDIVREC(fFileNumber, position, fixedPart, &length);
  } else {
    // RRDREC is told no buffer size, so this check keeps the read inside the area: a record length
    // of 900 against 872 is refused. The engine's position has already moved by then.
    if (fRecordLength > sizeof fixedPart) return dmError(kDMBufferTooSmall, kDMFnSetRecPos);
    e = RRDREC(fFileNumber, fixedPart);
  }
  if (e != 0) return dmEngineError(kDMFnSetRecPos, kIxFnRRDREC, e);
  return {};
}

DMError IsamFCB::RequireISAMLock(std::int32_t dmFunction) const {
  // A block without an owner counts as unlocked, so record changes on it are refused before the
  // engine is called.
  if (fOwner == nullptr || fOwner->GetISAMLockDepth() == 0) return dmError(kDMISAMNotLocked, dmFunction);
  return {};
}

DMError IsamFCB::InsertRecord(void* record, std::uint32_t length, std::uint32_t* position) {
  if (position != nullptr) *position = 0;
  if (const DMError locked = RequireISAMLock(kDMFnInsertRecord); locked.fErrorCode != 0) return locked;
  int e = 0;
  if (IsVariable()) {
    e = ADDVREC(fFileNumber, record, length);
  } else {
    // ADDREC receives no length, so a shorter buffer has to be refused here or the engine would
    // read past its end.
    if (length < fRecordLength) return dmError(kDMBufferTooSmall, kDMFnInsertRecord);
    e = ADDREC(fFileNumber, record);
  }
  if (e != 0) return dmEngineError(kDMFnInsertRecord, kIxFnADDREC, e);
  // The add leaves the new record as the engine's current one, which is where its position is read
  // from.
  if (position != nullptr) *position = GETCURP(fFileNumber);
  return {};
}

DMError IsamFCB::UpdateRecord(std::uint32_t position, void* record, std::uint32_t length,
                              std::uint32_t* newPosition) {
  if (newPosition != nullptr) *newPosition = 0;
  if (const DMError locked = RequireISAMLock(kDMFnUpdateRecord); locked.fErrorCode != 0) return locked;
  // Checked before the seek, so a buffer that is too short leaves the engine's position where it
  // was.
  if (!IsVariable() && length < fRecordLength) return dmError(kDMBufferTooSmall, kDMFnUpdateRecord);
  // The rewrite calls take no position and act on the current record, so a failed seek must end
  // the update; going on would overwrite a different record.
  if (const DMError placed = SetRecPos(position, true); placed.fErrorCode != 0) return placed;
  const int e = IsVariable() ? RWTVREC(fFileNumber, record, length) : RWTREC(fFileNumber, record);
  if (e != 0) return dmEngineError(kDMFnUpdateRecord, kIxFnRWTREC, e);
  if (newPosition != nullptr) *newPosition = GETCURP(fFileNumber);
  return {};
}

DMError IsamFCB::RemoveRecord(std::uint32_t position) {
  if (const DMError locked = RequireISAMLock(kDMFnRemoveRecord); locked.fErrorCode != 0) return locked;
  // The delete calls name no record either: whichever one is current goes, hence the return when
  // the seek fails.
  if (const DMError placed = SetRecPos(position, true); placed.fErrorCode != 0) return placed;
  const int e = IsVariable() ? DELVREC(fFileNumber) : DELREC(fFileNumber);
  if (e != 0) return dmEngineError(kDMFnRemoveRecord, kIxFnDELREC, e);
  return {};
}

// Unlike UpdateRecord this passes the position to the engine itself and makes no seek first. The
// length counts only for a variable-length member; a fixed one passes 0. Failures carry the same
// function codes as an update.
DMError IsamFCB::ResetRecordKeys(std::uint32_t position, const void* record, std::uint32_t length) {
  if (const DMError locked = RequireISAMLock(kDMFnUpdateRecord); locked.fErrorCode != 0) return locked;
  const int e = RESETKEYS(fFileNumber, position, record, IsVariable() ? length : 0);
  if (e != 0) return dmEngineError(kDMFnUpdateRecord, kIxFnRWTREC, e);
  return {};
}

// Works by position without making the record current, and reports failures under the same codes
// as RemoveRecord.
DMError IsamFCB::RemoveRecordAnyKeys(std::uint32_t position) {
  if (const DMError locked = RequireISAMLock(kDMFnRemoveRecord); locked.fErrorCode != 0) return locked;
  const int e = FREEKEYSREC(fFileNumber, position);
  if (e != 0) return dmEngineError(kDMFnRemoveRecord, kIxFnDELREC, e);
  return {};
}

DMError IsamFCB::GetIndexDupsAllowed(std::int16_t index, bool& allowed) const {
  // The bound is the member's own index count, so a cleared block, whose count is 0, refuses every
  // index. On refusal the caller's flag is left unchanged.
  if (index < 1 || index > fIndexCount) return dmError(kDMBadIndex, kDMFnGetIndexDupsAllowed);
  allowed = fDupsAllowed[index - 1] != 0;
  return {};
}

void IsamFCB::SetIndexIsBatch(std::int16_t index, bool batch) {
  // The bound is the array size, not the index count, so a flag can be set while the block is
  // closed; Initialize resets it for the indexes the member has.
  if (inBatchIndexes(index)) fIndexIsBatch[index - 1] = batch ? 1 : 0;
}

bool IsamFCB::GetIndexIsBatch(std::int16_t index) const {
  return inBatchIndexes(index) && fIndexIsBatch[index - 1] != 0;
}

std::uint32_t IsamFCB::GetKeyPosForIndex(std::int16_t index) const {
  // An answer of 0 can mean an index out of range as well as a cleared position.
  return inKeyPositions(index) ? fKeyPositions[index] : 0;
}

void IsamFCB::SetKeyPosForIndex(std::int16_t index, std::uint32_t position) {
  if (inKeyPositions(index)) fKeyPositions[index] = position;
}

void IsamFCB::SetKeyPosForAllIndexes(std::uint32_t position) {
  for (std::uint32_t& keyPosition : fKeyPositions) keyPosition = position;
}

void IsamFCB::SetLastAccessClient(std::int16_t index, const DMGlobalBase* client) {
  if (index == -1) {
    for (const DMGlobalBase*& entry : fLastAccessClients) entry = client;
  } else if (inKeyPositions(index)) {
    fLastAccessClients[index] = client;
  }
}

const DMGlobalBase* IsamFCB::GetLastAccessClient(std::int16_t index) const {
  return inKeyPositions(index) ? fLastAccessClients[index] : nullptr;
}

void IsamFCB::SetIdxLastAccessAllClients(std::int16_t index, const DMGlobalBase* client) {
  SetLastAccessClient(index, client);
}

// The length is the definition's, without the 4 position bytes a duplicates-allowed index adds. 0
// stands for an index the member does not have, and so for every index of a cleared block.
std::uint8_t IsamFCB::GetIndexKeyLength(std::int16_t index) const {
  return index >= 1 && index <= fIndexCount ? fKeyLengths[index - 1] : 0;
}
