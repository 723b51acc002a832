// Creating a company file in one step: the superfile host, members 1 to 47
// each with its layout, indexes, zero record and the client's conditions,
// then the transaction list "trnpr" and its first record. A creation that
// fails after the host exists removes the half-made file.
//
// Both lists come from a client and carry their byte lengths: every walk
// over them stops at the end of the data, and a list that ends early fails
// as the mismatch of the stage where it ends.
#pragma once

#include <cstdint>

#include "datamanager/members/member_file_defs.h"
#include "dmtypes/dm_error.h"
#include "isam/store/isam_definition.h"
#include "schema/engine_indexes.h"
#include "schema/field_name_list.h"
#include "schema/layout_structure.h"

class DMGlobalBase;

// What the caller fills for a creation.
struct DMCreateInfo {
  const char* fDataFilePath = nullptr;            // ':' path of the company file to create
  const std::int16_t* fAltSequence = nullptr;     // 256 entries, or null
  const char* fFieldNames = nullptr;              // name list; required
  std::uint32_t fFieldNamesLength = 0;            // its bytes, the last terminator included
  std::int32_t fFillerNames = 0;                  // non-zero: the list names every filler position
  const char* fCondIndexExprs = nullptr;          // expression list; null: no conditions, no checks
  std::uint32_t fCondIndexExprsLength = 0;
  const char* fMemberEndTag = nullptr;            // follows each member's run in both lists
  const char* fListEndTag = nullptr;              // ends both lists
};

// The definition block, layout rows and member name that one creation
// reuses for every member; allocated once per creation.
struct DMCreationBlock {
  schema::MemberDefinitionBlock block;
  DATOBJ rows[schema::kMaxLayoutRows]{};
  char name[kMemberPathMax + 1]{};
};

// Creates the company file for the current state through the engine calls in
// force (company_file_engine.h). The state's data-file path becomes the
// file's and its open mode exclusive once the arguments have passed their
// checks, whatever the outcome. 0 on success, else the failing step's error:
// {kDMInternal, kDMFnCreateTAVODat} bad arguments, a path that names no file the engine can be
// given (DMGlobalBase::GetEngineDataFile) or a list not at its end tag after "trnpr",
// {kDMNoMemory, 0} no memory, {kDMFileExists, kDMFnCreateTAVODat} the file
// exists (left untouched), {kDMEngineCallFailed, kDMFnCreateTAVODat,
// kIxFnCREIFIL, e} any other host failure, then the member and "trnpr" rows.
DMError dmCreateCompanyFile(DMGlobalBase& state, const DMCreateInfo& info);

// Members 1 to 47 under the host `enginePath`, in number order, stopping at
// the first failure. Both cursors move past what each member takes.
DMError CreateTAVOMembers(const char* enginePath, const std::int16_t* altSequence, schema::FieldNameCursor& names,
                          bool skipFillerName, schema::FieldNameCursor& expressions, const char* memberEndTag,
                          DMCreationBlock& buffers);

// Attaches the non-empty expressions of the member's indexes (index file numbers dataFilno + 1 ..)
// and passes the member end tag. A cursor with no list is success and stays so.
// {kDMEngineCallFailed, kDMFnAttachConditions, kIxFnUPDCIDX, e} for the first refused condition
// (later ones are still attached; the tag is then not looked at); {kDMInternal, kDMFnConditionsEnd}
// when the run is short or not followed by the tag.
DMError CreateConditionalIndexes(std::int16_t dataFilno, std::int16_t indexCount, schema::FieldNameCursor& expressions,
                                 const char* memberEndTag);
