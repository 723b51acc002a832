// The request table: request ID to handler, one entry per ID 0 to 121.
#include <array>

#include "server/handlers/server_dm.h"

namespace {

using Handler = void (ServerDM::*)(DM_GLOBAL*, CMessage&);

// 89 IDs have a handler; every other entry is null and its ID is answered
// as one without a handler.
constexpr std::array<Handler, kRequestTableSize> kRequestTable = {
      /*   0 */ nullptr,
      /*   1 */ &ServerDM::DMDeleteDatabase,
      /*   2 */ &ServerDM::DMGetDatabaseNameList,
      /*   3 */ &ServerDM::DMWriteGraphicHandle,
      /*   4 */ &ServerDM::DMReadGraphicHandle,
      /*   5 */ &ServerDM::DMGetVersion,
      /*   6 */ &ServerDM::DMInitialize,
      /*   7 */ &ServerDM::DMSync,
      /*   8 */ &ServerDM::DMExit,
      /*   9 */ &ServerDM::DMOpenDataFile,
      /*  10 */ nullptr,
      /*  11 */ &ServerDM::DMCloseFile,
      /*  12 */ &ServerDM::DMCloseDataFile,
      /*  13 */ nullptr,
      /*  14 */ nullptr,
      /*  15 */ &ServerDM::DMUseRecord,
      /*  16 */ &ServerDM::DMFirstRecord,
      /*  17 */ &ServerDM::DMLastRecord,
      /*  18 */ &ServerDM::DMPrevRecord,
      /*  19 */ &ServerDM::DMNextRecord,
      /*  20 */ &ServerDM::DMSetFldChanged,
      /*  21 */ &ServerDM::DMSetRecHandle,
      /*  22 */ &ServerDM::DMReleaseRecord,
      /*  23 */ &ServerDM::DMNewRecord,
      /*  24 */ &ServerDM::DMNewNumberedRecord,
      /*  25 */ &ServerDM::DMUseRecordXtd,
      /*  26 */ &ServerDM::DMGTERecord,
      /*  27 */ &ServerDM::DMGTRecord,
      /*  28 */ &ServerDM::DMLTERecord,
      /*  29 */ &ServerDM::DMLTRecord,
      /*  30 */ &ServerDM::DMCreateTAVODat,
      /*  31 */ &ServerDM::DMCreateDataShell,
      /*  32 */ &ServerDM::DMDeleteRecord,
      /*  33 */ &ServerDM::DMGetRecordCount,
      /*  34 */ &ServerDM::DMGetAlternateSequence,
      /*  35 */ &ServerDM::DMTransformKey,
      /*  36 */ &ServerDM::DMBuildKey,
      /*  37 */ nullptr,
      /*  38 */ nullptr,
      /*  39 */ nullptr,
      /*  40 */ &ServerDM::DMLockFile,
      /*  41 */ &ServerDM::DMUnlockFile,
      /*  42 */ &ServerDM::DMCountUsers,
      /*  43 */ &ServerDM::DMHasEnoughFreeSpace,
      /*  44 */ &ServerDM::DMCountClients,
      /*  45 */ &ServerDM::DMGetLastError,
      /*  46 */ &ServerDM::DMIsFileLocked,
      /*  47 */ &ServerDM::DMHasExclusiveAccess,
      /*  48 */ &ServerDM::DMSetExclusiveAccess,
      /*  49 */ &ServerDM::DMBeginTransaction,
      /*  50 */ &ServerDM::DMAbortTransaction,
      /*  51 */ &ServerDM::DMCommitTransaction,
      /*  52 */ &ServerDM::DMRegisterUser,
      /*  53 */ &ServerDM::DMIsInTransaction,
      /*  54 */ &ServerDM::DMSetVersionInfo,
      /*  55 */ &ServerDM::DMGetVersionInfo,
      /*  56 */ &ServerDM::DMSetCountryCode,
      /*  57 */ &ServerDM::DMGetCurrentPosition,
      /*  58 */ &ServerDM::DMSetCurrentPosition,
      /*  59 */ &ServerDM::DMGetNodeStoredUserIDs,
      /*  60 */ &ServerDM::DMGetNodeStoredList,
      /*  61 */ &ServerDM::DMBeginBackup,
      /*  62 */ &ServerDM::DMEndBackup,
      /*  63 */ &ServerDM::DMBroadcastEvents,
      /*  64 */ &ServerDM::DMUnregisterUser,
      /*  65 */ &ServerDM::DMVerifyFile,
      /*  66 */ &ServerDM::DMGetKey,
      /*  67 */ &ServerDM::DMGTEKey,
      /*  68 */ &ServerDM::DMGTKey,
      /*  69 */ &ServerDM::DMLTEKey,
      /*  70 */ &ServerDM::DMLTGetKey,
      /*  71 */ &ServerDM::DMFirstKey,
      /*  72 */ &ServerDM::DMLastKey,
      /*  73 */ &ServerDM::DMNextKey,
      /*  74 */ &ServerDM::DMPrevKey,
      /*  75 */ &ServerDM::DMUntransformKey,
      /*  76 */ &ServerDM::DMReadRecord,
      /*  77 */ &ServerDM::DMGetRecordPosition,
      /*  78 */ &ServerDM::DMSetRecordFlag,
      /*  79 */ &ServerDM::DMGetRecordFlag,
      /*  80 */ &ServerDM::DMClearRecordFlag,
      /*  81 */ &ServerDM::DMGetIndexDupsAllowed,
      /*  82 */ nullptr,
      /*  83 */ nullptr,
      /*  84 */ nullptr,
      /*  85 */ nullptr,
      /*  86 */ nullptr,
      /*  87 */ nullptr,
      /*  88 */ nullptr,
      /*  89 */ nullptr,
      /*  90 */ nullptr,
      /*  91 */ &ServerDM::DMGetError,
      /*  92 */ &ServerDM::DMGetVersionInfoForFile,
      /*  93 */ &ServerDM::DMGetNextSetID,
      /*  94 */ nullptr,
      /*  95 */ nullptr,
      /*  96 */ nullptr,
      /*  97 */ nullptr,
      /*  98 */ nullptr,
      /*  99 */ nullptr,
      /* 100 */ nullptr,
      /* 101 */ nullptr,
      /* 102 */ nullptr,
      /* 103 */ nullptr,
      /* 104 */ nullptr,
      /* 105 */ nullptr,
      /* 106 */ nullptr,
      /* 107 */ nullptr,
      /* 108 */ nullptr,
      /* 109 */ &ServerDM::PingServer,
      /* 110 */ &ServerDM::QuitServer,
      /* 111 */ &ServerDM::DMMoveFile,
      /* 112 */ &ServerDM::DMCopyFile,
      /* 113 */ &ServerDM::Connect,
      /* 114 */ &ServerDM::Disconnect,
      /* 115 */ nullptr,
      /* 116 */ nullptr,
      /* 117 */ &ServerDM::DMBuildList,
      /* 118 */ &ServerDM::DMBuildLinkList,
      /* 119 */ &ServerDM::DMSetNotificationsRequested,
      /* 120 */ &ServerDM::DMGetCountryCode,
      /* 121 */ &ServerDM::DMIsFileOpen,
};

DM* gHandlerDataManagerForTesting = nullptr;

}  // namespace

ServerDM gServerDataManager;

bool ServerDM::HasHandler(std::uint32_t id) { return id < kRequestTable.size() && kRequestTable[id] != nullptr; }

bool ServerDM::HandleRequest(std::uint32_t id, DM_GLOBAL* state, CMessage& message) {
  if (!HasHandler(id)) return false;
  (this->*kRequestTable[id])(state, message);
  return true;
}

DM& dmHandlerDataManager() {
  return gHandlerDataManagerForTesting != nullptr ? *gHandlerDataManagerForTesting : GetDataManager();
}

DM* dmSetHandlerDataManagerForTesting(DM* manager) {
  DM* const previous = gHandlerDataManagerForTesting;
  gHandlerDataManagerForTesting = manager;
  return previous;
}
