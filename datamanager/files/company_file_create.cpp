/*
 * Turns a client's name list and condition list into a finished company file. The host is created
 * first, then the members in number order, then the transaction list. Two cursors run through the
 * lists alongside, each step taking its run and the tag behind it, so the order of creation must
 * be the order of the lists. One DMCreationBlock is refilled for each file inside the host. The
 * first error travels up as a DMError, and dmCreateCompanyFile alone closes the host and removes
 * the file.
 */
#include "datamanager/files/company_file_create.h"

#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "datamanager/engine/engine_calls.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/dm_global_base.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/files/zero_record.h"
#include "foundation/cfile.h"
#include "foundation/file.h"
#include "foundation/file_reference.h"
#include "isam/core/errors.h"
#include "schema/engine_indexes.h"
#include "schema/engine_layout.h"
#include "schema/layout_structure.h"
#include "schema/member_files.h"

namespace {

constexpr std::uint16_t kHostMode = 0x0202;  // superfile host, permanent
constexpr char kTransListName[] = "trnpr";

bool hasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// A null list gives a cursor with both ends null, whatever the length says;
// CreateConditionalIndexes reads that as no conditions.
schema::FieldNameCursor listCursor(const char* list, std::uint32_t length) {
  schema::FieldNameCursor cursor;
  cursor.next = list;
  cursor.end = list == nullptr ? nullptr : list + length;
  return cursor;
}

// Path, definition and names are all settled before the engine is called, so a name list that does
// not fit this member creates nothing for it. After that the order is zero record, layout,
// conditions, close.
DMError createMember(int n, const char* enginePath, const std::int16_t* altSequence, schema::FieldNameCursor& names,
                     bool skipFillerName, schema::FieldNameCursor& expressions, const char* memberEndTag,
                     DMCreationBlock& buffers) {
  const DMEngineCalls& engine = dmEngineCalls();
  MEMFCBInit init;
  if (!dmGetMEMFCBInit(static_cast<std::int16_t>(n), &init)) return dmError(kDMInternal, kDMFnCreateMembers);
  if (!dmBuildMemberPath(enginePath, init.fName, buffers.name)) {
    return dmEngineError(kDMFnCreateMembers, kIxFnCREIFILX, IX_NAME_TOO_LONG);
  }
  if (!schema::buildMemberDefinition(n, init, buffers.name, altSequence, buffers.block)) {
    return dmError(kDMInternal, kDMFnCreateMembers);
  }
  std::int16_t rowCount = 0;
  // The tag is on the cursor only for the layout call and comes off before the result is tested,
  // so the failure return leaves none behind either.
  names.memberEndTag = memberEndTag;
  const bool named = schema::CreateLayoutStructure(n, &rowCount, buffers.rows, names, skipFillerName, init);
  names.memberEndTag = nullptr;
  if (!named || !schema::takeTag(names, memberEndTag)) return dmError(kDMInternal, kDMFnCreateMembers);

  ifil& fil = buffers.block.fil;
  if (const int e = engine.createMember(&fil); e != 0) return dmEngineError(kDMFnCreateMembers, kIxFnCREIFILX, e);
  // From here a failure leaves the member open: closing the host closes it.
  const int filno = fil.result_filno;
  if (const DMError zero = dmAddZeroRec(init, static_cast<std::int16_t>(filno)); zero.fErrorCode != 0) return zero;
  if (rowCount > 0) {
    const std::span<const DATOBJ> rows(buffers.rows, static_cast<std::size_t>(rowCount));
    if (const int e = engine.putLayout(filno, rows); e != 0) return dmEngineError(kDMFnCreateMembers, kIxFnPUTLAYOUT, e);
  }
  // The index count comes from the definition just built, which ties the number of texts taken
  // from the list to this member's indexes.
  const DMError conditions =
      CreateConditionalIndexes(static_cast<std::int16_t>(filno), fil.index_count, expressions, memberEndTag);
  if (conditions.fErrorCode != 0) return conditions;
  engine.closeFile(&fil);
  return {};
}

DMError createTransList(DMGlobalBase& state, const char* enginePath, schema::FieldNameCursor& names,
                        const char* memberEndTag, DMCreationBlock& buffers) {
  const DMEngineCalls& engine = dmEngineCalls();
  if (!dmBuildMemberPath(enginePath, kTransListName, buffers.name)) {
    return dmEngineError(kDMFnCreateTransList, kIxFnCREIFILX, IX_NAME_TOO_LONG);
  }
  IsamFCBInit init;
  dmGetTransFileIsamFCBInit(&init);
  // The block still holds the last member's definition, so its ifil is cleared before the list's
  // own is built in it.
  buffers.block.fil = ifil{};
  schema::buildTransListDefinition(init, buffers.name, buffers.block);
  DATOBJ rows[schema::kTransListLayoutRowCount]{};
  names.memberEndTag = memberEndTag;
  const bool named = schema::CreateTransListLayout(rows, names);
  names.memberEndTag = nullptr;
  if (!named || !schema::takeTag(names, memberEndTag)) return dmError(kDMInternal, kDMFnCreateTransList);

  ifil& fil = buffers.block.fil;
  if (const int e = engine.createMember(&fil); e != 0) return dmEngineError(kDMFnCreateTransList, kIxFnCREIFILX, e);
  if (const int e = engine.putLayout(fil.result_filno, std::span<const DATOBJ>(rows)); e != 0) {
    return dmEngineError(kDMFnCreateTransList, kIxFnPUTLAYOUT, e);
  }
  engine.closeFile(&fil);
  // Runs once the list file is closed, and its error is the result of the whole step.
  return engine.transListCreate(state);
}

// Gives the new file to the owner and the group (others only when the
// setting asks for it); a failure leaves the file as the engine made it.
void openPermissions(const char* path) {
  const FileSpec spec(path);
  if (spec.IsNotEmpty() && spec.GetFSError() == kFsNoErr) MakeAccessibleToAll(spec);
}

}  // namespace

