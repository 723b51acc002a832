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
inline constexpr std::int16_t kDMMemberNotFound = -222;    // engine IX_OPEN_FAILED: no such member
inline constexpr std::int16_t kDMFileNumberRange = -223;   // engine IX_FILNO_RANGE: no file number for the member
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
inline constexpr std::int32_t kDMFnGetRecordCount = 5088;
inline constexpr std::int32_t kDMFnRebuildDataFile = 5096;
inline constexpr std::int32_t kDMFnOpenMemberFile = 5123;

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

// Codes and steps of the member-file control blocks' finders, keys, layouts
// and resources, and of the records held in memory.
inline constexpr std::int16_t kDMFileNotOpen = -8;           // a size asked of a closed block
inline constexpr std::int16_t kDMTooManyUses = -23;          // a held record used 255 times
inline constexpr std::int16_t kDMRecordsInUse = -28;         // a member closed with records held
inline constexpr std::int16_t kDMNotFound = -101;            // a resource or a held record that is not there
inline constexpr std::int16_t kDMUserFileLocked = -222;      // a member closed while lock slot 60 is held
inline constexpr std::int16_t kDMBadRecordImage = -231;      // a record image that does not fit its layout
inline constexpr std::int16_t kDMInTransaction = -302;       // a member closed inside a transaction
inline constexpr std::int16_t kDMBatchIndex = -600;          // a plain find on a batch-marked index
inline constexpr std::int16_t kDMNoWriteAccess = -224;       // a change without HasFileExclusive

// Codes and steps of the record operations, the identifiers, and the key
// operations with their batch reads.
inline constexpr std::int16_t kDMNoFreeSlot = -9;            // no slot for a new record
inline constexpr std::int16_t kDMNotHeld = -11;              // a record not held, or held with no use
inline constexpr std::int16_t kDMAllIDsUsed = -14;           // every identifier in use, or beyond the range
inline constexpr std::int16_t kDMDeleteHeld = -25;           // a delete of a record this connection holds
inline constexpr std::int16_t kDMUsedMoreThanOnce = -26;     // new data for a record used more than once
inline constexpr std::int16_t kDMRecordExists = -31;         // a numbered record whose identifier is taken
inline constexpr std::int16_t kDMNoAltSequence = -50;        // an index without alternate collating sequence
inline constexpr std::int16_t kDMBadArgument = -200;
inline constexpr std::int16_t kDMChangedByOther = -501;      // the stored record is not the one read
inline constexpr std::int16_t kDMZeroRecordID = -503;        // a find on index 1 for record identifier 0
inline constexpr std::int16_t kDMNotBatchIndex = -601;       // a batch find on an index not batch-marked
inline constexpr std::int16_t kDMBatchPosition = -602;       // a position pointer on a batch-marked index

inline constexpr std::int32_t kDMFnBuildKey = 5062;
inline constexpr std::int32_t kDMFnCreateNewRecord = 5065;
inline constexpr std::int32_t kDMFnDeleteRecord = 5066;
inline constexpr std::int32_t kDMFnForceRec = 5080;
inline constexpr std::int32_t kDMFnGetAlternateSequence = 5081;
inline constexpr std::int32_t kDMFnGetNextID = 5083;
inline constexpr std::int32_t kDMFnGetNextSetID = 5084;
inline constexpr std::int32_t kDMFnGetRecord = 5087;
inline constexpr std::int32_t kDMFnGetRecZRes = 5089;
inline constexpr std::int32_t kDMFnNoSetIndex = 5090;
inline constexpr std::int32_t kDMFnUnusedRecID = 5091;
inline constexpr std::int32_t kDMFnUnusedSetID = 5092;
inline constexpr std::int32_t kDMFnFindAnyKey = 5093;
inline constexpr std::int32_t kDMFnHeldRecordPosition = 5094;
inline constexpr std::int32_t kDMFnReadRecordAt = 5095;
inline constexpr std::int32_t kDMFnReleaseRecord = 5125;
inline constexpr std::int32_t kDMFnReSyncNextID = 5126;
inline constexpr std::int32_t kDMFnTransformKey = 5149;
inline constexpr std::int32_t kDMFnUntransformKey = 5171;
inline constexpr std::int32_t kDMFnStartIndexBatch = 5220;
inline constexpr std::int32_t kDMFnEndIndexBatch = 5221;

inline constexpr std::int32_t kIxFnGETCURK = 7006;
inline constexpr std::int32_t kIxFnGETALTSEQ = 7021;

