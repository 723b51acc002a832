// Result codes and step numbers of the server state and its engine instance,
// and the shorthand that builds a DMError from them.
#pragma once

#include <cstdint>

#include "dmtypes/dm_error.h"

// fErrorCode values.
inline constexpr std::int16_t kDMNoMemory = -1;
inline constexpr std::int16_t kDMNameRegistered = -16;     // engine instance name taken
inline constexpr std::int16_t kDMNoRegistration = -18;     // no engine instance to end
inline constexpr std::int16_t kDMNullHandle = -19;
inline constexpr std::int16_t kDMTableLimits = -29;        // member-file table beyond the limits
inline constexpr std::int16_t kDMEngineStartRefused = -559;
inline constexpr std::int16_t kDMInternal = -9999;         // internal, or not a state object
inline constexpr std::int16_t kDMFileExists = -21;         // a company file to create exists already
inline constexpr std::int16_t kDMISAMNotLocked = -2;       // a record change outside the nested ISAM lock
inline constexpr std::int16_t kDMBufferTooSmall = -30;
inline constexpr std::int16_t kDMMemberNotFound = -222;    // engine 12: no such member
inline constexpr std::int16_t kDMFileNumberRange = -223;   // engine 22: no file number for the member
inline constexpr std::int16_t kDMAlreadyOpen = -227;       // a member block opened twice
inline constexpr std::int16_t kDMBadIndex = -502;
inline constexpr std::int16_t kDMVerifyFailed = -554;      // a member does not match its definition
inline constexpr std::int16_t kDMBadPort = -200;           // "Port" not an integer in 0..65535
inline constexpr std::int16_t kDMListenFailed = -700;      // the listening socket could not be opened
inline constexpr std::int16_t kDMAdvertiseFailed = -701;   // the service registration did not start

// fDMFunction: steps of the server state.
inline constexpr std::int32_t kDMFnGlobalInitialize = 5111;
inline constexpr std::int32_t kDMFnGetAntiAltSeq = 5205;
inline constexpr std::int32_t kDMFnIsamExit = 5206;
inline constexpr std::int32_t kDMFnIsamInitialize = 5207;
inline constexpr std::int32_t kDMFnIsamSync = 5208;
inline constexpr std::int32_t kDMFnInitialize = 5209;
inline constexpr std::int32_t kDMFnLockISAM = 5210;
inline constexpr std::int32_t kDMFnResetISAMLock = 5211;

// fDMFunction: steps of the company-file creation.
inline constexpr std::int32_t kDMFnCreateMembers = 5000;
inline constexpr std::int32_t kDMFnCreateTransList = 5001;
inline constexpr std::int32_t kDMFnAttachConditions = 5002;
inline constexpr std::int32_t kDMFnConditionsEnd = 5003;
inline constexpr std::int32_t kDMFnAddZeroRec = 5060;
inline constexpr std::int32_t kDMFnCreateTAVODat = 5064;

// fDMFunction: operations of the member-file control block.
inline constexpr std::int32_t kDMFnCloseFile = 5022;
inline constexpr std::int32_t kDMFnGetNumRecords = 5026;
inline constexpr std::int32_t kDMFnInsertRecord = 5029;
inline constexpr std::int32_t kDMFnOpenFile = 5030;
inline constexpr std::int32_t kDMFnRemoveRecord = 5033;
inline constexpr std::int32_t kDMFnSetRecPos = 5034;
inline constexpr std::int32_t kDMFnVerifyFile = 5035;
inline constexpr std::int32_t kDMFnUpdateRecord = 5036;
inline constexpr std::int32_t kDMFnGetIndexDupsAllowed = 5052;

// fNativeFunction: the engine calls.
inline constexpr std::int32_t kIxFnADDRES = 7001;
inline constexpr std::int32_t kIxFnADDREC = 7002;     // ADDREC, ADDVREC
inline constexpr std::int32_t kIxFnCLRFIL = 7003;
inline constexpr std::int32_t kIxFnDELREC = 7020;     // DELREC, DELVREC
inline constexpr std::int32_t kIxFnDATENT = 7041;     // DATENT, IDXENT of index 1
inline constexpr std::int32_t kIxFnOPNRFILX = 7043;
inline constexpr std::int32_t kIxFnRRDREC = 7046;     // the reads of a record
inline constexpr std::int32_t kIxFnRWTREC = 7047;     // RWTREC, RWTVREC
inline constexpr std::int32_t kIxFnSETCURI = 7060;
inline constexpr std::int32_t kIxFnCREIFIL = 7004;
inline constexpr std::int32_t kIxFnCREIFILX = 7005;
inline constexpr std::int32_t kIxFnPUTLAYOUT = 7044;
inline constexpr std::int32_t kIxFnUPDCIDX = 7068;
inline constexpr std::int32_t kIxFnINTISAMX = 7025;
inline constexpr std::int32_t kIxFnLKISAM = 7026;
inline constexpr std::int32_t kIxFnREGISAM = 7045;
inline constexpr std::int32_t kIxFnSWTISAM = 7061;
inline constexpr std::int32_t kIxFnUNRISAM = 7063;

constexpr DMError dmError(std::int16_t code, std::int32_t dmFunction) {
  return DMError{code, dmFunction, 0, 0};
}

// An engine call that answered `engineError`.
constexpr DMError dmEngineError(std::int32_t dmFunction, std::int32_t nativeFunction, int engineError) {
  return DMError{kDMEngineCallFailed, dmFunction, nativeFunction, static_cast<std::int16_t>(engineError)};
}