// Takes one text for each index, in index order: with dataFilno 10 and three texts of which the
// second is empty, files 11 and 13 get a condition and 12 gets none.
DMError CreateConditionalIndexes(std::int16_t dataFilno, std::int16_t indexCount, schema::FieldNameCursor& expressions,
                                 const char* memberEndTag) {
  if (expressions.next == nullptr) return {};
  const DMEngineCalls& engine = dmEngineCalls();
  DMError result;
  for (int k = 1; k <= indexCount; ++k) {
    const char* expression = nullptr;
    // An index without a condition still needs its empty text. A run that ends early wins over a
    // refusal remembered from an earlier index.
    if (!schema::takeFieldName(expressions, &expression)) return dmError(kDMInternal, kDMFnConditionsEnd);
    if (expression[0] == '\0') continue;
    const int e = engine.attachCondition(dataFilno + k, expression);
    if (e != 0 && result.fErrorCode == 0) result = dmEngineError(kDMFnAttachConditions, kIxFnUPDCIDX, e);
  }
  if (result.fErrorCode != 0) return result;
  if (!schema::takeTag(expressions, memberEndTag)) return dmError(kDMInternal, kDMFnConditionsEnd);
  return {};
}

DMError CreateTAVOMembers(const char* enginePath, const std::int16_t* altSequence, schema::FieldNameCursor& names,
                          bool skipFillerName, schema::FieldNameCursor& expressions, const char* memberEndTag,
                          DMCreationBlock& buffers) {
  // The same end tag closes each member's run, so a run is matched to its member by position
  // alone; going on after a failure could read from the middle of one.
  for (int n = 1; n <= schema::kMemberFileCount; ++n) {
    const DMError made =
        createMember(n, enginePath, altSequence, names, skipFillerName, expressions, memberEndTag, buffers);
    if (made.fErrorCode != 0) return made;
  }
  return {};
}

DMError dmCreateCompanyFile(DMGlobalBase& state, const DMCreateInfo& info) {
  if (info.fFieldNames == nullptr || !hasText(info.fMemberEndTag) || !hasText(info.fListEndTag) ||
      !hasText(info.fDataFilePath)) {
    return dmError(kDMInternal, kDMFnCreateTAVODat);
  }
  auto buffers = std::unique_ptr<DMCreationBlock>(new (std::nothrow) DMCreationBlock);
  if (!buffers) return dmError(kDMNoMemory, 0);
  // A path the state cannot hold whole would create another file than asked.
  if (!state.SetDataFile(info.fDataFilePath)) return dmError(kDMInternal, kDMFnCreateTAVODat);
  state.SetFileOpenMode(kFileOpenExclusive);

  const DMEngineCalls& engine = dmEngineCalls();
  const DirStr enginePath = state.GetEngineDataFile();
  if (enginePath[0] == '\0') return dmError(kDMInternal, kDMFnCreateTAVODat);
  ifil host{};
  host.file_name = enginePath;
  host.data_filno = -1;
  host.data_mode = kHostMode;
  // An existing file is reported before the cleanup below can be reached, which is what keeps it
  // from being removed.
  if (const int e = engine.createHost(&host); e != 0) {
    if (e == IX_DAT_EXISTS) return dmError(kDMFileExists, kDMFnCreateTAVODat);
    return dmEngineError(kDMFnCreateTAVODat, kIxFnCREIFIL, e);
  }
  openPermissions(info.fDataFilePath);

  schema::FieldNameCursor names = listCursor(info.fFieldNames, info.fFieldNamesLength);
  schema::FieldNameCursor expressions = listCursor(info.fCondIndexExprs, info.fCondIndexExprsLength);
  DMError result = CreateTAVOMembers(enginePath, info.fAltSequence, names, info.fFillerNames != 0, expressions,
                                     info.fMemberEndTag, *buffers);
  if (result.fErrorCode == 0) result = createTransList(state, enginePath, names, info.fMemberEndTag, *buffers);
  if (result.fErrorCode == 0) {
    // A list with entries left over does not fit the members, though every step took what it
    // needed; the whole file is then given up.
    const bool listsEnd = schema::atTag(names, info.fListEndTag) &&
                          (expressions.next == nullptr || schema::atTag(expressions, info.fListEndTag));
    if (!listsEnd) result = dmError(kDMInternal, kDMFnCreateTAVODat);
  }
  // Closing the host also closes a member that a failed step left open, so it comes before the
  // removal.
  engine.closeFile(&host);
  if (result.fErrorCode != 0) File::Remove(info.fDataFilePath);
  return result;
}