inline constexpr std::int32_t kDMFnAddLayoutNamesToList = 5020;
inline constexpr std::int32_t kDMFnCalculateApproxFileSize = 5021;
inline constexpr std::int32_t kDMFnGetLayoutList = 5024;
inline constexpr std::int32_t kDMFnGetLayoutSize = 5025;
inline constexpr std::int32_t kDMFnGetRecordLength = 5027;
inline constexpr std::int32_t kDMFnFlipRecordBasedOnLayout = 5028;
inline constexpr std::int32_t kDMFnReadFixedRecord = 5031;
inline constexpr std::int32_t kDMFnReadRecord = 5032;
inline constexpr std::int32_t kDMFnFindKey = 5037;
inline constexpr std::int32_t kDMFnInitLayoutFieldInfo = 5038;
inline constexpr std::int32_t kDMFnInitIFILKeyInfo = 5039;
inline constexpr std::int32_t kDMFnGetResource = 5040;
inline constexpr std::int32_t kDMFnInsertResource = 5041;
inline constexpr std::int32_t kDMFnRemoveResource = 5042;
inline constexpr std::int32_t kDMFnUpdateResource = 5043;
inline constexpr std::int32_t kDMFnTransformIndexKey = 5044;
inline constexpr std::int32_t kDMFnTransKey = 5045;
inline constexpr std::int32_t kDMFnUntransformIndexKey = 5046;
inline constexpr std::int32_t kDMFnUntransKey = 5047;
inline constexpr std::int32_t kDMFnAddConditionalIndexsToList = 5048;
inline constexpr std::int32_t kDMFnFindRecord = 5049;
inline constexpr std::int32_t kDMFnSetIsamFCBInitFromIFIL = 5050;
inline constexpr std::int32_t kDMFnOpenFileByName = 5051;
inline constexpr std::int32_t kDMFnMemCloseFile = 5180;
inline constexpr std::int32_t kDMFnMemOpenFile = 5181;
inline constexpr std::int32_t kDMFnClearRecordFlag = 5182;
inline constexpr std::int32_t kDMFnCreateNewRecCtl = 5183;
inline constexpr std::int32_t kDMFnGetRecordFlag = 5184;
inline constexpr std::int32_t kDMFnGetRecordPosition = 5185;
inline constexpr std::int32_t kDMFnSetRecordFlag = 5186;
inline constexpr std::int32_t kDMFnIncrementRefCnt = 5187;

inline constexpr std::int32_t kIxFnFinders = 7000;     // the record and key finders
inline constexpr std::int32_t kIxFnRESREAD = 7022;     // GETRES, DELRES
inline constexpr std::int32_t kIxFnGETLAYOUT = 7023;
inline constexpr std::int32_t kIxFnGETIFIL = 7024;
inline constexpr std::int32_t kIxFnIDXENT = 7040;
inline constexpr std::int32_t kIxFnTFRMKEY = 7062;
inline constexpr std::int32_t kIxFnUPDRES = 7064;
inline constexpr std::int32_t kIxFnGETVLEN = 7065;
inline constexpr std::int32_t kIxFnGETCIDX = 7069;

// Codes and steps of the user file lock, the lock file's users, the
// company file's version record, its name lists and size, and backups.
inline constexpr std::int16_t kDMFileLockRefused = -222;      // lock slot 60 held by another connection
inline constexpr std::int16_t kDMFileUnlockFailed = -229;     // lock slot 60 not released
inline constexpr std::int16_t kDMRegisterBadKind = -550;      // FileLockFile::RegisterUser 1
inline constexpr std::int16_t kDMRegisterDuplicate = -551;    // 2: the user id or name is taken
inline constexpr std::int16_t kDMRegisterFailed = -552;       // 4: the lock file fails
inline constexpr std::int16_t kDMRegisterProtocol = -555;     // 3: another protocol is registered
inline constexpr std::int16_t kDMBackupRefused = -556;        // slot 61 taken, others present, file not held
inline constexpr std::int16_t kDMRegisterKindConflict = -560; // 5: the user kinds exclude each other
inline constexpr std::int16_t kDMBroadcastFailed = -553;      // the notification layer refused

inline constexpr std::int32_t kDMFnGetNodeStoredList = 5085;
inline constexpr std::int32_t kDMFnGetNodeStoredUserIDs = 5086;
inline constexpr std::int32_t kDMFnBeginBackup = 5101;
inline constexpr std::int32_t kDMFnBroadcastEvents = 5102;
inline constexpr std::int32_t kDMFnApproxFileSize = 5103;
inline constexpr std::int32_t kDMFnGetLayoutNameList = 5107;
inline constexpr std::int32_t kDMFnGetVersionInfo = 5108;
inline constexpr std::int32_t kDMFnGetVersionInfoForFile = 5109;
inline constexpr std::int32_t kDMFnGetVersionInfoFromRes = 5110;
inline constexpr std::int32_t kDMFnSetVersionInfo = 5118;
inline constexpr std::int32_t kDMFnLockFile = 5121;
inline constexpr std::int32_t kDMFnRegisterUser = 5124;
inline constexpr std::int32_t kDMFnGetConditionalIndexList = 5130;
inline constexpr std::int32_t kDMFnUnlockFile = 5169;
inline constexpr std::int32_t kDMFnUnregisterUser = 5170;
inline constexpr std::int32_t kDMFnSetNotificationsRequested = 5172;

constexpr DMError dmError(std::int16_t code, std::int32_t dmFunction) {
  return DMError{code, dmFunction, 0, 0};
}

// An engine call that answered `engineError`.
constexpr DMError dmEngineError(std::int32_t dmFunction, std::int32_t nativeFunction, int engineError) {
  return DMError{kDMEngineCallFailed, dmFunction, nativeFunction, static_cast<std::int16_t>(engineError)};
}

// Codes and steps of transactions and the transaction list.
inline constexpr std::int16_t kDMOutsideTransaction = -300;   // a record change outside a transaction
inline constexpr std::int16_t kDMSharedWithoutTrans = -301;   // a shared company file without transactions
inline constexpr std::int16_t kDMTransAborted = -303;         // a record change after an abort
inline constexpr std::int16_t kDMTransRecsInUse = -304;       // changed or new records held at a transaction's edge
inline constexpr std::int16_t kDMTransSlotBusy = -305;        // lock slot 62 not to be had
inline constexpr std::int16_t kDMTransSlotRelease = -306;     // lock slot 62 not released
inline constexpr std::int16_t kDMTransRecordTooLong = -29;    // a list record over 6400 bytes
inline constexpr std::int16_t kDMUpdateAllEvent = -553;       // the update-all event refused
inline constexpr std::int16_t kDMTransListDamaged = -558;     // the transaction list fails its checks

inline constexpr std::int32_t kDMFnUpdateAllEvent = 5100;
inline constexpr std::int32_t kDMFnFlushDataFile = 5129;
inline constexpr std::int32_t kDMFnRollbackRecordRaw = 5140;  // AddRollbackRecord, UpdateRollbackRecord
inline constexpr std::int32_t kDMFnAddTrans = 5141;
inline constexpr std::int32_t kDMFnBeginTrans = 5142;
inline constexpr std::int32_t kDMFnEndTrans = 5143;
inline constexpr std::int32_t kDMFnGetRollbackRecord = 5144;
inline constexpr std::int32_t kDMFnRollbackAllTrans = 5146;
inline constexpr std::int32_t kDMFnTransListAddLast = 5160;
inline constexpr std::int32_t kDMFnTransListGetRecordRaw = 5161;
inline constexpr std::int32_t kDMFnTransListReadLast = 5163;
inline constexpr std::int32_t kDMFnTransListRemoveLast = 5164;
inline constexpr std::int32_t kDMFnTransListVerify = 5165;
inline constexpr std::int32_t kDMFnTransInitialize = 5166;

inline constexpr std::int32_t kIxFnIXFLUSH = 7067;
inline constexpr std::int32_t kIxFnIXSBLDX = 7066;
inline constexpr int kIxNoRebuild = 513;   // the engine has no superfile rebuild

// Codes and steps of opening and closing company files.
inline constexpr std::int16_t kDMFileInUse = -5;             // open exclusively, or exclusive use refused
inline constexpr std::int16_t kDMEngineOpenFailed = -6;      // the engine could not open the company file
inline constexpr std::int16_t kDMNewStateMade = -102;        // internal: a first opener's new state
inline constexpr std::int16_t kDMConnectionLimit = -103;     // kDMMaxConnections reached
inline constexpr std::int16_t kDMBadPath = -200;             // no path, or one that does not fit
inline constexpr std::int16_t kDMLockFileOpenFailed = -225;
inline constexpr std::int16_t kDMLockFileCloseFailed = -226;
inline constexpr std::int16_t kDMNoLockFileNumber = -230;    // ten lock file numbers in use
inline constexpr std::int16_t kDMLockFileVersion = -232;     // a lock file of another format version
inline constexpr std::int16_t kDMLockFileAccessType = -233;  // a lock file of another access type
inline constexpr std::int16_t kDMBackupRunning = -557;       // lock slot 61 held by another connection

inline constexpr std::int32_t kDMFnCloseDataFile = 5104;
inline constexpr std::int32_t kDMFnCloseDataFileInternal = 5105;
inline constexpr std::int32_t kDMFnJoinDataFile = 5113;
inline constexpr std::int32_t kDMFnOpenDataFileInternal = 5114;
inline constexpr std::int32_t kDMFnOpenDataFileMembers = 5115;
inline constexpr std::int32_t kDMFnOpenLockFiles = 5116;

// Connections the server admits an open from: all accepted ones count.
inline constexpr std::int16_t kDMMaxConnections = 16;
